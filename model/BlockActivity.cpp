// The in-use rules of the processing blocks.
#include "BlockActivity.h"

namespace block_activity
{
// Type position 0 counts as off. Both conditions are needed: a band with a type but 0 dB of gain
// does not count.
bool peqBandActive (const Cpeq& band) noexcept
{
    return band.type->getPosition() > 0 && band.gain->getValue() != 0.0f;
}

// The two conditions sit in separate groups of the band: the type in filt, the gain in comp.
bool deqBandActive (const Cdeqfilt& filt, const Cdeqcomp& comp) noexcept
{
    return filt.type->getPosition() > 0 && comp.mgain->getValue() != 0.0f;
}

bool xoverActive (const Cxover& hp, const Cxover& lp, const Cxovergain& gain) noexcept
{
    // One condition is enough here, so a gain alone marks the crossover as active with both slopes
    // off.
    return hp.type->getPosition() > 0 || lp.type->getPosition() > 0 || gain.gain->getValue() != 0.0f;
}

bool delayActive (const Cdelay& delay) noexcept
{
    return delay.del->getValue() > 0.0f;
}

// Stops at the first active band; a channel without one gives false.
bool peqInUse (const Cchannel& channel) noexcept
{
    for (const Cpeq* band : channel.peq->bands)
        if (peqBandActive (*band))
            return true;
    return false;
}

bool deqInUse (const Cchannel& channel) noexcept
{
    for (const Cdeq* band : channel.deq->bands)
        if (deqBandActive (*band->filt, *band->comp))
            return true;
    return false;
}

bool xoverInUse (const Cchannel& channel) noexcept
{
    return xoverActive (*channel.xover->hp, *channel.xover->lp, *channel.xover->gain);
}
} // namespace block_activity
