// The dB scale beside the level meters.
#include "Cscale.h"

Cscale::Cscale()
{
    stepPixels = (float) (getHeight() - 10) / (float) steps;
}

void Cscale::resized()
{
    stepPixels = (float) (getHeight() - 10) / (float) steps;
}

void Cscale::paint (juce::Graphics& g)
{
    static const char* const labels[] = { "12", "24", "36", "48", "60" };
    g.setColour (juce::Colour (0xffb8b8b8));
    g.setFont (juce::Font ("Arial", 14.0f, juce::Font::bold));
    g.drawText ("0 dB", 0, 0, getWidth(), 12, juce::Justification::centred);
    for (int i = 1; i <= steps && i <= 5; ++i)
    {
        const int y = (int) ((float) i * stepPixels + 5.0f);
        g.fillRect (0, y, 8, 1);
        g.fillRect (getWidth() - 8, y, 8, 1);
        g.drawText (labels[i - 1], 0, (int) ((float) i * stepPixels), getWidth(), 12, juce::Justification::centred);
    }
}
