// Measured EQ into a preset file.
#include "ImportEqCommand.h"
#include "CommandOpenings.h"

#include "PresetCommands.h"

#include "import/EqImport.h"
#include "model/Tree.h"
#include "presets/PresetFile.h"
#include "presets/PresetText.h"

namespace presetcli
{
const char* const importEqHelpText =
    "  import-eq EQ.txt --channel A|B --into PRESET.kdp --out OUT.kdp [--skip-unsupported]\n"
    "            [--source-channel L|R|ALL]\n"
    "                put a measured EQ (filter settings text, or Equalizer APO / AutoEq\n"
    "                text) into a channel's eight PEQ bands of PRESET and save it as OUT;\n"
    "                the preamp sets the channel's output gain. A text whose Channel:\n"
    "                sections differ needs --source-channel: L or R takes that channel's\n"
    "                lines, ALL the lines every channel gets\n";

int importEq (const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::function<int (const std::string&, std::string&, std::string&, std::ostream&)>& readPreset)
{
    std::string eqPath, channelText, into, outPath, sourceChannel;
    bool skipUnsupported = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const bool hasValue = i + 1 < args.size();
        std::string* value = args[i] == "--channel" ? &channelText : args[i] == "--into" ? &into
                           : args[i] == "--out" ? &outPath : args[i] == "--source-channel" ? &sourceChannel : nullptr;
        if (value != nullptr && hasValue)
        {
            if (! value->empty())
            {
                err << "tessaro-preset: import-eq: " << args[i] << " given twice; see tessaro-preset --help\n";
                return exitUsage;
            }
            *value = args[++i];
        }
        else if (args[i] == "--skip-unsupported") skipUnsupported = true;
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

    const auto output = presetfile::withPresetExtension (juce::File::getCurrentWorkingDirectory().getChildFile (
        juce::String::fromUTF8 (outPath.c_str())));
    if (const int status = refuseOutputOverInput ("import-eq", outPath, output, { { "the EQ file", eqPath } }, err);
        status != exitOk)
        return status;

    std::string path, content;
    if (const int status = readPreset (into, path, content, err); status != exitOk)
        return status;

    const auto eq = eqimport::parseFile (eqPath, skipUnsupported, sourceChannel);
    if (eq.unreadable)
    {
        err << "tessaro-preset: " << eq.error << "\n";
        return exitFileError;
    }
    if (! eq.ok)
    {
        err << "tessaro-preset: " << eqPath << ": refused: " << eq.error
            << (eq.sourceChannels.empty() ? "" : " with --source-channel L, R or ALL") << "; " << outPath << " not written\n";
        return exitCheckFailed;
    }

    FactoryScope factory;
    // As the editor's Load: a file with no preset data is refused, never replaced by the factory's.
    if (readPresetText (content).appliedLines == 0)
    {
        err << "tessaro-preset: " << path << ": holds no preset data (no lines between BEGIN_OSC_DATA and "
               "END_OSC_DATA); " << outPath << " not written\n";
        return exitFileError;
    }
    const int channel = channelText == "A" ? 0 : 1;
    auto moved = eqimport::apply (eq, *factory.root().channels[channel]);
    for (const auto& line : eq.skipped)
        err << "tessaro-preset: skipped: " << line << "\n";
    for (const auto& line : eq.warnings)
        err << "tessaro-preset: warning: " << line << "\n";
    for (const auto& line : moved)
        err << "tessaro-preset: warning: " << line << "\n";

    const auto result = presetfile::save (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (outPath.c_str())));
    if (result.failed())
    {
        err << "tessaro-preset: " << outPath << ": " << result.getErrorMessage() << "\n";
        return exitFileError;
    }
    out << "imported " << eq.filters.size() << " filter" << (eq.filters.size() == 1 ? "" : "s") << " into channel "
        << channelText << ": " << presetfile::withPresetExtension (juce::File::getCurrentWorkingDirectory().getChildFile (
                                      juce::String::fromUTF8 (outPath.c_str()))).getFullPathName() << "\n";
    return exitOk;
}
} // namespace presetcli
