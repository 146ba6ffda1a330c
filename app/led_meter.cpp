// A vertical level meter of lamp segments.
#include "led_meter.h"

// Draws a level as stacked segments, the highest at the top, each lit by comparing the last level
// with its own threshold.
led_meter::led_meter (const juce::String& componentName) : Component (componentName) {}
led_meter::~led_meter() = default;

void led_meter::setRange (double minDb, double maxDb)
{
    minLevel = minDb;
    maxLevel = maxDb;
    segmentCount = 21;
}

void led_meter::setLevel (float db)
{
    level = db;
    repaint();
}

bool led_meter::isSegmentLit (int index) const noexcept
{
    // From -60 to 0 the step is 60 / 20 = 3 dB, so -10 dB lights index 4 (-12) and below, not
    // index 3 (-9).
    const double step = (maxLevel - minLevel) / (segmentCount - 1);
    return static_cast<float> (level) > static_cast<float> (maxLevel - index * step);
}

void led_meter::paint (juce::Graphics& g)
{
    const int pitch = getHeight() / segmentCount;
    for (int i = 0; i < segmentCount; ++i)
    {
        const bool lit = isSegmentLit (i);
        g.setColour (i < 3 ? (lit ? topLitColour : topUnlitColour) : (lit ? litColour : unlitColour));
        g.fillRect (0, i * pitch, getWidth(), pitch - 2);
    }
}
