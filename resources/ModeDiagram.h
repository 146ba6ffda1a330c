// The Configuration page's diagram: an amplifier mode's signal flow with a status icon on each block,
// orange where the block is in use.
#pragma once

#include "Artwork.h"

namespace artwork
{
/** Which of a channel's blocks are in use. */
struct ChannelBlocks
{
    bool crossover = false, peq = false, dynamicEq = false, delay = false, limiter = false;
};

class ModeDiagram
{
public:
    ModeDiagram();

    /** Draws mode (0 DUAL .. 4 BRIDGE) at the page's place for it. Channel B's icons are drawn only in
        the modes that show a row for B; in BI-AMP the pair shares channel A's crossover. */
    void draw (juce::Graphics& g, int mode, const ChannelBlocks& a, const ChannelBlocks& b) const;

private:
    juce::Image pictures[5];
    juce::Image icons[6][2];
};
} // namespace artwork
