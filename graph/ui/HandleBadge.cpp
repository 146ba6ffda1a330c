// Handle badges: a lit grey frame, a black face and a bold light digit.
#include "HandleBadge.h"

juce::Image makeHandleBadge (int digit)
{
    constexpr int size = 13;
    juce::Image image (juce::Image::ARGB, size, size, true); // the outer ring stays transparent
    juce::Graphics g (image);

    // Grey frame, lit from above.
    const juce::Rectangle<float> frame (1.0f, 1.0f, size - 2.0f, size - 2.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa6a6a6), 0.0f, 1.0f, juce::Colour (0xff5c5c5c), 0.0f,
                                             size - 1.0f, false));
    g.fillRect (frame);

    // Black face with a faint sheen at the top.
    const auto face = frame.reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2a2a), 0.0f, face.getY(), juce::Colour (0xff000000),
                                             0.0f, face.getCentreY(), false));
    g.fillRect (face);

    g.setColour (juce::Colour (0xffeaefe3));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.5f, juce::Font::bold));
    g.drawText (juce::String (digit), face.translated (0.0f, 0.5f), juce::Justification::centred, false);
    return image;
}
