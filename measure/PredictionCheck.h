// A measurement made again through the processing, held against the prediction (the loudspeaker's own
// response through that processing): below capture/ and tuning/, so both and the tuning core use it.
#pragma once

#include "Prediction.h"

#include <string>

namespace measure
{
/** How far a measurement made through dsp lies from the prediction (speaker with dsp), in real dB over
    range (rangePointCount log-spaced points). */
Deviation predictionDeviation (const Measurement& again, const Measurement& speaker, const ChannelDsp& dsp,
                               FrequencyRange range);

/** Both ways measured together against their predicted acoustic sum (each way's loudspeaker through its
    processing, added with phase), in dB RMS over range. */
Deviation sumPredictionDeviation (const Measurement& again, const Measurement& speakerA, const Measurement& speakerB,
                                  const ChannelDsp& dspA, const ChannelDsp& dspB, FrequencyRange range);

/** Where both ways measured together are held against their predicted sum: the span both measurements
    cover, within 40 Hz - 16 kHz. */
FrequencyRange sumRange (const Measurement& a, const Measurement& b);

/** The level that puts the predicted sum's mean over sumRange on target: the sum is drawn and reported
    levelled as a single way. */
float sumLevelOffsetDb (const Measurement& a, const Measurement& b, const ChannelDsp& dspA, const ChannelDsp& dspB,
                        const Target& target);

/** "matches the prediction within 0.4 dB RMS (1.2 dB at most)" below 1 dB RMS; beyond that the
    prediction no longer describes what plays: "differs from the prediction by 2.5 dB RMS (7.0 dB at
    most): the loudspeaker, the microphone or the room changed". */
std::string heldText (const Deviation& deviation);

/** Whether two channels' processing is the same: a measurement made again belongs to the processing it
    was made through, and says nothing about other settings. */
bool sameProcessing (const ChannelDsp& a, const ChannelDsp& b);
} // namespace measure
