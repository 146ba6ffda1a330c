// The application object.
#include "JUCEStartupApplication.h"

#include "MainWindow.h"
#include "RackWindow.h"
#include "RemoteControl.h"
#include "SingleInstance.h"

#include "../pages/CSetupPage.h"
#include "../presets/RecentFiles.h"
#include "../presets/presetDocument.h"
#include "../pages/CConfigPage.h"
#include "../history/ABCompare.h"
#include "../web/WebRemote.h"
#include "../capture/ui/PageMeasuringLoop.h"
#include "../pages/CPeqPage.h"
#include "../web/WebSecurity.h"
#include "../remote/SenderPolicy.h"

#include "TessaroVersion.h"

#include <cstdlib>
#include <iostream>
#include <cstring>

namespace
{
// What a second editor broadcasts to the running one; other programs' messages never start so.
const juce::String openMessagePrefix = "Tessaro editor: open ";
// The running editor's answer when it takes the file.
const juce::String openingAnswer = "the running editor opens ";
} // namespace

// Defaulted here rather than in the header: the unique_ptr members point at classes the header
// only forward-declares, and deleting them needs the full types included above.
JUCEStartupApplication::JUCEStartupApplication() = default;
JUCEStartupApplication::~JUCEStartupApplication() = default;

const juce::String JUCEStartupApplication::getApplicationName()    { return " Tessaro "; }
const juce::String JUCEStartupApplication::getApplicationVersion() { return "V1.0"; }
// The framework's own single-instance lock is one file in /var/tmp for every user of the machine;
// ours lives in the user's settings folder instead.
bool JUCEStartupApplication::moreThanOneInstanceAllowed()          { return true; }

// Takes one of three ways: hand the request to a running editor and quit, open the rack, or open
// the editor with its remotes. The first two return with mainWindow still null, which panel(),
// systemRequestedQuit() and shutdown() use to tell them from a running editor.
void JUCEStartupApplication::initialise (const juce::String&)
{
    EditorOptions options;
    juce::String ignored;
    readEditorOptions (getCommandLineParameterArray(), options, ignored); // main refused a bad one
    // Held as a member, and declared first, so it is destroyed after the windows and remotes. It
    // is asked before any window exists, so a later start ends without opening one.
    instance = std::make_unique<SingleInstance>();
    if (! instance->isOnlyInstance())
    {
        // Another editor of this user runs: say what becomes of what was asked, and end at once.
        if (options.rack)
        {
            std::cerr << "tessaro: an editor is already running and holds an amplifier; close it to open the rack" << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }
        // Resolved in this process, whose current folder the user typed the name in; the running
        // editor may have another folder and gets the full path.
        const auto file = presetFileArgument (getCommandLineParameterArray());
        // Ports start at -1, so 0 counts as asked too: "--osc-port 0" is also a wish the running
        // editor does not carry out.
        const bool remoteAsked = options.oscPort >= 0 || options.httpPort >= 0 || options.httpBind.isNotEmpty()
                              || options.bind.isNotEmpty() || ! options.allow.isEmpty();
        // The exit status covers the whole command line: "--osc-port 9000 a.kdp" ends with 1 even
        // when the running editor takes the file.
        bool refused = remoteAsked;
        if (file != juce::File())
        {
           #if JUCE_WINDOWS
            // A broadcast brings no answer back, so the hand-over itself leaves the exit status as
            // it is.
            juce::MessageManager::broadcastMessage (openMessagePrefix + file.getFullPathName());
            std::cerr << "tessaro: handed " << file.getFullPathName() << " to the editor that is running" << std::endl;
           #else
            juce::String answer;
            if (SingleInstance::ask (openMessagePrefix + file.getFullPathName(), answer))
            {
                std::cerr << "tessaro: " << answer << std::endl;
                // The answer is words, and its beginning alone decides between success and
                // refusal. answerLaterStart() builds its positive answer from the same constant;
                // the two must stay in step or a file that was taken is reported with status 1.
                refused = refused || ! answer.startsWith (openingAnswer);
            }
            else
            {
                std::cerr << "tessaro: an editor is already running and did not answer; " << file.getFullPathName()
                          << " was not opened: open it there with \"Load\"" << std::endl;
                refused = true;
            }
           #endif
        }
        if (remoteAsked)
            std::cerr << "tessaro: an editor is already running; its remotes keep the options it started with"
                         " (close it and start again, or use tessaro-preset serve)" << std::endl;
        if (! remoteAsked && file == juce::File())
            std::cerr << "tessaro: an editor is already running" << std::endl;
        // quit() only asks the message loop to end, so the return below is what keeps this process
        // from going on to open a window.
        setApplicationReturnValue (refused ? 1 : 0);
        quit();
        return;
    }
    if (options.rack)
    {
        // The rack holds every amplifier: the editor's window, remotes and files are not opened.
        RackWindow::Remotes remotes;
        // Turns "not given" (-1) into 0, which the rack window reads as off. The ports remembered
        // for the editor are not looked up here, and these are not stored.
        remotes.oscPort = std::max (0, options.oscPort);
        remotes.httpPort = std::max (0, options.httpPort);
        remotes.httpBind = options.httpBind.isEmpty() ? std::string ("127.0.0.1") : options.httpBind.toStdString();
        for (const auto& allowed : options.allow)
            remotes.allow.push_back (allowed.toStdString());
        // An empty File tells the rack window to open no system; getChildFile leaves an absolute
        // name as it is and puts a relative one under the current folder.
        rackWindow = std::make_unique<RackWindow> (options.file.isEmpty() ? juce::File()
                                                   : juce::File::getCurrentWorkingDirectory().getChildFile (options.file),
                                                   remotes);
        return;
    }
    // The window comes first because the remotes and the file all go through panel(), which is
    // null until it exists; they would return without doing anything.
    mainWindow = std::make_unique<MainWindow>();
    juce::MessageManager::getInstance()->registerBroadcastListener (this);
    startRemote (options);
    startWebRemote (options);
    openFileFromCommandLine();
    // Listening starts last, so a later start's request is taken up only after this start's own
    // file has been dealt with.
    instance->listen ([this] (const juce::String& request) { return answerLaterStart (request); });
}

// Checks a request and queues the load instead of running it, then answers. Only the answer that
// begins with openingAnswer means the file was taken; the other two make the later start exit with
// 1.
juce::String JUCEStartupApplication::answerLaterStart (const juce::String& request)
{
    if (! request.startsWith (openMessagePrefix) || panel() == nullptr)
        return "the running editor did not understand the request";
    // "Tessaro editor: open /a/b.kdp" leaves "/a/b.kdp": the two false arguments drop the prefix
    // itself and keep its case significant.
    const juce::File file (request.fromFirstOccurrenceOf (openMessagePrefix, false, false));
    if (! file.existsAsFile())
        return "the running editor did not open " + file.getFullPathName() + ": no such file";
    // After the answer: the load may ask questions, and the later start must not wait for them.
    juce::MessageManager::callAsync ([this, request] { actionListenerCallback (request); });
    // Says only that the load is queued; how it ends is not told to the later start.
    return openingAnswer + file.getFullPathName();
}

RemoteControl* JUCEStartupApplication::panel() const
{
    // The cast also gives null when the window has no content or content of another type, so
    // callers need just one null test.
    return mainWindow != nullptr ? dynamic_cast<RemoteControl*> (mainWindow->getContentComponent()) : nullptr;
}

void JUCEStartupApplication::openFileFromCommandLine()
{
    const auto file = presetFileArgument (getCommandLineParameterArray());
    if (file != juce::File() && panel() != nullptr)
        panel()->setup().loadPresetFile (file);
}

// Reached both as a broadcast and through the call queued by answerLaterStart(). The tests are
// repeated here because broadcasts from other programs arrive too and the window may have gone
// since the call was queued.
void JUCEStartupApplication::actionListenerCallback (const juce::String& message)
{
    if (! message.startsWith (openMessagePrefix) || panel() == nullptr)
        return;
    // Brought forward before the load, whose questions the user would otherwise have to look for
    // behind other windows.
    mainWindow->toFront (true);
    panel()->setup().loadPresetFile (juce::File (message.fromFirstOccurrenceOf (openMessagePrefix, false, false)));
}

void JUCEStartupApplication::startRemote (const EditorOptions& options)
{
    // "--osc-port N" opens the OSC remote and is remembered; without it the remembered port is
    // used ("--osc-port 0" turns the remote off for good). "--bind" and "--allow" hold for this
    // start only, so a wider address never outlives the command that asked for it.
    auto& settings = RecentFiles::instance().settings();
    // Stored first and read back below, so a given and a remembered port take the same path.
    // "--osc-port 9000" makes later plain starts use 9000 as well; 0 is stored too and ends at the
    // test of port. The value is kept even if the remote then fails to start.
    if (options.oscPort >= 0)
    {
        settings.setValue ("oscPort", options.oscPort);
        settings.saveIfNeeded();
    }
    const int port = settings.getIntValue ("oscPort", 0);
    auto* remote = panel();
    if (port <= 0 || remote == nullptr)
        return;
    // Taken from the options alone, never from the settings, unlike the browser remote's address.
    const auto bind = options.bind.isNotEmpty() ? options.bind.toStdString() : std::string ("127.0.0.1");
    std::vector<std::string> allow;
    for (const auto& network : options.allow)
        allow.push_back (network.toStdString());
    std::string error;
    if (remote->startRemote (port, error, bind, allow))
    {
        std::cout << "OSC remote listening on " << bind << ":" << port << std::endl;
        if (! web::isLoopbackAddress (bind))
            std::cerr << "OSC remote: warning: listening on " << bind << ", reachable from other computers"
                      << (allow.empty() ? " (and no --allow limits them)" : "") << "; OSC has no authentication" << std::endl;
    }
    else
        std::cerr << "OSC remote: " << error << std::endl;
}

void JUCEStartupApplication::startWebRemote (const EditorOptions& editorOptions)
{
    // "--http-port N" and "--http-bind ADDR" are remembered like the OSC port ("--http-port 0"
    // turns the browser remote off). A bind off the loopback needs a token: the setting
    // "httpToken" when there is one, else a new one at each start.
    auto& settings = RecentFiles::instance().settings();
    if (editorOptions.httpPort >= 0)
        settings.setValue ("httpPort", editorOptions.httpPort);
    // Stored as well, so a later start with only "--http-port" still listens on this address. The
    // single save below covers both values.
    if (editorOptions.httpBind.isNotEmpty())
        settings.setValue ("httpBind", editorOptions.httpBind);
    settings.saveIfNeeded();
    const int port = settings.getIntValue ("httpPort", 0);
    auto* remote = panel();
    if (port <= 0 || remote == nullptr)
        return;
    web::ServerOptions options;
    options.port = port;
    options.bindAddress = settings.getValue ("httpBind", "127.0.0.1").toStdString();
    options.token = settings.getValue ("httpToken").toStdString();
    // The same "--allow" list serves the OSC remote; readEditorOptions() has already checked the
    // form of each entry.
    for (const auto& network : editorOptions.allow)
        options.allow.add (network.toStdString());
    std::uint32_t ignored = 0;
    // Checked again because the address may come from the settings file, which readEditorOptions()
    // never sees. Only the verdict matters here, so the parsed number is dropped.
    if (! remote::AllowList::parseAddress (options.bindAddress, ignored))
    {
        std::cerr << "Browser remote: " << options.bindAddress << " is not an IPv4 address" << std::endl;
        return;
    }
    // Works on the panel's session, and the callbacks below capture the bare panel pointer. Both
    // stay valid only while the main window lives, so shutdown() ends this remote first.
    webRemote = std::make_unique<web::WebRemote> (remote->session(), options);
    webRemote->abShown = [remote] { return remote->abCompare().shown(); };
    webRemote->abToggle = [remote] { remote->toggleAB(); };
    // A page may run the measuring loop through the window's own dialog, once the user allows it there.
    pageMeasuring = std::make_unique<capture::PageMeasuringLoop> (tuning::TuningState::instance(),
                                                                  [remote] (int channel) { return remote->peq().openMeasuring (channel); });
    // Brings an applied fit to the PEQ page, so the window shows what a browser page set off.
    pageMeasuring->onApplied = [remote] (int channel, const std::vector<int>& bands) { remote->peq().showAppliedFit (channel, bands); };
    // Handed over as a bare pointer: pageMeasuring keeps the ownership and has to outlive
    // webRemote. It is set before start() so that the server has it from its first request.
    webRemote->setMeasuring (pageMeasuring.get());
    std::string error;
    if (webRemote->start (error))
        std::cout << "Browser remote: open " << webRemote->address() << std::endl;
    else
    {
        std::cerr << "Browser remote: " << error << std::endl;
        // A remote that could not start is dropped; pageMeasuring stays, unused, until shutdown().
        webRemote.reset();
    }
}

// With an editor window this goes through its close button, which may keep the program open when
// the user does not want to lose work. The rack window has no such question and its close button
// ends up here too.
void JUCEStartupApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->closeButtonPressed();
    else
        quit();
}

// Takes things down against the order of their dependence: remotes, the objects they call, the
// window, then the document and the settings.
void JUCEStartupApplication::shutdown()
{
    rackWindow.reset();
    if (mainWindow == nullptr)
        return; // a second instance that never started, or the rack window
    // Before pageMeasuring, whose bare pointer it holds, and before the window, whose panel its
    // callbacks use.
    webRemote.reset();
    pageMeasuring.reset();
    // Registered only together with the main window, hence after the null test; removed before the
    // window goes, since a broadcast loads through its panel.
    juce::MessageManager::getInstance()->deregisterBroadcastListener (this);
    mainWindow.reset();

    // The document outlives the window; it goes last so the recent list reaches the disk.
    delete theDocument;
    // MainWindow creates a document only when this is null, so a deleted one must not stay in the
    // pointer.
    theDocument = nullptr;
    RecentFiles::releaseInstance();
}

void JUCEStartupApplication::anotherInstanceStarted (const juce::String&)
{
    // Not called: our own lock decides (see moreThanOneInstanceAllowed); files come as broadcasts.
}

// Walks the arguments once, each option consuming its own value. On failure options keeps what was
// read before the bad argument, and error is written only then. A repeated "--allow" adds to the
// list, while for the other options that take a value the last one holds.
bool readEditorOptions (const juce::StringArray& arguments, EditorOptions& options, juce::String& error)
{
    options = {};
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const bool takesValue = argument == "--osc-port" || argument == "--http-port" || argument == "--http-bind"
                             || argument == "--bind" || argument == "--allow";
        if (takesValue)
        {
            // A value is taken whatever it looks like: "--bind --rack" reads "--rack" as the
            // address and fails as not IPv4, while "--bind" at the end fails here.
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return false;
            }
            // Steps the loop index as well, so the value is not read again as a preset file.
            const auto value = arguments[++i];
            std::uint32_t address = 0;
            if (argument == "--osc-port" || argument == "--http-port")
            {
                // The empty test is needed because containsOnly() accepts an empty string. Five
                // digits at most keep getIntValue() far from overflow: "65535" passes, "65536"
                // fails on range, "000080" on length and "-1" on its sign.
                if (! value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 5 || value.getIntValue() > 65535)
                {
                    error = argument + " " + value + ": not a port number (0 to 65535)";
                    return false;
                }
                (argument == "--osc-port" ? options.oscPort : options.httpPort) = value.getIntValue();
            }
            else if (argument == "--allow")
            {
                // A throwaway list used only for its syntax check; the options keep the text, and
                // each remote gets it from there.
                remote::AllowList check;
                if (! check.add (value.toStdString()))
                {
                    error = "--allow " + value + ": not an IPv4 address or network (a.b.c.d/n)";
                    return false;
                }
                options.allow.add (value);
            }
            else if (! remote::AllowList::parseAddress (value.toStdString(), address))
            {
                error = argument + " " + value + ": not an IPv4 address";
                return false;
            }
            else
                (argument == "--bind" ? options.bind : options.httpBind) = value;
            continue;
        }
        if (argument == "--rack")
        {
            options.rack = true;
            continue;
        }
        // Has to stand before the general test for "-", which would refuse it as an unknown
        // option.
        if (argument.startsWith ("-psn_"))
            continue; // macOS's process serial number, given by the system
        // A lone "-" is let through and treated as a file name.
        if (argument.startsWith ("-") && argument != "-")
        {
            // Alone on the command line these two are answered by answerCommandLine() and do not
            // come this far.
            error = argument == "--version" || argument == "--help" ? argument + " takes no other arguments"
                                                                     : "unknown option " + argument;
            return false;
        }
        // Removes quotes left around a name; an argument with nothing in it is skipped instead of
        // counting as the one file.
        const auto file = argument.unquoted();
        if (file.isEmpty())
            continue;
        if (options.file.isNotEmpty())
        {
            error = "one preset file at a time (" + options.file + ", " + file + ")";
            return false;
        }
        options.file = file;
    }
    // Checks between options wait until the loop has ended, because "--rack" may follow the option
    // or file it conflicts with.
    if (options.rack && options.bind.isNotEmpty())
    {
        error = "--rack: its OSC remote listens on this computer only (no --bind)";
        return false;
    }
    // Letter case does not matter: "Stage.KDR" is accepted. Without "--rack" no ending is checked.
    if (options.rack && options.file.isNotEmpty() && ! options.file.endsWithIgnoreCase (".kdr"))
    {
        error = "--rack opens a system file (.kdr), not " + options.file;
        return false;
    }
    return true;
}

juce::File presetFileArgument (const juce::StringArray& arguments)
{
    EditorOptions options;
    juce::String error;
    // The verdict is ignored: a bad command line has been refused by answerCommandLine() before
    // the application starts. Called with one anyway, this gives the file named before the bad
    // argument, or none.
    readEditorOptions (arguments, options, error);
    if (options.file.isEmpty())
        return {};
    // From /home/u, "sets/a.kdp" becomes /home/u/sets/a.kdp; an absolute name stays as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (options.file);
}

bool displayAvailable()
{
   #if JUCE_LINUX || JUCE_BSD
    const char* display = std::getenv ("DISPLAY");
    // A variable that is set but empty counts as no display. Only the name is looked at; no
    // connection is tried.
    return display != nullptr && display[0] != 0;
   #else
    return true;
   #endif
}

int answerCommandLine (int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    // Answered only as the sole argument; "--version a.kdp" goes on to readEditorOptions() and is
    // refused with 64.
    if (argc == 2 && std::strcmp (argv[1], "--version") == 0)
    {
        out << tessaro::aboutText ("tessaro");
        return 0;
    }
    if (argc == 2 && std::strcmp (argv[1], "--help") == 0)
    {
        out << "usage: tessaro [--version | --help] [--osc-port N [--bind ADDR] [--allow CIDR]...]\n"
               "               [--http-port N [--http-bind ADDR]] [FILE.kdp]\n"
               "       tessaro --rack [--osc-port N] [--http-port N [--http-bind ADDR]] [SYSTEM.kdr]\n"
               "\n"
               "Starts the Tessaro editor for KDSseries DSP power amplifiers; it needs a display.\n"
               "TESSARO_DEVICE=simulator uses the simulated amplifier instead of USB.\n"
               "An unknown option is refused (exit status 64).\n"
               "\n"
               "  --version   print the version and the licence\n"
               "  --osc-port N  accept OSC remote control on UDP port N of 127.0.0.1\n"
               "              (remembered; 0 turns it off)\n"
               "  --bind ADDR  the OSC remote listens on ADDR instead (this start only);\n"
               "              off the loopback other computers reach it, and OSC has no\n"
               "              authentication: limit them with --allow\n"
               "  --allow CIDR  accept remote senders (OSC and browser) from this address or\n"
               "              network (a.b.c.d/n) only; may be repeated (this start only)\n"
               "  --http-port N  serve the browser remote (phones, tablets) on TCP port N\n"
               "              (remembered; 0 turns it off); the address to open is printed\n"
               "  --http-bind ADDR  listen on ADDR instead of 127.0.0.1 (remembered); off the\n"
               "              loopback (any address but 127.x.x.x, which only this computer\n"
               "              reaches) the printed address carries a token (setting\n"
               "              httpToken, or new at each start)\n"
               "  --rack      the rack window instead of the editor: every attached amplifier\n"
               "              (up to eight) online at once, their groups and scenes; opens\n"
               "              SYSTEM.kdr when given; with --osc-port N its OSC remote listens\n"
               "              on 127.0.0.1, with --http-port N its page (rack.html) is served\n"
               "              as the browser remote's is (this start only)\n"
               "  --help      show this text\n"
               "  FILE.kdp    open this preset file at start; while an editor runs, a second\n"
               "              start says whether it could hand the file over (Windows) or not\n";
        return 0;
    }
    // Starts at 1 to leave out the program's name, as readEditorOptions() expects. The options
    // read here serve only as a check; initialise() reads them again from the framework's copy.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    EditorOptions options;
    juce::String error;
    if (! readEditorOptions (arguments, options, error))
    {
        err << "tessaro: " << error << "; see tessaro --help\n";
        return 64;
    }
    // Negative, so that main() can tell "go on" from every exit status by testing for 0 or more.
    return -1;
}
