/*
 * Saves, compares and sends the settings of several amplifiers at once through one system file.
 * systemCommand() parses the arguments and hands over to pull(), check() or send(), which share
 * the steps of reading the file and connecting the rack. Those helpers print their own errors and
 * return an exit code, so a command stops at the first that is not exitOk. The file is read before
 * the rack is connected, so a bad file ends the command without reaching an amplifier.
 */
#include "SystemCommands.h"
#include "PresetCommands.h"

#include "link/AmpCommands.h"
#include "presets/PresetFile.h"
#include "rack/AmplifierTrees.h"
#include "rack/Rack.h"

#include <juce_core/juce_core.h>


namespace presetcli
{
const char* const systemHelpText =
    "  system pull OUT\n"
    "                connect to every attached amplifier (at most eight) and save their\n"
    "                settings as the system file OUT (.kdr); the groups and scenes of\n"
    "                an OUT that exists are kept, and so are its amplifiers not attached\n"
    "  system check FILE\n"
    "                compare each of FILE's amplifiers with the attached one it matches\n"
    "                (by serial, else name, else model) and print what differs, each\n"
    "                amplifier named by serial; exit 1 when any differs or is missing\n"
    "  system send FILE [--scene NAME]\n"
    "                send FILE's settings (or recall its scene NAME: slots recalled,\n"
    "                settings sent) to every matched amplifier at once, read each back\n"
    "                and compare; exit 1 naming any amplifier that did not take it\n";

namespace
{
// Both are in milliseconds. silenceMs serves for connecting and again for sending, so changing it
// affects both.
constexpr int findMs = 5000;
constexpr int silenceMs = 10000;

// A relative name is taken from the working directory, and whatever extension it has is replaced:
// "stage" and "stage.txt" lead to the same system file.
juce::File systemFileFor (const std::string& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argument)).withFileExtension (rack::SystemFile::extension);
}

// Prints the reason for a failure itself, so callers only pass the code on. Content that does not
// parse and a file that cannot be read both give exitFileError.
int readSystemFile (const std::string& argument, rack::SystemFile& system, std::ostream& err)
{
    const auto file = systemFileFor (argument);
    const auto path = file.getFullPathName().toStdString();
    std::string content, error;
    // The tooLarge message below names this limit as 16 MiB, so the two have to change together.
    switch (presetfile::readContentLimited (file, 16 * maximumFileSize, content))
    {
        case presetfile::ReadStatus::ok:
            if (rack::readSystem (content, system, error))
                return exitOk;
            err << "tessaro-preset: " << path << ": " << error << "\n";
            return exitFileError;
        case presetfile::ReadStatus::missing: err << "tessaro-preset: " << path << ": no such file\n"; break;
        case presetfile::ReadStatus::unreadable: err << "tessaro-preset: " << path << ": cannot be read\n"; break;
        case presetfile::ReadStatus::tooLarge: err << "tessaro-preset: " << path << ": larger than 16 MiB, not a system file\n"; break;
        case presetfile::ReadStatus::notRegular: err << "tessaro-preset: " << path << ": not a regular file\n"; break;
    }
    return exitFileError;
}

// Fails only when no amplifier is found at all. Those found but not connected are named on err and
// the result is still exitOk, so callers must test online() before using one.
int connectRack (rack::Rack& rack, std::ostream& err)
{
    // Both tests are needed: none connected while some are listed means they are attached but
    // silent, which is not the same as an empty rack.
    if (rack.connectAll (findMs, silenceMs) == 0 && rack.amplifiers().empty())
    {
        err << "tessaro-preset: no amplifier attached\n";
        return exitNoAmplifier;
    }
    for (auto& a : rack.amplifiers())
        if (! a.online())
            err << "tessaro-preset: " << a.label() << " did not connect\n";
    return exitOk;
}

// Merges what is attached into the file instead of starting afresh, and writes once at the end, so
// a failure on the way leaves the file as it was.
int pull (const std::string& argument, HidPort& port, std::ostream& out, std::ostream& err)
{
    const auto file = systemFileFor (argument);
    rack::SystemFile system;
    // The existing content is loaded first because its groups, scenes and absent amplifiers must
    // be carried into the rewritten file.
    if (file.existsAsFile())
        if (const int status = readSystemFile (argument, system, err); status != exitOk)
            return status; // never overwrite a file this command cannot read
    rack::Rack rack (port);
    if (const int status = connectRack (rack, err); status != exitOk)
        return status;
    int pulled = 0;
    for (auto& a : rack.amplifiers())
    {
        if (! a.online())
            continue;
        rack::SystemAmplifier entry { a.identity.key(), a.identity.name, a.identity.model, rack::settingsOf (*a.tree) };
        bool replaced = false;
        // Matches by serial alone, without falling back to name or model as the other two commands
        // may. If the file holds S1 and S2 while S2 and S3 are attached, S2 is replaced, S3 is
        // added and S1 stays: three entries, two pulled.
        for (auto& existing : system.amplifiers)
            if (existing.serial == entry.serial)
                existing = entry, replaced = true;
        if (! replaced)
            system.amplifiers.push_back (entry);
        ++pulled;
    }
    rack.disconnectAll();
    // Reached when amplifiers were found but none came online. Stopping here avoids writing a file
    // that gained nothing.
    if (pulled == 0)
    {
        err << "tessaro-preset: no amplifier answered\n";
        return exitNoAmplifier;
    }
    if (const auto result = presetfile::replaceContent (file, rack::writeSystem (system)); result.failed())
    {
        err << "tessaro-preset: " << file.getFullPathName() << ": " << result.getErrorMessage() << "\n";
        return exitFileError;
    }
    out << "pulled " << pulled << " amplifier" << (pulled == 1 ? "" : "s") << " into " << file.getFullPathName() << "\n";
    return exitOk;
}

// Only compares: the file is not written and no settings are sent. A single difference or absent
// amplifier is enough for exitDifferent, but the loop goes on so that the report covers the whole
// file.
int check (const std::string& argument, HidPort& port, std::ostream& out, std::ostream& err)
{
    rack::SystemFile system;
    if (const int status = readSystemFile (argument, system, err); status != exitOk)
        return status;
    rack::Rack rack (port);
    if (const int status = connectRack (rack, err); status != exitOk)
        return status;
    std::vector<rack::Match> matches;
    // matches runs parallel to system.amplifiers: entry f tells which rack index was found for the
    // file's amplifier f, negative for none, and by what it was matched.
    rack::matchedToRack (system, rack, matches);
    bool differ = false;
    for (std::size_t f = 0; f < system.amplifiers.size(); ++f)
    {
        const auto& inFile = system.amplifiers[f];
        out << inFile.serial << " " << amp::modelLabels[inFile.model] << " " << inFile.name << ": ";
        auto* a = matches[f].attached >= 0 ? &rack.amplifiers()[static_cast<std::size_t> (matches[f].attached)] : nullptr;
        // An amplifier that is absent or silent cannot be shown to be the same, so both count as
        // different. The test also guards the use of the tree below.
        if (a == nullptr || ! a->online())
        {
            out << (a == nullptr ? "not attached\n" : "attached as " + a->label() + ", not answering\n");
            differ = true;
            continue;
        }
        // The line began with the serial in the file, so a match by name or model adds the serial
        // of the amplifier really compared.
        if (matches[f].how != "serial")
            out << "matched by " << matches[f].how << " to " << a->identity.key() << ", ";
        std::vector<std::string> lines;
        // Each difference is a pair of texts, the file's first and the amplifier's second, and
        // makes one entry, so the size of lines is the number of groups reported.
        for (const auto& [file, held] : rack::Rack::differences (inFile.settings, *a->tree))
            lines.push_back ("  file:      " + file + "\n  amplifier: " + held + "\n");
        if (lines.empty())
            out << "the same\n";
        else
        {
            out << lines.size() << (lines.size() == 1 ? " group differs\n" : " groups differ\n");
            for (const auto& l : lines)
                out << l;
            differ = true;
        }
    }
    // Amplifiers the file does not mention are listed for information only; they do not change the
    // exit code.
    for (std::size_t k = 0; k < rack.amplifiers().size(); ++k)
        if (std::none_of (matches.begin(), matches.end(), [k] (const rack::Match& m) { return m.attached == static_cast<int> (k); }))
            out << rack.amplifiers()[k].identity.key() << ": attached, not in the file\n";
    rack.disconnectAll();
    return differ ? exitDifferent : exitOk;
}

// Sends to every matched amplifier and reports each one's result. An amplifier that fails does not
// hide the others: all parts are printed before the exit code is chosen.
int send (const std::string& argument, const std::string& sceneName, HidPort& port, std::ostream& out, std::ostream& err)
{
    rack::SystemFile system;
    if (const int status = readSystemFile (argument, system, err); status != exitOk)
        return status;
    // Checked before connecting, so a mistyped scene name changes nothing on any amplifier.
    if (! sceneName.empty() && system.scene (sceneName) == nullptr)
    {
        err << "tessaro-preset: " << systemFileFor (argument).getFullPathName() << ": no scene \"" << sceneName << "\"\n";
        return exitFileError;
    }
    rack::Rack rack (port);
    if (const int status = connectRack (rack, err); status != exitOk)
        return status;
    std::vector<rack::Match> matches;
    // matched keeps the file's order but carries the serials of the amplifiers found, which is why
    // it, not system, is sent and why both can be read with the same index.
    auto matched = rack::matchedToRack (system, rack, matches);
    for (std::size_t f = 0; f < system.amplifiers.size(); ++f)
        if (matches[f].attached >= 0 && matches[f].how != "serial")
            out << system.amplifiers[f].serial << ": matched by " << matches[f].how << " to " << matched.amplifiers[f].serial << "\n";
    const auto report = sceneName.empty() ? rack.sendSettings (matched, silenceMs)
                                          : rack.recallScene (matched, *matched.scene (sceneName), silenceMs);
    for (const auto& part : report.parts)
        out << part.serial << ": "
            << (part.state == rack::Rack::PartResult::State::done ? std::string ("verified") : part.detail) << "\n";
    const std::string verb = sceneName.empty() ? "took the file's settings" : "recalled";
    out << report.summary (verb) << "\n";
    rack.disconnectAll();
    if (report.done() != static_cast<int> (report.parts.size()))
    {
        // The failures are repeated on err by label, so they can be seen even when the normal
        // output is redirected.
        for (const auto& part : report.parts)
            if (part.state != rack::Rack::PartResult::State::done)
                err << "tessaro-preset: " << part.label << " did not take it: " << part.detail << "\n";
        return exitDifferent;
    }
    return exitOk;
}
} // namespace

// pull and check take exactly one file name. Whatever fits no form falls through to the usage
// error at the end, before any file or amplifier is touched.
int systemCommand (const std::vector<std::string>& args, HidPort& port, std::ostream& out, std::ostream& err)
{
    if (args.size() == 2 && args[0] == "pull")
        return pull (args[1], port, out, err);
    if (args.size() == 2 && args[0] == "check")
        return check (args[1], port, out, err);
    if (args.size() >= 2 && args[0] == "send")
    {
        std::string file, scene;
        bool usage = false;
        for (std::size_t i = 1; i < args.size(); ++i)
        {
            // The name after --scene is consumed with it. A --scene that comes last or has an
            // empty name fails this test and is caught below as an unknown option. So "send show
            // --scene Night" gives file show and scene Night, while a second plain name is a usage
            // error.
            if (args[i] == "--scene" && i + 1 < args.size() && ! args[i + 1].empty())
                scene = args[++i];
            else if (args[i].rfind ("--", 0) == 0 || ! file.empty())
                usage = true;
            else
                file = args[i];
        }
        if (! usage && ! file.empty())
            return send (file, scene, port, out, err);
    }
    err << "tessaro-preset: unknown command line; see tessaro-preset system --help\n";
    return exitUsage;
}
} // namespace presetcli
