// The tessaro-preset commands: the editor's own preset reading and writing, without a GUI.
#include "PresetCommands.h"

#include "model/Tree.h"
#include "presets/PresetFile.h"
#include "presets/PresetText.h"

namespace presetcli
{
namespace
{
/** The name the editor would actually read: the argument with its extension made ".kdp". */
std::string presetPathFor (const std::string& argument)
{
    const auto slash = argument.find_last_of ("/\\");
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = argument.find_last_of ('.');
    const auto stem = (dot != std::string::npos && dot >= nameStart) ? argument.substr (0, dot) : argument;
    return stem + ".kdp";
}

juce::File fileFor (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

/** Reads the preset file or explains on err why not; returns exitOk or exitFileError. */
int readPresetFile (const std::string& argument, std::string& path, std::string& content, std::ostream& err)
{
    if (argument.empty() || fileFor (argument).getFileName().isEmpty())
    {
        err << "tessaro-preset: Not a valid Preset (.kdp) file: \"" << argument << "\"\n";
        return exitFileError;
    }

    path = presetPathFor (argument);
    switch (presetfile::readContentLimited (fileFor (path), maximumFileSize, content))
    {
        case presetfile::ReadStatus::ok: return exitOk;
        case presetfile::ReadStatus::missing: err << "tessaro-preset: " << path << ": no such file\n"; break;
        case presetfile::ReadStatus::unreadable: err << "tessaro-preset: " << path << ": cannot be read\n"; break;
        case presetfile::ReadStatus::tooLarge:
            err << "tessaro-preset: " << path << ": larger than 1 MiB, not a preset file\n";
            break;
    }
    return exitFileError;
}

/** The editor's saved text with plain line feeds. */
void printPreset (std::ostream& out)
{
    out << writePresetText();
}

int factory (std::ostream& out)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    printPreset (out);
    return exitOk;
}

int print (const std::string& argument, std::ostream& out, std::ostream& err)
{
    std::string path, content;
    if (const int status = readPresetFile (argument, path, content, err); status != exitOk)
        return status;

    ScopedTree tree;
    applyPresetText (factoryPresetText);
    readPresetText (content);
    printPreset (out);
    return exitOk;
}

int check (const std::string& argument, std::ostream& out, std::ostream& err)
{
    std::string path, content;
    if (const int status = readPresetFile (argument, path, content, err); status != exitOk)
        return status;

    ScopedTree tree;
    applyPresetText (factoryPresetText);
    const auto outcome = readPresetText (content);
    if (! outcome.markersFound)
    {
        err << path << ": no BEGIN_OSC_DATA line followed by an END_OSC_DATA line\n";
        return exitCheckFailed;
    }
    if (outcome.result != 0)
    {
        err << path << ":" << outcome.failedLine << ": " << outcome.failure.reason() << "\n";
        return exitCheckFailed;
    }
    out << path << ": ok\n";
    return exitOk;
}
} // namespace

std::string helpText()
{
    return "usage: tessaro-preset COMMAND [FILE]\n"
           "\n"
           "Reads and writes Tessaro preset files (.kdp) exactly as the editor does.\n"
           "A FILE's extension is always replaced by .kdp, as the editor's Load does.\n"
           "\n"
           "commands:\n"
           "  factory       print the factory preset as the editor would save it\n"
           "  print FILE    load FILE onto the factory state and print the text the editor\n"
           "                would then save\n"
           "  check FILE    report the first line of FILE that the editor cannot apply,\n"
           "                as FILE:LINE: reason\n"
           "  --help        show this text\n"
           "\n"
           "Printed text uses plain line feeds; saved files use carriage return plus line feed.\n"
           "\n"
           "exit codes:\n"
           "  0   success\n"
           "  1   check: a line failed, or the data markers are missing\n"
           "  2   the file is missing, unreadable, or larger than 1 MiB\n"
           "  64  wrong command line\n";
}

int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
    {
        err << helpText();
        return exitUsage;
    }

    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
    {
        out << helpText();
        return exitOk;
    }
    if (command == "factory" && args.size() == 1)
        return factory (out);
    if (command == "print" && args.size() == 2)
        return print (args[1], out, err);
    if (command == "check" && args.size() == 2)
        return check (args[1], out, err);

    err << "tessaro-preset: unknown command line; see tessaro-preset --help\n";
    return exitUsage;
}
} // namespace presetcli
