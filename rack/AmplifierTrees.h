// One amplifier's settings as the system file keeps them: the 39 group lines of a tree of its own,
// never the window's tree.
#pragma once

#include "model/Groups.h"

#include <cstddef>
#include <memory>
#include <string>

namespace rack
{
/** A tree with its addresses, at the factory preset. */
std::unique_ptr<Croot> factoryTree();

/** Each line of text applied onto tree. False at the first line the editor cannot apply, with its
    1-based line and the reason. */
bool applySettings (Croot& tree, const std::string& text, std::size_t& failedLine, std::string& reason);

/** text applied onto the factory state and written back whole (all 39 lines, the editor's way). */
bool normalisedSettings (const std::string& text, std::string& body, std::size_t& failedLine, std::string& reason);

/** The tree's 39 group lines. */
std::string settingsOf (Croot& tree);
} // namespace rack
