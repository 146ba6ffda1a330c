// One numbered drag handle on an EQGraph: turns drags and wheel turns into changes of its band or side.
#pragma once

#include "HandleTargets.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Cparam;

/** A handle sized like its picture (13 x 13 badges from makeHandleBadge). The graph places it at its
    band's frequency on every repaint; the handle edits the node its page returns:

    - PEQ graph (GraphKind::parametric): horizontal drag moves the band frequency by one coarse step per pixel of the
      pointer's offset from the handle's centre; vertical drag changes the gain by 0.5 dB per two pixels
      (up raises; single pixels are collected); wheel steps Q. Gain and Q stay put while the band is "OFF".
    - Crossover graph (GraphKind::crossover): horizontal drag moves the side's frequency; wheel steps the slope, never
      down to "OFF".
    - Dynamic EQ graph (GraphKind::dynamic): horizontal drag moves the filter frequency by two steps per pixel; vertical
      drag changes the compressor gain by 0.5 dB per pixel; wheel steps the filter Q; gain and Q stay put
      while the band is "OFF".

    Each change is followed by the page's edited call; the behaviours live behind HandleTargets.h. PEQ
    gestures, and crossover ones through the page, make the handle the selected one. */
class filter_drag final : public juce::Component
{
public:
    /** owner may be null or not implement the interface of graphKind: the handle then only draws. */
    filter_drag (GraphKind graphKind, HandleTarget* owner, int handleId, const juce::Image& picture);
    ~filter_drag() override;

    GraphKind getGraphKind() const noexcept { return graphKind; }
    int getHandleId() const noexcept { return handleId; }
    const juce::Image& getPicture() const noexcept { return picture; }

    //==============================================================================
    /** Moves a parameter by steps coarse positions (a logarithmic one loses its fine part), clamped. */
    static void stepCoarse (Cparam& parameter, int steps);

    enum : int
    {
        sideFrequency = 1, ///< stepSideNode: move the frequency index
        sideSlope = 3      ///< stepSideNode: step the slope index
    };
    /** The crossover page's side step: sideFrequency moves the frequency index by delta (clamped);
        sideSlope adds delta to the slope index only when the result stays above 0 ("OFF"). */
    static void stepSideNode (Cxover& side, int what, int delta);

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const GraphKind graphKind;
    const int handleId;
    juce::Image picture;
    const std::unique_ptr<HandleBehaviour> behaviour;

    int lastX = 0, lastY = 0;   // pointer position last used
    int pressX = 0, pressY = 0; // rounded mouse-down position
    juce::Rectangle<int> localBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (filter_drag)
};
