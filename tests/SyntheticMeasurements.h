// Measurements made in a test from level (and phase) functions, and the band shapes they are built from.
#pragma once

#include "measure/Prediction.h"
#include "model/Groups.h"

#include <cmath>
#include <functional>

namespace synthetic_measurements
{
/** A measurement made from a level function at 400 points over 20 Hz - 20 kHz. */
inline measure::Measurement synthetic (const std::function<double (double)>& level,
                                       const std::function<double (double)>& phase = {})
{
    measure::Measurement m;
    for (float f : measure::logSpaced (20.0f, 20000.0f, 400))
    {
        m.hz.push_back (f);
        m.db.push_back (static_cast<float> (level (f)));
        if (phase)
            m.phaseDeg.push_back (static_cast<float> (phase (f)));
    }
    m.hasPhase = static_cast<bool> (phase);
    for (std::size_t i = 1; i < m.phaseDeg.size(); ++i) // unwrapped, as a file's phase is read
        m.phaseDeg[i] -= 360.0f * std::round ((m.phaseDeg[i] - m.phaseDeg[i - 1]) / 360.0f);
    return m;
}

/** A PEQ band's level in dB at f, from the same designer the amplifier's curves use. */
inline double sectionDb (int type, double f0, double gain, double q, double f)
{
    BiquadSection s;
    peq_section (type, static_cast<float> (f0), static_cast<float> (gain), static_cast<float> (q), s);
    return 10.0 * std::log10 (section_magnitude_squared (s, static_cast<float> (f)));
}

inline void setBand (Cchannel& channel, int band, const char* type, float f, float gain, float q)
{
    Cpeq& b = *channel.peq->bands[band];
    b.type->readText (type);
    b.freq->setValue (f);
    b.gain->setValue (gain);
    b.qual->setValue (q);
}
} // namespace synthetic_measurements
