// Measured EQ into a preset file.
#include "ImportEqCommand.h"
#include "CommandOpenings.h"

#include "PresetCommands.h"

#include "import/EqCurves.h"
#include "import/EqImport.h"
#include "model/Tree.h"
#include "presets/PresetFile.h"
#include "presets/PresetText.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace presetcli
{
const char* const importEqHelpText =
    "  import-eq EQ.txt --channel A|B --into PRESET.kdp --out OUT.kdp [--skip-unsupported]\n"
    "            [--source-channel L|R|ALL] [--fit-bands [--max-error DB]] [--allow-include PATH]...\n"
    "                put a measured EQ (filter settings text, or Equalizer APO / AutoEq\n"
    "                text) into a channel's eight PEQ bands of PRESET and save it as OUT;\n"
    "                the preamp sets the channel's output gain, shelves are placed by\n"
    "                their curve. A text whose Channel: sections differ needs\n"
    "                --source-channel: L or R takes that channel's lines, ALL the lines\n"
    "                every channel gets. Include: lines are followed within the file's\n"
    "                folder, and at or under each --allow-include PATH. --fit-bands\n"
    "                reproduces the file's whole curve (any number of filters) with eight\n"
    "                bands, refused (exit 2) beyond 1 dB RMS or 3 dB at most over\n"
    "                20 Hz-20 kHz; --max-error DB sets the RMS allowed (at most: 3 x DB)\n";

// Works in three stages: check the arguments, read the preset and the EQ text and decide whether
// the EQ can be carried over, then build the result in a fresh tree and save it. Every refusal
// comes before the save. readPreset is handed in by the caller and fills in the path and content
// of the preset; a status other than exitOk is returned as it is.
int importEq (const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::function<int (const std::string&, std::string&, std::string&, std::ostream&)>& readPreset)
{
    std::string eqPath, channelText, into, outPath, sourceChannel, maxErrorText;
    std::vector<std::string> includable;
    bool skipUnsupported = false, fitBands = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const bool hasValue = i + 1 < args.size();
        // Points at the string that belongs to this option, or is null for flags, --allow-include
        // and the EQ file, which the branches below handle.
        std::string* value = args[i] == "--channel" ? &channelText : args[i] == "--into" ? &into
                           : args[i] == "--out" ? &outPath : args[i] == "--source-channel" ? &sourceChannel
                           : args[i] == "--max-error" ? &maxErrorText : nullptr;
        // An option that lacks its value as the last argument fails this test and ends in the
        // final else as unexpected. So does a second plain argument, because eqPath is already
        // filled by then.
        if (value != nullptr && hasValue)
        {
            // A string that is already filled shows that the option came before. --allow-include
            // is exempt, as it may be repeated and collects into a list.
            if (! value->empty())
            {
                err << "tessaro-preset: import-eq: " << args[i] << " given twice; see tessaro-preset --help\n";
                return exitUsage;
            }
            *value = args[++i];
        }
        else if (args[i] == "--skip-unsupported") skipUnsupported = true;
        else if (args[i] == "--fit-bands") fitBands = true;
        else if (args[i] == "--allow-include" && hasValue) includable.push_back (args[++i]);
        else if (eqPath.empty() && args[i].rfind ("--", 0) != 0) eqPath = args[i];
        else
        {
            err << "tessaro-preset: import-eq: unexpected " << args[i] << "; see tessaro-preset --help\n";
            return exitUsage;
        }
    }
    if (eqPath.empty() || into.empty() || outPath.empty() || (channelText != "A" && channelText != "B"))
    {
        err << "tessaro-preset: import-eq needs EQ.txt, --channel A|B, --into PRESET.kdp and --out OUT.kdp\n";
        return exitUsage;
    }
    if (! sourceChannel.empty() && sourceChannel != "L" && sourceChannel != "R" && sourceChannel != "ALL")
    {
        err << "tessaro-preset: import-eq: --source-channel takes L, R or ALL\n";
        return exitUsage;
    }

    double maxError = eqimport::reproductionLimitDb;
    if (! maxErrorText.empty())
    {
        char* end = nullptr;
        maxError = std::strtod (maxErrorText.c_str(), &end);
        // Refuses text without a number, trailing characters as in "2dB", and the option without
        // --fit-bands, where it would have no effect. The range is written as a negated condition
        // so that NaN, which fails every comparison, is refused too.
        if (! fitBands || end == maxErrorText.c_str() || *end != 0 || ! (maxError > 0.0 && maxError <= 30.0))
        {
            err << "tessaro-preset: import-eq: --max-error takes dB above 0 (at most 30), with --fit-bands\n";
            return exitUsage;
        }
    }

    // The extension is added before the comparison, so the file compared is the one that would be
    // written, not the name as typed.
    const auto output = presetfile::withPresetExtension (juce::File::getCurrentWorkingDirectory().getChildFile (
        juce::String::fromUTF8 (outPath.c_str())));
    if (const int status = refuseOutputOverInput ("import-eq", outPath, output, { { "the EQ file", eqPath } }, err);
        status != exitOk)
        return status;

    std::string path, content;
    if (const int status = readPreset (into, path, content, err); status != exitOk)
        return status;

    const auto eq = eqimport::parseFile (eqPath, skipUnsupported, sourceChannel, includable);
    // A file that cannot be read counts as a file error; one that was read but refused gives
    // exitCheckFailed below, so scripts can tell the two apart.
    if (eq.unreadable)
    {
        err << "tessaro-preset: " << eq.error << "\n";
        return exitFileError;
    }
    if (! eq.ok)
    {
        // The hints are added only where the parser reports that the option in question would
        // help: differing channel sections, or a filter that could be left out.
        err << "tessaro-preset: " << eqPath << ": refused: " << eq.error
            << (eq.sourceChannels.empty() ? "" : " with --source-channel L, R or ALL")
            << (eq.unsupportedFilter ? " (--skip-unsupported leaves such filters out)" : "") << "; " << outPath << " not written\n";
        return exitCheckFailed;
    }

    // Empty when each filter can take a band of its own. Otherwise it holds the reason, which
    // matters only without --fit-bands, since fitting works from the whole curve.
    const auto notOnePerBand = eqimport::whyNotBandPerFilter (eq);
    if (! fitBands && ! notOnePerBand.empty())
    {
        err << "tessaro-preset: " << eqPath << ": refused: " << notOnePerBand
            << "; --fit-bands reproduces the file's curve with eight bands; " << outPath << " not written\n";
        return exitCheckFailed;
    }
    // Stays empty for a direct import; the steps below test it to tell the two ways apart.
    std::optional<eqimport::Reproduction> reproduction;
    if (fitBands)
    {
        reproduction = eqimport::reproduce (eq);
        if (! reproduction->within (maxError))
        {
            char allowed[96];
            // The peak allowed grows with the RMS limit. With the factor of 3 given in the help,
            // --max-error 2 allows 2 dB RMS and 6 dB at most.
            std::snprintf (allowed, sizeof (allowed), "%.2f dB RMS (%.2f dB at most)", maxError,
                           maxError * eqimport::reproductionPeakFactor);
            err << "tessaro-preset: " << eqPath << ": refused: the best eight bands reproduce it " << reproduction->figure()
                << ", beyond the " << allowed << " allowed over 20 Hz-20 kHz; split the file or allow more with "
                   "--max-error DB; " << outPath << " not written\n";
            return exitFileError;
        }
    }

    // Must exist before the preset text is read, because the text is applied onto the installed
    // tree, and must live until the save, which is given just a file name and takes its values
    // from that tree.
    FactoryScope factory;
    // As the editor's Load: a file with no preset data is refused, never replaced by the factory's.
    if (readPresetText (content).appliedLines == 0)
    {
        err << "tessaro-preset: " << path << ": holds no preset data (no lines between BEGIN_OSC_DATA and "
               "END_OSC_DATA); " << outPath << " not written\n";
        return exitFileError;
    }
    // Anything but A or B was refused above, so the else can only mean B.
    const int channel = channelText == "A" ? 0 : 1;
    std::vector<std::string> moved;
    // Only the direct import returns warnings about what it changed; with a reproduction moved
    // stays empty and its loop below prints nothing.
    if (reproduction)
        eqimport::apply (*reproduction, *factory.root().channels[channel]);
    else
        moved = eqimport::apply (eq, *factory.root().channels[channel]);
    for (const auto& line : eq.skipped)
        err << "tessaro-preset: skipped: " << line << "\n";
    for (const auto& line : eq.warnings)
        err << "tessaro-preset: warning: " << line << "\n";
    for (const auto& line : moved)
        err << "tessaro-preset: warning: " << line << "\n";
    // Notes on single filters make sense only when each has its own band; fitted bands do not
    // correspond to lines of the file.
    if (! reproduction)
        for (const auto& f : eq.filters)
            if (f.placed)
                err << "tessaro-preset: note: " << (f.file.empty() ? "" : f.file + " ") << "line " << f.line << ": "
                    << f.written.text << " placed by its curve, within " << juce::String (f.rmsDb, 2) << " dB RMS\n";

    // The one step that writes. All checks have passed by now, so a refusal above leaves an
    // existing OUT untouched.
    const auto result = presetfile::save (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (outPath.c_str())));
    if (result.failed())
    {
        err << "tessaro-preset: " << outPath << ": " << result.getErrorMessage() << "\n";
        return exitFileError;
    }
    // Builds the full name with the extension, so the message shows where the preset really is:
    // --out room is reported with its folder and the added extension.
    const auto saved = presetfile::withPresetExtension (juce::File::getCurrentWorkingDirectory().getChildFile (
                                                             juce::String::fromUTF8 (outPath.c_str()))).getFullPathName();
    const auto count = std::to_string (eq.filters.size()) + " filter" + (eq.filters.size() == 1 ? "" : "s");
    if (reproduction)
        out << "reproduced " << count << " with eight bands " << reproduction->figure() << ", into channel " << channelText
            << ": " << saved << "\n";
    else
        out << "imported " << count << " into channel " << channelText << ": " << saved << "\n";
    return exitOk;
}
} // namespace presetcli
