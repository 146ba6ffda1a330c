// A single rectangular lamp.
#include "led_clip.h"

// Fills its whole area with one of two colours, chosen by the state last set.
led_clip::led_clip (const juce::String& componentName) : Component (componentName) {}
led_clip::~led_clip() = default;

void led_clip::setState (bool isOn)
{
    on = isOn;
    repaint();
}

void led_clip::paint (juce::Graphics& g)
{
    g.fillAll (on ? onColour : offColour);
}
