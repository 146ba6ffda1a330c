// Preset text grammar: writing the tree as lines and reading lines back into it.
#include "PresetText.h"

#include "../model/FieldRules.h"

#include "../model/Groups.h"
#include "../model/TextEncoding.h"
#include "../model/Tree.h"

#include <cstring>
#include <functional>
#include <vector>

// Turns the tree into preset text and applies such text back to it line by line. Writing puts the
// title, the markers and one line per group together, then adds the types of switched-off bands
// after the end marker. Reading splits the text, locates the markers and hands each line between
// them to applyPresetLineChecked, which finds the node, compares type tags and lets the node parse
// its values. The remembered types are applied last, and only if no line failed. Both directions
// share documentTitle and theRoot, and a null theRoot writes just the title and markers.
std::string documentTitle = "BEGIN_OSC_DATA";

namespace
{
constexpr const char* beginMarker = "BEGIN_OSC_DATA";
constexpr const char* endMarker = "END_OSC_DATA";

// LF, CR and CR LF each end a line. Empty lines in between are kept, so index + 1 is the line
// number in the text, but a final line end adds none: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;

    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.emplace_back (text, start, i - start);
        // Takes CR LF as one end; counted as two it would add an empty line each time and shift
        // the reported line numbers.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.emplace_back (text, start, std::string::npos);
    return lines;
}

// Matches a prefix after leading white space, ignoring case: " end_osc_data x" passes for the end
// marker. Only the line is folded to upper case, so the marker itself must be given in capitals.
bool isMarker (const std::string& line, const char* marker)
{
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || (line[i] >= 9 && line[i] <= 13)))
        ++i;

    const std::size_t length = std::strlen (marker);
    // i never exceeds the size, so the subtraction cannot wrap, and the check keeps line[i + k] in
    // range below.
    if (line.size() - i < length)
        return false;
    for (std::size_t k = 0; k < length; ++k)
    {
        char c = line[i + k];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');
        if (c != marker[k])
            return false;
    }
    return true;
}

int findMarker (const std::vector<std::string>& lines, const char* marker, std::size_t from = 0)
{
    for (std::size_t i = from; i < lines.size(); ++i)
        if (isMarker (lines[i], marker))
            return static_cast<int> (i);
    return -1;
}
} // namespace

bool isUntitled (const std::string& title)
{
    // An empty title also gives npos here, so it counts as blank.
    return title.find_first_not_of (" \t\r\n\v\f") == std::string::npos || isMarker (title, beginMarker);
}

std::string LineOutcome::reason() const
{
    switch (kind)
    {
        case noNode: return "no node at that address";
        case signatureMismatch: return "signature \"" + signature + "\" does not match \"" + expectedTags + "\"";
        case unreadable: return "value unreadable";
        default: return {};
    }
}

std::string writePresetText()
{
    std::string text = documentTitle;
    // A line break left in the title would spill its rest into the lines searched for markers:
    // "A\nEND_OSC_DATA" would put an end marker before the data, and the text would read as having
    // none.
    for (auto& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    text += '\n';
    text += beginMarker;
    text += '\n';

    if (theRoot != nullptr)
        text += writePresetBody (*theRoot);
    text += endMarker;
    if (const auto remembered = theRoot != nullptr ? writeRememberedTypes (*theRoot) : std::string(); ! remembered.empty())
        text += '\n' + remembered.substr (0, remembered.size() - 1); // no line end after the last line, as before
    return text;
}

namespace
{
constexpr const char* rememberedHeader = "[remembered types]";

void forEachBand (Cnode& root, const std::function<void (Cpeq&)>& visit)
{
    root.visitGroups ([&visit] (Cnode& group) {
        if (auto* band = dynamic_cast<Cpeq*> (&group))
            visit (*band);
    });
}
} // namespace

std::string writeRememberedTypes (Cnode& root)
{
    std::string lines;
    forEachBand (root, [&lines] (Cpeq& band) {
        // Position 0 is the off state; a band in any other position already has its type in its
        // group line.
        if (band.type->getPosition() == 0)
            lines += std::string (band.getAddress()) + "=" + texts::peqTypes[band.typeWhenOn()] + "\n";
    });
    return lines.empty() ? lines : std::string (rememberedHeader) + "\n" + lines;
}

void readRememberedTypes (const std::string& text, Cnode& root)
{
    bool inSection = false;
    for (const auto& raw : splitLines (text))
    {
        // For a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, leaving an empty
        // string.
        const auto line = raw.substr (0, raw.find_last_not_of (" \t") + 1);
        if (! line.empty() && line.front() == '[')
        {
            // Any other "[" line closes the section, and a repeated header opens it again.
            inSection = line == rememberedHeader;
            continue;
        }
        const auto equals = line.find ('=');
        if (! inSection || line.size() < 2 || line.front() != '/' || equals == std::string::npos)
            continue;
        auto* band = dynamic_cast<Cpeq*> (root.find (line.c_str() + 1, equals - 1));
        // find matches by prefix: only the band's own address names it.
        if (band == nullptr || line.compare (0, equals, band->getAddress()) != 0 || band->type->getPosition() != 0)
            continue;
        const auto name = line.substr (equals + 1);
        // Starts at 1 because 0 means off; an unknown name matches nothing and leaves the band
        // alone.
        for (int t = 1; t < 6; ++t)
            if (name == texts::peqTypes[t])
                band->rememberType (t);
    }
}

std::string writePresetBody (Cnode& root)
{
    std::string text;
    // No space is added between tags and arguments, so writeText has to begin its output with one:
    // the reader needs it to find where the signature ends.
    root.visitGroups ([&text] (Cnode& group) {
        char arguments[64];
        group.writeText (arguments, sizeof (arguments));
        text += group.getAddress();
        text += ' ';
        text += group.typeTags();
        text += arguments;
        text += '\n';
    });
    return text;
}

namespace
{
/** Reading stops quietly at a field it cannot read whole; every such field is named here. */
std::vector<std::string> fieldProblemsOf (Cnode& group, const char* arguments)
{
    // Cuts the arguments at spaces up to the first line end; runs of spaces yield no empty fields.
    std::vector<std::string> fields;
    std::string field;
    for (const char* p = arguments;; ++p)
    {
        if (*p == ' ' || *p == '\n' || *p == '\r' || *p == 0)
        {
            if (! field.empty())
                fields.push_back (field);
            field.clear();
            if (*p == 0 || *p == '\n' || *p == '\r')
                break;
        }
        else
        {
            field += *p;
        }
    }

    std::vector<std::string> problems;
    std::size_t i = 0;
    // Pairs the n-th child with the n-th field, so a group of three given "1 2" reports field 3 as
    // missing. The cast is unchecked: the group's children must all be Cparam.
    for (auto* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child), ++i)
    {
        const auto name = "field " + std::to_string (i + 1) + " (" + child->getName() + "): ";
        if (i >= fields.size())
            problems.push_back (name + "missing");
        else if (const auto problem = field_rules::textProblem (*static_cast<Cparam*> (child), fields[i]); ! problem.empty())
            problems.push_back (name + problem);
    }
    // i now equals the number of children, so fields[i] is the first surplus one; later ones are
    // not named.
    if (fields.size() > i)
        problems.push_back ("field " + std::to_string (i + 1) + ": \"" + fields[i] + "\" is more than the group's "
                            + std::to_string (i) + " fields");
    return problems;
}
} // namespace

LineOutcome applyPresetLineChecked (const char* line, Cnode* root)
{
    if (root == nullptr)
        root = theRoot;
    LineOutcome outcome;
    // This and the next two early returns keep the default kind, ignored, so an empty line or one
    // without two spaces after its parts is no failure.
    if (line == nullptr || line[0] == 0)
        return outcome;

    const char* firstSpace = std::strchr (line, ' ');
    if (firstSpace == nullptr)
        return outcome;

    const char* signature = firstSpace;
    while (*signature == ' ')
        ++signature;
    const char* signatureEnd = std::strchr (signature, ' ');
    if (signatureEnd == nullptr)
        return outcome;

    const char* arguments = signatureEnd;
    while (*arguments == ' ')
        ++arguments;

    outcome.signature.assign (signature, static_cast<std::size_t> (signatureEnd - signature));

    const std::size_t addressLength = static_cast<std::size_t> (signature - line) - 1;
    Cnode* node = root != nullptr ? root->find (line + 1, addressLength) : nullptr;
    if (node == nullptr)
    {
        outcome.kind = LineOutcome::noNode;
        return outcome;
    }

    outcome.expectedTags = node->typeTags();
    // Tags must match exactly before any value is parsed, so a line meant for another layout
    // changes nothing.
    if (outcome.signature != outcome.expectedTags)
    {
        outcome.kind = LineOutcome::signatureMismatch;
        return outcome;
    }

    outcome.kind = node->readText (arguments) == 0 ? LineOutcome::applied : LineOutcome::unreadable;
    if (outcome.kind == LineOutcome::applied)
        outcome.fieldProblems = fieldProblemsOf (*node, arguments);
    return outcome;
}

int applyPresetLine (const char* line)
{
    // An ignored line gives 0 as well, since failed() covers only the three error kinds.
    return applyPresetLineChecked (line).failed() ? -1 : 0;
}

PresetOutcome readPresetText (const std::string& text)
{
    PresetOutcome outcome;
    // A byte order mark is no part of the title, and hid the begin marker of an untitled text.
    const auto lines = splitLines (textencoding::toUtf8 (text));
    // The title changes even when no markers are found; a caller that rejects the text has to
    // restore it, as presetfile::load does.
    documentTitle = lines.empty() ? std::string() : lines.front();

    // The title never counts as a marker, so no title can hide the data behind it.
    int begin = findMarker (lines, beginMarker, 1);
    // Only without a later begin marker may the first line serve as both title and marker.
    if (begin < 0 && ! lines.empty() && isMarker (lines.front(), beginMarker))
        begin = 0;
    const int end = findMarker (lines, endMarker, 1);
    if (begin < 0 || end <= begin)
        return outcome;

    outcome.markersFound = true;
    std::string after;
    for (std::size_t i = static_cast<std::size_t> (end) + 1; i < lines.size(); ++i)
        after += lines[i] + "\n";
    std::string line;
    for (int i = begin + 1; i < end; ++i)
    {
        line = lines[static_cast<std::size_t> (i)];
        // splitLines removed the line end that a data line normally carries.
        line += '\n';
        const auto lineOutcome = applyPresetLineChecked (line.c_str());
        if (lineOutcome.kind == LineOutcome::applied)
            ++outcome.appliedLines;
        for (const auto& problem : lineOutcome.fieldProblems)
            outcome.fieldProblems.push_back (std::to_string (i + 1) + ": " + problem);
        if (lineOutcome.failed())
        {
            // Stops without undoing anything: lines applied before the failing one stay in the
            // tree, and appliedLines tells the caller how many.
            outcome.result = -1;
            outcome.failedLine = i + 1;
            outcome.failure = lineOutcome;
            break;
        }
    }
    // After the group lines, which switch bands off keeping the types they had.
    if (outcome.result == 0 && theRoot != nullptr)
        readRememberedTypes (after, *theRoot);
    return outcome;
}

int applyPresetText (const std::string& text)
{
    return readPresetText (text).result;
}
