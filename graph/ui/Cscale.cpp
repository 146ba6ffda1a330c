// Cscale painting: "0 dB" on top, then a tick pair and a label every 12 dB.
#include "Cscale.h"

namespace
{
const juce::Colour labelGrey { 0xffb8b8b8 };
constexpr int labelHeight = 12;
constexpr int tickWidth = 8;
constexpr int dbPerStep = 12;
} // namespace

Cscale::Cscale()
{
    setInterceptsMouseClicks (false, false);
    updateStepPixels();
}

Cscale::~Cscale() = default;

void Cscale::updateStepPixels() noexcept
{
    stepPixels = static_cast<float> (getHeight() - 10) / static_cast<float> (steps);
}

void Cscale::resized()
{
    updateStepPixels();
}

void Cscale::paint (juce::Graphics& g)
{
    const int width = getWidth();
    g.setColour (labelGrey);
    g.setFont (juce::Font ("Arial", 14.0f, juce::Font::bold));
    // The bold 14-point text is taller than its 12-pixel box; it must not be shortened to an ellipsis.
    g.drawText ("0 dB", 0, 0, width, labelHeight, juce::Justification::centred, false);

    for (int i = 1; i <= steps; ++i)
    {
        const int top = static_cast<int> (static_cast<float> (i) * stepPixels);
        const int tickY = static_cast<int> (static_cast<float> (i) * stepPixels + 5.0f);
        g.fillRect (0, tickY, tickWidth, 1);
        g.fillRect (width - tickWidth, tickY, tickWidth, 1);
        g.drawText (juce::String (i * dbPerStep), 0, top, width, labelHeight, juce::Justification::centred, false);
    }
}
