// Fitting a channel to a measurement and aligning two ways, on preset files.
#include "MeasureCommands.h"

#include "capture/Loop.h"

#include "CommandOpenings.h"
#include "PresetCommands.h"

#include "measure/Align.h"
#include "measure/Fit.h"
#include "model/Tree.h"
#include "presets/PresetFile.h"
#include "presets/PresetText.h"

#include <cmath>
#include <cstdlib>

namespace presetcli
{
// The header's extern declaration gives this pointer external linkage. A const at namespace scope
// would otherwise be local to this file, and the help table in PresetCommands.cpp could not link
// to it.
const char* const fitHelpText =
    "  fit MEASUREMENT --channel A|B [--into IN.kdp] --out OUT.kdp\n"
    "      [--target flat|tilt=DB_PER_OCT|FILE] [--range LO-HI] [--bands N] [--max-boost DB]\n"
    "                choose the channel's PEQ bands so measurement + crossover + PEQ\n"
    "                meets the target (default flat) over the range, on the amplifier's\n"
    "                own steps. The measurement is levelled once (the median of target -\n"
    "                measurement over the range); output gain is not the fit's. The range\n"
    "                defaults to where the loudspeaker plays: the crossover's pass band\n"
    "                (-3 dB), cut where the 1/3-octave smoothed measurement falls 6 dB\n"
    "                below the loudspeaker's level (the median over its loudest two\n"
    "                octaves); --range LO-HI overrides it within the measurement.\n"
    "                Peaks are cut, beyond the range too while the loudspeaker with its\n"
    "                crossover is within 20 dB of its level; nulls and comb notches\n"
    "                (narrower than 1/3 octave at half depth, deeper than 10 dB, or 6 dB\n"
    "                below their surroundings) are not filled (the EQ at most +2 dB\n"
    "                there), broad dips are raised; boosting bands stay an octave wide;\n"
    "                above 300 Hz no cut is narrower than Q 5; above 10 kHz at most +3 dB;\n"
    "                no band and the EQ at no frequency boosts above --max-boost\n"
    "                (default 6 dB, 0 cuts only), nor above 0.5 dB outside the range or\n"
    "                where the crossover takes away 3 dB. A band stays only if it lowers\n"
    "                the RMS deviation by 0.1 dB; no band stands for a level change (no\n"
    "                shelf across the range, no peak wider than it).\n"
    "                Unneeded bands OFF.\n"
    "                Prints the range, the bands, the EQ's lowest and highest level and\n"
    "                the RMS and largest deviation before and after, at the same level.\n"
    "                Channel B is refused while it follows A (STEREO, BRIDGE).\n"
    "                Without --into: the factory preset\n";

const char* const alignHelpText =
    "  align MEAS_A MEAS_B [--into IN.kdp] --out OUT.kdp [--match-levels]\n"
    "                measurements with phase of channel A's and channel B's way (one\n"
    "                timing reference, one microphone and session): prints each way's\n"
    "                level at the crossover frequency, then sets the delay and polarity\n"
    "                of the way that sounds first so the sum is flattest an octave\n"
    "                around the crossover. Refused (exit 2, nothing written) while the\n"
    "                ways differ there by more than 2 dB beyond what the crossover\n"
    "                intends; --match-levels first lowers the louder way's output gain\n"
    "                (0.1 dB steps) so they meet, and writes the gains with the delay.\n"
    "                Refused while channel B follows A (STEREO, BRIDGE)\n";

namespace
{
// A relative path is taken from the current working directory, while an absolute one replaces it,
// as getChildFile does. The bytes are read as UTF-8, so names outside ASCII keep their characters.
juce::File fileFor (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

// Returns the exit code after writing the message, so a parser can leave with one return
// statement. Pass the message without a full stop: the pointer to the help is joined on after a
// semicolon.
int usage (const std::string& command, const std::string& message, std::ostream& err)
{
    err << "tessaro-preset: " << command << ": " << message << "; see tessaro-preset --help\n";
    return exitUsage;
}

// True only if strtod consumed the whole text: "12x" stops at the x and is refused. An empty text
// needs its own test, because the end pointer then already stands on the terminating zero. "1e999"
// becomes infinity and "nan" parses, so the finite test refuses both; a NaN would otherwise pass a
// check such as v < 0.0. The value is overwritten even when the result is false.
bool number (const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    return ! text.empty() && *end == 0 && std::isfinite (value);
}

/** Puts IN (or the factory preset) into the scoped tree; exitOk or the reader's code. */
int loadInto (const std::string& into, PresetFileReader read, std::ostream& err)
{
    // The factory state goes in first even when IN is given, so a setting that IN does not carry
    // keeps its factory value instead of whatever the tree held.
    applyPresetText (factoryPresetText);
    if (into.empty())
        return exitOk;
    std::string path, content;
    if (const int status = read (into, path, content, err); status != exitOk)
        return status;
    readPresetText (content);
    return exitOk;
}

// Separates a file that could not be read (exit 2) from one that was read but refused for its
// content (exit 1, marked "refused:"). The measurement is moved into m on success alone; after a
// failure m is as the caller left it.
int readMeasurement (const std::string& path, const std::string& outPath, measure::Measurement& m, std::ostream& err)
{
    auto read = measure::readMeasurementFile (path);
    if (! read.ok)
    {
        err << "tessaro-preset: " << path << ": " << (read.unreadable ? "" : "refused: ") << read.error << "; "
            << outPath << " not written\n";
        return read.unreadable ? exitFileError : exitCheckFailed;
    }
    m = std::move (read.measurement);
    return exitOk;
}

// Takes no tree: what gets written is the current one, so the caller's ScopedTree must still be
// alive. Success prints the full path with the preset extension, which may differ from the OUT
// that was typed.
int save (const std::string& outPath, std::ostream& out, std::ostream& err)
{
    const auto result = presetfile::save (fileFor (outPath));
    if (result.failed())
    {
        err << "tessaro-preset: " << outPath << ": " << result.getErrorMessage() << "\n";
        return exitFileError;
    }
    out << "wrote " << presetfile::withPresetExtension (fileFor (outPath)).getFullPathName() << "\n";
    return exitOk;
}
} // namespace

// Runs in the order parse, check OUT against the inputs, read the target, load the preset, read
// the measurement, fit, apply, save. OUT is first touched by the last statement, so each earlier
// return can truthfully say that it was not written.
int fit (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read)
{
    std::string measurementPath, channelText, into, outPath, targetText = "flat";
    measure::FitOptions options;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const bool option = a == "--channel" || a == "--into" || a == "--out" || a == "--target" || a == "--range"
                            || a == "--bands" || a == "--max-boost";
        // Guards the ++i further down: without it an option at the end of the line would read past
        // the arguments.
        if (option && i + 1 >= args.size())
            return usage ("fit", a + " needs a value", err);
        // A lone "-" is not an option because of the length test; it counts as the MEASUREMENT
        // path.
        if (! option && a.size() > 1 && a[0] == '-')
            return usage ("fit", "unknown option \"" + a + "\"", err);
        if (! option)
        {
            if (! measurementPath.empty())
                return usage ("fit", "more than one MEASUREMENT", err);
            measurementPath = a;
            continue;
        }
        const std::string& value = args[++i];
        double v = 0.0;
        if (a == "--channel") channelText = value;
        else if (a == "--into") into = value;
        else if (a == "--out") outPath = value;
        else if (a == "--target") targetText = value;
        else if (a == "--range")
        {
            // The search starts at index 1 so that a leading minus is not taken for the separator.
            // "300-3000" splits at index 3 into 300 and 3000; "-5-100" splits at index 2 into -5
            // and 100 and is then refused for being below 20.
            const auto dash = value.find ('-', 1);
            double lo = 0.0, hi = 0.0;
            if (dash == std::string::npos || ! number (value.substr (0, dash), lo) || ! number (value.substr (dash + 1), hi)
                || lo < 20.0 || hi > 20000.0 || lo >= hi)
                return usage ("fit", "--range must be LO-HI in Hz within 20-20000, not \"" + value + "\"", err);
            options.range = measure::FrequencyRange { static_cast<float> (lo), static_cast<float> (hi) };
        }
        else if (a == "--bands")
        {
            // Comparing with the floor refuses fractions, so 2.5 is an error instead of being cut
            // to 2 by the cast below.
            if (! number (value, v) || v != std::floor (v) || v < 1.0 || v > 8.0)
                return usage ("fit", "--bands must be 1 to 8, not \"" + value + "\"", err);
            options.bands = static_cast<int> (v);
        }
        else if (a == "--max-boost")
        {
            if (! number (value, v) || v < 0.0 || v > 15.0)
                return usage ("fit", "--max-boost must be 0 to 15 dB, not \"" + value + "\"", err);
            options.maxBoostDb = static_cast<float> (v);
        }
    }
    if (measurementPath.empty() || outPath.empty() || (channelText != "A" && channelText != "B"))
        return usage ("fit", "needs MEASUREMENT, --channel A|B and --out OUT.kdp", err);

    // rfind with position 0 can match only at the start, which makes it a prefix test. Anything
    // that is neither "flat" nor starts with "tilt=" is a file name, and only then is there a
    // target file that OUT could overwrite; otherwise an empty string goes into the list of
    // inputs.
    const bool targetIsFile = targetText != "flat" && targetText.rfind ("tilt=", 0) != 0;
    // The comparison uses OUT with its preset extension because that is the file save writes:
    // "room" would land on "room.kdp".
    if (const int status = refuseOutputOverInput ("fit", outPath, presetfile::withPresetExtension (fileFor (outPath)),
                                                  { { "the measurement", measurementPath },
                                                    { "the target", targetIsFile ? targetText : std::string() } },
                                                  err);
        status != exitOk)
        return status;

    auto target = measure::readTarget (targetText);
    if (! target.ok)
    {
        err << "tessaro-preset: fit: target " << target.error << "; " << outPath << " not written\n";
        // An unreadable target file gives 2. A bad tilt, such as one without a number, is a
        // mistake on the command line and gives 64, while a target file whose content is refused
        // gives 1.
        return target.unreadable ? exitFileError : (targetText.rfind ("tilt=", 0) == 0 ? exitUsage : exitCheckFailed);
    }
    options.target = std::move (target.target);

    // Must be opened before loadInto and stay open until save has returned, since the preset
    // functions take no tree argument and work on the current one.
    ScopedTree tree;
    if (const int status = loadInto (into, read, err); status != exitOk)
        return status;
    measure::Measurement measurement;
    if (const int status = readMeasurement (measurementPath, outPath, measurement, err); status != exitOk)
        return status;

    // Index 0 is channel A and 1 is channel B. The check for a following B comes after loading
    // because the answer depends on the mode in the loaded preset; A never needs it.
    const int channel = channelText == "A" ? 0 : 1;
    if (channel == 1)
        if (const auto why = measure::whyChannelBFollows (tree.root()); ! why.empty())
        {
            err << "tessaro-preset: fit: refused: " << why << "; " << outPath << " not written\n";
            return exitCheckFailed;
        }
    // EQ fitted to another channel's loudspeaker would be one Apply away from the wrong driver.
    if (const auto mismatch = capture::markedMismatch (measurementPath); ! mismatch.empty())
    {
        err << "tessaro-preset: fit: refused: " << measurementPath << " was attached although it does not fit its "
            << "channel's processing (" << mismatch << "); measure the channel again; " << outPath << " not written\n";
        return exitCheckFailed;
    }
    // The fit gets the channel as loaded, so the preset has to be in the tree by now. The result
    // reaches the tree through applyFit, after the ok test.
    const auto result = measure::fitChannel (measurement, *tree.root().channels[channel], options);
    if (! result.ok)
    {
        err << "tessaro-preset: fit: refused: " << result.error << "; " << outPath << " not written\n";
        return exitCheckFailed;
    }
    measure::applyFit (result, *tree.root().channels[channel]);
    // The summary is printed before saving, so a failed save still leaves it on standard output,
    // together with exit code 2.
    for (const auto& line : measure::fitSummary (result, channel))
        out << line << "\n";
    return save (outPath, out, err);
}

// Follows the same path as fit, with two measurements whose order matters: the first file is
// channel A's way, the second channel B's.
int align (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read)
{
    std::vector<std::string> files;
    std::string into, outPath;
    bool matchLevels = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Only these two options take a value, so the test names them; it keeps args[++i] below
        // inside the arguments.
        if ((a == "--into" || a == "--out") && i + 1 >= args.size())
            return usage ("align", a + " needs a value", err);
        if (a == "--match-levels") matchLevels = true;
        else if (a == "--into") into = args[++i];
        else if (a == "--out") outPath = args[++i];
        else if (a.size() > 1 && a[0] == '-') return usage ("align", "unknown option \"" + a + "\"", err);
        else files.push_back (a);
    }
    if (files.size() != 2 || outPath.empty())
        return usage ("align", "needs MEAS_A, MEAS_B and --out OUT.kdp", err);
    if (const int status = refuseOutputOverInput ("align", outPath, presetfile::withPresetExtension (fileFor (outPath)),
                                                  { { "the measurement", files[0] }, { "the measurement", files[1] } }, err);
        status != exitOk)
        return status;

    ScopedTree tree;
    if (const int status = loadInto (into, read, err); status != exitOk)
        return status;
    // Index 0 holds A's way and 1 holds B's, matching the order on the command line. The first
    // file that fails ends the command with its own exit code.
    measure::Measurement m[2];
    for (int c = 0; c < 2; ++c)
        if (const int status = readMeasurement (files[static_cast<std::size_t> (c)], outPath, m[c], err); status != exitOk)
            return status;

    const auto result = measure::alignWays (m[0], m[1], tree.root(), 10.0f, matchLevels);
    if (! result.ok)
    {
        err << "tessaro-preset: align: refused: " << result.error << (result.levelsDiffer ? " (--match-levels)" : "")
            << "; " << outPath << " not written\n";
        // Differing levels have their own exit code, so a script can tell "run again with
        // --match-levels" from the other refusals. The message adds the option's name in the same
        // case.
        return result.levelsDiffer ? exitBeyondLimits : exitCheckFailed;
    }
    // Reached only with an accepted result, so a refused alignment leaves the tree as loaded.
    measure::applyAlign (result, tree.root());
    for (const auto& line : measure::alignSummary (result))
        out << line << "\n";
    return save (outPath, out, err);
}
} // namespace presetcli
