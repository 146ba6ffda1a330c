// tessaro-preset: the editor's preset file handling on the command line.
#include "PresetCommands.h"

#include <juce_events/juce_events.h>

#include <iostream>

#if defined(_WIN32)
 #include <fcntl.h>
 #include <io.h>
#endif

int main (int argc, char* argv[])
{
   #if defined(_WIN32)
    // Preset text and reports come out byte for byte as on Linux: no CR put before each LF.
    ::_setmode (::_fileno (stdout), _O_BINARY);
    ::_setmode (::_fileno (stderr), _O_BINARY);
    ::_setmode (::_fileno (stdin), _O_BINARY);
    // argv holds the ANSI code page, which cannot name every file: the wide command line instead.
    std::vector<std::string> arguments;
    for (const auto& argument : juce::JUCEApplicationBase::getCommandLineParameterArray())
        arguments.push_back (argument.toStdString());
    juce::ignoreUnused (argc, argv);
   #else
    const std::vector<std::string> arguments (argv + 1, argv + argc);
   #endif
    // push and pull run the editor's session, which lives on a message loop.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const int code = presetcli::run (arguments, std::cout, std::cerr);
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return code;
}
