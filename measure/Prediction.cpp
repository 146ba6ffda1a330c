// Processing sections from the tree, targets, levelling and the predicted response.
#include "Prediction.h"

#include "model/Groups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace measure
{
namespace
{
constexpr float kTwoPi = 6.28318531f;

// Takes a squared magnitude, hence 10 rather than 20 times the logarithm. A product of exactly 0
// gives RESPONSE_FLOOR, since log10 would return minus infinity there.
float dbOfPower (float p)
{
    return p > 0.0f ? 10.0f * std::log10 (p) : RESPONSE_FLOOR;
}

// Squared magnitudes of sections in series multiply, so the logarithm is taken once on the result.
// A count of 0 leaves 1, which is 0 dB.
float product (const BiquadSection* sections, int count, const UnitPhase& phase)
{
    float p = 1.0f;
    for (int i = 0; i < count; ++i)
        p *= magnitude_squared_at (sections[i], phase);
    return p;
}
} // namespace

ChannelDsp channelDsp (const Cchannel& channel)
{
    ChannelDsp dsp;
    for (int b = 0; b < PEQ_BAND_COUNT; ++b)
    {
        // A band for which peq_section returns false gets an identity section, so every slot is
        // filled and the products can run over all PEQ_BAND_COUNT without asking which bands are
        // on.
        const Cpeq& band = *channel.peq->bands[b];
        if (! peq_section (band.type->getPosition(), band.freq->getValue(), band.gain->getValue(),
                           band.qual->getValue(), dsp.peq[b]))
            dsp.peq[b] = identity_section();
    }
    const Cxover& hp = *channel.xover->hp;
    const Cxover& lp = *channel.xover->lp;
    // The high-pass side fills the first XOVER_SIDE_SECTIONS entries of xover and the low-pass
    // side those from that offset on; the level functions then treat both as one array.
    xover_side_sections (false, hp.type->getPosition(), hp.freq->getValue(), dsp.xover);
    xover_side_sections (true, lp.type->getPosition(), lp.freq->getValue(), dsp.xover + XOVER_SIDE_SECTIONS);
    // Position 0 of a type counts as OFF and is stored as 0 Hz, which clippedRange takes as no
    // limit on that side.
    dsp.highPassHz = hp.type->getPosition() > 0 ? hp.freq->getValue() : 0.0f;
    dsp.lowPassHz = lp.type->getPosition() > 0 ? lp.freq->getValue() : 0.0f;
    dsp.gainDb = channel.xover->gain->gain->getValue();
    dsp.delayMs = channel.delay->del->getValue();
    dsp.inverted = channel.delay->pol->getPosition() != 0;
    return dsp;
}

float dspLevelDb (const ChannelDsp& dsp, const UnitPhase& phase)
{
    // One product as the PEQ graph forms it, so the prediction and the drawn curve agree to the bit.
    const float p = product (dsp.peq, PEQ_BAND_COUNT, phase) * product (dsp.xover, XOVER_SECTION_COUNT, phase);
    // The gain is left off when the product is 0, so the result is the floor itself and does not
    // move with the output gain.
    return p > 0.0f ? dbOfPower (p) + dsp.gainDb : RESPONSE_FLOOR;
}

float xoverLevelDb (const ChannelDsp& dsp, const UnitPhase& phase)
{
    const float p = product (dsp.xover, XOVER_SECTION_COUNT, phase);
    return p > 0.0f ? dbOfPower (p) + dsp.gainDb : RESPONSE_FLOOR;
}

// passBand and loudspeakerReach use this one, so turning the output gain up or down cannot shift
// where the crossover counts as passing.
float xoverShapeDb (const ChannelDsp& dsp, const UnitPhase& phase)
{
    const float p = product (dsp.xover, XOVER_SECTION_COUNT, phase);
    return p > 0.0f ? dbOfPower (p) : RESPONSE_FLOOR;
}

// Starts from a real factor for gain and polarity, multiplies in each section's complex response
// and turns the result by the delay. The delay changes phase only: 1 ms at 500 Hz is half a turn,
// which flips the sign.
std::complex<float> dspResponse (const ChannelDsp& dsp, float frequencyHz)
{
    const UnitPhase phase (frequencyHz);
    // Divided by 20 because this is an amplitude, not a power: +20 dB gives 10, or -10 when
    // inverted.
    std::complex<float> h (std::pow (10.0f, dsp.gainDb / 20.0f) * (dsp.inverted ? -1.0f : 1.0f), 0.0f);
    for (const auto& s : dsp.peq)
        h *= section_response_at (s, phase);
    for (const auto& s : dsp.xover)
        h *= section_response_at (s, phase);
    // In double: at 20 kHz and 300 ms the angle is thousands of turns.
    const double angle = -static_cast<double> (kTwoPi) * frequencyHz * dsp.delayMs / 1000.0;
    return h * std::complex<float> (static_cast<float> (std::cos (angle)), static_cast<float> (std::sin (angle)));
}

//==============================================================================
float Target::levelAt (float frequencyHz) const noexcept
{
    switch (kind)
    {
        // With -1 dB per octave, 4 kHz lies two octaves above 1 kHz and gives -2 dB, 500 Hz gives
        // +1 dB. The frequency must be above 0.
        case Kind::tilt: return dbPerOctave * std::log2 (frequencyHz / 1000.0f);
        case Kind::file: return curve.levelAt (frequencyHz);
        case Kind::flat: break;
    }
    return 0.0f;
}

std::string Target::describe() const
{
    if (kind == Kind::tilt)
    {
        char text[48];
        std::snprintf (text, sizeof (text), "tilt %+.1f dB/octave", static_cast<double> (dbPerOctave));
        return text;
    }
    return kind == Kind::file ? "file " + fileName : "flat";
}

// The word and the prefix are tested before the text is taken as a path, so a file called "flat"
// has to be given with a directory, as in "./flat". On refusal, target stays at its flat default
// and error says why.
TargetRead readTarget (const std::string& text)
{
    TargetRead read;
    if (text == "flat")
    {
        read.ok = true;
        return read;
    }
    if (text.rfind ("tilt=", 0) == 0)
    {
        const auto number = text.substr (5);
        char* end = nullptr;
        const double slope = std::strtod (number.c_str(), &end);
        // strtod turns an empty string into 0 with end on the terminator, so emptiness is tested
        // on its own. A character left over, as in "3dB", is refused through end; NaN needs
        // isfinite because it would pass the comparison with 6.
        if (number.empty() || *end != 0 || ! std::isfinite (slope) || std::fabs (slope) > 6.0)
        {
            read.error = "tilt=DB_PER_OCT needs a number from -6 to 6, not \"" + number + "\"";
            return read;
        }
        read.target.kind = Target::Kind::tilt;
        read.target.dbPerOctave = static_cast<float> (slope);
        read.ok = true;
        return read;
    }
    auto file = readMeasurementFile (text);
    if (! file.ok)
    {
        // Handed on so the caller can still tell a file that could not be read from one refused
        // for its contents.
        read.unreadable = file.unreadable;
        read.error = text + ": " + file.error;
        return read;
    }
    read.target.kind = Target::Kind::file;
    read.target.curve = std::move (file.measurement);
    // Either kind of slash ends the directory part; a path without one is the name as it stands.
    const auto slash = text.find_last_of ("/\\");
    read.target.fileName = slash == std::string::npos ? text : text.substr (slash + 1);
    read.ok = true;
    return read;
}

// Each point is the one before times a constant factor: 20 to 20000 in 4 points gives 20, 200,
// 2000, 20000. Both ends must be above 0. A count below 2 returns lowHz alone, which also keeps
// count - 1 from being a zero divisor.
std::vector<float> logSpaced (float lowHz, float highHz, int count)
{
    std::vector<float> out;
    if (count < 2)
        return { lowHz };
    out.reserve (static_cast<std::size_t> (count));
    const double ratio = std::log (static_cast<double> (highHz) / lowHz);
    // The last point is highHz itself, not a computed value, so rounding cannot put it just past
    // or short of the end.
    for (int i = 0; i < count; ++i)
        out.push_back (i == count - 1 ? highHz : static_cast<float> (lowHz * std::exp (ratio * i / (count - 1))));
    return out;
}

// Uses the frequencies set on the crossover, not the 3 dB points that passBand searches for. The
// limits are only tightened, never reordered, so a high-pass at 5 kHz with a low-pass at 200 Hz
// comes back with low above high.
FrequencyRange clippedRange (FrequencyRange range, const ChannelDsp& dsp, const Measurement& measurement)
{
    if (dsp.highPassHz > 0.0f)
        range.lowHz = std::max (range.lowHz, dsp.highPassHz);
    if (dsp.lowPassHz > 0.0f)
        range.highHz = std::min (range.highHz, dsp.lowPassHz);
    if (! measurement.empty())
    {
        range.lowHz = std::max (range.lowHz, measurement.lowestHz());
        range.highHz = std::min (range.highHz, measurement.highestHz());
    }
    return range;
}

namespace
{
constexpr float passBandLossDb = 3.0f;

/** Where the crossover's loss crosses 3 dB between a (passing) and b (not), found by halving. */
float passBandEdge (const ChannelDsp& dsp, float passing, float failing)
{
    // The geometric mean halves the interval on a log axis, whichever of the two is higher.
    // Neighbouring points of passBand's grid are about 1/48 octave apart, so 30 halvings go below
    // what a float can resolve.
    for (int i = 0; i < 30; ++i)
    {
        const float middle = std::sqrt (passing * failing);
        (xoverShapeDb (dsp, UnitPhase (middle)) > -passBandLossDb ? passing : failing) = middle;
    }
    // The passing side is returned, so the edge is itself a frequency where the loss is under 3
    // dB.
    return passing;
}

// Takes its own copy because nth_element reorders it. With an even count, the middle element is
// the upper of the two and the largest value before it the lower: 4, 1, 3, 2 gives 3 and 2, so
// 2.5. No values give 0.
float median (std::vector<float> values)
{
    if (values.empty())
        return 0.0f;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    if (values.size() % 2 != 0)
        return *middle;
    const float above = *middle;
    const float below = *std::max_element (values.begin(), middle);
    return 0.5f * (above + below);
}
} // namespace

// Scans a grid for the first and last passing points, then refines each edge towards its failing
// neighbour. What lies between is not looked at, so a dip in the middle stays inside the range.
FrequencyRange passBand (const ChannelDsp& dsp)
{
    const auto hz = logSpaced (20.0f, 20000.0f, 481); // 48 points an octave
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int> (hz.size()); ++i)
        if (xoverShapeDb (dsp, UnitPhase (hz[static_cast<std::size_t> (i)])) > -passBandLossDb)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return { 20000.0f, 20.0f };
    const auto at = [&hz] (int i) { return hz[static_cast<std::size_t> (i)]; };
    // An edge at the end of the grid has no failing neighbour to search towards, so the limit of
    // the scan is returned instead.
    return { first == 0 ? 20.0f : passBandEdge (dsp, at (first), at (first - 1)),
             last == static_cast<int> (hz.size()) - 1 ? 20000.0f : passBandEdge (dsp, at (last), at (last + 1)) };
}

std::vector<float> smoothedDb (const Measurement& m, const std::vector<float>& at, float octaves)
{
    std::vector<float> out;
    out.reserve (at.size());
    if (m.empty())
    {
        out.assign (at.size(), 0.0f);
        return out;
    }
    // The measurement in power on a fine log grid, summed so any band's mean is two look-ups.
    constexpr double perOctave = 96.0;
    const double low = std::log2 (static_cast<double> (m.lowestHz()));
    const double span = std::log2 (static_cast<double> (m.highestHz())) - low;
    const int count = std::max (2, static_cast<int> (std::ceil (span * perOctave)) + 1);
    // sums[i] holds the total of the first i powers, so grid points from to to inclusive add up to
    // sums[to + 1] - sums[from], however wide the band is.
    std::vector<double> sums (static_cast<std::size_t> (count) + 1, 0.0);
    for (int i = 0; i < count; ++i)
    {
        const double f = std::exp2 (low + span * i / (count - 1));
        sums[static_cast<std::size_t> (i) + 1] = sums[static_cast<std::size_t> (i)]
                                                 + std::pow (10.0, m.levelAt (static_cast<float> (f)) / 10.0);
    }
    const double step = span / (count - 1);
    for (float f : at)
    {
        const double centre = (std::log2 (static_cast<double> (f)) - low) / step;
        const double half = octaves / 2.0 / step;
        // Clamping trims a band that runs past the measured span and keeps at least one point in
        // it, so the mean never divides by 0. A third of an octave reaches about 16 steps each
        // way, some 33 points.
        const int from = std::clamp (static_cast<int> (std::ceil (centre - half)), 0, count - 1);
        const int to = std::clamp (static_cast<int> (std::floor (centre + half)), from, count - 1);
        const double mean = (sums[static_cast<std::size_t> (to) + 1] - sums[static_cast<std::size_t> (from)]) / (to - from + 1);
        // The lower bound stops the level at -300 dB where the mean is 0.
        out.push_back (static_cast<float> (10.0 * std::log10 (std::max (mean, 1.0e-30))));
    }
    return out;
}

// Works in three passes over one smoothed curve: find the loudspeaker's level, trim the playing
// range inwards from its ends, then widen the cutting range outwards from there. When it returns
// early, both ranges are equal and levelDb stays 0.
Reach loudspeakerReach (const Measurement& m, const ChannelDsp& dsp, const Target& target)
{
    Reach reach;
    reach.playing = passBand (dsp);
    if (! m.empty())
    {
        reach.playing.lowHz = std::max (reach.playing.lowHz, m.lowestHz());
        reach.playing.highHz = std::min (reach.playing.highHz, m.highestHz());
    }
    reach.cutting = reach.playing;
    if (! (reach.playing.lowHz < reach.playing.highHz) || m.empty())
        return reach;
    constexpr int perOctave = 48;
    // Wider than the playing range, so the cutting range has points to grow into. low is below
    // high here because the non-empty playing range lies within both limits.
    const float low = std::max (20.0f, m.lowestHz()), high = std::min (20000.0f, m.highestHz());
    const int count = std::max (2, static_cast<int> (std::lround (std::log2 (high / low) * perOctave)) + 1);
    const auto hz = logSpaced (low, high, count);
    auto level = smoothedDb (m, hz, 1.0f / 3.0f);
    std::vector<int> passing;
    for (std::size_t i = 0; i < hz.size(); ++i)
    {
        // From here level is the response relative to the target with the crossover applied, so a
        // tilted target does not look like a roll-off.
        level[i] += xoverShapeDb (dsp, UnitPhase (hz[i])) - target.levelAt (hz[i]);
        if (hz[i] >= reach.playing.lowHz && hz[i] <= reach.playing.highHz)
            passing.push_back (static_cast<int> (i));
    }
    // A very narrow playing range can fall between two grid points and hold none.
    if (passing.empty())
        return reach;
    const int first = passing.front(), last = passing.back();
    // 97 points span two octaves; a narrower range becomes a single window, so the loop below runs
    // at least once and replaces the starting value. The window moves 6 points, an eighth of an
    // octave, at a time.
    const int window = std::min (last - first + 1, 2 * perOctave + 1);
    reach.levelDb = -1.0e9f;
    for (int from = first; from + window - 1 <= last; from += perOctave / 8)
        reach.levelDb = std::max (reach.levelDb, median ({ level.begin() + from, level.begin() + from + window }));

    const float floor = reach.levelDb - rollOffDb;
    int lo = first, hi = last;
    // Walks in from the end and stops at the first point above the floor, so later dips are not
    // seen. Keeping lo below hi leaves at least one point.
    while (lo < hi && level[static_cast<std::size_t> (lo)] < floor)
        ++lo;
    while (hi > lo && level[static_cast<std::size_t> (hi)] < floor)
        --hi;
    const auto at = [&hz] (int i) { return hz[static_cast<std::size_t> (i)]; };
    // An end that was not trimmed keeps its exact edge; taking the grid point would shift it by up
    // to a grid step.
    reach.playing = { lo == first ? reach.playing.lowHz : at (lo), hi == last ? reach.playing.highHz : at (hi) };
    const float reachFloor = reach.levelDb - cutReachDb;
    int cutLo = lo, cutHi = hi;
    // Grows point by point and stops at the first one below the floor, so a peak beyond a deep gap
    // is not reached.
    while (cutLo > 0 && level[static_cast<std::size_t> (cutLo - 1)] >= reachFloor)
        --cutLo;
    while (cutHi + 1 < count && level[static_cast<std::size_t> (cutHi + 1)] >= reachFloor)
        ++cutHi;
    // The outer grid point can lie just inside an exact playing edge; min and max make sure
    // cutting still contains playing.
    reach.cutting = { std::min (reach.playing.lowHz, at (cutLo)), std::max (reach.playing.highHz, at (cutHi)) };
    return reach;
}

FrequencyRange playingRange (const Measurement& m, const ChannelDsp& dsp, const Target& target)
{
    return loudspeakerReach (m, dsp, target).playing;
}

float levelOffsetDb (const Measurement& measurement, const Target& target, FrequencyRange range)
{
    // Log spacing gives each octave the same say in the median. A measurement around 80 dB against
    // a flat target gives an offset near -80.
    const auto points = logSpaced (range.lowHz, range.highHz, rangePointCount);
    std::vector<float> differences;
    differences.reserve (points.size());
    for (float f : points)
        differences.push_back (target.levelAt (f) - measurement.levelAt (f));
    return median (std::move (differences));
}

Deviation deviation (const Measurement& measurement, const Target& target, const ChannelDsp& dsp, FrequencyRange range)
{
    const auto points = logSpaced (range.lowHz, range.highHz, rangePointCount);
    // Taken from the measurement without processing, so an EQ that lowers the whole range shows up
    // as deviation instead of being levelled away.
    const double offset = levelOffsetDb (measurement, target, range);
    double squares = 0.0, largest = 0.0;
    for (float f : points)
    {
        // dspLevelDb includes the output gain, so it is taken out again. Differences of 3 and -4
        // dB alone would give an RMS of about 3.5 and a maximum of 4.
        const double d = measurement.levelAt (f) + offset + dspLevelDb (dsp, UnitPhase (f)) - dsp.gainDb - target.levelAt (f);
        squares += d * d;
        largest = std::max (largest, std::fabs (d));
    }
    return { static_cast<float> (std::sqrt (squares / static_cast<double> (points.size()))), static_cast<float> (largest) };
}

//==============================================================================
PredictionCurves::PredictionCurves (const Measurement& m, const Target& target, FrequencyRange range,
                                    std::vector<float> frequencies)
    : hz (std::move (frequencies)), offset (levelOffsetDb (m, target, range))
{
    measured.reserve (hz.size());
    targetDb.reserve (hz.size());
    phases.reserve (hz.size());
    for (float f : hz)
    {
        measured.push_back (m.levelAt (f) + offset);
        targetDb.push_back (target.levelAt (f));
        // Depends on the frequency alone, so it is built once here and reused by update; phases,
        // measured and targetDb share hz's indices.
        phases.emplace_back (f);
    }
    // Until the first update, the prediction is the levelled measurement with no processing.
    predicted = measured;
}

// Adds to measured, not to the last prediction, so repeated calls do not accumulate. The output
// gain counts here, unlike in deviation, and the offset stays as the constructor found it.
void PredictionCurves::update (const ChannelDsp& dsp)
{
    for (std::size_t i = 0; i < hz.size(); ++i)
        predicted[i] = measured[i] + dspLevelDb (dsp, phases[i]);
}
} // namespace measure
