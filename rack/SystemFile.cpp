/*
 * Writes a system document as sectioned text and parses it back. readSystem splits the text into
 * lines and walks them with Reader's cursor; each header appends an empty entry, and the keys
 * below it fill that last entry. A section is checked for completeness when the next header or the
 * end of the text is reached, and references between sections once all are read. Both directions
 * share the same markers and number formats, so a change to one side needs the other changed too.
 */
#include "SystemFile.h"

#include "AmplifierTrees.h"

#include "link/AmpCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace rack
{
namespace
{
const char* const magic = "Tessaro system";
const char* const dataBegin = "BEGIN_OSC_DATA";
const char* const dataEnd = "END_OSC_DATA";
/** Offsets a channel can carry at all: the whole gain range, the whole delay range. */
constexpr int largestGainOffset = 240;
// Both limits are in the offsets' own units and hold for either sign: 240 tenths are 24.0 dB,
// 30000 hundredths are 300.00 ms.
constexpr int largestDelayOffset = 30000;

// A line break inside a name or serial would start a new line that readSystem takes for a key or a
// section. Each break character becomes one space, so CR LF leaves two.
std::string oneLine (std::string text)
{
    std::replace (text.begin(), text.end(), '\r', ' ');
    std::replace (text.begin(), text.end(), '\n', ' ');
    return text;
}

// The sign comes from units, not from the whole part, which is 0 for -25 hundredths and would lose
// it: "-0.25". The fraction is padded on the left, so 205 hundredths give part 5 and "+2.05".
// perUnit must be 10 to the power of decimals, or the padding length underflows.
std::string fixedText (int units, int perUnit, int decimals)
{
    const int whole = std::abs (units) / perUnit, part = std::abs (units) % perUnit;
    std::string fraction = std::to_string (part);
    fraction.insert (0, static_cast<std::size_t> (decimals) - fraction.size(), '0');
    return std::string (units < 0 ? "-" : "+") + std::to_string (whole) + "." + fraction;
}

/** A number with at most `decimals` decimals as whole units (15 for "1.5" in tenths). */
bool readUnits (const std::string& text, int decimals, int& units)
{
    if (text.empty() || text.size() > 12)
        return false;
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.5x" ends early and is refused.
    // "inf" and "nan" are consumed whole, hence the finite test.
    if (end != text.c_str() + text.size() || ! std::isfinite (value))
        return false;
    const double scaled = value * std::pow (10.0, decimals);
    // Decimal fractions are not exact in binary: 0.29 times 100 comes out just below 29, and the
    // tolerance accepts it. 1.55 in tenths is 15.5 and is refused rather than rounded. The 1e7
    // bound keeps the rounded value within int.
    if (std::abs (scaled - std::round (scaled)) > 1e-6 || std::abs (scaled) > 1e7)
        return false;
    units = static_cast<int> (std::lround (scaled));
    return true;
}

bool readChannel (const std::string& text, ChannelRef& channel)
{
    // Searches from the end, so a serial may itself contain spaces. Exactly one character must
    // follow the space: in "SIM0002 A" the space is at 7 and the size is 9.
    const auto space = text.rfind (' ');
    if (space == std::string::npos || space == 0 || space + 2 != text.size() || (text.back() != 'A' && text.back() != 'B'))
        return false;
    channel.serial = text.substr (0, space);
    channel.channel = text.back() == 'A' ? 0 : 1;
    return true;
}

// Finds only the real models; the label for an unknown model is handled by the caller, so that -1
// can mean an unreadable label.
int modelOf (const std::string& label)
{
    for (int m = 0; m < amp::modelCount; ++m)
        if (label == amp::modelLabels[m])
            return m;
    return -1;
}

// The lines of the text and a cursor shared by readSystem and settings(); next is the zero-based
// index of the first line not yet consumed.
struct Reader
{
    std::vector<std::string> lines;
    std::size_t next = 0;
    std::string error;

    // Takes a zero-based index and reports it counted from 1. Returns false so that a caller can
    // fail and return in one expression.
    bool fail (std::size_t lineIndex, const std::string& reason)
    {
        error = "line " + std::to_string (lineIndex + 1) + ": " + reason;
        return false;
    }

    /** The data block that follows: each line applied onto the factory state, so every line is one
        the editor can apply; the result written back whole. */
    bool settings (std::string& body)
    {
        // The cursor may already be past the end when the text stops here; the error then names
        // the last line. lines must not be empty, which readSystem checks beforehand.
        if (next >= lines.size() || lines[next] != dataBegin)
            return fail (std::min (next, lines.size() - 1), std::string ("expected ") + dataBegin);
        ++next;
        std::string text;
        const std::size_t first = next;
        for (; next < lines.size() && lines[next] != dataEnd; ++next)
            text += lines[next] + "\n";
        if (next == lines.size())
            return fail (first - 1, std::string ("no ") + dataEnd + " after it");
        ++next;
        std::size_t failedLine = 0;
        std::string reason;
        if (! normalisedSettings (text, body, failedLine, reason))
            return fail (first + failedLine - 1, reason);
        return true;
    }
};
} // namespace

std::string ChannelRef::text() const
{
    return serial + (channel == 0 ? " A" : " B");
}

bool ChannelGroup::contains (const ChannelRef& channel) const
{
    return std::find (members.begin(), members.end(), channel) != members.end();
}

// The pointer goes into the vector, so adding or removing amplifiers can invalidate it; group()
// and scene() hand out theirs the same way.
const SystemAmplifier* SystemFile::amplifier (const std::string& serial) const
{
    for (const auto& a : amplifiers)
        if (a.serial == serial)
            return &a;
    return nullptr;
}

ChannelGroup* SystemFile::group (const std::string& name)
{
    for (auto& g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

const Scene* SystemFile::scene (const std::string& name) const
{
    for (const auto& s : scenes)
        if (s.name == name)
            return &s;
    return nullptr;
}

std::string tenthsText (int tenths)
{
    return tenths == 0 ? "+0.0" : fixedText (tenths, 10, 1);
}

std::string hundredthsText (int hundredths)
{
    return hundredths == 0 ? "+0.00" : fixedText (hundredths, 100, 2);
}

std::string writeSystem (const SystemFile& system)
{
    std::ostringstream out;
    const char* const end = "\r\n";
    // Body lines end in a bare LF; getline drops it and the block writes CR LF like the rest of
    // the document.
    const auto block = [&] (const std::string& body) {
        out << dataBegin << end;
        std::istringstream lines (body);
        for (std::string line; std::getline (lines, line);)
            out << line << end;
        out << dataEnd << end;
    };
    out << magic << end << "version=" << SystemFile::version << end;
    for (const auto& a : system.amplifiers)
    {
        // A model outside the known range is written with the unknown label, which also keeps the
        // index inside the table.
        out << end << "[amplifier]" << end << "serial=" << oneLine (a.serial) << end << "name=" << oneLine (a.name) << end
            << "model=" << amp::modelLabels[a.model >= 0 && a.model < amp::modelCount ? a.model : amp::noModel] << end;
        block (a.settings);
    }
    for (const auto& g : system.groups)
    {
        out << end << "[group]" << end << "name=" << oneLine (g.name) << end << "gain=" << tenthsText (g.gainTenths) << end
            << "delay=" << hundredthsText (g.delayHundredths) << end;
        for (const auto& m : g.members)
            out << "member=" << oneLine (m.text()) << end;
    }
    for (const auto& s : system.scenes)
    {
        out << end << "[scene]" << end << "name=" << oneLine (s.name) << end;
        // The group name goes last because it may contain spaces; the reader splits at the first
        // two only.
        for (const auto& o : s.offsets)
            out << "offset=" << tenthsText (o.gainTenths) << " " << hundredthsText (o.delayHundredths) << " "
                << oneLine (o.group) << end;
        for (const auto& p : s.parts)
        {
            // Slot 0 marks a part that carries settings. Its block must follow the settings= line
            // directly, because the reader expects the begin marker on the very next line.
            if (p.slot != 0)
                out << "recall=" << p.slot << " " << oneLine (p.serial) << end;
            else
            {
                out << "settings=" << oneLine (p.serial) << end;
                block (p.settings);
            }
        }
    }
    return out.str();
}

// system is cleared before anything is checked and filled as lines are read, so after a failure it
// holds nothing or a partial document. A caller that wants to keep its current system must read
// into another object.
bool readSystem (const std::string& text, SystemFile& system, std::string& error)
{
    Reader r;
    {
        std::istringstream in (text);
        for (std::string line; std::getline (in, line);)
        {
            // getline splits at LF, so dropping a trailing CR lets both CR LF and plain LF texts
            // through.
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            r.lines.push_back (line);
        }
    }
    system = {};
    if (r.lines.empty() || r.lines[0] != magic)
    {
        error = std::string ("not a system file (its first line is not \"") + magic + "\")";
        return false;
    }
    int version = 0;
    // The comma expression records the reader's message in error and then yields false; the same
    // form recurs below.
    if (r.lines.size() < 2 || r.lines[1].rfind ("version=", 0) != 0 || ! readUnits (r.lines[1].substr (8), 0, version))
        return r.fail (1, "no version"), error = r.error, false;
    if (version > SystemFile::version || version < 1)
    {
        error = "version " + std::to_string (version) + " of the system file; this editor reads version "
                + std::to_string (SystemFile::version);
        return false;
    }

    enum class Section { none, amplifier, group, scene } section = Section::none;
    std::size_t sectionLine = 0;
    // Looks at the last entry of the section being left; before the first header the section is
    // none and there is nothing to check. Errors name the section's header line, since a missing
    // key has no line of its own.
    const auto finish = [&]() -> bool {
        // What every section must hold, checked when the next one begins.
        if (section == Section::amplifier && system.amplifiers.back().serial.empty())
            return r.fail (sectionLine, "an amplifier without a serial");
        if (section == Section::amplifier && system.amplifiers.back().settings.empty())
            return r.fail (sectionLine, "an amplifier without settings");
        if (section == Section::group && system.groups.back().name.empty())
            return r.fail (sectionLine, "a group without a name");
        if (section == Section::scene && system.scenes.back().name.empty())
            return r.fail (sectionLine, "a scene without a name");
        return true;
    };

    for (r.next = 2; r.next < r.lines.size();)
    {
        const std::size_t at = r.next;
        const std::string line = r.lines[r.next++];
        // Blank lines and # lines are skipped only between keys. Inside a data block Reader
        // collects every line up to the end marker.
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[')
        {
            if (! finish())
                return error = r.error, false;
            sectionLine = at;
            if (line == "[amplifier]")
                section = Section::amplifier, system.amplifiers.emplace_back();
            else if (line == "[group]")
                section = Section::group, system.groups.emplace_back();
            else if (line == "[scene]")
                section = Section::scene, system.scenes.emplace_back();
            else
                return r.fail (at, "unknown section " + line), error = r.error, false;
            continue;
        }
        if (line == dataBegin && section == Section::amplifier)
        {
            // An amplifier's block has no key in front of it, so the marker is already consumed
            // here. The cursor steps back because settings() expects to find it.
            r.next = at;
            if (! r.settings (system.amplifiers.back().settings))
                return error = r.error, false;
            continue;
        }
        // Splits at the first equals sign, so a value may contain others.
        const auto equals = line.find ('=');
        if (equals == std::string::npos || section == Section::none)
            return r.fail (at, "expected KEY=VALUE in a section"), error = r.error, false;
        const std::string key = line.substr (0, equals), value = line.substr (equals + 1);
        bool ok = true;
        if (section == Section::amplifier)
        {
            auto& a = system.amplifiers.back();
            if (key == "serial")
            {
                // The empty test comes first: the entry just appended still has an empty serial
                // and would match an empty value as a duplicate. Group and scene names below are
                // checked in the same order.
                if (value.empty() || system.amplifier (value) != nullptr)
                    return r.fail (at, value.empty() ? "an empty serial" : "amplifier " + value + " is listed twice"), error = r.error, false;
                a.serial = value;
            }
            else if (key == "name")
                a.name = value.substr (0, 64);
            else if (key == "model")
            {
                // modelOf does not know the unknown label, so it is matched here first; any other
                // unlisted text gives -1 and fails the line.
                a.model = value == amp::modelLabels[amp::noModel] ? amp::noModel : modelOf (value);
                ok = a.model >= 0;
            }
            else
                ok = false;
        }
        else if (section == Section::group)
        {
            auto& g = system.groups.back();
            ChannelRef member;
            if (key == "name")
            {
                if (value.empty() || system.group (value) != nullptr)
                    return r.fail (at, value.empty() ? "an empty group name" : "group " + value + " is listed twice"), error = r.error, false;
                g.name = value;
            }
            else if (key == "gain")
                ok = readUnits (value, 1, g.gainTenths) && std::abs (g.gainTenths) <= largestGainOffset;
            else if (key == "delay")
                ok = readUnits (value, 2, g.delayHundredths) && std::abs (g.delayHundredths) <= largestDelayOffset;
            else if (key == "member")
            {
                ok = readChannel (value, member);
                if (ok && g.contains (member))
                    return r.fail (at, member.text() + " is a member twice"), error = r.error, false;
                if (ok)
                    g.members.push_back (member);
            }
            else
                ok = false;
        }
        else
        {
            auto& s = system.scenes.back();
            if (key == "name")
            {
                if (value.empty() || system.scene (value) != nullptr)
                    return r.fail (at, value.empty() ? "an empty scene name" : "scene " + value + " is listed twice"), error = r.error, false;
                s.name = value;
            }
            else if (key == "recall")
            {
                ScenePart part;
                const auto space = value.find (' ');
                // "7 SIM0002" gives slot 7 and serial SIM0002. Slot 0 is refused, as it would turn
                // the part into one that sends settings.
                ok = space != std::string::npos && readUnits (value.substr (0, space), 0, part.slot) && part.slot >= 1
                     && part.slot <= 20 && space + 1 < value.size();
                part.serial = ok ? value.substr (space + 1) : std::string();
                if (ok)
                    s.parts.push_back (part);
            }
            else if (key == "settings")
            {
                ScenePart part;
                part.serial = value;
                // When settings() fails it has already stored the line inside the block that was
                // at fault, so only the empty serial needs a message here.
                if (value.empty() || ! r.settings (part.settings))
                    return (value.empty() ? r.fail (at, "settings of no amplifier") : false), error = r.error, false;
                s.parts.push_back (part);
            }
            else if (key == "offset")
            {
                GroupOffsets o;
                // In "-2.0 +0.50 Front fill" the spaces are at 4 and 10: the gain is -20 tenths,
                // the delay 50 hundredths, and the group is everything after the second space.
                const auto first = value.find (' '), second = first == std::string::npos ? first : value.find (' ', first + 1);
                ok = second != std::string::npos && readUnits (value.substr (0, first), 1, o.gainTenths)
                     && readUnits (value.substr (first + 1, second - first - 1), 2, o.delayHundredths)
                     && std::abs (o.gainTenths) <= largestGainOffset && std::abs (o.delayHundredths) <= largestDelayOffset;
                o.group = ok ? value.substr (second + 1) : std::string();
                if (ok)
                    s.offsets.push_back (o);
            }
            else
                ok = false;
        }
        // Unknown keys and values that do not parse or are out of range end up here; the cases
        // with a more precise message have already returned.
        if (! ok)
            return r.fail (at, "cannot read " + line), error = r.error, false;
    }
    // The last section has no header after it to trigger its check.
    if (! finish())
        return error = r.error, false;

    // What the sections refer to must be in the file.
    for (const auto& g : system.groups)
        for (const auto& m : g.members)
            if (system.amplifier (m.serial) == nullptr)
                return error = "group " + g.name + ": " + m.serial + " is not one of the file's amplifiers", false;
    for (const auto& s : system.scenes)
    {
        // Starts anew for each scene: an amplifier may have a part in several scenes, but only one
        // in each.
        std::vector<std::string> seen;
        for (const auto& p : s.parts)
        {
            if (system.amplifier (p.serial) == nullptr)
                return error = "scene " + s.name + ": " + p.serial + " is not one of the file's amplifiers", false;
            if (std::find (seen.begin(), seen.end(), p.serial) != seen.end())
                return error = "scene " + s.name + ": " + p.serial + " has two parts", false;
            seen.push_back (p.serial);
        }
        // References are checked this late because sections may come in any order, so a scene may
        // stand before the groups it names.
        for (const auto& o : s.offsets)
            if (system.group (o.group) == nullptr)
                return error = "scene " + s.name + ": no group " + o.group, false;
    }
    return true;
}
} // namespace rack
