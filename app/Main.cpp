// Process entry: answers --version and --help, refuses what it cannot read, checks for a display, then hands over to the
// framework's main loop.
#include "JUCEStartupApplication.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

JUCE_CREATE_APPLICATION_DEFINE (JUCEStartupApplication)

#if JUCE_WINDOWS
namespace
{
/** Where a windowed program can print: its standard output when that was redirected (a pipe or a
    file), else the console it was started from, if any. */
void printToCaller (const std::string& text)
{
    HANDLE out = ::GetStdHandle (STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole (ATTACH_PARENT_PROCESS))
        out = ::CreateFileW (L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        ::WriteFile (out, text.data(), static_cast<DWORD> (text.size()), &written, nullptr);
}
} // namespace
#endif

int main (int argc, char* argv[])
{
   #if JUCE_WINDOWS
    // A windowed program: argv is in the ANSI code page and there is no console. Take the wide
    // command line, and print --version and --help into the console it was started from, if any.
    juce::ignoreUnused (argc, argv);
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
    std::vector<std::string> utf8 { "Tessaro" };
    for (const auto& argument : arguments)
        utf8.push_back (argument.toStdString());
    std::vector<const char*> pointers;
    for (const auto& argument : utf8)
        pointers.push_back (argument.c_str());
    std::ostringstream answer;
    if (const int code = answerCommandLine ((int) pointers.size(), pointers.data(), answer, answer); code >= 0)
    {
        printToCaller (answer.str());
        return code;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main();
   #else
    // Before the display check and the framework, so they work on a console and in scripts.
    if (const int code = answerCommandLine (argc, argv, std::cout, std::cerr); code >= 0)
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
   #endif
}
