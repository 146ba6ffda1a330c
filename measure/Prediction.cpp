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

float dbOfPower (float p)
{
    return p > 0.0f ? 10.0f * std::log10 (p) : RESPONSE_FLOOR;
}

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
        const Cpeq& band = *channel.peq->bands[b];
        if (! peq_section (band.type->getPosition(), band.freq->getValue(), band.gain->getValue(),
                           band.qual->getValue(), dsp.peq[b]))
            dsp.peq[b] = identity_section();
    }
    const Cxover& hp = *channel.xover->hp;
    const Cxover& lp = *channel.xover->lp;
    xover_side_sections (false, hp.type->getPosition(), hp.freq->getValue(), dsp.xover);
    xover_side_sections (true, lp.type->getPosition(), lp.freq->getValue(), dsp.xover + XOVER_SIDE_SECTIONS);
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
    return p > 0.0f ? dbOfPower (p) + dsp.gainDb : RESPONSE_FLOOR;
}

float xoverLevelDb (const ChannelDsp& dsp, const UnitPhase& phase)
{
    const float p = product (dsp.xover, XOVER_SECTION_COUNT, phase);
    return p > 0.0f ? dbOfPower (p) + dsp.gainDb : RESPONSE_FLOOR;
}

std::complex<float> dspResponse (const ChannelDsp& dsp, float frequencyHz)
{
    const UnitPhase phase (frequencyHz);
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
        read.unreadable = file.unreadable;
        read.error = text + ": " + file.error;
        return read;
    }
    read.target.kind = Target::Kind::file;
    read.target.curve = std::move (file.measurement);
    const auto slash = text.find_last_of ("/\\");
    read.target.fileName = slash == std::string::npos ? text : text.substr (slash + 1);
    read.ok = true;
    return read;
}

std::vector<float> logSpaced (float lowHz, float highHz, int count)
{
    std::vector<float> out;
    if (count < 2)
        return { lowHz };
    out.reserve (static_cast<std::size_t> (count));
    const double ratio = std::log (static_cast<double> (highHz) / lowHz);
    for (int i = 0; i < count; ++i)
        out.push_back (i == count - 1 ? highHz : static_cast<float> (lowHz * std::exp (ratio * i / (count - 1))));
    return out;
}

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

float levelOffsetDb (const Measurement& measurement, const Target& target, FrequencyRange range)
{
    double sum = 0.0;
    const auto points = logSpaced (range.lowHz, range.highHz, rangePointCount);
    for (float f : points)
        sum += static_cast<double> (target.levelAt (f)) - measurement.levelAt (f);
    return static_cast<float> (sum / static_cast<double> (points.size()));
}

Deviation deviation (const Measurement& measurement, const Target& target, const ChannelDsp& dsp, FrequencyRange range)
{
    const auto points = logSpaced (range.lowHz, range.highHz, rangePointCount);
    std::vector<double> d;
    d.reserve (points.size());
    double mean = 0.0;
    for (float f : points)
    {
        d.push_back (static_cast<double> (measurement.levelAt (f)) + dspLevelDb (dsp, UnitPhase (f)) - target.levelAt (f));
        mean += d.back();
    }
    mean /= static_cast<double> (d.size());
    double squares = 0.0, largest = 0.0;
    for (double v : d)
    {
        squares += (v - mean) * (v - mean);
        largest = std::max (largest, std::fabs (v - mean));
    }
    return { static_cast<float> (std::sqrt (squares / static_cast<double> (d.size()))), static_cast<float> (largest) };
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
        phases.emplace_back (f);
    }
    predicted = measured;
}

void PredictionCurves::update (const ChannelDsp& dsp)
{
    for (std::size_t i = 0; i < hz.size(); ++i)
        predicted[i] = measured[i] + dspLevelDb (dsp, phases[i]);
}
} // namespace measure
