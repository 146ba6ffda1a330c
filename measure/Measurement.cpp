// Reading measurement exports and FRD files.
#include "Measurement.h"

#include "model/TextEncoding.h"


#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace measure
{
// The one wording for three refusals: a name ending in .zma, a comment line and a line of text.
// The last two put the line number before it.
const char* const impedanceRefusal = "an impedance curve, not a frequency response";

namespace
{
std::string lower (std::string text)
{
    // The cast matters for UTF-8 text: where char is signed, bytes above 0x7F are negative, and
    // tolower is undefined for negative values other than EOF.
    for (auto& c : text)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return text;
}

std::string at (int line)
{
    return "line " + std::to_string (line) + ": ";
}

/** Splits a data line into fields. With semicolons or tabs a comma is a decimal comma. */
std::vector<std::string> fields (const std::string& line)
{
    // Decided once per line: "20,5;80,1" gives 20.5 and 80.1, while "20,80.1" splits at the comma
    // into 20 and 80.1.
    const bool decimalComma = line.find_first_of (";\t") != std::string::npos;
    std::vector<std::string> out;
    std::string field;
    bool inField = false;
    for (char c : line)
    {
        const bool separator = c == ' ' || c == '\t' || c == ';' || (c == ',' && ! decimalComma);
        if (separator)
        {
            // A run of separators counts as one, so no empty field is ever returned: "20; 80" has
            // two fields, and "20;;80" has two as well.
            if (inField)
                out.push_back (field);
            field.clear();
            inField = false;
            continue;
        }
        // A comma that gets this far is a decimal one; it becomes a point for strtod.
        field += c == ',' ? '.' : c;
        inField = true;
    }
    if (inField)
        out.push_back (field);
    return out;
}

// Kept apart because text may be a header when it comes before the data, while nan, inf or an
// overflow such as 1e999 is refused on any line.
enum class Parsed { number, notNumber, notFinite };

Parsed parseNumber (const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    // The whole field must be consumed, so "20Hz" is text and not 20. value is written even when
    // the result is not a number.
    if (end == text.c_str() || *end != 0)
        return Parsed::notNumber;
    return std::isfinite (value) ? Parsed::number : Parsed::notFinite;
}

bool namesImpedance (const std::string& line)
{
    const auto l = lower (line);
    return l.find ("ohm") != std::string::npos || l.find ("impedance") != std::string::npos
           || l.find ("\xce\xa9") != std::string::npos; // the ohm sign
}

/** Whether a header names phase as its second column ("Freq(Hz), Phase(degrees)"): a file of frequency and
    phase alone, whose phase would be read as levels. */
bool headerNamesPhaseSecond (const std::string& header, std::string& name)
{
    // Splits the header with the same rules as the data, so "* Freq(Hz), Phase(degrees)" gives
    // "*", "Freq(Hz)" and "Phase(degrees)"; the lone marker is emptied below and dropped, which
    // leaves the phase as second name.
    const auto names = fields (header);
    std::vector<std::string> words;
    for (auto w : names)
    {
        while (! w.empty() && (w.front() == '*' || w.front() == '#'))
            w.erase (w.begin());
        // A unit in brackets belongs to the name before it ("Frequency [Hz]; Phase [deg]").
        if (! w.empty() && (w.front() == '[' || w.front() == '(') && ! words.empty())
            continue;
        if (! w.empty())
            words.push_back (w);
    }
    if (words.size() < 2)
        return false;
    const auto second = lower (words[1]);
    // "phase" may stand anywhere in the name, "deg" only at its start. name is set only when the
    // answer is true.
    if (second.find ("phase") == std::string::npos && second.find ("deg") != 0)
        return false;
    name = words[1];
    return true;
}

/** Values that behave like phase in degrees: all within one turn either way, wrapping at least once (a
    step of more than three quarters of a turn between neighbours, which no level response makes). */
bool valuesLookLikePhase (const std::vector<float>& v)
{
    bool wraps = false;
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        if (std::fabs (v[i]) > 360.0f)
            return false;
        // 170 followed by -175 is a step of 345 and counts as a wrap. One value beyond 360 settles
        // the matter as no phase, whatever wraps came before.
        wraps |= i > 0 && std::fabs (v[i] - v[i - 1]) > 270.0f;
    }
    return wraps;
}

bool endsWith (const std::string& text, const std::string& tail)
{
    // The size is compared first, since the subtraction would wrap around for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.compare (text.size() - tail.size(), tail.size(), tail) == 0;
}

/** Linear over log frequency between the two points around frequencyHz. */
float interpolate (const std::vector<float>& hz, const std::vector<float>& values, float frequencyHz)
{
    // Outside the measured span the end values are held. hz must not be empty and must rise
    // strictly, which readMeasurementText enforces.
    if (frequencyHz <= hz.front())
        return values.front();
    if (frequencyHz >= hz.back())
        return values.back();
    // The two returns above ensure that a point lies on either side, so above is at least 1 and
    // never past the end.
    const auto above = static_cast<std::size_t> (std::upper_bound (hz.begin(), hz.end(), frequencyHz) - hz.begin());
    const auto below = above - 1;
    // With 0 dB at 100 Hz and 6 dB at 400 Hz, 200 Hz gives t = log 2 / log 4 = 0.5 and so 3 dB.
    const float t = std::log (frequencyHz / hz[below]) / std::log (hz[above] / hz[below]);
    return values[below] + t * (values[above] - values[below]);
}
} // namespace

// levelAt and phaseAt answer outside the span too, with the end values; this tells whether a
// frequency was really measured.
bool Measurement::covers (float frequencyHz) const noexcept
{
    return ! hz.empty() && frequencyHz >= hz.front() && frequencyHz <= hz.back();
}

float Measurement::levelAt (float frequencyHz) const noexcept
{
    return hz.empty() ? 0.0f : interpolate (hz, db, frequencyHz);
}

float Measurement::phaseAt (float frequencyHz) const noexcept
{
    return hasPhase && ! hz.empty() ? interpolate (hz, phaseDeg, frequencyHz) : 0.0f;
}

// Level and phase are interpolated separately and then joined: 20 dB becomes a magnitude of 10,
// and degrees become radians. Without phase the result is real and positive; an empty measurement
// gives 1.
std::complex<float> Measurement::responseAt (float frequencyHz) const noexcept
{
    const float magnitude = std::pow (10.0f, levelAt (frequencyHz) / 20.0f);
    return std::polar (magnitude, phaseAt (frequencyHz) * 0.0174532925f);
}

// ok is set only at the very end. Each earlier return carries an error and may leave points
// already read in the measurement, so ok must be checked before using it.
MeasurementRead readMeasurementText (const std::string& bytes, const std::string& name)
{
    MeasurementRead read;
    if (endsWith (lower (name), ".zma"))
    {
        read.error = impedanceRefusal;
        return read;
    }
    std::string text;
    if (! textencoding::toUtf8Strict (bytes, text, read.error))
        return read;

    Measurement& m = read.measurement;
    // 0 until the first line of data, which fixes the count for all the lines after it.
    std::size_t columns = 0;
    std::string header; // the last comment or text line before the data: it names the columns
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr (start, end - start);
        start = end + 1;
        // Counted before blank lines and comments are skipped, so the numbers in errors match the
        // file as an editor shows it.
        ++lineNumber;
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        const auto first = line.find_first_not_of (" \t");
        if (first == std::string::npos)
            continue;
        if (line[first] == '*' || line[first] == '#')
        {
            // Comments often carry the export's column header ("* Freq(Hz) Impedance(Ohms)").
            if (namesImpedance (line))
            {
                read.error = at (lineNumber) + impedanceRefusal;
                return read;
            }
            // Comments after the first point no longer change the header, though they are still
            // searched for impedance.
            if (m.hz.empty())
                header = line;
            continue;
        }

        const auto f = fields (line);
        std::vector<double> values;
        // The loop stops at the first field that is not a finite number, and that field decides
        // the outcome. A line of separators alone has no fields, stays at number and is refused
        // below for having 0 columns.
        Parsed outcome = Parsed::number;
        for (const auto& field : f)
        {
            double v = 0.0;
            outcome = parseNumber (field, v);
            if (outcome != Parsed::number)
                break;
            values.push_back (v);
        }
        if (outcome == Parsed::notNumber)
        {
            if (namesImpedance (line))
            {
                read.error = at (lineNumber) + impedanceRefusal;
                return read;
            }
            // Before the data any text is taken as a header, the latest replacing the one before;
            // once a point is stored, text is an error.
            if (m.hz.empty())
            {
                header = line; // a header before the data
                continue;
            }
            read.error = at (lineNumber) + "not a line of numbers: \"" + line + "\"";
            return read;
        }
        if (outcome == Parsed::notFinite)
        {
            read.error = at (lineNumber) + "a value that is not a finite number";
            return read;
        }
        if (values.size() < 2 || values.size() > 3)
        {
            read.error = at (lineNumber) + std::to_string (values.size())
                         + " columns; frequency, level and an optional phase are expected";
            return read;
        }
        if (columns != 0 && values.size() != columns)
        {
            read.error = at (lineNumber) + std::to_string (values.size()) + " columns where the lines before have "
                         + std::to_string (columns);
            return read;
        }
        // Reached with columns at 0 only on the first line of data, when the header is final.
        // Three columns are not checked this way.
        if (columns == 0 && values.size() == 2)
        {
            std::string name;
            if (headerNamesPhaseSecond (header, name))
            {
                read.error = at (lineNumber) + "the second column is \"" + name
                             + "\": phase without a level; a file of frequency and level is needed";
                return read;
            }
        }
        columns = values.size();
        // Checked as stored: 1e39 is finite as a double and infinite as a float, 1e-50 Hz is 0 Hz.
        static const char* const columnNames[3] = { "frequency", "level", "phase" };
        float stored[3] = {};
        for (std::size_t c = 0; c < values.size(); ++c)
        {
            stored[c] = static_cast<float> (values[c]);
            if (! std::isfinite (stored[c]))
            {
                read.error = at (lineNumber) + "the " + columnNames[c] + " " + f[c] + " is not a finite number";
                return read;
            }
        }
        if (stored[0] <= 0.0f)
        {
            read.error = at (lineNumber) + "the frequency " + f[0] + " is not above 0 Hz";
            return read;
        }
        // Compared as stored: two frequencies that differ only as doubles become equal floats and
        // are refused here. interpolate needs the strict rise, as equal neighbours would make it
        // divide by log 1 = 0.
        if (! m.hz.empty() && stored[0] <= m.hz.back())
        {
            read.error = at (lineNumber) + "frequencies must rise strictly";
            return read;
        }
        if (std::fabs (stored[1]) > 200.0f)
        {
            read.error = at (lineNumber) + "the level " + f[1] + " dB lies beyond \xc2\xb1" "200 dB";
            return read;
        }
        // Nothing is stored until the whole line has passed, so hz, db and, with three columns,
        // phaseDeg keep the same length.
        m.hz.push_back (stored[0]);
        m.db.push_back (stored[1]);
        if (columns == 3)
            m.phaseDeg.push_back (stored[2]);
    }

    // Also catches a file without any data, before front() and back() are used below.
    if (m.hz.size() < 10)
    {
        read.error = "only " + std::to_string (m.hz.size()) + " points; at least 10 are needed";
        return read;
    }
    if (m.hz.back() < 20.0f || m.hz.front() > 20000.0f)
    {
        read.error = "no point between 20 Hz and 20 kHz";
        return read;
    }
    // Catches phase that no header named. It needs the complete column, so it can run only after
    // the loop.
    if (columns == 2 && valuesLookLikePhase (m.db))
    {
        read.error = "the second column changes like phase in degrees (within \xc2\xb1" "360, wrapping around), not like a level";
        return read;
    }
    m.hasPhase = columns == 3;
    // Unwrapped, so interpolating between two points never crosses a jump of 360 degrees.
    for (std::size_t i = 1; i < m.phaseDeg.size(); ++i)
    {
        // 170 followed by -175 is a step of -345, which rounds to -1 turn, so the second value
        // becomes 185. Each point is compared with its already corrected neighbour, so turns add
        // up and the loop must run from front to back.
        const double step = static_cast<double> (m.phaseDeg[i]) - m.phaseDeg[i - 1];
        m.phaseDeg[i] -= static_cast<float> (360.0 * std::round (step / 360.0));
    }
    read.ok = true;
    return read;
}

MeasurementRead readMeasurementFile (const std::string& path)
{
    MeasurementRead read;
    // Holds for every return in this function but the last, which hands back the text reader's own
    // result instead.
    read.unreadable = true;
    const auto file = std::filesystem::u8path (path);
    std::error_code error;
    // The error_code forms report failure without throwing. file_size returns the largest possible
    // value when it fails, hence the test of error after it; such a file goes on to the attempt to
    // open it.
    const auto status = std::filesystem::status (file, error);
    if (! std::filesystem::exists (status))
        read.error = "no such file";
    else if (! std::filesystem::is_regular_file (status))
        read.error = "not a regular file";
    else if (std::filesystem::file_size (file, error) > maxMeasurementBytes && ! error)
        read.error = "larger than 16 MiB, not a measurement";
    if (! read.error.empty())
        return read;

    std::ifstream in (file, std::ios::binary);
    if (! in)
    {
        read.error = "cannot be read";
        return read;
    }
    // Read in pieces: a 16 MiB buffer filled with zeros first cost a small file 18 ms of page faults, and
    // a file that grew past the limit since its size was checked still stops at it.
    std::string bytes;
    char chunk[1 << 16];
    // The last piece is usually short: read then fails, but gcount still tells how many bytes
    // arrived. The loop ends at most one piece beyond the limit, and the check below refuses that.
    while ((in.read (chunk, sizeof (chunk)) || in.gcount() > 0) && bytes.size() <= maxMeasurementBytes)
        bytes.append (chunk, static_cast<std::size_t> (in.gcount()));
    if (bytes.size() > maxMeasurementBytes)
    {
        read.error = "larger than 16 MiB, not a measurement";
        return read;
    }
    // Only the file's name is passed on, for the check of its extension.
    return readMeasurementText (bytes, file.filename().u8string());
}
} // namespace measure
