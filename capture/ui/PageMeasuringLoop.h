// The measuring loop as a browser page runs it from where the microphone is: the window's own measuring
// dialog does the sweeps (so the engineer at the computer sees it and can stop it), the positions,
// the average, the files and the attaching; the fit is the window's, and Apply goes through the editing
// core as one undo step. Off until "Allow measuring from the browser page" is set.
#pragma once

#include "MeasureDialog.h"

#include "measure/Fit.h"
#include "web/PageMeasuring.h"

#include <functional>
#include <optional>
#include <vector>

namespace capture
{
class PageMeasuringLoop final : public web::PageMeasuring
{
public:
    /** opens: shows the measuring dialog for a channel in the window (the window's own, or a test's). */
    using OpenDialog = std::function<MeasureDialog* (int channel)>;
    PageMeasuringLoop (tuning::TuningState& state, OpenDialog opens);
    ~PageMeasuringLoop() override;

    std::string whyNot() const override;
    std::string command (const juce::var& message) override;
    Progress progress() const override;
    int generation() override;
    juce::var state() override;

    /** After an Apply from a page: the window's pages show the bands committed. */
    std::function<void (int channel, const std::vector<int>& bands)> onApplied;

private:
    MeasureDialog* dialogFor (int channel);
    std::string fit();
    std::string apply (bool confirmed);
    std::string signature();

    tuning::TuningState& tuningState;
    OpenDialog opens;
    juce::Component::SafePointer<MeasureDialog> dialog;
    int channel = 0;
    std::optional<measure::FitResult> proposal;
    int proposalChannel = 0;
    bool startedHere = false;   // the dialog's sweep was asked for by a page
    std::string lastSignature;
    int changes = 0;
};
} // namespace capture
