// A drag handle: pointer positions for its kind's behaviour, and the coarse steps the behaviours share.
#include "filter_drag.h"

#include "model/Groups.h"

filter_drag::filter_drag (GraphKind kind, HandleTarget* owner, int id, const juce::Image& image)
    : graphKind (kind), handleId (id), picture (image), behaviour (HandleBehaviour::make (kind, owner, id))
{
    setWantsKeyboardFocus (false);
    setSize (picture.getWidth(), picture.getHeight());
}

filter_drag::~filter_drag() = default;

//==============================================================================
void filter_drag::stepCoarse (Cparam& parameter, int steps)
{
    // Widened so a huge drag cannot overflow before the parameter clamps it.
    const long long target = static_cast<long long> (parameter.getPosition()) + steps;
    parameter.setPosition (static_cast<int> (juce::jlimit<long long> (-1, parameter.getMaxPosition() + 1LL, target)));
}

void filter_drag::stepSideNode (Cxover& side, int what, int delta)
{
    if (what == sideFrequency)
        stepCoarse (*side.freq, delta);
    else if (what == sideSlope && side.type->getPosition() + static_cast<long long> (delta) > 0)
        stepCoarse (*side.type, delta);
}

//==============================================================================
void filter_drag::mouseDown (const juce::MouseEvent& e)
{
    lastX = e.x;
    lastY = e.y;
    pressX = juce::roundToInt (e.mouseDownPosition.x);
    pressY = juce::roundToInt (e.mouseDownPosition.y);
}

void filter_drag::mouseUp (const juce::MouseEvent&)
{
    lastX = 0;
    lastY = 0;
}

void filter_drag::mouseDrag (const juce::MouseEvent& e)
{
    // Offset from the handle's centre: the graph moves the handle to the new frequency on each repaint,
    // so stepping by the offset makes the handle follow the pointer.
    const int dx = e.x - getWidth() / 2 - localBounds.getX();
    const int dy = e.y - lastY;
    const auto used = behaviour->drag (dx, dy);
    if (used.x)
        lastX = e.x;
    if (used.y)
        lastY = e.y;
}

void filter_drag::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A purely sideways scroll (common on touchpads) says nothing about up or down: ignore it.
    if (wheel.deltaY == 0.0f)
        return;
    behaviour->wheel (wheel.deltaY < 0.0f ? -1 : 1);
}

//==============================================================================
void filter_drag::paint (juce::Graphics& g)
{
    g.drawImageAt (picture, 0, 0);
}

void filter_drag::resized()
{
    localBounds = getLocalBounds();
}
