// The application object.
#include "JUCEStartupApplication.h"

#include "MainWindow.h"
#include "RemoteControl.h"
#include "SingleInstance.h"

#include "../pages/CSetupPage.h"
#include "../presets/RecentFiles.h"
#include "../presets/presetDocument.h"
#include "../pages/CConfigPage.h"
#include "../history/ABCompare.h"
#include "../web/WebRemote.h"

#include "TessaroVersion.h"

#include <cstdlib>
#include <iostream>
#include <cstring>

namespace
{
// What a second editor broadcasts to the running one; other programs' messages never start so.
const juce::String openMessagePrefix = "Tessaro editor: open ";
} // namespace

JUCEStartupApplication::JUCEStartupApplication() = default;
JUCEStartupApplication::~JUCEStartupApplication() = default;

const juce::String JUCEStartupApplication::getApplicationName()    { return " Tessaro "; }
const juce::String JUCEStartupApplication::getApplicationVersion() { return "V1.0"; }
// The framework's own single-instance lock is one file in /var/tmp for every user of the machine;
// ours lives in the user's settings folder instead.
bool JUCEStartupApplication::moreThanOneInstanceAllowed()          { return true; }

void JUCEStartupApplication::initialise (const juce::String& commandLine)
{
    instance = std::make_unique<SingleInstance>();
    if (! instance->isOnlyInstance())
    {
        // Another editor of this user runs: hand it the file, if any, and end at once.
        const auto file = presetFileArgument (getCommandLineParameterArray());
        if (file != juce::File())
            juce::MessageManager::broadcastMessage (openMessagePrefix + file.getFullPathName());
        setApplicationReturnValue (0);
        quit();
        return;
    }
    mainWindow = std::make_unique<MainWindow>();
    juce::MessageManager::getInstance()->registerBroadcastListener (this);
    startRemote (commandLine);
    startWebRemote (commandLine);
    openFileFromCommandLine();
}

RemoteControl* JUCEStartupApplication::panel() const
{
    return mainWindow != nullptr ? dynamic_cast<RemoteControl*> (mainWindow->getContentComponent()) : nullptr;
}

void JUCEStartupApplication::openFileFromCommandLine()
{
    const auto file = presetFileArgument (getCommandLineParameterArray());
    if (file != juce::File() && panel() != nullptr)
        panel()->setup().loadPresetFile (file);
}

void JUCEStartupApplication::actionListenerCallback (const juce::String& message)
{
    if (! message.startsWith (openMessagePrefix) || panel() == nullptr)
        return;
    mainWindow->toFront (true);
    panel()->setup().loadPresetFile (juce::File (message.fromFirstOccurrenceOf (openMessagePrefix, false, false)));
}

void JUCEStartupApplication::startRemote (const juce::String& commandLine)
{
    // "--osc-port N" opens the OSC remote and is remembered; without it the remembered port is
    // used ("--osc-port 0" turns the remote off for good).
    auto& settings = RecentFiles::instance().settings();
    const auto arguments = juce::StringArray::fromTokens (commandLine, true);
    const int flag = arguments.indexOf ("--osc-port");
    if (flag >= 0 && flag + 1 < arguments.size())
    {
        settings.setValue ("oscPort", juce::jlimit (0, 65535, arguments[flag + 1].getIntValue()));
        settings.saveIfNeeded();
    }
    const int port = settings.getIntValue ("oscPort", 0);
    auto* remote = panel();
    if (port <= 0 || remote == nullptr)
        return;
    std::string error;
    if (remote->startRemote (port, error))
        std::cout << "OSC remote listening on 127.0.0.1:" << port << std::endl;
    else
        std::cerr << "OSC remote: " << error << std::endl;
}

void JUCEStartupApplication::startWebRemote (const juce::String& commandLine)
{
    // "--http-port N" and "--http-bind ADDR" are remembered like the OSC port ("--http-port 0"
    // turns the browser remote off). A bind off the loopback needs a token: the setting
    // "httpToken" when there is one, else a new one at each start.
    auto& settings = RecentFiles::instance().settings();
    const auto arguments = juce::StringArray::fromTokens (commandLine, true);
    if (const int flag = arguments.indexOf ("--http-port"); flag >= 0 && flag + 1 < arguments.size())
        settings.setValue ("httpPort", juce::jlimit (0, 65535, arguments[flag + 1].getIntValue()));
    if (const int flag = arguments.indexOf ("--http-bind"); flag >= 0 && flag + 1 < arguments.size())
        settings.setValue ("httpBind", arguments[flag + 1]);
    settings.saveIfNeeded();
    const int port = settings.getIntValue ("httpPort", 0);
    auto* remote = panel();
    if (port <= 0 || remote == nullptr)
        return;
    web::ServerOptions options;
    options.port = port;
    options.bindAddress = settings.getValue ("httpBind", "127.0.0.1").toStdString();
    options.token = settings.getValue ("httpToken").toStdString();
    std::uint32_t ignored = 0;
    if (! remote::AllowList::parseAddress (options.bindAddress, ignored))
    {
        std::cerr << "Browser remote: " << options.bindAddress << " is not an IPv4 address" << std::endl;
        return;
    }
    webRemote = std::make_unique<web::WebRemote> (remote->session(), options);
    webRemote->abShown = [remote] { return remote->abCompare().shown(); };
    webRemote->abToggle = [remote] { remote->toggleAB(); };
    std::string error;
    if (webRemote->start (error))
        std::cout << "Browser remote: open " << webRemote->address() << std::endl;
    else
    {
        std::cerr << "Browser remote: " << error << std::endl;
        webRemote.reset();
    }
}

void JUCEStartupApplication::shutdown()
{
    if (mainWindow == nullptr)
        return; // a second instance that never started
    webRemote.reset();
    juce::MessageManager::getInstance()->deregisterBroadcastListener (this);
    mainWindow.reset();

    // The document outlives the window; it goes last so the recent list reaches the disk.
    delete theDocument;
    theDocument = nullptr;
    RecentFiles::releaseInstance();
}

void JUCEStartupApplication::anotherInstanceStarted (const juce::String&)
{
    // Not called: our own lock decides (see moreThanOneInstanceAllowed); files come as broadcasts.
}

juce::File presetFileArgument (const juce::StringArray& arguments)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--osc-port" || arguments[i] == "--http-port" || arguments[i] == "--http-bind")
        {
            ++i; // and its number
            continue;
        }
        const auto argument = arguments[i].unquoted();
        if (argument.isEmpty() || argument.startsWith ("--"))
            continue;
        return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    }
    return {};
}

bool displayAvailable()
{
   #if JUCE_LINUX || JUCE_BSD
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && display[0] != 0;
   #else
    return true;
   #endif
}

int answerCommandLine (int argc, const char* const* argv, std::ostream& out)
{
    if (argc != 2)
        return -1;
    if (std::strcmp (argv[1], "--version") == 0)
    {
        out << tessaro::aboutText ("tessaro");
        return 0;
    }
    if (std::strcmp (argv[1], "--help") == 0)
    {
        out << "usage: tessaro [--version | --help] [--osc-port N] [--http-port N [--http-bind ADDR]] [FILE.kdp]\n"
               "\n"
               "Starts the Tessaro editor for KDSseries DSP power amplifiers; it needs a display.\n"
               "TESSARO_DEVICE=simulator uses the simulated amplifier instead of USB.\n"
               "\n"
               "  --version   print the version and the licence\n"
               "  --osc-port N  accept OSC remote control on UDP port N of 127.0.0.1\n"
               "              (remembered; 0 turns it off)\n"
               "  --http-port N  serve the browser remote (phones, tablets) on TCP port N\n"
               "              (remembered; 0 turns it off); the address to open is printed\n"
               "  --http-bind ADDR  listen on ADDR instead of 127.0.0.1 (remembered); off the\n"
               "              loopback (any address but 127.x.x.x, which only this computer\n"
               "              reaches) the printed address carries a token (setting\n"
               "              httpToken, or new at each start)\n"
               "  --help      show this text\n"
               "  FILE.kdp    open this preset file at start (on Windows an editor that\n"
               "              is already running opens it)\n";
        return 0;
    }
    return -1;
}
