// The gestures of each graph kind's handles: pointer offsets and wheel turns become coarse parameter
// steps on the owner page's node, followed by the page's edited call.
#include "HandleTargets.h"
#include "filter_drag.h"

#include "graph/ResponseMath.h"
#include "model/Groups.h"

namespace
{
constexpr float gainStepDb = 0.5f;

bool isOff (const Cparam& type)
{
    return type.getPosition() == 0;
}

/** PEQ: horizontal drag moves the frequency a coarse step per pixel of offset; vertical drag the gain
    0.5 dB per two pixels (single pixels are collected); wheel steps Q. Gain and Q stay put while the
    band is "OFF". Gestures select the handle. */
class ParametricHandle final : public HandleBehaviour
{
public:
    ParametricHandle (PeqHandleTarget& p, int id) : page (p), handleId (id) {}

    Used drag (int dx, int dy) override
    {
        Used used { false, false };
        Cpeq* band = page.peqBandForHandle (handleId);
        if (band == nullptr)
            return used;
        if (dx != 0)
        {
            filter_drag::stepCoarse (*band->freq, dx);
            page.peqBandEditedByHandle (handleId);
            select();
            used.x = true;
        }
        if (dy > 1 || dy < -1)
        {
            if (! isOff (*band->type))
            {
                band->gain->setValue (band->gain->getValue() - static_cast<float> (dy / 2) * gainStepDb);
                page.peqBandEditedByHandle (handleId);
            }
            select();
            used.y = true;
        }
        return used;
    }

    void wheel (int step) override
    {
        Cpeq* band = page.peqBandForHandle (handleId);
        if (band == nullptr)
            return;
        if (! isOff (*band->type))
        {
            filter_drag::stepCoarse (*band->qual, step);
            page.peqBandEditedByHandle (handleId);
        }
        select();
    }

private:
    void select() { theResponseTables->selected_handle = handleId; }

    PeqHandleTarget& page;
    const int handleId;
};

/** Crossover: horizontal drag moves the side's frequency; wheel steps the slope, never down to "OFF". */
class CrossoverHandle final : public HandleBehaviour
{
public:
    CrossoverHandle (XoverHandleTarget& p, int id) : page (p), handleId (id) {}

    Used drag (int dx, int) override
    {
        Cxover* side = page.xoverSideForHandle (handleId);
        if (side != nullptr && dx != 0)
        {
            filter_drag::stepSideNode (*side, filter_drag::sideFrequency, dx);
            page.xoverSideEditedByHandle (handleId);
        }
        return { true, true };
    }

    void wheel (int step) override
    {
        if (Cxover* side = page.xoverSideForHandle (handleId))
        {
            filter_drag::stepSideNode (*side, filter_drag::sideSlope, step);
            page.xoverSideEditedByHandle (handleId);
        }
    }

private:
    XoverHandleTarget& page;
    const int handleId;
};

/** Dynamic EQ: horizontal drag moves the filter frequency two steps per pixel (the graph is half as wide
    as the PEQ graph over the same steps); vertical drag the compressor gain 0.5 dB per pixel; wheel
    steps the filter Q. Gain and Q stay put while the band is "OFF". */
class DynamicHandle final : public HandleBehaviour
{
public:
    DynamicHandle (DeqHandleTarget& p, int id) : page (p), handleId (id) {}

    Used drag (int dx, int dy) override
    {
        Cdeq* band = page.deqBandForHandle (handleId);
        if (band == nullptr)
            return { true, true };
        if (dx != 0)
        {
            filter_drag::stepCoarse (*band->filt->freq, 2 * dx);
            page.deqBandEditedByHandle (handleId, DeqHandleTarget::filterChanged);
        }
        if (dy != 0 && ! isOff (*band->filt->type))
        {
            Cparam& gain = *band->comp->mgain;
            gain.setValue (gain.getValue() - static_cast<float> (dy) * gainStepDb);
            page.deqBandEditedByHandle (handleId, DeqHandleTarget::compressorChanged);
        }
        return { true, true };
    }

    void wheel (int step) override
    {
        Cdeq* band = page.deqBandForHandle (handleId);
        if (band != nullptr && ! isOff (*band->filt->type))
        {
            filter_drag::stepCoarse (*band->filt->qual, step);
            page.deqBandEditedByHandle (handleId, DeqHandleTarget::filterChanged);
        }
    }

private:
    DeqHandleTarget& page;
    const int handleId;
};

/** A handle whose owner cannot be edited through: it only draws. */
class InertHandle final : public HandleBehaviour
{
public:
    explicit InertHandle (bool measuresFromLastStep) : keep (measuresFromLastStep) {}
    Used drag (int, int) override { return { keep, keep }; }
    void wheel (int) override {}

private:
    const bool keep;
};
} // namespace

std::unique_ptr<HandleBehaviour> HandleBehaviour::make (GraphKind kind, HandleTarget* owner, int handleId)
{
    switch (kind)
    {
        case GraphKind::parametric:
            if (auto* page = dynamic_cast<PeqHandleTarget*> (owner))
                return std::make_unique<ParametricHandle> (*page, handleId);
            return std::make_unique<InertHandle> (false);
        case GraphKind::crossover:
            if (auto* page = dynamic_cast<XoverHandleTarget*> (owner))
                return std::make_unique<CrossoverHandle> (*page, handleId);
            break;
        case GraphKind::dynamic:
            if (auto* page = dynamic_cast<DeqHandleTarget*> (owner))
                return std::make_unique<DynamicHandle> (*page, handleId);
            break;
    }
    return std::make_unique<InertHandle> (true);
}
