// The dB scale drawn between the main panel's meter pairs.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Cscale final : public juce::Component
{
public:
    Cscale();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int kind = 0;
    int steps = 5;
    float stepPixels = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cscale)
};
