// Figures as the editor writes them in messages and files: a fixed number of decimals, and never "-0.0"
// (a gain that rounds to nothing is not a cut).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace measure
{
inline std::string fixed (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    if (std::abs (value) * scale < 0.5)
        value = 0.0;
    char text[32];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}
} // namespace measure
