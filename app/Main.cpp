// Process entry: answers --version and --help, checks for a display, then hands over to the
// framework's main loop.
#include "JUCEStartupApplication.h"

#include <cstdio>
#include <iostream>

JUCE_CREATE_APPLICATION_DEFINE (JUCEStartupApplication)

int main (int argc, char* argv[])
{
    // Before the display check and the framework, so they work on a console and in scripts.
    if (const int code = answerCommandLine (argc, argv, std::cout); code >= 0)
        return code;
    if (! displayAvailable())
    {
        std::fprintf (stderr,
                      "Tessaro needs a display, and DISPLAY is not set.\n"
                      "Start it from a desktop session, or without a screen: xvfb-run -a %s\n",
                      argv[0]);
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
