// A measured frequency response (level, and phase when the file has it) read from a measurement
// program's text export or an FRD file, and looked up at any frequency.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

namespace measure
{
/** Points in strictly rising frequency; phase unwrapped, in degrees, when hasPhase. */
struct Measurement
{
    std::vector<float> hz, db, phaseDeg;
    bool hasPhase = false;

    bool empty() const noexcept { return hz.empty(); }
    float lowestHz() const noexcept { return hz.front(); }
    float highestHz() const noexcept { return hz.back(); }
    /** Whether frequencyHz lies within the measured points. */
    bool covers (float frequencyHz) const noexcept;
    /** Level in dB at any frequency, interpolated over log frequency; the end values held outside. */
    float levelAt (float frequencyHz) const noexcept;
    /** Unwrapped phase in degrees, interpolated like the level; 0 without phase. */
    float phaseAt (float frequencyHz) const noexcept;
    /** Level and phase as one complex pressure. */
    std::complex<float> responseAt (float frequencyHz) const noexcept;
};

struct MeasurementRead
{
    bool ok = false;
    /** Whether the file could not be read at all (missing, not a file, too large, unreadable), as
        opposed to read and refused for what it holds. */
    bool unreadable = false;
    std::string error;
    Measurement measurement;
};

constexpr std::size_t maxMeasurementBytes = 16u << 20;

/** Reads the text of a file: `*` and `#` comment lines, an optional header line, 2 or 3 columns
    separated by commas, semicolons, tabs or spaces (a decimal comma where semicolons or tabs
    separate). Refused, naming the line: frequencies not strictly rising, a value that is not a finite
    number, a column count that changes or is not 2 or 3, fewer than 10 points, no point in
    20 Hz - 20 kHz, an impedance curve. name (a file name) only tells a ".zma" file. */
MeasurementRead readMeasurementText (const std::string& bytes, const std::string& name = {});

/** Reads a file: a regular file of at most 16 MiB, else refused as unreadable. Paths are UTF-8. */
MeasurementRead readMeasurementFile (const std::string& path);

/** The reason an impedance curve is refused. */
extern const char* const impedanceRefusal;
} // namespace measure
