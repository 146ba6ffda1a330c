// Preset text through the apply path (readPresetText, line by line into a fresh tree), then the
// tree written and read back.
//
// Input: the whole text of a preset file.
#include "FuzzChecks.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const std::string startTitle = documentTitle;
    ScopedTree tree;

    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto outcome = readPresetText (text);
    if (outcome.result != 0 && outcome.result != -1)
        fuzzcheck::fail ("result " + std::to_string (outcome.result));
    if ((outcome.result == -1) != (outcome.failedLine > 0 && outcome.failure.failed()))
        fuzzcheck::fail ("a failure without its line, or a line without a failure");
    if (! outcome.markersFound && (outcome.result != 0 || outcome.appliedLines != 0))
        fuzzcheck::fail ("lines applied without markers");

    fuzzcheck::parametersInRange (tree.root());
    fuzzcheck::treeTextStable (tree.root());

    // What the editor saves reads back whole, whatever the title says.
    const std::string saved = writePresetText();
    const std::string body = writePresetBody (tree.root());
    {
        ScopedTree other;
        const auto reread = readPresetText (saved);
        if (reread.result != 0 || ! reread.markersFound || reread.appliedLines != 39)
            fuzzcheck::fail ("a saved text does not read back: " + std::to_string (reread.appliedLines) + " lines");
        if (writePresetBody (other.root()) != body)
            fuzzcheck::fail ("a saved text reads back different values");
    }

    documentTitle = startTitle;
    return 0;
}
