// Repaints on a timer where the display reports no vertical blank.
#include "RepaintFallback.h"

RepaintFallback::RepaintFallback (juce::Component& watched) : component (watched)
{
    vblank.emplace (&component, [this] { sawVBlank = true; });
    startTimer (100);
}

RepaintFallback::~RepaintFallback()
{
    stopTimer();
}

void RepaintFallback::timerCallback()
{
    if (active)
    {
        // Every window: dialogs and menus too, which the framework would also paint on a vertical blank.
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();
        return;
    }
    if (sawVBlank)
    {
        stopTimer(); // the normal path works: nothing to do, ever
        vblank.reset();
        return;
    }
    if (! component.isShowing())
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (shownAt == 0)
        shownAt = now;
    else if (now - shownAt >= static_cast<juce::uint32> (graceMs))
    {
        active = true;
        startTimer (frameMs);
    }
}
