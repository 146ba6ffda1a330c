// How a page follows the amplifier mode itself: it watches "ampmode" in the tree, not another page.
#pragma once

#include "model/Groups.h"

#include <juce_events/juce_events.h>

#include <functional>

/** Calls back with the tree's mode (0 "DUAL" .. 4 "BRIDGE") whenever the "ampmode" group broadcasts:
    a received or loaded mode (asynchronously), or a mode the Configuration page sets (it broadcasts
    synchronously, so a page is reshaped before the next edit reaches it). */
class AmpModeWatcher final : private juce::ChangeListener
{
public:
    explicit AmpModeWatcher (std::function<void (int mode)> applyMode);
    ~AmpModeWatcher() override;

    /** The tree's mode now. */
    int mode() const noexcept;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Croot* const root;
    std::function<void (int)> apply;

    JUCE_DECLARE_NON_COPYABLE (AmpModeWatcher)
};
