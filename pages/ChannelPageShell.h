// The shell the Parametric EQ and Dynamic EQ pages share: an editor per channel in tabs, the amplifier
// mode followed from the tree, and the channel of the tab in front shown on the page's graphs.
#pragma once

#include "AmpModeWatcher.h"
#include "BandEditing.h"
#include "ChannelEditor.h"

#include <memory>

namespace band_editing
{
/** A tabbed component that tells its owner when the tab in front changes, so the graph can follow. */
class EditorTabs final : public juce::TabbedComponent
{
public:
    EditorTabs() : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop) { setTabBarDepth (26); }
    std::function<void()> onTabChanged;
    void currentTabChanged (int, const juce::String&) override
    {
        if (onTabChanged)
            onTabChanged();
    }
};
} // namespace band_editing

/** Editor is the page's per-channel editor, a ChannelEditor made as Editor (channel). */
template <typename Editor>
class ChannelPageShell : public juce::Component
{
public:
    /** Mode index 0 "DUAL" .. 4 "BRIDGE": one tab while channel B follows A ("Channel A+B" in STEREO,
        "Channel A" in BRIDGE), both otherwise; channel A's editor links or unlinks channel B. Called
        whenever the tree's mode broadcasts. */
    void applyAmpMode (int mode)
    {
        if (band_editing::followsA (mode))
        {
            tabbedComponent.setTabName (0, amp_modes::is (mode, AmpMode::stereo) ? "Channel A+B" : "Channel A");
            while (tabbedComponent.getNumTabs() > 1)
                tabbedComponent.removeTab (1);
        }
        else if (tabbedComponent.getNumTabs() < 2)
        {
            // Channel B's tab again (the tabs never own the editors), its controls brought in line with B.
            tabbedComponent.setTabName (0, "Channel A");
            tabbedComponent.addTab ("Channel B", band_editing::outlineGrey, editors[1].get(), false);
            editors[1]->showTree();
        }
        tabbedComponent.setCurrentTabIndex (0);
        editors[0]->applyAmpMode (mode);
        showTabChannel();
        repaint();
    }

    Editor& editor (int channel) noexcept { return *editors[channel]; }
    juce::TabbedComponent& tabs() noexcept { return tabbedComponent; }

    /** The channel of the tab in front becomes the displayed one (curve colours, handles), at once when
        the tab changes: a handle edits the displayed channel, and the page may not be painted before
        the next gesture. */
    virtual void showTabChannel() = 0;

    /** A click on the background takes the focus from a text box, which then drops unconfirmed text. */
    void mouseDown (const juce::MouseEvent&) override { unfocusAllComponents(); }

protected:
    explicit ChannelPageShell (const juce::String& name) : juce::Component (name)
    {
        for (int c = 0; c < 2; ++c)
        {
            editors[c] = std::make_unique<Editor> (c);
            tabbedComponent.addTab (c == 0 ? "Channel A" : "Channel B", band_editing::outlineGrey, editors[c].get(), false);
        }
        tabbedComponent.setCurrentTabIndex (0);
        addAndMakeVisible (tabbedComponent);
        // Only now: the page's graphs are made after this shell.
        tabbedComponent.onTabChanged = [this] {
            showTabChannel();
            repaint();
        };
    }

    /** The tab in front: 0 channel A, 1 channel B. */
    int shownChannel() const { return juce::jmax (0, tabbedComponent.getCurrentTabIndex()); }

    // The editors outlive the tabs, which only show them.
    std::unique_ptr<Editor> editors[2];
    band_editing::EditorTabs tabbedComponent;

private:
    AmpModeWatcher modeWatcher { [this] (int mode) { applyAmpMode (mode); } };
};
