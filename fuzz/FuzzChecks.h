// Checks the fuzz targets make beyond the sanitizers: every parameter within its range, and a
// tree's text reads back into a fresh tree that writes the very same text.
#pragma once

#include "model/Tree.h"
#include "presets/PresetText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzzcheck
{
[[noreturn]] inline void fail (const std::string& what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush (stderr);
    std::abort();
}

/** Every parameter of group (or of every group below it) at a position 0..N. */
inline void parametersInRange (Cnode& node)
{
    node.visitGroups ([] (Cnode& group) {
        for (Cnode* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child))
        {
            const auto& param = static_cast<const Cparam&> (*child);
            if (param.getRawPosition() < 0 || param.getRawPosition() > param.getMaxPosition())
                fail (std::string (group.getAddress()) + "/" + param.getName() + " at position "
                      + std::to_string (param.getRawPosition()) + " of 0.." + std::to_string (param.getMaxPosition()));
        }
    });
}

/** The group's argument text, as the preset writer makes it. */
inline std::string argumentText (Cnode& group)
{
    char text[64];
    group.writeText (text, sizeof (text));
    if (std::strlen (text) >= sizeof (text))
        fail ("argument text not terminated");
    return text;
}

/** A group's text read into its twin (the same group in another tree) is written back unchanged. */
inline void groupTextStable (Cnode& group, Cnode& twin)
{
    const std::string written = argumentText (group);
    if (twin.readText (written.c_str()) != 0)
        fail (std::string (group.getAddress()) + ": its own text does not read back: \"" + written + "\"");
    const std::string again = argumentText (twin);
    if (again != written)
        fail (std::string (group.getAddress()) + ": \"" + written + "\" reads back as \"" + again + "\"");
}

/** Write, read into a fresh tree, write: both texts are the same and every line applies. */
inline void treeTextStable (Cnode& root)
{
    const std::string written = writePresetBody (root);
    Croot fresh;
    fresh.buildAddresses();
    std::size_t start = 0;
    while (start < written.size())
    {
        const std::size_t end = written.find ('\n', start);
        const std::string line = written.substr (start, end - start + 1);
        if (applyPresetLineChecked (line.c_str(), &fresh).kind != LineOutcome::applied)
            fail ("written line does not apply: " + line);
        start = end + 1;
    }
    const std::string again = writePresetBody (fresh);
    if (again != written)
        fail ("tree text is not stable:\n" + written + "--- reads back as ---\n" + again);
}
} // namespace fuzzcheck
