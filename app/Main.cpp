// Process entry: checks for a display, then hands over to the framework's main loop.
#include "JUCEStartupApplication.h"

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (JUCEStartupApplication)

int main (int argc, char* argv[])
{
    if (! displayAvailable())
    {
        std::fputs ("Tessaro needs a display, and DISPLAY is not set.\n"
                    "Start it from a desktop session, or without a screen: xvfb-run -a ./build/Tessaro\n",
                    stderr);
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
