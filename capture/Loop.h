// The loop closed: a measurement made through the amplifier becomes the loudspeaker's own response
// (the processing it played through taken away), so it is used as a file is; a measurement made again
// after an edit is held against the prediction by measure/PredictionCheck.
#pragma once

#include "measure/Prediction.h"

#include <string>

namespace capture
{
/** measured with dsp's level and phase divided out. Without a loop-back reference the phase is referred
    to the direct sound's onset, which already swallowed the delay: then the delay is not taken away. */
measure::Measurement withoutProcessing (const measure::Measurement& measured, const measure::ChannelDsp& dsp,
                                        bool delayInPhase);

/** Why a measurement made through the sound card does not look like it played through dsp (energy where
    dsp's crossover takes 20 dB or more away: most likely another output, feeding the other channel),
    or empty when it does. Such a measurement is attached only when the user confirms, and marked. */
std::string processingMismatch (const measure::Measurement& measured, const measure::ChannelDsp& dsp);

/** The comment line that marks a measurement attached against its channel's processing; the fit
    refuses one that carries it. */
extern const char* const mismatchMark;
/** The reason a measurement file was marked so, or empty (also for a file that cannot be read). */
std::string markedMismatch (const std::string& path);


/** Beside the preset file: "Stage.kdp", channel 1 -> "Stage.measured-B.txt". */
std::string measuredPathFor (const std::string& presetPath, int channel);
/** The channel that stands for both ways of a crossover measured again together: the chosen output plays
    into channel A's input and the next into channel B's, one microphone hears their sum. */
constexpr int bothWays = 2;
/** Where "Measure again" keeps its measurement (processing included) beside the first: "Stage.measured-again-A.txt";
    for bothWays "Stage.measured-again-AB.txt". */
std::string measuredAgainPathFor (const std::string& presetPath, int channel);
/** The preset an unsaved document's measurements are kept beside: "Untitled.kdp" in the editor's settings folder. */
std::string untitledPresetPath();
} // namespace capture
