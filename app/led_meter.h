// A vertical level meter of lamp segments: no peak hold, it shows the last level it was given.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class led_meter final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit led_meter (const juce::String& componentName);
    ~led_meter() override;

    /** Sets the thresholds of the bottom and top segments and switches to 21 segments. */
    void setRange (double minDb, double maxDb);
    void setLevel (float db);

    double getLevel() const noexcept { return level; }
    int getSegmentCount() const noexcept { return segmentCount; }
    /** Segment 0 is the top one. */
    bool isSegmentLit (int index) const noexcept;

    void paint (juce::Graphics&) override;

private:
    double minLevel = -60.0;
    double maxLevel = 0.0;
    double level = -100.0;
    juce::Colour litColour { 0xff00ff00 };
    juce::Colour unlitColour { 0x665c5c5c };
    juce::Colour topLitColour { 0xffffff00 };
    juce::Colour topUnlitColour { 0x665c5c5c };
    int segmentCount = 10;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (led_meter)
};
