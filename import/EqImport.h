// Measured EQ into a channel's eight PEQ bands: the "Filter Settings" text a room-measurement
// program exports for a generic equaliser, and the Equalizer APO / AutoEq text.
#pragma once

#include <string>
#include <vector>

class Cchannel;

namespace eqimport
{
/** One active filter as the amplifier will hold it. */
struct Filter
{
    int line = 0;          // 1-based line of the file
    int type = 1;          // the band's type index: 1 PEQ, 2 LS6, 3 LS12, 4 HS6, 5 HS12
    float frequency = 1000.0f;
    float gain = 0.0f;
    bool hasQ = false;     // a shelf keeps the band's own Q
    float q = 1.0f;
};

struct ParsedEq
{
    bool ok = false;
    std::string error;                 // why it was refused, naming the line
    bool unreadable = false;           // the file itself: missing, not regular, too large (error names it)
    std::vector<Filter> filters;       // in file order
    bool hasPreamp = false;
    float preamp = 0.0f;               // the sum of every "Preamp:" line
    std::vector<std::string> warnings; // approximations made while reading
    std::vector<std::string> skipped;  // unsupported filters left out (with skipUnsupported)
    /** The channels an Equalizer APO text gives filters of their own ("Channel:" sections), when
        they differ and no source channel was named: the import is refused until one is chosen. */
    std::vector<std::string> sourceChannels;
};

constexpr std::size_t maxFileBytes = 1u << 20;

/** Reads either format. Refused, with a reason that names the line: more than eight active
    filters, a filter the amplifier has no equivalent for (unless skipUnsupported: then it is
    left out and listed in skipped), a filter or preamp line that cannot be read, a command
    that would change what the filters do (Include:, Copy:, Delay:, If:, ...), text that is not
    text, and a text with no filter and no preamp at all.

    sourceChannel picks the filters of an Equalizer APO text with "Channel:" sections: "L" or
    "R" (or another name the file uses) takes the lines for every channel plus that channel's,
    "ALL" only the lines every channel of the file gets. Empty: a text whose channels differ is
    refused with sourceChannels listing them; sections left out are noted in warnings. */
ParsedEq parse (const std::string& text, bool skipUnsupported, const std::string& sourceChannel = {});

/** Reads a file: a regular file of at most 1 MiB, else refused. */
ParsedEq parseFile (const std::string& path, bool skipUnsupported, const std::string& sourceChannel = {});

/** Puts the filters into bands 1, 2, ... of channel (the bands after them set to OFF, their
    values kept) and the preamp into the channel's crossover gain, each value on the parameter's
    grid as typing it would put it. Returns a warning for every value that had to move. */
std::vector<std::string> apply (const ParsedEq& eq, Cchannel& channel);

/** Plain-language lines for a summary: what goes where, then warnings and skipped filters. */
std::vector<std::string> summary (const ParsedEq& eq, int channelIndex);
} // namespace eqimport
