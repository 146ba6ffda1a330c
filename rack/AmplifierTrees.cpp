/*
 * Turns preset text into a parameter tree and back, for settings held apart from the window. Text
 * is applied line by line over what the tree already holds, so a group the text leaves out keeps
 * its value. normalisedSettings starts from a factory tree and so gets a full body from partial
 * text.
 */
#include "AmplifierTrees.h"

#include "presets/PresetText.h"

#include <sstream>

namespace rack
{
std::unique_ptr<Croot> factoryTree()
{
    auto tree = std::make_unique<Croot>();
    tree->buildAddresses();
    std::size_t failed = 0;
    std::string reason;
    applySettings (*tree, factoryPresetText, failed, reason);
    return tree;
}

bool applySettings (Croot& tree, const std::string& text, std::size_t& failedLine, std::string& reason)
{
    std::istringstream lines (text);
    std::size_t number = 0;
    for (std::string line; std::getline (lines, line);)
    {
        ++number;
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] != '/')
            continue; // the markers and anything that is no group line
        // getline took the newline off, and the line is handed on with one.
        line += '\n';
        const auto outcome = applyPresetLineChecked (line.c_str(), &tree);
        if (outcome.failed())
        {
            failedLine = number;
            reason = outcome.reason();
            // Lines before the failing one stay applied to tree.
            return false;
        }
    }
    return true;
}

bool normalisedSettings (const std::string& text, std::string& body, std::size_t& failedLine, std::string& reason)
{
    auto tree = factoryTree();
    if (! applySettings (*tree, text, failedLine, reason))
        return false;
    body = settingsOf (*tree);
    return true;
}

std::string settingsOf (Croot& tree)
{
    return writePresetBody (tree);
}
} // namespace rack
