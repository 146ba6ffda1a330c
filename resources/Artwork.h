// The editor's pictures, drawn by code at their fixed sizes: model lettering and the brand logo.
#pragma once

#include <juce_graphics/juce_graphics.h>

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
} // namespace artwork
