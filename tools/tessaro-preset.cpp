// tessaro-preset: the editor's preset file handling on the command line.
#include "PresetCommands.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#if defined(_WIN32)
 #include <fcntl.h>
 #include <io.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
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
    // Started with stdout closed, the next file opened would take descriptor 1 and receive what
    // is printed: hold it with a read-only descriptor instead, so printing fails and says so.
    if (::fcntl (STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF)
    {
        const int placeholder = ::open ("/dev/null", O_RDONLY);
        if (placeholder >= 0 && placeholder != STDOUT_FILENO)
        {
            ::dup2 (placeholder, STDOUT_FILENO);
            ::close (placeholder);
        }
    }
   #endif
    // push and pull run the editor's session, which lives on a message loop.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    int code = presetcli::run (arguments, std::cout, std::cerr);
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    // A full disk or a closed stdout shows only when the buffered text is flushed and closed:
    // a preset or report that never arrived must not end with success.
    std::cout.flush();
    errno = 0;
    const bool streamFailed = std::cout.fail();
    const bool flushed = std::fflush (stdout) == 0 && ! std::ferror (stdout) && ! streamFailed;
    const int flushError = errno;
    if (! flushed || std::fclose (stdout) != 0)
    {
        const int reason = flushed ? errno : flushError;
        std::cerr << "tessaro-preset: cannot write to standard output"
                  << (reason != 0 ? std::string (": ") + std::strerror (reason) : std::string()) << "\n";
        code = presetcli::exitFileError;
    }
    return code;
}
