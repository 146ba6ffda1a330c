// The main panel: tab pages on the left; model lettering, meters, LEDs and logo on the right.
// It installs the look and feel and owns the OSC session, which brings the link to life.
#pragma once

#include "DefaultLookAndFeel.h"
#include "led_clip.h"
#include "led_meter.h"

#include "link/OscCom.h"
#include "session/EditSession.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

class Cscale;
class CConfigPage;
class CDeqPage;
class CPeqPage;
class CSetupPage;
class CXoverPage;
class FileDialogs;

namespace remote { class RemoteBridge; }
class ABCompare;
class EditHistory;
class EditCommands;

class RemoteControl final : public juce::Component, public osc::MeterDisplay
{
public:
    /** port: the HID layer the session uses (the one TESSARO_DEVICE picks when null). */
    explicit RemoteControl (juce::DocumentWindow* mainWindow, std::unique_ptr<HidPort> port = nullptr);
    ~RemoteControl() override;

    /** 0..2 for a connected model, 3 for none: title, lettering, Configuration page. */
    void setModel (int index);
    int getModel() const noexcept { return modelIndex; }

    void setMeters (float inA, float inB, float outA, float outB) override;
    void setLimitLeds (int clipA, int clipB, int limitA, int limitB) override;

    void paint (juce::Graphics&) override;
    /** A click on the background takes the focus from a text box, which then drops unconfirmed text. */
    void mouseDown (const juce::MouseEvent&) override { unfocusAllComponents(); }
    void resized() override;

    /** Opens the OSC remote on port (bindAddress: this machine only unless told otherwise; allow:
        the senders' networks, any when empty); false, with the reason, when it cannot listen there
        or an allow entry is no address or network. */
    bool startRemote (int port, std::string& error, const std::string& bindAddress = "127.0.0.1",
                      const std::vector<std::string>& allow = {});
    remote::RemoteBridge* remoteBridge() noexcept { return bridge.get(); }

    osc::OscCom& session() noexcept { return *com; }
    EditHistory& history() noexcept { return *editHistory; }
    ABCompare& abCompare() noexcept { return *ab; }
    /** Undo, redo and A/B as commands with their keys (on the top-level window). */
    EditCommands& commands() noexcept { return *keys; }
    /** A/B and its copies, as the buttons and Ctrl+B do them. */
    void toggleAB();
    void copyAB (bool aToB);
    juce::TextButton abButton { "A/B" }, copyAToBButton { "A to B" }, copyBToAButton { "B to A" };
    /** Undo and redo for the mouse, as Ctrl+Z and Ctrl+Y do. */
    juce::TextButton undoButton { "Undo" }, redoButton { "Redo" };
    juce::TabbedComponent& tabs() noexcept { return *tabComponent; }
    CSetupPage& setup() noexcept { return *setupPage; }
    CConfigPage& config() noexcept { return *configPage; }
    CXoverPage& xover() noexcept { return *xoverPage; }
    CPeqPage& peq() noexcept { return *peqPage; }
    CDeqPage& deq() noexcept { return *deqPage; }
    led_meter& meter (int index) noexcept { return *meters[index]; }
    led_clip& led (int index) noexcept { return *leds[index]; }

    /** Said in the side column, and beside the control that made it, when the locked amplifier
        refused an edit. */
    static constexpr const char* lockedText = "The amplifier is locked: that edit was not made. Unlock it on the Setup page.";
    juce::Label lockNotice { "lock notice", "" };
    /** The bubble beside the edited control (null when none is shown). */
    juce::Component* lockBubble() const noexcept { return bubble.get(); }

private:
    void followSimulatedAmplifier();
    void showLockedEdit();
    std::unique_ptr<juce::BubbleMessageComponent> bubble;
    int lockNoticeShown = 0;
    juce::DocumentWindow* window;
    int modelIndex = 3;

    std::unique_ptr<DefaultLookAndFeel> lookAndFeel;
    juce::OwnedArray<juce::Label> labels;
    std::unique_ptr<juce::TabbedComponent> tabComponent;
    juce::Image modelArtwork[3];
    juce::Image logo;
    juce::Path outline;

    std::unique_ptr<HidPort> hidPort;
    std::unique_ptr<osc::DialogService> dialogs;
    std::unique_ptr<osc::OscCom> com;
    std::unique_ptr<session::EditSession> editing;
    std::unique_ptr<remote::RemoteBridge> bridge;
    std::unique_ptr<EditHistory> editHistory;
    std::unique_ptr<ABCompare> ab;
    std::unique_ptr<EditCommands> keys;
    void updateABButton();
    std::unique_ptr<FileDialogs> fileDialogs;
    CSetupPage* setupPage = nullptr;
    CConfigPage* configPage = nullptr;
    CXoverPage* xoverPage = nullptr;
    CPeqPage* peqPage = nullptr;
    CDeqPage* deqPage = nullptr;

    std::unique_ptr<Cscale> scale;
    std::unique_ptr<led_meter> meters[4];
    std::unique_ptr<led_clip> leds[4];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControl)
};

/** The one main panel. */
extern RemoteControl* theRemoteControl;
