// Measured EQ text (filter settings text, Equalizer APO / AutoEq with Channel: sections) read by
// the EQ reader and, when taken, put onto a channel's bands as Import EQ does.
//
// Input: byte 0: bit 0 skips unsupported filters, bits 1-2 pick the source channel ("", "L",
// "R", "ALL"), bit 3 the channel imported into; the rest is the text.
#include "FuzzChecks.h"

#include "import/EqImport.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char* const sources[] = { "", "L", "R", "ALL" };
    const bool skip = (data[0] & 1) != 0;
    const std::string source = sources[(data[0] >> 1) & 3];
    const int channel = (data[0] >> 3) & 1;
    const std::string text (reinterpret_cast<const char*> (data + 1), size - 1);

    const auto eq = eqimport::parse (text, skip, source);
    if (! eq.ok)
    {
        if (eq.error.empty())
            fuzzcheck::fail ("refused without a reason");
        return 0;
    }
    if (eq.filters.size() > 8)
        fuzzcheck::fail ("taken with " + std::to_string (eq.filters.size()) + " filters");
    if (eq.hasPreamp && ! std::isfinite (eq.preamp))
        fuzzcheck::fail ("a preamp that is not finite");

    ScopedTree tree;
    applyPresetText (factoryPresetText);
    eqimport::apply (eq, *tree.root().channels[channel]);
    eqimport::summary (eq, channel);
    fuzzcheck::parametersInRange (tree.root());
    // What the import put into the tree is text the tree writes and reads back unchanged.
    fuzzcheck::treeTextStable (tree.root());
    return 0;
}
