// The mode diagram's pictures are made once; drawing places them.
#include "ModeDiagram.h"

namespace artwork
{
namespace
{
constexpr int pictureX = 120, pictureY = 38;
// These are modePicture's icon positions moved by pictureX and pictureY: 38 + 0, 38 + 51 and 38 +
// 25 for the rows, and 120 + 79 = 199 for the first icon.
constexpr int rowA = 38, rowB = 89, stereoRow = 63;
constexpr int xoverX = 199, stereoXoverX = 227, peqX = 279, deqX = 331, delayX = 383, limiterX = 435;
} // namespace

ModeDiagram::ModeDiagram()
{
    for (int m = 0; m < 5; ++m)
        pictures[m] = modePicture (m);
    // The index is the Block value, so the count must match the enumerators and their order must
    // start at zero.
    for (int b = 0; b < 6; ++b)
        for (int active = 0; active < 2; ++active)
            icons[b][active] = statusIcon (static_cast<Block> (b), active != 0);
}

void ModeDiagram::draw (juce::Graphics& g, int mode, const ChannelBlocks& a, const ChannelBlocks& b) const
{
    // The picture goes first, so that the icons cover the signal lines running behind them.
    g.drawImageAt (pictures[juce::jlimit (0, 4, mode)], pictureX, pictureY);

    auto icon = [&] (Block block, bool active, int x, int y) { g.drawImageAt (icons[static_cast<int> (block)][active ? 1 : 0], x, y); };
    auto row = [&] (const ChannelBlocks& channel, int y, int crossoverX) {
        // A negative crossoverX leaves the crossover out, for modes that draw a shared one
        // themselves.
        if (crossoverX >= 0)
            icon (Block::crossover, channel.crossover, crossoverX, y);
        icon (Block::peq, channel.peq, peqX, y);
        icon (Block::dynamicEq, channel.dynamicEq, deqX, y);
        icon (Block::delay, channel.delay, delayX, y);
        icon (Block::limiter, channel.limiter, limiterX, y);
    };
    switch (mode)
    {
        // Modes 1 and 4 show channel A's blocks only; b is not read.
        case 1: row (a, stereoRow, stereoXoverX); break;
        case 4: row (a, rowA, xoverX); break;
        case 2:
        case 3:
            // One crossover splits the band between the pair.
            icon (Block::crossoverBiamp, a.crossover, xoverX, rowA);
            row (a, rowA, -1);
            row (b, rowB, -1);
            break;
        default:
            row (a, rowA, xoverX);
            row (b, rowB, xoverX);
            break;
    }
}
} // namespace artwork
