// A single rectangular lamp: input clip or output limit.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A lamp component that keeps one on/off state, shows it as a colour, and can carry a tooltip.
class led_clip final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit led_clip (const juce::String& componentName);
    ~led_clip() override;

    void setState (bool isOn);
    bool getState() const noexcept { return on; }

    void paint (juce::Graphics&) override;

private:
    juce::Colour onColour { 0xffff0000 };
    // About a quarter opaque (0x40 of 0xff), so the background dims it.
    juce::Colour offColour { 0x40fd0107 };
    bool on = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (led_clip)
};
