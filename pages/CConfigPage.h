// The Configuration tab: amplifier mode, speaker load, channel link, and per channel polarity, delay and
// peak limiter, with the mode's signal-flow picture and a status icon for every processing block.
#pragma once

#include "BandEditing.h"

#include "model/ConfigTables.h"
#include "model/Groups.h"
#include "resources/ModeDiagram.h"
#include "session/ChannelFollower.h"
#include "session/ChannelSettings.h"

#include <array>
#include <memory>

class CConfigPage final : public juce::Component,
                          public juce::ChangeListener,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::Slider::Listener,
                          public juce::ComboBox::Listener
{
public:
    /** Finds "ampmode" and both channels' delay and limiter groups in theRoot and listens to them; makes
        theSpeaker (restoring the previous one when the page goes). */
    CConfigPage();
    ~CConfigPage() override;

    /** Model index 0..2, 3 for none: the "Bridge" button, leaving BRIDGE on model 2, the load lists. */
    void setModel (int model);
    int getModel() const noexcept { return settings.model(); }

    /** Asks before changing to mode 0 "DUAL" .. 4 "BRIDGE"; on "Yes" applies and sends "/ampmode". */
    /** Changes the mode without asking (the question was answered, or a remote tool chose):
        pages reshaped, loads checked, mode sent. False for a mode the model lacks. */
    bool changeAmpMode (int mode);
    void requestAmpMode (int mode);
    /** Shows the mode's button chosen, reshapes this page for the mode and tells the other pages at once
        (they follow the tree's "ampmode" themselves); sends nothing. */
    void applyMode (int mode);
    /** This page's part of applyMode: channel B following A, captions, visibility. */
    void setMode (int mode);
    int getMode() const noexcept { return settings.mode(); }

    /** Where the mode question goes (tests, the main panel); a modal alert when null. */
    void setDialogs (osc::DialogService* service) noexcept { dialogs = service; }

    bool isLinked() const noexcept { return settings.linked(); }
    bool isSingleChannel() const noexcept { return settings.singleChannel(); }
    bool isBridged() const noexcept { return settings.bridged(); }
    int loadSelection (int channel) const noexcept { return settings.loadId (channel); }
    Ciospeaker& speakerNode() noexcept { return *speaker; }

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor& field) override { boxLeft (field, true); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor& field) override { boxLeft (field, false); }

    void paint (juce::Graphics&) override;
    /** A click on the background takes the focus from a text box, which then drops unconfirmed text. */
    void mouseDown (const juce::MouseEvent&) override { unfocusAllComponents(); }
    void resized() override;

    //==============================================================================
    // Controls, for tests. Index 0 is channel A, 1 channel B; delay boxes and unit captions ms, m, ft.
    juce::TextButton modeButton[5];
    juce::Label modeCaption, channelCaption[2];
    juce::TextButton linkButton;
    juce::Slider delayKnob[2];
    juce::Label delayCaption[2];
    juce::TextEditor delayBox[2][3];
    juce::Label delayUnitCaption[2][3];
    juce::Label limiterCaption[2];
    juce::Slider thresholdKnob[2], holdKnob[2], releaseKnob[2];
    juce::TextEditor voltsBox[2], wattsBox[2];
    juce::Label dbfsCaption[2], voltsCaption[2], wattsCaption[2];
    juce::Label holdCaption[2], releaseCaption[2], holdMsCaption[2], releaseMsCaption[2];
    juce::ComboBox loadBox[2];
    juce::Label loadCaption[2], outputCaption[2];
    juce::ToggleButton phase0Toggle[2], phase180Toggle[2];
    juce::TextButton phaseButton[2];

private:
    /** The blocks of channel c in use, for the diagram's icons. */
    artwork::ChannelBlocks blocksInUse (int c) const;
    using LimiterItem = session::LimiterItem;

    void refillLoadList (int c);

    void showDelayGroup (int c);
    /** The delay boxes of channel c as its delay stands. */
    void showDelay (int c);
    void delayEdited (int c, float ms);
    void showLimiter (int c);
    /** Everything of channel c's threshold but the knob's position: volts, watts, the knob's text. */
    void showThreshold (int c);
    /** Model 2 lacks BRIDGE: to DUAL without a question; told and sent unless connecting. */
    void leaveImpossibleBridge (bool tellAndSend);
    void showWatts (int c);
    void limiterKnobMoved (int c, LimiterItem item, juce::Slider (&knobs)[2]);
    /** The threshold knob's text box: dBFS below the knob's stop are set as typed (as low as the
        volts box goes); returns the value the knob takes. */
    double typedThreshold (int c, const juce::String& text);
    void setPolarity (int c, bool inverted);
    void showSpeaker();
    void loadChosen (int c);
    /** The load lists and watts an edit of channel c's load reached. */
    void showLoadChoice (int c);
    void commitDelayBox (int c, int unit);
    void commitVoltsBox (int c);
    /** Return confirms a box's text; a box left unconfirmed shows again what its channel holds. */
    void boxLeft (juce::TextEditor& field, bool confirmed);
    /** Channel c's controls in the order they are added (the link button is neither channel's). */
    std::vector<juce::Component*> channelControls (int c);
    /** The tree's groups the page shows: "ampmode", then each channel's delay and limiter. */
    std::array<Cnode*, 5> treeNodes() const;

    Croot* boundRoot = nullptr;
    Cioampmode* ampmode = nullptr;
    Cdelay* delays[2] {};
    Climiter* limiters[2] {};
    std::unique_ptr<Ciospeaker> speaker;
    session::ChannelSettings settings;
    std::unique_ptr<ChannelFollower> follower;
    Ciospeaker* previousSpeaker = nullptr;

    bool tellingNoBridge = false;
    bool applyingMode = false;
    /** "Load" captions replace "Output" once the model is known. */
    bool loadCaptionsShown = false;

    artwork::ModeDiagram diagram;
    osc::DialogService* dialogs = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CConfigPage)
};
