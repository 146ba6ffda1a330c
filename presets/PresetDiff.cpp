// Group-by-group comparison of two presets.
#include "PresetDiff.h"

#include "PresetText.h"
#include "model/Tree.h"

namespace presetdiff
{
std::vector<std::string> groupLines (const std::string& presetText)
{
    const auto savedTitle = documentTitle;
    std::string body;
    {
        ScopedTree tree;
        applyPresetText (factoryPresetText);
        readPresetText (presetText);
        body = writePresetBody (tree.root());
    }
    documentTitle = savedTitle;

    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = body.find ('\n'); end != std::string::npos; end = body.find ('\n', start))
    {
        lines.push_back (body.substr (start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<GroupChange> compare (const std::string& presetTextA, const std::string& presetTextB)
{
    // Both lists come from the same tree shape, so line i is the same group in both.
    const auto a = groupLines (presetTextA);
    const auto b = groupLines (presetTextB);
    std::vector<GroupChange> changes;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            changes.push_back ({ a[i].substr (0, a[i].find (' ')), a[i], b[i] });
    return changes;
}
} // namespace presetdiff
