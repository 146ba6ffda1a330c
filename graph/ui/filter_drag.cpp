// Drag handle gestures: pointer offsets and wheel turns become coarse parameter steps on the owner page's node.
#include "filter_drag.h"

#include "graph/ResponseMath.h"
#include "model/Groups.h"

namespace
{
constexpr float gainStepDb = 0.5f;

template <typename Target>
Target* targetFor (int wantedKind, int graphKind, HandleTarget* owner)
{
    return graphKind == wantedKind ? dynamic_cast<Target*> (owner) : nullptr;
}

bool isOff (const Cparam& type)
{
    return type.getPosition() == 0;
}
} // namespace

filter_drag::filter_drag (int kind, HandleTarget* owner, int id, const juce::Image& image)
    : graphKind (kind),
      handleId (id),
      picture (image),
      peqPage (targetFor<PeqHandleTarget> (0, kind, owner)),
      xoverPage (targetFor<XoverHandleTarget> (1, kind, owner)),
      deqPage (targetFor<DeqHandleTarget> (2, kind, owner))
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

void filter_drag::selectThis()
{
    theResponseTables->selected_handle = handleId;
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

    switch (graphKind)
    {
        case 0: dragPeq (dx, dy, e.x, e.y); return;
        case 1: dragXover (dx); break;
        case 2: dragDeq (dx, dy); break;
        default: break;
    }
    lastX = e.x;
    lastY = e.y;
}

void filter_drag::dragPeq (int dx, int dy, int x, int y)
{
    Cpeq* band = peqPage != nullptr ? peqPage->peqBandForHandle (handleId) : nullptr;
    if (band == nullptr)
        return;

    if (dx != 0)
    {
        stepCoarse (*band->freq, dx);
        peqPage->peqBandEditedByHandle (handleId);
        selectThis();
        lastX = x;
    }
    // Single pixels are collected until the pointer is more than one pixel away: 0.5 dB per two pixels.
    if (dy > 1 || dy < -1)
    {
        if (! isOff (*band->type))
        {
            band->gain->setValue (band->gain->getValue() - static_cast<float> (dy / 2) * gainStepDb);
            peqPage->peqBandEditedByHandle (handleId);
        }
        selectThis();
        lastY = y;
    }
}

void filter_drag::dragXover (int dx)
{
    Cxover* side = xoverPage != nullptr ? xoverPage->xoverSideForHandle (handleId) : nullptr;
    if (side == nullptr || dx == 0)
        return;

    stepSideNode (*side, sideFrequency, dx);
    xoverPage->xoverSideEditedByHandle (handleId);
}

void filter_drag::dragDeq (int dx, int dy)
{
    Cdeq* band = deqPage != nullptr ? deqPage->deqBandForHandle (handleId) : nullptr;
    if (band == nullptr)
        return;

    if (dx != 0)
    {
        // The DEQ graph is half as wide as the PEQ graph over the same 600 steps.
        stepCoarse (*band->filt->freq, 2 * dx);
        deqPage->deqBandEditedByHandle (handleId, DeqHandleTarget::filterChanged);
    }
    if (dy != 0 && ! isOff (*band->filt->type))
    {
        Cparam& gain = *band->comp->mgain;
        gain.setValue (gain.getValue() - static_cast<float> (dy) * gainStepDb);
        deqPage->deqBandEditedByHandle (handleId, DeqHandleTarget::compressorChanged);
    }
}

void filter_drag::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A purely sideways scroll (common on touchpads) says nothing about up or down: ignore it.
    if (wheel.deltaY == 0.0f)
        return;
    const int step = wheel.deltaY < 0.0f ? -1 : 1;

    switch (graphKind)
    {
        case 0:
            if (Cpeq* band = peqPage != nullptr ? peqPage->peqBandForHandle (handleId) : nullptr)
            {
                if (! isOff (*band->type))
                {
                    stepCoarse (*band->qual, step);
                    peqPage->peqBandEditedByHandle (handleId);
                }
                selectThis();
            }
            break;

        case 1:
            if (Cxover* side = xoverPage != nullptr ? xoverPage->xoverSideForHandle (handleId) : nullptr)
            {
                stepSideNode (*side, sideSlope, step);
                xoverPage->xoverSideEditedByHandle (handleId);
            }
            break;

        case 2:
            if (Cdeq* band = deqPage != nullptr ? deqPage->deqBandForHandle (handleId) : nullptr)
            {
                if (! isOff (*band->filt->type))
                {
                    stepCoarse (*band->filt->qual, step);
                    deqPage->deqBandEditedByHandle (handleId, DeqHandleTarget::filterChanged);
                }
            }
            break;

        default:
            break;
    }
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
