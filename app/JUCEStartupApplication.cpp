// The application object.
#include "JUCEStartupApplication.h"

#include "MainWindow.h"
#include "SingleInstance.h"

#include "../presets/RecentFiles.h"
#include "../presets/presetDocument.h"

#include "TessaroVersion.h"

#include <cstdlib>
#include <cstring>

JUCEStartupApplication::JUCEStartupApplication() = default;
JUCEStartupApplication::~JUCEStartupApplication() = default;

const juce::String JUCEStartupApplication::getApplicationName()    { return " Tessaro "; }
const juce::String JUCEStartupApplication::getApplicationVersion() { return "V1.0"; }
// The framework's own single-instance lock is one file in /var/tmp for every user of the machine;
// ours lives in the user's settings folder instead.
bool JUCEStartupApplication::moreThanOneInstanceAllowed()          { return true; }

void JUCEStartupApplication::initialise (const juce::String&)
{
    instance = std::make_unique<SingleInstance>();
    if (! instance->isOnlyInstance())
    {
        // Another editor of this user runs: end at once, as the framework's check would.
        setApplicationReturnValue (0);
        quit();
        return;
    }
    mainWindow = std::make_unique<MainWindow>();
}

void JUCEStartupApplication::shutdown()
{
    if (mainWindow == nullptr)
        return; // a second instance that never started
    mainWindow.reset();

    // The document outlives the window; it goes last so the recent list reaches the disk.
    delete theDocument;
    theDocument = nullptr;
    RecentFiles::releaseInstance();
}

void JUCEStartupApplication::anotherInstanceStarted (const juce::String&)
{
    // The running editor stays as it is: no raise, no file opened.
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
        out << "usage: tessaro [--version | --help]\n"
               "\n"
               "Starts the Tessaro editor for KDSseries DSP power amplifiers; it needs a display.\n"
               "TESSARO_DEVICE=simulator uses the simulated amplifier instead of USB.\n"
               "\n"
               "  --version   print the version and the licence\n"
               "  --help      show this text\n";
        return 0;
    }
    return -1;
}
