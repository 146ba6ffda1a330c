// The numbered 13 x 13 badges that graph handles show, drawn in code.
#pragma once

#include <juce_graphics/juce_graphics.h>

/** A 13 x 13 handle badge: a light digit on black inside a grey square frame, with a transparent
    one-pixel outer ring. digit is the band or side number (1..8); any other number is drawn as it is. */
juce::Image makeHandleBadge (int digit);
