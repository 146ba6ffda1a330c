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

/** "the prediction held within 0.4 dB" (RMS). */
std::string heldText (float rmsDb);
} // namespace measure
