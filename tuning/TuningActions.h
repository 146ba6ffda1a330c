// The questions behind "Measurement…", "Target…", "Fit to target…" and "Align": each asks through the
// page's injected dialogs (tests script them) and changes nothing until the user confirms.
#pragma once

#include "TuningState.h"

#include "link/SessionInterfaces.h"
#include "measure/Align.h"
#include "measure/Fit.h"

#include <functional>
#include <optional>

namespace tuning
{
/** A file chooser: title and wildcard in, the chosen file out (nothing when cancelled). */
using ChooseFile = std::function<std::optional<juce::File> (const juce::String& title, const juce::String& filter)>;

extern const char* const measurementTitle;
extern const char* const targetTitle;
extern const char* const fitTitle;
extern const char* const alignTitle;
extern const char* const matchLevelsTitle;

/** Which channel a button on the crossover page (which shows both) is for: 0, 1, or -1 when cancelled. */
int chooseChannel (osc::DialogService* dialogs, const std::string& title);

/** Attaches a measurement file to the channel, or removes the one attached; a refused file is told and
    changes nothing. True when the channel's measurement changed. */
bool chooseMeasurement (int channel, TuningState& state, const ChooseFile& chooseFile, osc::DialogService* dialogs);

/** Flat, a tilt, or a target file (a house curve) for the channel. True when the target changed. */
bool chooseTarget (int channel, TuningState& state, const ChooseFile& chooseFile, osc::DialogService* dialogs);

/** "Measurement…" (or, not measurement, "Target…") on a page that shows both channels: asks for which
    channel, then chooses as above. */
bool chooseForEitherChannel (bool measurement, TuningState& state, const ChooseFile& chooseFile, osc::DialogService* dialogs);

/** Fits the channel's PEQ to its target and shows the bands and the error before and after; the result
    when the user chose "Apply". theRoot is not changed. */
std::optional<measure::FitResult> proposeFit (int channel, const TuningState& state, osc::DialogService* dialogs);

/** Finds the delay and polarity that make the two ways' sum flattest at the crossover and shows the sum
    before and after; the result when the user chose "Apply". */
std::optional<measure::AlignResult> proposeAlign (const TuningState& state, osc::DialogService* dialogs);

/** The output gains that make the two ways meet at the crossover as it intends (the louder way comes
    down), shown with each way's level there; the levels when the user chose "Apply". */
std::optional<measure::WayLevels> proposeMatchLevels (const TuningState& state, osc::DialogService* dialogs);
/** Writes matched levels into both output gains and sends them, as edits on the crossover page would. */
void applyMatchedLevels (const measure::WayLevels& levels);

/** Writes an alignment into its channel's delay group and sends it, as an edit on the Configuration
    page would. */
void applyAlignment (const measure::AlignResult& result);
} // namespace tuning
