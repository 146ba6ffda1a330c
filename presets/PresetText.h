// Preset text: the whole tree as "address signature values" lines between two markers.
#pragma once

#include <string>
#include <vector>

class Cnode;

/** The built-in factory preset. It has no title line: its first line is the begin marker. */
extern const char* const factoryPresetText;

/** The current preset title: set by every read, written as the first line by every write. */
extern std::string documentTitle;

/** True for a title that names nothing: blank, or the begin marker itself (a text written without a
    title line, such as the factory preset, takes the marker as its title). */
bool isUntitled (const std::string& title);

/** Writes title, begin marker, the 39 group lines and end marker, joined with "\n". The title is
    written on one line: carriage returns and line feeds in it become spaces. When some band is
    switched off, the "[remembered types]" section follows the end marker: readers ignore what
    follows it, so older ones read the same preset, and the group lines stay as they were. */
std::string writePresetText();

/** The "[remembered types]" section of root's bands that are off, each line ending with "\n";
    empty when every band is on. */
std::string writeRememberedTypes (Cnode& root);

/** Applies the "[remembered types]" lines found in text (those after its header, up to the next
    "[" line) to root's bands that are off; a band that is on, an unknown address or type, and any
    other line are passed over. */
void readRememberedTypes (const std::string& text, Cnode& root);

/** What became of one data line. */
struct LineOutcome
{
    enum Kind { applied, ignored, noNode, signatureMismatch, unreadable };

    Kind kind = ignored;
    std::string signature;    // as found in the line
    std::string expectedTags; // the node's own signature, for a mismatch
    /** Fields of an applied line that do not read whole as the group's texts ("field 2 (freq):
        \"1e3\" ..."), missing or one too many: the line applied what it could. */
    std::vector<std::string> fieldProblems;

    bool failed() const noexcept { return kind == noNode || kind == signatureMismatch || kind == unreadable; }
    /** Human-readable reason of a failure. */
    std::string reason() const;
};

/** Applies one data line to root (theRoot when null); the line normally ends with "\n". */
LineOutcome applyPresetLineChecked (const char* line, Cnode* root = nullptr);

/** The 39 data lines of a tree, each ending with "\n". */
std::string writePresetBody (Cnode& root);

/** 0 when the line was applied or ignored, -1 when it failed. */
int applyPresetLine (const char* line);

/** What became of a whole text. */
struct PresetOutcome
{
    int result = 0;             // 0, or -1 from the first failing line
    bool markersFound = false;  // begin marker with an end marker after it
    int failedLine = 0;         // 1-based line of the text that failed, 0 when none
    int appliedLines = 0;       // data lines that changed a group
    LineOutcome failure;
    /** "LINE: field ..." for every field of the applied lines that did not read whole (1-based
        lines of the text), in text order; the lines still applied what they could. */
    std::vector<std::string> fieldProblems;
};

/** Sets the title from the first line and applies the data lines until one fails. The first line
    is always the title: the markers are looked for after it (only a text whose first line is the
    begin marker and that has no other, like the factory preset, starts its data there). */
PresetOutcome readPresetText (const std::string& text);

/** readPresetText, reduced to 0 or the first failing line's -1. */
int applyPresetText (const std::string& text);
