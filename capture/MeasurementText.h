// A measurement as the text the readers take back (frequency, level, phase), so a measurement made
// here is used exactly as an imported one.
#pragma once

#include "measure/Measurement.h"

#include <string>
#include <vector>

namespace capture
{
/** `*` comment lines (each of comments), a header, then "hz dB degrees" per line. */
std::string measurementText (const measure::Measurement& measurement, const std::vector<std::string>& comments);

/** A mono 32-bit float WAV file's bytes. */
std::string impulseWavBytes (const std::vector<float>& samples, double sampleRate);

/** "M.txt" -> "M.wav"; several positions: "M.txt", 2 -> "M.position2.wav". */
std::string impulsePathFor (const std::string& measurementPath, int position, int positions);

/** Every impulse response a measurement's text can have beside it: the one of a single position,
    then one per position (1 to 16). */
std::vector<std::string> impulseFilesOf (const std::string& measurementPath);
} // namespace capture
