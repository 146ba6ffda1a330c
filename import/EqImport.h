// Measured EQ into a channel's eight PEQ bands: the "Filter Settings" text a room-measurement
// program exports for a generic equaliser, and the Equalizer APO / AutoEq text.
#pragma once

#include <string>
#include <vector>

class Cchannel;

namespace eqimport
{
/** A filter as the file means it: the cookbook biquads (peak; shelves with Q, whose frequency is the
    half-gain point), a 6 dB shelf the first-order shelf with its half-gain point there. */
struct FileFilter
{
    enum Shape { peak, lowShelf, highShelf };
    Shape shape = peak;
    int order = 2;           // a shelf's: 1 for 6 dB, else 2
    float frequency = 1000.0f, gain = 0.0f, q = 0.70710678f;
    std::string text;        // as the file names it: "HSC 10000 Hz -11.4 dB Q 0.70"
};

/** One active filter as the amplifier will hold it. */
struct Filter
{
    int line = 0;          // 1-based line of the file
    int type = 1;          // the band's type index: 1 PEQ, 2 LS6, 3 LS12, 4 HS6, 5 HS12
    float frequency = 1000.0f;
    float gain = 0.0f;
    bool hasQ = false;     // a shelf keeps the band's own Q
    float q = 1.0f;
    std::string file;      // the included file it stands in, as its Include: names it; empty for the file itself
    FileFilter written;
    /** Placed by its curve (every shelf, a peak off the grid): how far the band lies from the file's filter
        over 20 Hz - 20 kHz. */
    bool placed = false;
    double rmsDb = 0.0, maxDb = 0.0;
};

struct ParsedEq
{
    bool ok = false;
    std::string error;                 // why it was refused, naming the line
    bool unreadable = false;           // the file itself: missing, not regular, too large (error names it)
    bool unsupportedFilter = false;    // refused for a filter the amplifier has no equivalent for
    std::vector<Filter> filters;       // in file order
    bool hasPreamp = false;
    float preamp = 0.0f;               // the sum of every "Preamp:" line
    std::vector<std::string> warnings; // approximations made while reading
    std::vector<std::string> skipped;  // unsupported filters left out (with skipUnsupported)
    /** The channels an Equalizer APO text gives filters of their own ("Channel:" sections), when
        they differ and no source channel was named: the import is refused until one is chosen. */
    std::vector<std::string> sourceChannels;
    /** Filters no single band reproduces within placementLimitDb, named with their line. */
    std::vector<std::string> unreproducible;
    /** The files Include: lines brought in, in the order read. */
    std::vector<std::string> included;
};

/** Empty when every filter has a band of its own (eight at most, each reproducible); else why not, naming
    the line: then only reproducing the file's curve with eight bands (EqCurves' reproduce) imports it. */
std::string whyNotBandPerFilter (const ParsedEq& eq);

constexpr std::size_t maxFileBytes = 1u << 20;
constexpr std::size_t maxFilters = 512;
/** Include: files within files, the first file not counted. */
constexpr int maxIncludeDepth = 8;

/** Reads either format. Refused, with a reason that names the line: a filter the amplifier has no
    equivalent for (unless skipUnsupported: then it is left out and listed in skipped), a filter or
    preamp line that cannot be read, a command that would change what the filters do (Copy:, Delay:,
    If:, ...), Include: (a text alone has no folder: parseFile follows it), text that is not text, more
    than maxFilters active filters, and a text with no filter and no preamp at all. Every shelf, and a
    peak off the grid, is placed by its curve (EqCurves' placeByCurve); more than eight filters are kept
    (whyNotBandPerFilter says so).

    sourceChannel picks the filters of an Equalizer APO text with "Channel:" sections: "L" or
    "R" (or another name the file uses) takes the lines for every channel plus that channel's,
    "ALL" only the lines every channel of the file gets. Empty: a text whose channels differ is
    refused with sourceChannels listing them; sections left out are noted in warnings. */
ParsedEq parse (const std::string& text, bool skipUnsupported, const std::string& sourceChannel = {});

/** Reads a file: a regular file of at most 1 MiB, else refused. Include: lines are followed, each path
    relative to the file that names it, its filters and preamp summed with the rest where the line stands:
    at most maxIncludeDepth deep, never a file already being read, and only within the first file's
    folder tree or at (or under) a path of includable (paths the user named). */
ParsedEq parseFile (const std::string& path, bool skipUnsupported, const std::string& sourceChannel = {},
                    const std::vector<std::string>& includable = {});

/** Puts the filters (eight at most: see whyNotBandPerFilter) into bands 1, 2, ... of channel (the bands after them set to OFF, their
    values kept) and the preamp into the channel's crossover gain, each value on the parameter's
    grid as typing it would put it. Returns a warning for every value that had to move. */
std::vector<std::string> apply (const ParsedEq& eq, Cchannel& channel);

/** Plain-language lines for a summary: what goes where, then warnings and skipped filters. */
std::vector<std::string> summary (const ParsedEq& eq, int channelIndex);
} // namespace eqimport
