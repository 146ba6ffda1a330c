// Curves over 20 Hz - 20 kHz on a log axis against dB, with a legend: what a question shows beside its
// words (an EQ file's curve and the bands that reproduce it).
#pragma once

#include "link/SessionInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace controls
{
class CurvePlot final : public juce::Component
{
public:
    explicit CurvePlot (osc::ShownCurves curves);

    void paint (juce::Graphics& g) override;

    /** The dB span drawn: the curves' extremes widened to whole 3 dB steps, at least 12 dB. */
    float lowestDb() const noexcept { return low; }
    float highestDb() const noexcept { return high; }

private:
    float xOf (float hz, juce::Rectangle<float> area) const;
    float yOf (float db, juce::Rectangle<float> area) const;

    osc::ShownCurves shown;
    float low = -6.0f, high = 6.0f;
};
} // namespace controls
