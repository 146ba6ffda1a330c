// Windows paints on the display's vertical blank, found through DXGI. Where no display output
// reports one (a remote desktop session, a machine without a display adapter driver, Wine), no
// window would ever repaint after the first frame: then this repaints every window on a timer.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class RepaintFallback final : private juce::Timer
{
public:
    /** Watches watched's vertical blanks once it is on screen. */
    explicit RepaintFallback (juce::Component& watched);
    ~RepaintFallback() override;

    /** True once no vertical blank came and the timer repaints. */
    bool isActive() const noexcept { return active; }

    static constexpr int graceMs = 1000;  // vertical blanks come within a frame or two when they come
    static constexpr int frameMs = 33;

private:
    void timerCallback() override;

    juce::Component& component;
    std::optional<juce::VBlankAttachment> vblank;
    bool sawVBlank = false, active = false;
    juce::uint32 shownAt = 0;

    JUCE_DECLARE_NON_COPYABLE (RepaintFallback)
};
