// Reading measured EQ.
#include "EqImport.h"

#include "model/Groups.h"
#include "model/TextEncoding.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace eqimport
{
namespace
{
std::string upper (std::string text)
{
    for (auto& c : text)
        c = static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
    return text;
}

std::vector<std::string> words (const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in (text);
    for (std::string w; in >> w;)
        out.push_back (w);
    return out;
}

/** A number with a decimal point or a decimal comma ("53,90"); false for anything else. */
bool number (std::string text, float& value)
{
    std::replace (text.begin(), text.end(), ',', '.');
    if (text.empty())
        return false;
    char* end = nullptr;
    const float v = std::strtof (text.c_str(), &end);
    if (end == text.c_str() || *end != 0 || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

std::string at (int line)
{
    return "line " + std::to_string (line) + ": ";
}

std::string formatted (float v, int decimals)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.*f", decimals, static_cast<double> (v));
    return text;
}

enum class Kind { peak, lowShelf, highShelf, none, unsupported, unknown };

struct TypeInfo
{
    Kind kind;
    int slope = 0;   // 6 or 12 when the type names one, 0 when it does not
    bool q = false;  // the type carries a Q ("LS Q")
};

/** The type words between ON/OFF and "Fc" (or the end), upper case, spaces kept. */
TypeInfo typeOf (const std::string& name)
{
    const auto compact = [&] {
        std::string c;
        for (char ch : name)
            if (ch != ' ')
                c += ch;
        return c;
    }();
    if (compact == "PK" || compact == "MODAL" || compact == "PEQ")
        return { Kind::peak };
    if (compact == "NONE")
        return { Kind::none };
    for (const char* u : { "LP", "HP", "LP1", "HP1", "LPQ", "HPQ", "BP", "NOTCH", "NO", "ALLPASS", "AP", "L-T", "LT", "IIR" })
        if (compact == u)
            return { Kind::unsupported };

    for (const char* prefix : { "LSC", "HSC", "LS", "HS" })
    {
        const std::string p (prefix);
        if (compact.compare (0, p.size(), p) != 0)
            continue;
        TypeInfo info { p[0] == 'L' ? Kind::lowShelf : Kind::highShelf };
        const auto rest = compact.substr (p.size());
        if (rest.empty())
            return info;
        if (rest == "Q")
        {
            info.q = true;
            return info;
        }
        if (rest.size() > 2 && rest.substr (rest.size() - 2) == "DB")
        {
            float slope = 0.0f;
            if (number (rest.substr (0, rest.size() - 2), slope) && slope > 0.0f)
            {
                info.slope = static_cast<int> (std::lround (slope));
                if (std::fabs (slope - static_cast<float> (info.slope)) > 0.01f)
                    info.slope = -1; // a slope the amplifier cannot have
                return info;
            }
        }
        return { Kind::unknown };
    }
    return { Kind::unknown };
}

bool isText (const std::string& text)
{
    return text.find ('\0') == std::string::npos;
}
} // namespace

ParsedEq parse (const std::string& bytes, bool skipUnsupported)
{
    ParsedEq eq;
    // A mark left on the first line made it unreadable as a command: a lost "Preamp:" played louder.
    const auto text = textencoding::toUtf8 (bytes);
    if (! isText (text))
    {
        eq.error = "not a text file";
        return eq;
    }

    std::istringstream in (text);
    int lineNumber = 0;
    for (std::string line; std::getline (in, line);)
    {
        ++lineNumber;
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        const auto w = words (line);
        if (w.empty())
            continue;
        const auto first = upper (w[0]);

        if (first == "PREAMP:")
        {
            float value = 0.0f;
            if (w.size() < 2 || ! number (w[1], value) || (w.size() > 2 && upper (w[2]) != "DB"))
            {
                eq.error = at (lineNumber) + "cannot read the preamp \"" + line + "\"";
                return eq;
            }
            eq.preamp += value;
            eq.hasPreamp = true;
            continue;
        }
        if (first == "GRAPHICEQ:" || first == "CONVOLUTION:")
        {
            eq.error = at (lineNumber) + "the amplifier has no equivalent for " + w[0];
            return eq;
        }
        // "Filter 1:", "Filter  10:", "Filter:": the number is not interpreted.
        if (first.compare (0, 6, "FILTER") != 0)
            continue; // header, notes, equaliser and measurement names
        const auto colon = line.find (':');
        if (colon == std::string::npos)
            continue;
        const auto fields = words (line.substr (colon + 1));
        if (fields.empty() || (upper (fields[0]) != "ON" && upper (fields[0]) != "OFF"))
        {
            eq.error = at (lineNumber) + "cannot read \"" + line + "\"";
            return eq;
        }
        if (upper (fields[0]) == "OFF")
            continue;

        std::size_t k = 1;
        std::string typeName;
        while (k < fields.size() && upper (fields[k]) != "FC")
            typeName += (typeName.empty() ? "" : " ") + upper (fields[k++]);
        const auto type = typeOf (typeName);
        if (type.kind == Kind::none)
            continue;
        if (type.kind == Kind::unsupported)
        {
            if (! skipUnsupported)
            {
                eq.error = at (lineNumber) + "the amplifier has no equivalent for a " + typeName + " filter";
                return eq;
            }
            eq.skipped.push_back (at (lineNumber) + typeName + " filter left out");
            continue;
        }
        if (type.kind == Kind::unknown)
        {
            eq.error = at (lineNumber) + "unknown filter type \"" + typeName + "\"";
            return eq;
        }

        Filter filter;
        filter.line = lineNumber;
        bool hasFrequency = false, hasGain = false;
        for (; k < fields.size(); ++k)
        {
            const auto key = upper (fields[k]);
            float value = 0.0f;
            const bool valueFollows = k + 1 < fields.size() && number (fields[k + 1], value);
            if (key == "FC" || key == "GAIN" || key == "Q")
            {
                if (! valueFollows)
                {
                    eq.error = at (lineNumber) + "cannot read the value after " + fields[k];
                    return eq;
                }
                ++k;
                if (key == "FC") { filter.frequency = value; hasFrequency = true; }
                else if (key == "GAIN") { filter.gain = value; hasGain = true; }
                else { filter.q = value; filter.hasQ = true; }
            }
            // Units and what the amplifier does not use (BW, T60 target, ...) are passed over.
        }
        if (! hasFrequency || ! hasGain || (type.kind == Kind::peak && ! filter.hasQ))
        {
            eq.error = at (lineNumber) + "frequency, gain" + std::string (type.kind == Kind::peak ? " and Q" : "")
                     + " are needed: \"" + line + "\"";
            return eq;
        }

        if (type.kind == Kind::peak)
            filter.type = 1;
        else
        {
            const bool low = type.kind == Kind::lowShelf;
            const int slope = type.slope == 6 ? 6 : 12;
            filter.type = low ? (slope == 6 ? 2 : 3) : (slope == 6 ? 4 : 5);
            if (type.slope != 0 && type.slope != 6 && type.slope != 12)
                eq.warnings.push_back (at (lineNumber) + "a " + typeName + " shelf becomes the amplifier's 12 dB shelf");
            if (filter.hasQ && std::fabs (filter.q - 0.707f) > 0.01f)
                eq.warnings.push_back (at (lineNumber) + "the shelf's Q " + formatted (filter.q, 2)
                                       + " is not kept: the amplifier's shelves have their own");
            filter.hasQ = false; // a shelf's Q parameter is left as it was
        }
        eq.filters.push_back (filter);
        if (eq.filters.size() > 8)
        {
            eq.error = at (lineNumber) + "more than eight active filters; the amplifier has eight bands per channel";
            eq.filters.clear();
            return eq;
        }
    }
    // An empty file, a measurement or a preset would otherwise switch every band off.
    if (eq.filters.empty() && ! eq.hasPreamp)
    {
        eq.error = "no filter and no preamp found: nothing to import";
        return eq;
    }
    eq.ok = true;
    return eq;
}

ParsedEq parseFile (const std::string& path, bool skipUnsupported)
{
    ParsedEq eq;
    // Paths are UTF-8 on every platform (Windows would read a narrow path in its ANSI code page).
    const auto file = std::filesystem::u8path (path);
    std::error_code error;
    const auto status = std::filesystem::status (file, error);
    if (! std::filesystem::exists (status))
        eq.error = path + ": no such file";
    else if (! std::filesystem::is_regular_file (status))
        eq.error = path + ": not a regular file";
    else if (std::filesystem::file_size (file, error) > maxFileBytes && ! error)
        eq.error = path + ": larger than 1 MiB, not an EQ file";
    if (! eq.error.empty())
    {
        eq.unreadable = true;
        return eq;
    }

    std::ifstream in (file, std::ios::binary);
    std::string text (maxFileBytes + 1, '\0');
    in.read (text.data(), static_cast<std::streamsize> (text.size()));
    text.resize (static_cast<std::size_t> (in.gcount()));
    if (text.size() > maxFileBytes || in.bad())
    {
        eq.error = path + (in.bad() ? ": cannot be read" : ": larger than 1 MiB, not an EQ file");
        eq.unreadable = true;
        return eq;
    }
    return parse (text, skipUnsupported);
}

std::vector<std::string> apply (const ParsedEq& eq, Cchannel& channel)
{
    std::vector<std::string> moved;
    auto put = [&moved] (Cparam& param, float wanted, int line, const char* what, const char* unit, int decimals) {
        param.setValue (wanted);
        const float got = param.getValue();
        const float tolerance = std::max (0.0005f * std::fabs (wanted), 0.0005f);
        if (std::fabs (got - wanted) > tolerance)
            moved.push_back ((line > 0 ? at (line) : std::string()) + what + " " + formatted (wanted, decimals) + unit
                             + " becomes " + formatted (got, decimals) + unit);
    };

    for (std::size_t b = 0; b < 8; ++b)
    {
        auto& band = *channel.peq->bands[b];
        if (b >= eq.filters.size())
        {
            band.type->setPosition (0); // OFF, its values kept
            continue;
        }
        const auto& f = eq.filters[b];
        band.type->setPosition (f.type);
        put (*band.freq, f.frequency, f.line, "frequency", " Hz", 2);
        put (*band.gain, f.gain, f.line, "gain", " dB", 2);
        if (f.hasQ)
            put (*band.qual, f.q, f.line, "Q", "", 3);
    }
    if (eq.hasPreamp)
        put (*channel.xover->gain->gain, eq.preamp, 0, "preamp (output gain)", " dB", 2);
    return moved;
}

std::vector<std::string> summary (const ParsedEq& eq, int channelIndex)
{
    static const char* const typeNames[6] = { "OFF", "PEQ", "LS6", "LS12", "HS6", "HS12" };
    std::vector<std::string> lines;
    const std::string channel = channelIndex == 0 ? "A" : "B";
    for (std::size_t b = 0; b < eq.filters.size(); ++b)
    {
        const auto& f = eq.filters[b];
        lines.push_back ("Band " + std::to_string (b + 1) + ": " + typeNames[f.type] + " " + formatted (f.frequency, 1)
                         + " Hz " + formatted (f.gain, 1) + " dB" + (f.hasQ ? " Q " + formatted (f.q, 2) : std::string()));
    }
    if (eq.filters.size() < 8)
        lines.push_back ("Bands " + std::to_string (eq.filters.size() + 1) + " to 8: OFF");
    if (eq.hasPreamp)
        lines.push_back ("Output gain of channel " + channel + ": " + formatted (eq.preamp, 1) + " dB");
    for (const auto& w : eq.warnings)
        lines.push_back ("Note: " + w);
    for (const auto& s : eq.skipped)
        lines.push_back ("Skipped: " + s);
    return lines;
}
} // namespace eqimport
