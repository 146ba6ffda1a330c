// From a recording of the sweep to a measurement: deconvolution, the impulse response, its arrival,
// the window, magnitude and phase, smoothing, the microphone's calibration, and the checks that
// refuse a recording that would give a wrong measurement.
#pragma once

#include "Sweep.h"
#include "measure/Measurement.h"

#include <string>
#include <utility>
#include <vector>

namespace capture
{
struct AnalysisOptions
{
    /** 0: the whole response (a room); else a gate of 3..50 ms after the direct sound (a loudspeaker
        alone), valid down to 3000 / gateMs Hz: three periods within the gate (with fewer the
        window's own leakage moves the level by more than 0.2 dB). */
    double gateMs = 0.0;
    /** Power smoothing in octaves, 1/48..1; 0 leaves the response as it is. */
    double smoothingOctaves = 1.0 / 48.0;
    /** The microphone's own response (frequency and dB, as measurement microphones ship it); taken away. */
    const measure::Measurement* calibration = nullptr;
    /** Where the signal-to-noise ratio must reach this over the valid band (where the loudspeaker plays). */
    double snrLimitDb = 30.0;
    /** The loop-back reference's input (from 1), to name it when it is silent; 0 unknown. */
    int referenceInput = 0;
};

constexpr double shortestGateMs = 3.0, longestGateMs = 50.0;
/** The whole response is windowed to this much after the direct sound. */
constexpr double roomWindowMs = 300.0;

enum class Problem
{
    none,
    clipped,
    noSignal,
    lowSnr,
    refused,
    deviceGone,
    stopped,
    /** The sound card lost buffers during the sweep: worth one more sweep before refusing. */
    dropouts,
    /** The recording cannot give a measurement (samples that are no numbers, a silent loop-back
        reference, a response that did not fit in the recording). */
    unusable
};

struct Analysis
{
    Problem problem = Problem::none;
    /** Said in words, for the user: empty without a problem. */
    std::string message;

    /** The deconvolved impulse response from the moment the sweep left (latency included). */
    std::vector<float> impulse;
    /** Where the phase is referred to, in samples after the sweep left: the loop-back reference's
        arrival when there is one, else the direct sound's onset. */
    double arrivalSamples = 0.0;
    /** The loop-back reference's arrival (the interface's own latency), or -1 without one. */
    double referenceSamples = -1.0;
    /** The direct sound's onset in the microphone's impulse response. */
    double directSamples = 0.0;
    /** Below this the window is too short for the response to be trusted (20 Hz or the sweep's start for
        the whole response). */
    double validFromHz = 20.0, validToHz = 20000.0;
    /** Lowest signal-to-noise ratio over the frequencies kept, in dB. */
    double worstSnrDb = 0.0;
    /** Where the signal-to-noise ratio fell below the limit outside the band the loudspeaker plays:
        those frequencies are left out of the measurement (low and high edge in Hz, rising). */
    std::vector<std::pair<double, double>> invalidBands;
    measure::Measurement measurement;
};

/** mic (and reference, or null) hold what the inputs recorded while plan.signal() played, frameCount
    samples from the first played sample. */
Analysis analyse (const SweepPlan& plan, const float* mic, const float* reference, int frameCount,
                  const AnalysisOptions& options = {});

/** Several positions as one: the power average of the magnitudes, and the phase of the complex mean
    (each position referred to its own arrival), on the first position's frequencies. */
measure::Measurement averagePositions (const std::vector<measure::Measurement>& positions);

/** The header line that says which frequencies were left out of positions' measurements (below the
    signal-to-noise limit), or empty when none were. */
std::string leftOutComment (const std::vector<Analysis>& positions, double snrLimitDb);

/** Why a microphone calibration cannot be applied to a sweep's band (it covers only part of it: beyond
    its ends it would be taken as a flat offset nobody measured), or empty. */
std::string calibrationGap (const measure::Measurement& calibration, const SweepSettings& sweep);

/** "20 Hz", "1.2 kHz". */
std::string describeHz (double hz);

/** Reads a microphone calibration file: frequency and dB (a phase column is taken too), with the
    header line such files begin with ("Sens Factor =...") skipped. */
measure::MeasurementRead readCalibrationFile (const std::string& path);
} // namespace capture
