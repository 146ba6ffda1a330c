// The measuring loop a browser page runs through `serve` (no window): the sound card and channels named on
// its command line, which is the permission; positions, their average, the files beside "Untitled" in
// the settings folder as the editor keeps an unsaved preset's, the fit applied through the editing core,
// and measure again held against the prediction in the editor's words.
#pragma once

#include "capture/audio/Measuring.h"
#include "measure/Fit.h"
#include "web/PageMeasuring.h"

#include <array>
#include <optional>
#include <vector>

class ServeMeasuring final : public web::PageMeasuring
{
public:
    explicit ServeMeasuring (capture::DeviceChoice device);

    std::string whyNot() const override;
    std::string command (const juce::var& message) override;
    Progress progress() const override;
    int generation() override { return changes; }
    juce::var state() override;

    /** The folder the measurements are written to (the settings folder unless a test says). */
    juce::File folder;
    /** The sweep's length and level (the page names neither). */
    capture::MeasureSettings& sweep() noexcept { return settings; }

private:
    void done (capture::Measuring::Outcome outcome);
    void finish();
    void setStatus (std::string text);
    measure::ChannelDsp dsp (int channel) const;

    capture::AudioDevices devices;
    capture::MeasureSettings settings;
    capture::Measuring measuring;
    std::vector<capture::Analysis> positions;
    int channel = 0, wanted = 1, changes = 0;
    bool again = false;
    double progressNow = 0.0, sampleRate = 48000.0, played = -30.0;
    std::string status;
    std::array<std::optional<measure::Measurement>, 2> speakers, measuredAgain;
    std::array<measure::Deviation, 2> againDeviation {};
    std::array<measure::ChannelDsp, 2> againDsp {};
    std::optional<measure::FitResult> proposal;
    int proposalChannel = 0;
};
