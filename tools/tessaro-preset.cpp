// tessaro-preset: the editor's preset file handling on the command line.
#include "PresetCommands.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // push and pull run the editor's session, which lives on a message loop.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const int code = presetcli::run (std::vector<std::string> (argv + 1, argv + argc), std::cout, std::cerr);
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return code;
}
