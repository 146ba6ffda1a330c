// The dB scale drawn beside the main panel's level meters.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A vertical dB scale: "0 dB" at the top, then the labels "12", "24", "36", "48" and "60" (dB below full
    scale), each with a short tick at both edges, in grey 0xffb8b8b8, Arial bold 14.

    Usage (the main panel):
    @code
        addAndMakeVisible (scale);          // Cscale scale;
        scale.setBounds (805, 96, 34, 150); // the steps are then 28 pixels apart
    @endcode
    Step i (1..5) has its ticks at y = trunc (i x stepPixels + 5) and its label in the 12-pixel box from
    y = trunc (i x stepPixels), with stepPixels = (height - 10) / 5, recomputed on every resize. */
class Cscale final : public juce::Component
{
public:
    Cscale();
    ~Cscale() override;

    int getKind() const noexcept { return kind; }
    int getSteps() const noexcept { return steps; }
    float getStepPixels() const noexcept { return stepPixels; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void updateStepPixels() noexcept;

    int kind = 0;
    int steps = 5;
    float stepPixels = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cscale)
};
