// tessaro-preset: the editor's preset file handling on the command line.
#include "PresetCommands.h"

#include <juce_events/juce_events.h>

#include <iostream>

#if defined(_WIN32)
 #include <fcntl.h>
 #include <io.h>
 #include <windows.h>
 #include <shellapi.h>

namespace
{
/** The arguments as UTF-8 from the wide command line: argv holds them in the ANSI code page,
    which cannot name every file. */
std::vector<std::string> utf8Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i)
        arguments.push_back (juce::String (wide[i]).toStdString());
    ::LocalFree (wide);
    return arguments;
}
} // namespace
#endif

int main (int argc, char* argv[])
{
   #if defined(_WIN32)
    // Preset text and reports come out byte for byte as on Linux: no CR put before each LF.
    ::_setmode (::_fileno (stdout), _O_BINARY);
    ::_setmode (::_fileno (stderr), _O_BINARY);
    ::_setmode (::_fileno (stdin), _O_BINARY);
    const auto arguments = utf8Arguments();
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
