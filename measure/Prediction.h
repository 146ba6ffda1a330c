// What the loudspeaker will do with the channel's processing: a channel's crossover, PEQ, output gain,
// delay and polarity as filter sections; the target curve; and the measurement, prediction and target
// at the frequencies a graph or report draws, levelled to the target over the fit range.
#pragma once

#include "Measurement.h"
#include "graph/ResponseMath.h"

#include <string>
#include <vector>

class Cchannel;

namespace measure
{
/** A channel's processing as the display designers make it (dynamic EQ and limiter left out: they
    depend on the level). */
struct ChannelDsp
{
    BiquadSection peq[PEQ_BAND_COUNT];
    BiquadSection xover[XOVER_SECTION_COUNT];
    float gainDb = 0.0f;
    float delayMs = 0.0f;
    bool inverted = false;
    /** Frequencies of the crossover sides, 0 when a side is OFF. */
    float highPassHz = 0.0f, lowPassHz = 0.0f;
};

/** The channel's sections designed from its groups with the display designers. */
ChannelDsp channelDsp (const Cchannel& channel);

/** Level in dB of crossover, PEQ and output gain: half of what the PEQ graph draws with the crossover
    shown (the same sections, the same product). */
float dspLevelDb (const ChannelDsp& dsp, const UnitPhase& phase);
/** Level in dB of the crossover and output gain alone. */
float xoverLevelDb (const ChannelDsp& dsp, const UnitPhase& phase);
/** Level in dB of the crossover's sections alone: what the crossover takes away, without the output gain. */
float xoverShapeDb (const ChannelDsp& dsp, const UnitPhase& phase);
/** Complex response of crossover, PEQ, gain, delay and polarity. */
std::complex<float> dspResponse (const ChannelDsp& dsp, float frequencyHz);

/** What the prediction should meet: flat, a tilt in dB per octave through 0 dB at 1 kHz, or a curve
    read from a measurement file (a house curve). */
struct Target
{
    enum class Kind { flat, tilt, file };
    Kind kind = Kind::flat;
    float dbPerOctave = 0.0f;
    Measurement curve;
    std::string fileName;

    float levelAt (float frequencyHz) const noexcept;
    /** "flat", "tilt -1.0 dB/octave" or "file NAME". */
    std::string describe() const;
};

struct TargetRead
{
    bool ok = false;
    bool unreadable = false;
    std::string error;
    Target target;
};

/** "flat", "tilt=DB_PER_OCT" (-6..6) or the path of a measurement file. */
TargetRead readTarget (const std::string& text);

/** count frequencies from lowHz to highHz (both included), evenly spaced on a log axis. */
std::vector<float> logSpaced (float lowHz, float highHz, int count);

struct FrequencyRange
{
    float lowHz = 40.0f, highHz = 16000.0f;
};

/** range clipped to the measured span and, when a side is on, to the crossover's pass band: a fit
    never boosts against the crossover. Empty (low not below high) when nothing is left. */
FrequencyRange clippedRange (FrequencyRange range, const ChannelDsp& dsp, const Measurement& measurement);

/** Where the crossover takes away less than 3 dB, within 20 Hz - 20 kHz (the whole of it with both sides
    OFF). Empty (low not below high) when nowhere. */
FrequencyRange passBand (const ChannelDsp& dsp);

/** The measurement's level at each frequency of at, averaged in power over a band `octaves` wide centred
    on it (within the measured span). */
std::vector<float> smoothedDb (const Measurement& measurement, const std::vector<float>& at, float octaves);

/** Where a loudspeaker plays and where its peaks are still worth cutting, with the level both are taken
    against. */
struct Reach
{
    /** The crossover's pass band within the measured span, cut further where the 1/3-octave smoothed
        measurement (with the crossover, against the target) falls more than rollOffDb below the loudspeaker's
        level, so a driver's natural roll-off is left alone. Only the ends are cut: a null inside stays
        inside. Empty when nothing is left. */
    FrequencyRange playing;
    /** playing widened, into the crossover's slopes too, while the smoothed measurement with the crossover
        stays within cutReachDb of that level: where a peak is cut though nothing may be raised. */
    FrequencyRange cutting;
    /** The loudspeaker's level: the highest median of the smoothed response over any two octaves inside
        the pass band (the whole of it when narrower). A median over the whole span would be pulled down by
        the roll-offs. */
    float levelDb = 0.0f;
};
Reach loudspeakerReach (const Measurement& measurement, const ChannelDsp& dsp, const Target& target);
constexpr float rollOffDb = 6.0f, cutReachDb = 20.0f;

/** loudspeakerReach's playing range. */
FrequencyRange playingRange (const Measurement& measurement, const ChannelDsp& dsp, const Target& target);

/** Points a level offset and the deviations are computed on. */
constexpr int rangePointCount = 320;

/** Median of target minus measurement over the range: what the measurement is shifted by to meet the
    target. A median, so peaks, nulls and a roll-off at an edge do not move the level. */
float levelOffsetDb (const Measurement& measurement, const Target& target, FrequencyRange range);

/** RMS and largest deviation of a prediction from the target over a range, at the fixed level
    (levelOffsetDb), so a band that moves the whole response counts what it moves. */
struct Deviation
{
    float rmsDb = 0.0f, maxDb = 0.0f;
};

/** The processing without its output gain: levelling is the engineer's gain, not the EQ's. */
Deviation deviation (const Measurement& measurement, const Target& target, const ChannelDsp& dsp, FrequencyRange range);

/** The three curves at fixed frequencies. Measurement and target are looked up once; update redoes only
    the processing, so a graph can call it on every frame while a handle moves. */
class PredictionCurves
{
public:
    PredictionCurves (const Measurement& measurement, const Target& target, FrequencyRange range,
                      std::vector<float> frequencies);

    void update (const ChannelDsp& dsp);

    const std::vector<float>& frequencies() const noexcept { return hz; }
    /** The measurement shifted by levelOffset. */
    const std::vector<float>& measurement() const noexcept { return measured; }
    /** The levelled measurement plus the processing's level. */
    const std::vector<float>& prediction() const noexcept { return predicted; }
    const std::vector<float>& target() const noexcept { return targetDb; }
    float levelOffset() const noexcept { return offset; }

private:
    std::vector<float> hz, measured, predicted, targetDb;
    std::vector<UnitPhase> phases;
    float offset = 0.0f;
};
} // namespace measure
