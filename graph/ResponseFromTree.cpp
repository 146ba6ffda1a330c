// Reads band and side values from the parameter tree and hands them to the display designers.
#include "ResponseFromTree.h"

#include "ResponseMath.h"
#include "model/Groups.h"

namespace
{
// Group ids are channel + 256 x index, with channels numbered from 1 and bands (or the low-pass side) from 1.
int channel_index (const Cnode& group)
{
    // An id of 0x0302 has low byte 2 and gives 1, channel B. A low byte of 0 gives -1, which the
    // range checks in the designers and in the two crossover functions below turn into no change.
    return (group.getId() & 0xff) - 1;
}
int sub_index (const Cnode& group)
{
    // The result still counts from 1, so the band functions subtract 1 while the crossover
    // function compares it with 1 for the low-pass side.
    return (group.getId() >> 8) & 0xff;
}
} // namespace

void peq_band_from_tree (const Cpeq& band)
{
    peq_band_design (channel_index (band), sub_index (band) - 1, band.type->getPosition(), band.freq->getValue(),
                     band.gain->getValue(), band.qual->getValue());
}

void deq_band_from_tree (const Cdeq& band)
{
    const Cdeqfilt& filt = *band.filt;
    const Cdeqcomp& comp = *band.comp;
    // Here q comes before gain, the reverse of the PEQ designer's order; both are floats, so a
    // swap would compile.
    deq_band_design (channel_index (band), sub_index (band) - 1, filt.type->getPosition(), filt.freq->getValue(),
                     filt.qual->getValue(), comp.mgain->getValue(), comp.thres->getValue(), comp.ratio->getValue());
}

void xover_side_from_tree (const Cxover& side)
{
    const int channel = channel_index (side);
    const bool isLowPass = sub_index (side) == 1;
    const float freqHz = side.freq->getValue();
    xover_side_design (channel, isLowPass, side.type->getPosition(), freqHz);

    // Channel B's low-pass side gives 2 * 1 + 1 = 3, the last entry; a channel of -1 gives -2 or
    // -1 and is rejected below.
    const int s = 2 * channel + (isLowPass ? 1 : 0);
    if (s >= 0 && s < 2 * CHANNEL_COUNT)
        theResponseTables->xover_side_frequency[s] = freqHz;
}

void xover_gain_from_tree (const Cxovergain& gain)
{
    const int channel = channel_index (gain);
    if (channel >= 0 && channel < CHANNEL_COUNT)
        theResponseTables->xover_gain[channel] = gain.gain->getValue();
}

void design_all_from_tree (const Croot& root)
{
    for (const Cchannel* channel : root.channels)
    {
        // Each accepted design on the displayed channel also sets selected_handle, so a full
        // refresh leaves the last such band selected.
        for (const Cpeq* band : channel->peq->bands)
            peq_band_from_tree (*band);
        xover_side_from_tree (*channel->xover->hp);
        xover_side_from_tree (*channel->xover->lp);
        xover_gain_from_tree (*channel->xover->gain);
        for (const Cdeq* band : channel->deq->bands)
            deq_band_from_tree (*band);
    }
}
