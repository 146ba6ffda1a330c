// tessaro-preset: the editor's preset file handling on the command line.
#include "PresetCommands.h"

#include <iostream>

int main (int argc, char* argv[])
{
    std::vector<std::string> args (argv + 1, argv + argc);
    return presetcli::run (args, std::cout, std::cerr);
}
