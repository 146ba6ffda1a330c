// The application object.
#include "JUCEStartupApplication.h"

#include "MainWindow.h"

#include "../presets/RecentFiles.h"
#include "../presets/presetDocument.h"

#include "TessaroVersion.h"

#include <cstdlib>
#include <cstring>

JUCEStartupApplication::JUCEStartupApplication() = default;
JUCEStartupApplication::~JUCEStartupApplication() = default;

const juce::String JUCEStartupApplication::getApplicationName()    { return " Tessaro "; }
const juce::String JUCEStartupApplication::getApplicationVersion() { return "V1.0"; }
bool JUCEStartupApplication::moreThanOneInstanceAllowed()          { return false; }

void JUCEStartupApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow>();
}

void JUCEStartupApplication::shutdown()
{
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
