// The tessaro-preset commands: the editor's own preset reading and writing, without a GUI.
#include "PresetCommands.h"
#include "CommandOpenings.h"
#include "ReportCommands.h"
#include "ResponseCommand.h"
#include "LinkCommon.h"
#include "ServeCommand.h"
#include "ImportEqCommand.h"
#include "MeasureCommands.h"
#include "CaptureCommand.h"
#include "SystemCommands.h"

#include "link/AmpCommands.h"
#include "link/AmplifierDirectory.h"
#include "link/DeviceFactory.h"
#include "link/LinkClient.h"
#include "model/SendRules.h"
#include "model/Tree.h"
#include "presets/PresetFile.h"
#include "presets/PresetText.h"

#include <algorithm>

#include "TessaroVersion.h"

namespace presetcli
{
namespace
{
/** The name the editor would actually read: the argument with its extension made ".kdp". */
std::string presetPathFor (const std::string& argument)
{
    // A dot counts as the start of an extension only inside the file name. For "a.b/song" the
    // slash is at 3, the name starts at 4 and the dot at 1 is ignored, giving "a.b/song.kdp".
    // "my.preset.txt" loses just its last part and becomes "my.preset.kdp". Both kinds of slash
    // separate folders on every platform.
    const auto slash = argument.find_last_of ("/\\");
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = argument.find_last_of ('.');
    const auto stem = (dot != std::string::npos && dot >= nameStart) ? argument.substr (0, dot) : argument;
    return stem + ".kdp";
}

juce::File fileFor (const std::string& path)
{
    // A relative path starts from the current working directory; an absolute one is used as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

/** Reads the preset file or explains on err why not; returns exitOk or exitFileError. */
int readPresetFile (const std::string& argument, std::string& path, std::string& content, std::ostream& err)
{
    // Tested before the extension is added, because an empty argument would otherwise turn into
    // the file name ".kdp".
    if (argument.empty() || fileFor (argument).getFileName().isEmpty())
    {
        err << "tessaro-preset: Not a valid Preset (.kdp) file: \"" << argument << "\"\n";
        return exitFileError;
    }

    // Set before reading, so the messages below and those of the callers name the file that is
    // really opened, not the argument as typed.
    path = presetPathFor (argument);
    // Only ok returns from inside the switch. The other states print their reason and break to the
    // shared exitFileError at the end, so a new state needs a message here or it would fail
    // silently. The 1 MiB in the text has to change together with maximumFileSize.
    switch (presetfile::readContentLimited (fileFor (path), maximumFileSize, content))
    {
        case presetfile::ReadStatus::ok: return exitOk;
        case presetfile::ReadStatus::missing: err << "tessaro-preset: " << path << ": no such file\n"; break;
        case presetfile::ReadStatus::unreadable: err << "tessaro-preset: " << path << ": cannot be read\n"; break;
        case presetfile::ReadStatus::tooLarge:
            err << "tessaro-preset: " << path << ": larger than 1 MiB, not a preset file\n";
            break;
        case presetfile::ReadStatus::notRegular:
            err << "tessaro-preset: " << path << ": not a regular file, not a preset file\n";
            break;
    }
    return exitFileError;
}

/** The editor's saved text with plain line feeds, ended by one so shells and tools see a whole last line. */
void printPreset (std::ostream& out)
{
    // Writes the current tree, so a caller must keep its scope open around this call.
    out << writePresetText() << '\n';
}

int factory (std::ostream& out)
{
    FactoryScope factory;
    printPreset (out);
    return exitOk;
}

int print (const std::string& argument, std::ostream& out, std::ostream& err)
{
    std::string path, content;
    if (const int status = readPresetFile (argument, path, content, err); status != exitOk)
        return status;

    // Opened once the file has been read in, and before its text is applied: groups that the file
    // lacks are printed with their factory values. Warnings do not change the exit code; check is
    // the command that fails on them.
    FactoryScope factory;
    readPresetOrWarn (path, content, err);
    printPreset (out);
    return exitOk;
}

} // namespace

// Returns an empty string when the text passes, otherwise one or more lines without a final line
// feed. The text is really applied, but to a factory tree that lives only inside this function, so
// the caller's settings are not what it works on.
std::string checkFailure (const std::string& path, const std::string& content)
{
    const auto savedTitle = documentTitle;
    FactoryScope factory;
    const auto outcome = readPresetText (content);
    // documentTitle is shared state outside this function. It is put back right after reading,
    // ahead of the first return, so no result of the check can leave the file's title behind.
    documentTitle = savedTitle;
    if (! outcome.markersFound)
        return path + ": no BEGIN_OSC_DATA line followed by an END_OSC_DATA line";
    // Every field that loading would read in part or not at all ("HS13", "1e3", "1000,5"), then
    // the line that stops the reading.
    std::string failures;
    // The line feed goes in front of each entry except the first, so the text can be joined or
    // printed without a stray empty line.
    for (const auto& problem : outcome.fieldProblems)
        failures += (failures.empty() ? "" : "\n") + path + ":" + problem;
    // Added after the field problems and not instead of them. With failedLine 7 the entry reads
    // "x.kdp:7: " followed by the reason.
    if (outcome.result != 0)
        failures += (failures.empty() ? "" : "\n") + path + ":" + std::to_string (outcome.failedLine) + ": " + outcome.failure.reason();
    // Markers with nothing between them produce no problem above, so without this test such a file
    // would pass as ok.
    if (failures.empty() && outcome.appliedLines == 0)
        return path + ": no data line between BEGIN_OSC_DATA and END_OSC_DATA";
    return failures;
}

namespace
{
int check (const std::string& argument, std::ostream& out, std::ostream& err)
{
    std::string path, content;
    if (const int status = readPresetFile (argument, path, content, err); status != exitOk)
        return status;
    // Failures go to err and the "ok" line to out, so standard output stays empty for a file that
    // fails.
    if (const auto failure = checkFailure (path, content); ! failure.empty())
    {
        err << failure << "\n";
        return exitCheckFailed;
    }
    out << path << ": ok\n";
    return exitOk;
}
// The message for a missing amplifier and the help text spell this out as 5 s, so they must be
// changed with it. The silence message is computed instead: 10000 / 1000 gives 10 s.
constexpr int findTimeoutMs = 5000;
constexpr int silenceTimeoutMs = 10000;

#if defined(_WIN32)
// Windows needs no driver of ours: the amplifier is a plain HID device, blocked only by another owner.
const char* const accessHint =
    "Windows drives it with its own HID driver: close any other program that uses the amplifier, "
    "check that Device Manager lists it under Human Interface Devices, then plug it in again.\n";
#else
// Both variants of the hint end with a line feed, so the places that print it as the last part of
// a message add none.
const char* const accessHint =
    "On Linux install the udev rule: sudo cp packaging/linux/70-tessaro-kds.rules /etc/udev/rules.d/ "
    "&& sudo udevadm control --reload && sudo udevadm trigger, then plug the amplifier in again.\n";
#endif

} // namespace

// An amplifier that was reached and then went away, was switched off or fell silent gives
// exitLinkLost; one that never became usable gives exitNoAmplifier. Call it for failures only: ok
// would land in the default case and be reported as no amplifier found.
int connectFailure (LinkClient::Outcome outcome, std::ostream& err)
{
    switch (outcome)
    {
        case LinkClient::Outcome::lost:
            err << "USB connection error!\n";
            return exitLinkLost;
        case LinkClient::Outcome::notOpenable:
            err << "tessaro-preset: an amplifier (USB 4f2c:0d17) is attached but cannot be opened.\n" << accessHint;
            return exitNoAmplifier;
        case LinkClient::Outcome::poweredOff:
            err << "tessaro-preset: the amplifier was switched off\n";
            return exitLinkLost;
        case LinkClient::Outcome::timedOut:
            err << "tessaro-preset: the amplifier stopped answering (no answer for " << silenceTimeoutMs / 1000
                << " s)\n";
            return exitLinkLost;
        case LinkClient::Outcome::notAnswering:
            err << "tessaro-preset: an amplifier was found and opened but does not answer (is it starting up or "
                   "busy? switch it off and on again)\n";
            return exitNoAmplifier;
        default:
            err << "tessaro-preset: no amplifier found within 5 s (is it switched on and connected by USB?)\n";
            return exitNoAmplifier;
    }
}

namespace
{

using Millis = juce::int64;
// Wall-clock time, used here for the durations that push and pull print and not for the timeouts.
Millis nowMs() { return juce::Time::currentTimeMillis(); }

// These words are the last column of the list output and are named in its help, so scripts may
// compare them; change both together.
std::string statusOf (const AmplifierIdentity& amplifier)
{
    switch (amplifier.access)
    {
        case AmplifierIdentity::Access::noAccess: return "no-access";
        case AmplifierIdentity::Access::noAnswer: return "no-answer";
        default: return "ok";
    }
}

/** serial, model, name, path, status: one amplifier per line, tab-separated. */
void printAmplifiers (const std::vector<AmplifierIdentity>& list, std::ostream& out)
{
    // A model number outside the label table prints "-", which avoids reading past the table and
    // keeps the line at five columns.
    for (const auto& a : list)
        out << a.serial << '\t' << (a.model < amp::modelCount ? amp::modelLabels[a.model] : "-") << '\t' << a.name
            << '\t' << a.path << '\t' << statusOf (a) << '\n';
}

int list (HidPort& port, std::ostream& out, std::ostream& err)
{
    const auto amplifiers = amplifiers::probe (port);
    printAmplifiers (amplifiers, out);
    // The hint is the same for each amplifier without access, so the loop stops after the first.
    // Such an amplifier still counts as attached, and the exit code remains 0.
    for (const auto& a : amplifiers)
        if (a.access == AmplifierIdentity::Access::noAccess)
        {
            err << "tessaro-preset: " << a.path << " cannot be opened (no permission). " << accessHint;
            break;
        }
    if (amplifiers.empty())
        err << "tessaro-preset: no amplifier attached\n";
    return amplifiers.empty() ? exitNoAmplifier : exitOk;
}

} // namespace

int chooseAmplifier (HidPort& port, const std::string& device, std::string& key, std::ostream& err)
{
    // With no amplifier and no device this still returns exitOk and an empty key; the failure then
    // shows when connecting. Two amplifiers without a device give exitUsage, because the command
    // line has to say more.
    const auto present = amplifiers::confirmed (port);
    if (! device.empty())
    {
        if (amplifiers::matching (present, device).empty())
        {
            err << "tessaro-preset: no amplifier with serial number or path \"" << device << "\" is attached\n";
            return exitNoAmplifier;
        }
        // The key is the text as the user gave it, serial number or path, and not a value taken
        // from the match. The match only proves that something attached answers to it.
        key = device;
        return exitOk;
    }
    if (present.size() > 1)
    {
        err << "tessaro-preset: " << present.size()
            << " amplifiers are attached; choose one with --device SERIAL (or --device PATH):\n";
        // The table goes to err, so standard output carries nothing that a script could mistake
        // for a result.
        printAmplifiers (amplifiers::probe (port), err);
        return exitUsage;
    }
    key.clear(); // none or one: the link opens the only one there is
    return exitOk;
}

namespace
{

} // namespace

void aimLink (LinkClient& link, const std::string& key)
{
    // With an empty key the transport's target is not touched, so a target set earlier stays in
    // force.
    if (! key.empty())
        link.session().transport().setTarget (key);
}

namespace
{

// The file is read before connecting, so a wrong name fails without the amplifier being
// approached. After that the order is connect, apply the file to the tree, adjust the mode, send,
// wait.
int push (const std::string& argument, const std::string& device, HidPort& port, std::ostream& out, std::ostream& err)
{
    std::string path, content;
    if (const int status = readPresetFile (argument, path, content, err); status != exitOk)
        return status;
    AmplifierLink amplifier (port, device, err);
    if (const int status = amplifier.connect (findTimeoutMs, silenceTimeoutMs); status != exitOk)
        return status;
    // Both references point into the AmplifierLink object above and are valid only as long as it
    // lives.
    auto& link = amplifier.link();
    Croot& root = amplifier.root();

    // The read-back has overwritten the tree; now the file takes its place and goes out.
    readPresetText (content);
    // Has to happen before the groups are visited. The changed mode is then what goes out, and
    // because B no longer follows A in DUAL, the rule below lets channel B's own groups through as
    // well.
    auto& mode = *root.ampmode->mode;
    if (link.model() == 2 && mode.getPosition() == 4)
    {
        // As the editor does on this model: the KDS-900 has no bridge, and left in BRIDGE it plays wrongly.
        mode.setPosition (0);
        err << "tessaro-preset: " << path << ": the KDS-900 has no BRIDGE mode; pushed as DUAL\n";
    }
    // Started after connecting, so the printed time covers sending and waiting for the answers,
    // but not the search for the amplifier.
    const Millis started = nowMs();
    int groups = 0;
    // The editor's rule: while B follows A its groups are A's copies, and the amplifier keeps B's own.
    root.visitGroups ([&] (Cnode& group) {
        if (! send_rules::editorSends (root, group.getAddress()))
            return;
        // The count rises when a group is handed over, not when it is answered. It is therefore
        // printed only after drain has returned ok.
        group.send (group.getAddress());
        ++groups;
    });
    if (const auto outcome = link.drain (silenceTimeoutMs); outcome != LinkClient::Outcome::ok)
        return connectFailure (outcome, err);

    out << "pushed " << groups << " groups in " << (nowMs() - started) << " ms\n";
    link.disconnect();
    return exitOk;
}

// Reads nothing explicitly: connecting has already filled the tree with the amplifier's settings,
// and saving writes that tree. The clock starts before connecting, so unlike push the time
// includes finding the amplifier.
int pull (const std::string& argument, const std::string& device, HidPort& port, std::ostream& out, std::ostream& err)
{
    AmplifierLink amplifier (port, device, err);
    const Millis started = nowMs();
    if (const int status = amplifier.connect (findTimeoutMs, silenceTimeoutMs); status != exitOk)
        return status;
    auto& link = amplifier.link();
    // The settings are in the tree by now, so the link can be closed before the file is written.
    link.disconnect();

    // The save takes its title from the shared documentTitle, so the amplifier's name is put there
    // for that one call. The old title returns before the result is tested, which covers the
    // failing path too.
    const auto saved = documentTitle;
    documentTitle = link.amplifierName();
    const auto result = presetfile::save (fileFor (argument));
    documentTitle = saved;
    if (result.failed())
    {
        err << "tessaro-preset: " << presetPathFor (argument) << ": " << result.getErrorMessage() << "\n";
        return exitFileError;
    }
    out << "pulled " << presetPathFor (argument) << " from " << link.amplifierName() << " in " << (nowMs() - started)
        << " ms\n";
    return exitOk;
}
} // namespace

namespace
{
const char* const factoryHelpText =
    "  factory       print the factory preset's text (with line feeds, as all printed\n"
    "                text; a file the editor saves has CR LF and its preset's title)\n";
const char* const printHelpText =
    "  print FILE    load FILE onto the factory state and print the text the editor\n"
    "                would then save\n";
const char* const checkHelpText =
    "  check FILE    report the line of FILE that the editor cannot apply, and every\n"
    "                field it would read in part or not at all (a text that is not the\n"
    "                group's, a number such as 1e3 or 1000,5, a polarity other than 0 or\n"
    "                180, a missing or extra field), as FILE:LINE: reason\n";
const char* const listHelpText =
    "  list          one line per attached amplifier:\n"
    "                serial<TAB>model<TAB>name<TAB>path<TAB>status (ok, no-access, no-answer)\n";
const char* const pushHelpText =
    "  push FILE [--device SERIAL|PATH]\n"
    "                connect to the amplifier as the editor does, send FILE's groups\n"
    "                and wait for every answer; channel B's are not sent while B\n"
    "                follows A (STEREO, BRIDGE); a BRIDGE preset goes to a KDS-900 as\n"
    "                DUAL, said on stderr\n";
const char* const pullHelpText =
    "  pull OUT [--device SERIAL|PATH]\n"
    "                connect, read the amplifier's settings back and save them as OUT\n"
    "                (with several amplifiers attached, --device says which one)\n";

// The table copies pointers such as fitHelpText that are defined in other files, so it is filled
// while the program starts. That works because those pointers are set from string literals and
// have their value before any such filling begins. Define a new help text the same way.
struct CommandHelp
{
    const char* name;
    const char* text;
};

/** Every command's own part of the help, in the order the full help lists them. */
const CommandHelp commandHelps[] = {
    { "factory", factoryHelpText }, { "print", printHelpText }, { "check", checkHelpText },
    { "list", listHelpText }, { "push", pushHelpText }, { "pull", pullHelpText },
    { "response", responseHelpText }, { "report", reportHelpText }, { "diff", diffHelpText },
    { "import-eq", importEqHelpText }, { "fit", fitHelpText }, { "align", alignHelpText },
    { "measure", measureHelpText }, { "serve", serveHelpText }, { "system", systemHelpText },
};

// Ends with its own line feed, since both help texts join the next part directly to it.
const char* const fileRule = "A FILE's extension is always replaced by .kdp, as the editor's Load does.\n";
} // namespace

std::string commandHelpText (const std::string& command)
{
    // The name must match exactly. An unknown command gives an empty string, which run takes as a
    // sign to carry on to its usual error.
    for (const auto& help : commandHelps)
        if (command == help.name)
            return "usage: tessaro-preset " + command + " ...\n\n" + help.text + "\n" + fileRule
                 + "Exit codes and the other commands: tessaro-preset --help\n";
    return {};
}

std::string helpText()
{
    std::string commands;
    for (const auto& help : commandHelps)
        commands += help.text;
    // The std::string around fileRule is needed: a literal and a plain char pointer cannot be
    // added. The exit codes, 5 s and 1 MiB are written out here, so a change to the constants must
    // be repeated in this text.
    return "usage: tessaro-preset COMMAND [ARGUMENTS]\n"
           "       tessaro-preset COMMAND --help\n"
           "\n"
           "Reads and writes Tessaro preset files (.kdp) exactly as the editor does.\n"
           + std::string (fileRule) +
           "\n"
           "commands:\n"
           + commands +
           "  --help        show this text (after a command: that command's part)\n"
           "  --version     print the version and the licence\n"
           "\n"
           "list, push, pull, serve and system use the amplifiers on USB;\n"
           "TESSARO_DEVICE=simulator uses the simulated amplifiers instead.\n"
           "\n"
           "Printed text uses plain line feeds; saved files use carriage return plus line feed.\n"
           "\n"
           "exit codes:\n"
           "  0   success\n"
           "  1   check: a line or field failed, or the data markers are missing; diff:\n"
           "      the presets differ; import-eq, fit, align: refused, OUT not written;\n"
           "      system check: an amplifier differs or is missing; system send: one did\n"
           "      not take it\n"
           "  2   a file is missing, unreadable, or too large (1 MiB for a preset, 16 MiB for\n"
           "      a measurement); OUT cannot be written, is no regular file (a device, FIFO\n"
           "      or socket) or is one of the command's inputs; diff: a file check refuses;\n"
           "      serve: a port is in use or its address cannot be bound; standard output\n"
           "      cannot be written: then an OUT already written stays, whole, and only\n"
           "      the printed text is lost\n"
           "  3   the USB connection was lost (\"USB connection error!\")\n"
           "  4   no amplifier within 5 s, one that cannot be opened or does not answer,\n"
           "      none attached (list), or none with the --device given\n"
           "  64  wrong command line, or several amplifiers and no --device\n";
}

// Each branch returns. A known command with the wrong number of arguments, such as "print" without
// a FILE, matches no branch and falls to the last lines with exitUsage. A caller may pass its own
// port; with null, one is created in those branches that need it.
int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, HidPort* port)
{
    if (args.empty())
    {
        // Without arguments the help goes to err with exitUsage, whereas an explicit --help prints
        // it on out with success.
        err << helpText();
        return exitUsage;
    }

    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
    {
        out << helpText();
        return exitOk;
    }
    // "CMD --help" anywhere after a known command: that command's part of the help.
    if (std::find (args.begin() + 1, args.end(), "--help") != args.end())
        if (const auto text = commandHelpText (command); ! text.empty())
        {
            out << text;
            return exitOk;
        }
    if (command == "--version" && args.size() == 1)
    {
        out << tessaro::aboutText ("tessaro-preset");
        return exitOk;
    }
    if (command == "factory" && args.size() == 1)
        return factory (out);
    if (command == "print" && args.size() == 2)
        return print (args[1], out, err);
    if (command == "check" && args.size() == 2)
        return check (args[1], out, err);
    // From here on a command gets the arguments after its name and parses them itself, so a
    // mistake in them is reported by that command. Those that read presets are given
    // readPresetFile, which keeps the extension rule and the messages the same.
    if (command == "response")
        return response ({ args.begin() + 1, args.end() }, out, err, readPresetFile);
    if (command == "report")
        return report ({ args.begin() + 1, args.end() }, out, err, readPresetFile);
    if (command == "diff")
        return diff ({ args.begin() + 1, args.end() }, out, err, readPresetFile);
    if (command == "import-eq")
        return importEq ({ args.begin() + 1, args.end() }, out, err, readPresetFile);
    if (command == "measure")
        return measureCommand ({ args.begin() + 1, args.end() }, out, err);
    if (command == "fit")
        return fit ({ args.begin() + 1, args.end() }, out, err, readPresetFile);
    if (command == "align")
        return align ({ args.begin() + 1, args.end() }, out, err, readPresetFile);
    if (command == "serve")
    {
        // Declared outside the if so that a port created here lives until serve has returned. A
        // port passed in by the caller is not owned and is left alone.
        std::unique_ptr<HidPort> ownPort;
        if (port == nullptr)
        {
            ownPort = createHidPort();
            port = ownPort.get();
        }
        return serve ({ args.begin() + 1, args.end() }, *port, out, err);
    }
    if (command == "system")
    {
        std::unique_ptr<HidPort> ownPort;
        if (port == nullptr)
        {
            ownPort = createHidPort();
            port = ownPort.get();
        }
        return systemCommand ({ args.begin() + 1, args.end() }, *port, out, err);
    }
    if (command == "push" || command == "pull" || command == "list")
    {
        // FILE and an optional --device SERIAL|PATH, in either order.
        std::vector<std::string> plain;
        std::string device;
        bool usage = false;
        for (std::size_t i = 1; i < args.size(); ++i)
        {
            // "--device" without a value, or with an empty one, fails this test and is caught by
            // the next branch, because it starts with "--". So "push x.kdp --device" is a usage
            // error and not a push to whichever amplifier is attached. If the option is repeated,
            // the last one counts.
            if (args[i] == "--device" && i + 1 < args.size() && ! args[i + 1].empty())
                device = args[++i];
            else if (args[i].rfind ("--", 0) == 0)
                usage = true;
            else
                plain.push_back (args[i]);
        }
        const std::size_t wanted = command == "list" ? 0 : 1;
        // list takes neither a file nor a device; push and pull take exactly one file. The port is
        // created only inside this test, so a wrong command line ends without opening USB.
        if (! usage && plain.size() == wanted && (command != "list" || device.empty()))
        {
            std::unique_ptr<HidPort> ownPort;
            if (port == nullptr)
            {
                ownPort = createHidPort();
                port = ownPort.get();
            }
            if (command == "list")
                return list (*port, out, err);
            return command == "push" ? push (plain[0], device, *port, out, err) : pull (plain[0], device, *port, out, err);
        }
    }

    // Shared end for unknown commands and for known ones whose arguments did not fit.
    err << "tessaro-preset: unknown command line; see tessaro-preset --help\n";
    return exitUsage;
}
} // namespace presetcli
