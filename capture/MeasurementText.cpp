/*
 * Writes a measurement as text and an impulse response as WAV bytes, and names the WAV files that
 * belong to a measurement's text. The first two return the content as a string and leave the
 * writing to the caller. impulseFilesOf builds its names through impulsePathFor, so the two cannot
 * disagree.
 */
#include "MeasurementText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace capture
{
std::string measurementText (const measure::Measurement& m, const std::vector<std::string>& comments)
{
    std::string text;
    // A comment must be a single line: after a line break the rest would lack its "* ".
    for (const auto& c : comments)
        text += "* " + c + "\n";
    text += m.hasPhase ? "Freq(Hz) SPL(dB) Phase(degrees)\n" : "Freq(Hz) SPL(dB)\n";
    char line[96];
    for (size_t i = 0; i < m.hz.size(); ++i)
    {
        if (m.hasPhase)
            std::snprintf (line, sizeof (line), "%.4f %.4f %.3f\n", static_cast<double> (m.hz[i]),
                           static_cast<double> (m.db[i]), static_cast<double> (m.phaseDeg[i]));
        else
            std::snprintf (line, sizeof (line), "%.4f %.4f\n", static_cast<double> (m.hz[i]), static_cast<double> (m.db[i]));
        text += line;
    }
    return text;
}

std::string impulseWavBytes (const std::vector<float>& samples, double sampleRate)
{
    // Written by hand rather than through an audio format library, so the core carries no audio module.
    auto put32 = [] (std::string& s, std::uint32_t v) { for (int i = 0; i < 4; ++i) s += static_cast<char> ((v >> (8 * i)) & 0xff); };
    // Like put32, low byte first whatever the machine's own order.
    auto put16 = [] (std::string& s, std::uint16_t v) { s += static_cast<char> (v & 0xff); s += static_cast<char> (v >> 8); };
    const auto dataBytes = static_cast<std::uint32_t> (samples.size() * 4);
    const auto rate = static_cast<std::uint32_t> (sampleRate + 0.5);
    std::string s = "RIFF";
    // Counts the bytes after this field: two samples are 8 data bytes, so 44 here and 52 in the
    // whole file.
    put32 (s, 36 + dataBytes);
    s += "WAVEfmt ";
    put32 (s, 16);
    put16 (s, 3); // IEEE float
    put16 (s, 1);
    put32 (s, rate);
    put32 (s, rate * 4);
    put16 (s, 4);
    put16 (s, 32);
    s += "data";
    put32 (s, dataBytes);
    for (float v : samples)
    {
        std::uint32_t bits;
        // Copies the float's bit pattern; a plain cast would convert its value to an integer.
        std::memcpy (&bits, &v, 4);
        put32 (s, bits);
    }
    return s;
}

std::string impulsePathFor (const std::string& measurementPath, int position, int positions)
{
    std::string stem = measurementPath;
    const auto slash = stem.find_last_of ("/\\");
    const auto dot = stem.find_last_of ('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        stem.resize (dot);
    if (positions > 1)
        stem += ".position" + std::to_string (position);
    return stem + ".wav";
}
std::vector<std::string> impulseFilesOf (const std::string& measurementPath)
{
    std::vector<std::string> paths { impulsePathFor (measurementPath, 1, 1) };
    // The 16 passed as the count only has to exceed 1 to bring in the position suffix, so the
    // names hold for fewer positions too. Nothing here checks that the files exist.
    for (int p = 1; p <= 16; ++p)
        paths.push_back (impulsePathFor (measurementPath, p, 16));
    return paths;
}
} // namespace capture
