// The editor's pictures, drawn by code at their fixed sizes: model lettering and the brand logo.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace artwork
{
/** White lettering of a model's name on a transparent ground: 103 x 11 (model 0), 113 x 11 (1, 2). */
juce::Image modelName (int model);

/** The brand logo, 106 x 86. */
juce::Image brandLogo();

/** The family lettering of the Setup page, 151 x 86. */
juce::Image familyLettering();

/** The whole amplifier range for the offline Setup page, 714 x 361. */
juce::Image amplifierRange();

/** The front of one model for the online Setup page, 350 x 84. */
juce::Image modelFront (int model);

/** The signal flow of an amplifier mode (0 DUAL .. 4 BRIDGE), 580 x 102. */
juce::Image modePicture (int mode);

/** Processing blocks that have a status icon. */
enum class Block { crossover, crossoverBiamp, peq, dynamicEq, delay, limiter };

/** A block's status icon, 48 x 48: orange when active, grey when not. */
juce::Image statusIcon (Block block, bool active);

/** Frequency labels 20 ... 20k placed on a graph's logarithmic axis that starts graphOffset pixels
    into a picture of the given size (673 x 19 beside a 660-pixel graph, 334 x 15 beside a 320-pixel one). */
juce::Image frequencyScale (int width, int height, float graphOffset, float graphWidth);

/** A label of a frequency scale and the pixels its text covers. */
struct ScaleLabel
{
    int hz;
    juce::String text;
    float left, right;
};
/** The labels frequencyScale draws: the ends and decades first, then the steps between them, each
    only where its text keeps clear of every label already placed, so no two labels touch. */
std::vector<ScaleLabel> frequencyLabels (int width, int height, float graphOffset, float graphWidth);

/** Level labels from top to bottom, spread evenly over a picture (24 x 127 or 24 x 162). */
juce::Image levelScale (int width, int height, const juce::StringArray& labels);
} // namespace artwork
