// Two ways of a bi-amped loudspeaker summed: each way's measurement (with phase, one timing reference)
// times its channel's complex response, and the delay and polarity that make the sum flattest around
// the crossover frequency.
#pragma once

#include "Prediction.h"

#include <string>
#include <vector>

class Croot;

namespace measure
{
/** Level in dB of the complex sum of both ways at each frequency. */
std::vector<float> acousticSumDb (const Measurement& a, const Measurement& b, const ChannelDsp& dspA,
                                  const ChannelDsp& dspB, const std::vector<float>& frequencies);

/** Why no sum can be drawn (a measurement without phase), or empty when one can. */
std::string whyNoSum (const Measurement& a, const Measurement& b);

/** Where the two ways cross: the geometric mean of one channel's low-pass and the other's high-pass.
    0 when no such pair is on. */
float crossoverFrequency (const ChannelDsp& a, const ChannelDsp& b);

/** Each way's level at the crossover frequency (its measurement through its channel's processing, in power
    over a third of an octave there), and the output gains that make the ways meet as the crossover
    intends. Both measurements come from one microphone in one session, so their levels compare. */
struct WayLevels
{
    float levelDb[2] = {};
    /** What the crossover's sections alone make of A minus B at the crossover (0 for a symmetric pair). */
    float intendedDb = 0.0f;
    /** A minus B beyond what the crossover intends. */
    float mismatchDb = 0.0f;
    /** Each channel's output gain after matching, on the gain's 0.1 dB positions: the louder way comes down. */
    float gainDb[2] = {};
};

/** Ways differing by more than this at the crossover are not aligned: a delay would hide the mismatch. */
constexpr float levelToleranceDb = 2.0f;

WayLevels wayLevels (const Measurement& a, const Measurement& b, const ChannelDsp& dspA, const ChannelDsp& dspB,
                     float crossoverHz);

struct AlignResult
{
    bool ok = false;
    std::string error;
    float crossoverHz = 0.0f;
    /** 0 for A, 1 for B: the way whose sound arrives first, which gets the delay (and the polarity). */
    int channel = 0;
    /** The channel's new delay in ms (on the delay's 0.01 ms positions) and polarity. */
    float delayMs = 0.0f;
    bool inverted = false;
    /** Delay added to the channel, and whether its polarity flips. */
    float addedMs = 0.0f;
    bool flipped = false;
    /** RMS of the sum's level about its mean from an octave below to an octave above the crossover. */
    float flatnessBeforeDb = 0.0f, flatnessAfterDb = 0.0f;
    /** The sum before and after at frequencies over that span. */
    std::vector<float> hz, sumBefore, sumAfter;
    /** The levels at the crossover, as measured (before any matching). */
    WayLevels levels;
    /** Whether the output gains were matched (and are to be written), and whether it was refused because
        the ways differ by more than levelToleranceDb. */
    bool levelsMatched = false, levelsDiffer = false;
};

/** Why channel B has nothing of its own to tune: in STEREO and BRIDGE it follows channel A and the editor
    never sends it. Names the mode; empty when B is its own. */
std::string whyChannelBFollows (const Croot& root);

/** Searches delays of up to maxShiftMs on the delay's positions for either way, with and without a
    polarity flip. Deterministic. Refused while channel B follows A, and while the ways differ by more
    than levelToleranceDb at the crossover unless matchLevels, which sets the output gains (WayLevels)
    first and aligns the matched pair. */
AlignResult alignWays (const Measurement& a, const Measurement& b, const Croot& root, float maxShiftMs = 10.0f,
                       bool matchLevels = false);

/** Writes the delay and polarity into the chosen channel's delay group, and the output gains when they
    were matched. */
void applyAlign (const AlignResult& result, Croot& root);

std::vector<std::string> alignSummary (const AlignResult& result);
} // namespace measure
