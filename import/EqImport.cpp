// Reading measured EQ.
#include "EqImport.h"
#include "EqCurves.h"

#include "model/Groups.h"
#include "model/NumberText.h"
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

namespace
{
/** A filter or preamp line as read, before the source channel decides whether it is imported. */
struct Item
{
    int line = 0;
    std::string file;                  // the included file it stands in; empty for the first
    int section = 0;                   // index into the sections (0: before any "Channel:")
    bool isPreamp = false;
    float preamp = 0.0f;
    bool unsupported = false;          // a filter the amplifier has no equivalent for
    std::string typeName;
    Filter filter;
};

/** The channels a "Channel:" line selects; empty means every channel. */
struct Section
{
    int line = 0;
    std::string file;
    std::vector<std::string> channels;
};

bool has (const std::vector<std::string>& list, const std::string& name)
{
    return std::find (list.begin(), list.end(), name) != list.end();
}

/** "line 3: ", or "bass.txt line 3: " for a line of an included file. */
std::string where (const std::string& file, int line)
{
    return (file.empty() ? std::string() : file + " ") + at (line);
}

/** Equalizer APO numbers channels from 1 (L, R, then the rest); names are upper case. */
std::string channelName (const std::string& word)
{
    const auto name = upper (word);
    return name == "1" ? "L" : name == "2" ? "R" : name;
}

/** Commands that change what the filters do or where they come from: importing the filters
    without them would give the channel another response than the file describes. */
const char* refusalFor (const std::string& command)
{
    for (const char* c : { "COPY:", "DELAY:", "EVAL:", "IF:", "ELSEIF:", "ELSE:", "ENDIF:", "LOUDNESSCORRECTION:",
                           "VSTPLUGIN:", "GRAPHICEQ:", "CONVOLUTION:" })
        if (command == c)
            return "";
    return nullptr;
}

std::string listed (const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

/** A regular file of at most 1 MiB into text; false with error naming label otherwise. */
bool readWhole (const std::filesystem::path& file, const std::string& label, std::string& text, std::string& error)
{
    std::error_code code;
    const auto status = std::filesystem::status (file, code);
    if (! std::filesystem::exists (status))
        error = label + ": no such file";
    else if (! std::filesystem::is_regular_file (status))
        error = label + ": not a regular file";
    else if (std::filesystem::file_size (file, code) > maxFileBytes && ! code)
        error = label + ": larger than 1 MiB, not an EQ file";
    if (! error.empty())
        return false;

    std::ifstream in (file, std::ios::binary);
    text.assign (maxFileBytes + 1, '\0');
    in.read (text.data(), static_cast<std::streamsize> (text.size()));
    text.resize (static_cast<std::size_t> (in.gcount()));
    if (text.size() > maxFileBytes || in.bad())
    {
        error = label + (in.bad() ? ": cannot be read" : ": larger than 1 MiB, not an EQ file");
        return false;
    }
    return true;
}

bool inside (const std::filesystem::path& file, const std::filesystem::path& folder)
{
    const auto relative = file.lexically_relative (folder);
    return ! relative.empty() && *relative.begin() != "..";
}

/** A shelf's Q from its slope in dB an octave (12 dB: the steepest shelf without overshoot, S = 1). */
float shelfQ (float slopeDb, float gainDb)
{
    const double a = std::pow (10.0, gainDb / 40.0), s = slopeDb / 12.0;
    const double inverse = (a + 1.0 / a) * (1.0 / s - 1.0) + 2.0;
    return static_cast<float> (1.0 / std::sqrt (std::max (inverse, 1.0e-3)));
}

/** The lines of a file and of the files it includes, in reading order. */
class Reader
{
public:
    Reader (bool follows, std::filesystem::path root, std::vector<std::filesystem::path> allowedPaths)
        : followsIncludes (follows), rootFolder (std::move (root)), allowed (std::move (allowedPaths))
    {
    }

    /** False with eq.error set when the text (or one it includes) is refused. */
    bool read (const std::string& bytes, const std::string& file, const std::filesystem::path& folder)
    {
        // A mark left on the first line made it unreadable as a command: a lost "Preamp:" played louder.
        const auto text = textencoding::toUtf8 (bytes);
        if (! isText (text))
        {
            eq.error = (file.empty() ? std::string() : file + ": ") + "not a text file";
            return false;
        }
        std::istringstream in (text);
        int lineNumber = 0;
        for (std::string line; std::getline (in, line);)
        {
            ++lineNumber;
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            if (! readLine (line, lineNumber, file, folder))
                return false;
        }
        return true;
    }

    ParsedEq eq;
    std::vector<Item> items;
    std::vector<Section> sections = std::vector<Section> (1);
    std::vector<std::string> named; // channels the file names, in order of appearance
    std::vector<std::filesystem::path> chain; // the files being read, outermost first

private:
    bool fail (const std::string& file, int line, const std::string& why)
    {
        eq.error = where (file, line) + why;
        return false;
    }

    bool include (const std::string& line, int lineNumber, const std::string& file, const std::filesystem::path& folder)
    {
        auto name = line.substr (line.find (':') + 1);
        name.erase (0, name.find_first_not_of (" \t"));
        name.erase (name.find_last_not_of (" \t") + 1);
        if (! followsIncludes)
            return fail (file, lineNumber, "Include: reads filters from another file, found from the including file's "
                                           "folder: import the file itself");
        if (name.empty())
            return fail (file, lineNumber, "Include: names no file");
        std::replace (name.begin(), name.end(), '\\', '/');
        auto target = std::filesystem::u8path (name);
        if (target.is_relative())
            target = folder / target;
        std::error_code code;
        const auto real = std::filesystem::weakly_canonical (target, code);
        if (code)
            return fail (file, lineNumber, "Include: " + name + ": no such file");
        // The file is outside input: what it reaches stays within the folder it came from, or what the user named.
        const bool permitted = inside (real, rootFolder)
                               || std::any_of (allowed.begin(), allowed.end(), [&] (const std::filesystem::path& a) {
                                      return real == a || inside (real, a);
                                  });
        if (! permitted)
            return fail (file, lineNumber, "Include: " + name + " lies outside the folder of " + chain.front().filename().u8string()
                                           + "; name it on the command line to allow it");
        if (std::find (chain.begin(), chain.end(), real) != chain.end())
            return fail (file, lineNumber, "Include: " + name + " is already being read (a loop)");
        if (static_cast<int> (chain.size()) > maxIncludeDepth)
            return fail (file, lineNumber, "Include: more than " + std::to_string (maxIncludeDepth) + " files deep");

        std::string text, error;
        if (! readWhole (real, name, text, error))
            return fail (file, lineNumber, "Include: " + error);
        eq.included.push_back (name);
        const auto sectionBefore = sections.size() - 1;
        chain.push_back (real);
        if (! read (text, name, real.parent_path()))
            return false;
        chain.pop_back();
        // The included file's Channel: lines end with it: the including file's lines go on where they were.
        if (sections.size() - 1 != sectionBefore)
        {
            Section again = sections[sectionBefore];
            sections.push_back (again);
        }
        return true;
    }

    bool readLine (const std::string& line, int lineNumber, const std::string& file, const std::filesystem::path& folder)
    {
        const auto w = words (line);
        if (w.empty())
            return true;
        const auto first = upper (w[0]);

        if (first == "INCLUDE:")
            return include (line, lineNumber, file, folder);
        if (first == "PREAMP:")
        {
            float value = 0.0f;
            if (w.size() < 2 || ! number (w[1], value) || (w.size() > 2 && upper (w[2]) != "DB"))
                return fail (file, lineNumber, "cannot read the preamp \"" + line + "\"");
            Item item;
            item.line = lineNumber;
            item.file = file;
            item.section = static_cast<int> (sections.size()) - 1;
            item.isPreamp = true;
            item.preamp = value;
            items.push_back (item);
            return true;
        }
        if (first == "CHANNEL:")
        {
            if (w.size() < 2 || w[1][0] == '#')
                return fail (file, lineNumber, "Channel: names no channel");
            Section section;
            section.line = lineNumber;
            section.file = file;
            for (std::size_t k = 1; k < w.size() && w[k][0] != '#'; ++k)
            {
                const auto name = channelName (w[k]);
                if (name == "ALL")
                {
                    section.channels.clear();
                    break;
                }
                if (! has (section.channels, name))
                    section.channels.push_back (name);
            }
            for (const auto& name : section.channels)
                if (! has (named, name))
                    named.push_back (name);
            sections.push_back (section);
            return true;
        }
        if (const char* reason = refusalFor (first))
            return fail (file, lineNumber, *reason != 0 ? std::string (reason) : "the amplifier has no equivalent for " + w[0]);
        if (first == "DEVICE:" || first == "STAGE:")
        {
            eq.warnings.push_back (where (file, lineNumber) + w[0] + " is not applied: the filters are imported whatever it names");
            return true;
        }
        // "Filter 1:", "Filter  10:", "Filter:": the number is not interpreted.
        if (first.compare (0, 6, "FILTER") != 0)
            return true; // header, notes, equaliser and measurement names
        const auto colon = line.find (':');
        if (colon == std::string::npos)
            return true;
        const auto fields = words (line.substr (colon + 1));
        if (fields.empty() || (upper (fields[0]) != "ON" && upper (fields[0]) != "OFF"))
            return fail (file, lineNumber, "cannot read \"" + line + "\"");
        if (upper (fields[0]) == "OFF")
            return true;

        Item item;
        item.line = lineNumber;
        item.file = file;
        item.section = static_cast<int> (sections.size()) - 1;
        std::size_t k = 1;
        std::string typeName, typeAsWritten;
        for (; k < fields.size() && upper (fields[k]) != "FC"; ++k)
        {
            typeName += (typeName.empty() ? "" : " ") + upper (fields[k]);
            typeAsWritten += (typeAsWritten.empty() ? "" : " ") + fields[k];
        }
        const auto type = typeOf (typeName);
        if (type.kind == Kind::none)
            return true;
        if (type.kind == Kind::unsupported)
        {
            item.unsupported = true;
            item.typeName = typeName;
            items.push_back (item);
            return true;
        }
        if (type.kind == Kind::unknown)
            return fail (file, lineNumber, "unknown filter type \"" + typeName + "\"");

        auto& filter = item.filter;
        filter.line = lineNumber;
        filter.file = file;
        bool hasFrequency = false, hasGain = false;
        for (; k < fields.size(); ++k)
        {
            const auto key = upper (fields[k]);
            float value = 0.0f;
            const bool valueFollows = k + 1 < fields.size() && number (fields[k + 1], value);
            if (key == "FC" || key == "GAIN" || key == "Q")
            {
                if (! valueFollows)
                    return fail (file, lineNumber, "cannot read the value after " + fields[k]);
                ++k;
                if (key == "FC") { filter.frequency = value; hasFrequency = true; }
                else if (key == "GAIN") { filter.gain = value; hasGain = true; }
                else { filter.q = value; filter.hasQ = true; }
            }
            // Units and what the amplifier does not use (BW, T60 target, ...) are passed over.
        }
        if (! hasFrequency || ! hasGain || (type.kind == Kind::peak && ! filter.hasQ))
            return fail (file, lineNumber, "frequency, gain" + std::string (type.kind == Kind::peak ? " and Q" : "")
                                           + " are needed: \"" + line + "\"");
        if (! (filter.frequency > 0.0f) || (filter.hasQ && ! (filter.q > 0.0f)))
            return fail (file, lineNumber, "frequency and Q must be above 0: \"" + line + "\"");

        auto& written = filter.written;
        written.frequency = filter.frequency;
        written.gain = filter.gain;
        written.text = typeAsWritten + " " + formatted (filter.frequency, std::round (filter.frequency) == filter.frequency ? 0 : 1) + " Hz "
                       + formatted (filter.gain, 1) + " dB" + (filter.hasQ ? " Q " + formatted (filter.q, 2) : std::string());
        if (type.kind == Kind::peak)
        {
            filter.type = 1;
            written.q = filter.q;
        }
        else
        {
            const bool low = type.kind == Kind::lowShelf;
            written.shape = low ? FileFilter::lowShelf : FileFilter::highShelf;
            written.order = type.slope == 6 ? 1 : 2;
            // A slope the amplifier has no shelf for is the cookbook shelf of that slope, placed by its curve.
            written.q = filter.hasQ ? filter.q : shelfQ (type.slope > 0 ? static_cast<float> (type.slope) : 12.0f, filter.gain);
            filter.type = low ? (written.order == 1 ? 2 : 3) : (written.order == 1 ? 4 : 5);
            filter.hasQ = false; // a shelf's Q parameter is left as it was
        }
        items.push_back (item);
        return true;
    }

    const bool followsIncludes;
    const std::filesystem::path rootFolder;
    const std::vector<std::filesystem::path> allowed;
};

ParsedEq parseWith (const std::string& bytes, bool skipUnsupported, const std::string& sourceChannel, Reader& reader)
{
    auto& eq = reader.eq;
    if (! reader.read (bytes, {}, reader.chain.empty() ? std::filesystem::path() : reader.chain.front().parent_path()))
        return eq;
    auto& items = reader.items;
    auto& sections = reader.sections;
    auto& named = reader.named;

    // Which sections a channel gets: those for every channel and its own. ALL takes what both
    // L and R, and every other channel the file names, get.
    auto everyChannel = named;
    for (const char* stereo : { "L", "R" })
        if (! has (everyChannel, stereo))
            everyChannel.push_back (stereo);
    const auto takes = [&] (const Section& section, const std::string& channel) {
        if (section.channels.empty())
            return true;
        if (channel != "ALL")
            return has (section.channels, channel);
        return std::all_of (everyChannel.begin(), everyChannel.end(), [&] (const std::string& n) { return has (section.channels, n); });
    };
    const auto takenBy = [&] (const std::string& channel) {
        std::vector<bool> taken;
        for (const auto& item : items)
            taken.push_back (takes (sections[static_cast<std::size_t> (item.section)], channel));
        return taken;
    };

    auto channel = upper (sourceChannel);
    if (channel.empty())
    {
        // Channels with different filters were merged into one before: a choice is needed.
        for (const auto& name : named)
            if (takenBy (name) != takenBy (named.front()))
            {
                eq.sourceChannels = named;
                eq.error = "filters for several channels (" + listed (named) + "): choose the channel to import";
                return eq;
            }
        channel = named.empty() ? "ALL" : named.front();
    }
    else if (channel != "ALL" && ! has (named, channel) && ! named.empty())
    {
        eq.error = "no Channel: section for " + sourceChannel + "; the file has " + listed (named);
        return eq;
    }

    const auto taken = takenBy (channel);
    std::vector<int> leftOut; // sections, in file order, whose lines are not imported
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (! taken[i])
        {
            if (sections[static_cast<std::size_t> (item.section)].line > 0
                && std::find (leftOut.begin(), leftOut.end(), item.section) == leftOut.end())
                leftOut.push_back (item.section);
            continue;
        }
        if (item.isPreamp)
        {
            eq.preamp += item.preamp;
            eq.hasPreamp = true;
            continue;
        }
        if (item.unsupported)
        {
            if (! skipUnsupported)
            {
                eq.error = where (item.file, item.line) + "the amplifier has no equivalent for a " + item.typeName + " filter";
                eq.unsupportedFilter = true;
                return eq;
            }
            eq.skipped.push_back (where (item.file, item.line) + item.typeName + " filter left out");
            continue;
        }
        eq.filters.push_back (item.filter);
        if (eq.filters.size() > maxFilters)
        {
            eq.error = where (item.file, item.line) + "more than " + std::to_string (maxFilters)
                       + " active filters: not an EQ for eight bands";
            eq.filters.clear();
            return eq;
        }
    }
    for (const int s : leftOut)
    {
        const auto& section = sections[static_cast<std::size_t> (s)];
        const auto text = where (section.file, section.line) + "the lines for channel " + listed (section.channels)
                          + " are left out (importing " + (channel == "ALL" ? std::string ("what every channel gets")
                                                                             : "channel " + channel) + ")";
        if (! has (eq.warnings, text))
            eq.warnings.push_back (text);
    }

    // An empty file, a measurement or a preset would otherwise switch every band off.
    if (eq.filters.empty() && ! eq.hasPreamp)
    {
        eq.error = "no filter and no preamp found: nothing to import";
        return eq;
    }

    // A shelf's corner and a peak beyond the band's range mean another curve on the amplifier: each such
    // filter becomes the band whose curve is nearest, or is named when none is near enough.
    for (auto& f : eq.filters)
    {
        const auto& w = f.written;
        const bool offGrid = w.shape == FileFilter::peak
                             && (w.q < 0.1f || w.q > 10.0f || std::fabs (w.gain) > 15.0f || w.frequency < 20.0f || w.frequency > 20000.0f);
        if (w.shape == FileFilter::peak && ! offGrid)
            continue;
        const auto placed = placeByCurve (w);
        f.type = placed.type;
        f.frequency = placed.frequency;
        f.gain = placed.gain;
        if (placed.type == 1)
        {
            f.q = placed.q;
            f.hasQ = true;
        }
        f.placed = true;
        f.rmsDb = placed.rmsDb;
        f.maxDb = placed.maxDb;
        if (placed.rmsDb > placementLimitDb)
            eq.unreproducible.push_back (where (f.file, f.line) + w.text + " is not reproducible by one band ("
                                         + formatted (static_cast<float> (placed.rmsDb), 2) + " dB RMS at best)");
    }
    eq.ok = true;
    return eq;
}
} // namespace

std::string whyNotBandPerFilter (const ParsedEq& eq)
{
    if (eq.filters.size() > 8)
    {
        const auto& ninth = eq.filters[8];
        return where (ninth.file, ninth.line) + "more than eight active filters (" + std::to_string (eq.filters.size())
               + "); the amplifier has eight bands per channel";
    }
    return eq.unreproducible.empty() ? std::string() : eq.unreproducible.front();
}

ParsedEq parse (const std::string& bytes, bool skipUnsupported, const std::string& sourceChannel)
{
    Reader reader (false, {}, {});
    return parseWith (bytes, skipUnsupported, sourceChannel, reader);
}

ParsedEq parseFile (const std::string& path, bool skipUnsupported, const std::string& sourceChannel,
                    const std::vector<std::string>& includable)
{
    ParsedEq eq;
    // Paths are UTF-8 on every platform (Windows would read a narrow path in its ANSI code page).
    const auto file = std::filesystem::u8path (path);
    std::string text;
    if (! readWhole (file, path, text, eq.error))
    {
        eq.unreadable = true;
        return eq;
    }
    std::error_code code;
    const auto real = std::filesystem::weakly_canonical (std::filesystem::absolute (file), code);
    std::vector<std::filesystem::path> allowed;
    for (const auto& a : includable)
        allowed.push_back (std::filesystem::weakly_canonical (std::filesystem::absolute (std::filesystem::u8path (a)), code));
    Reader reader (true, real.parent_path(), allowed);
    reader.chain.push_back (real);
    return parseWith (text, skipUnsupported, sourceChannel, reader);
}

namespace
{
std::string textOf (Cparam& param)
{
    char text[32] = {};
    param.writeText (text, sizeof (text));
    std::string t (text);
    t.erase (0, t.find_first_not_of (' '));
    return t;
}

float valueOf (Cparam& param)
{
    float value = 0.0f;
    kscanFloat (textOf (param).c_str(), value);
    return value;
}

/** Sets param to the value of its text nearest to wanted. The written text is cut ("1k99" for
    1999.9), and a preset holds the text, so a value left between two texts would be saved as
    the lower one; rounding here keeps what is imported and what is saved the same. */
void setRounded (Cparam& param, float wanted)
{
    // Read as typed text is, so a value whose nearest position writes one step low is kept.
    const auto read = [&param] (float value) { param.readText (formatted (value, 6).c_str()); };
    read (wanted);
    const auto lowText = textOf (param);
    const float low = valueOf (param);
    if (low == wanted)
        return;
    // One step of the text's last digit: "1k99" -> "0k01", "-7.5" -> "0.1".
    std::string step;
    for (const char c : lowText)
        if (c >= '0' && c <= '9')
            step += '0';
        else if (c != '-' && c != '+')
            step += c;
    if (step.find ('0') == std::string::npos)
        return;
    step[step.find_last_of ('0')] = '1';
    float unit = 0.0f;
    kscanFloat (step.c_str(), unit);
    read (low < wanted ? low + unit : low - unit);
    const float other = valueOf (param);
    if (std::fabs (other - wanted) > std::fabs (wanted - low)
        || (std::fabs (other - wanted) == std::fabs (wanted - low) && other < low))
        param.readText (lowText.c_str());
}
} // namespace

std::vector<std::string> apply (const ParsedEq& eq, Cchannel& channel)
{
    std::vector<std::string> moved;
    // Every value that reads back otherwise than the file wrote it (at the note's decimals) is said.
    auto put = [&moved] (Cparam& param, float wanted, int line, const std::string& file, const char* what, const char* unit,
                         int decimals) {
        setRounded (param, wanted);
        const float got = valueOf (param);
        // A band placed by its curve says how near its curve lies; its values came from the grid.
        if (line >= 0 && formatted (got, decimals) != formatted (wanted, decimals))
            moved.push_back ((line > 0 ? where (file, line) : std::string()) + what + " " + formatted (wanted, decimals) + unit
                             + " becomes " + formatted (got, decimals) + unit);
    };

    for (std::size_t b = 0; b < 8; ++b)
    {
        auto& band = *channel.peq->bands[b];
        // More filters than bands are never cut short here: only reproducing the curve takes them.
        if (b >= eq.filters.size())
        {
            band.setType (0); // OFF, its values and type kept
            continue;
        }
        const auto& f = eq.filters[b];
        band.setType (f.type);
        const int line = f.placed ? -1 : f.line;
        put (*band.freq, f.frequency, line, f.file, "frequency", " Hz", 2);
        put (*band.gain, f.gain, line, f.file, "gain", " dB", 2);
        if (f.hasQ)
            put (*band.qual, f.q, line, f.file, "Q", "", 3);
    }
    if (eq.hasPreamp)
        put (*channel.xover->gain->gain, eq.preamp, 0, {}, "preamp (output gain)", " dB", 2);
    return moved;
}

std::vector<std::string> summary (const ParsedEq& eq, int channelIndex)
{
    static const char* const typeNames[6] = { "OFF", "PEQ", "LS6", "LS12", "HS6", "HS12" };
    std::vector<std::string> lines;
    const std::string channel = channelIndex == 0 ? "A" : "B";
    for (std::size_t b = 0; b < eq.filters.size() && b < 8; ++b)
    {
        const auto& f = eq.filters[b];
        lines.push_back ("Band " + std::to_string (b + 1) + ": " + typeNames[f.type] + " " + formatted (f.frequency, 1)
                         + " Hz " + formatted (f.gain, 1) + " dB" + (f.hasQ ? " Q " + formatted (f.q, 2) : std::string())
                         + (f.placed ? " (placed by its curve: the file's " + f.written.text + ", within "
                                           + formatted (static_cast<float> (f.rmsDb), 2) + " dB RMS)"
                                     : std::string()));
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
