// The steps every command begins with.
#include "CommandOpenings.h"

#include "PresetCommands.h"

#include "presets/PresetFile.h"
#include "presets/PresetText.h"

namespace presetcli
{
// The tree member is built, and so installed, before this body runs; applyPresetText names no tree
// and fills the installed one.
FactoryScope::FactoryScope()
{
    applyPresetText (factoryPresetText);
}

bool readPresetOrWarn (const std::string& path, const std::string& content, std::ostream& err)
{
    if (readPresetText (content).appliedLines > 0)
        return true;
    err << "tessaro-preset: " << path << ": holds no preset data; the editor would refuse it\n";
    return false;
}

int refuseOutputOverInput (const std::string& command, const std::string& outArgument, const juce::File& output,
                           const std::vector<InputFile>& inputs, std::ostream& err)
{
    for (const auto& input : inputs)
    {
        // An empty path would resolve to the working directory itself rather than to a file.
        if (input.path.empty())
            continue;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (input.path.c_str()));
        if (presetfile::sameFile (output, file))
        {
            err << "tessaro-preset: " << command << ": " << outArgument << " is " << input.role << " " << input.path
                << " (the same file); nothing written\n";
            return exitFileError;
        }
    }
    return exitOk;
}

// On a failed choice client stays empty, so callers must see exitOk from status() before they use
// link().
AmplifierLink::AmplifierLink (HidPort& port, const std::string& device, std::ostream& errors) : err (errors)
{
    std::string key;
    code = chooseAmplifier (port, device, key, err);
    if (code != exitOk)
        return;
    client.emplace (port);
    aimLink (*client, key);
}

int AmplifierLink::connect (int findMs, int silenceMs)
{
    // Repeats the constructor's failure instead of touching the empty client. The reason was
    // already printed then, so nothing is added here.
    if (code != exitOk)
        return code;
    // Any outcome but ok is explained on err by connectFailure, which also picks the exit code.
    if (const auto outcome = client->connect (findMs, silenceMs); outcome != LinkClient::Outcome::ok)
        return connectFailure (outcome, err);
    return exitOk;
}
} // namespace presetcli
