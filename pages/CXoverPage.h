// The Filter/Crossover tab: high-pass and low-pass sides and output gain of both channels, with
// channel B following A in STEREO and BRIDGE and the optional "X-Over Link" in the bi-amp modes.
#pragma once

#include "AmpModeWatcher.h"
#include "BandEditing.h"
#include "FileDialogs.h"

#include "graph/ui/EQGraph.h"
#include "model/Groups.h"
#include "tuning/GraphOverlay.h"

#include <array>
#include <memory>

class CXoverPage final : public juce::Component,
                         public juce::ChangeListener,
                         public juce::TextEditor::Listener,
                         public juce::ComboBox::Listener,
                         public juce::Button::Listener,
                         public juce::Slider::Listener,
                         public XoverHandleTarget
{
public:
    /** Finds the six crossover groups of theRoot and listens to them. */
    CXoverPage();
    ~CXoverPage() override;

    /** Mode index 0 "DUAL" .. 4 "BRIDGE": channel B following A, the link button, captions, handles. */
    void applyAmpMode (int mode);
    /** Where the link question goes (tests); a modal alert when null. */
    void setDialogs (osc::DialogService* service) noexcept { dialogs = service; }
    void setFileDialogs (FileDialogs* service) noexcept { files = service; }

    //==============================================================================
    // Sides 0 A high-pass, 1 A low-pass, 2 B high-pass, 3 B low-pass.

    /** Sends side s, redesigns its display sections, moves its handle, selects it, repaints. */
    void refreshSide (int s);
    /** While linked: side 1 (2) copies its slope and frequency to side 2 (1) and refreshes that side;
        otherwise (and for sides 0 and 3) nothing. */
    void linkUpdate (int s);
    /** family 0 OFF, 1 Butterworth, 2 Bessel, 3 Linkwitz-Riley; choice 0 keeps the side's slope position,
        1..5 picks 6, 12, 18, 24, 48 dB. Sets the slope index and the combos; sends nothing. */
    void setSideFilter (int s, int family, int choice);
    void setSideFrequencyIndex (int s, int index);
    /** channel 0 (A) or 1 (B). */
    void setChannelGain (int channel, float dB);
    /** Handle steps: what 1 frequency index, 3 slope index (never to "OFF"). */
    void stepSide (int s, int what, int delta);

    Cxover* xoverSideForHandle (int side) override;
    void xoverSideEditedByHandle (int side) override;

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor& field) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor& field) override;

    void paint (juce::Graphics&) override;
    /** A click on the background takes the focus from a text box, which then drops unconfirmed text. */
    void mouseDown (const juce::MouseEvent&) override { unfocusAllComponents(); }
    void resized() override;

    bool isLinked() const noexcept { return link; }
    bool isFollowingA() const noexcept { return followA; }
    EQGraph& graph() noexcept { return *responseGraph; }
    Cxover& sideNode (int s) const noexcept { return *sides[s]; }
    Cxovergain& gainNode (int channel) const noexcept { return *gains[channel]; }

    // Controls, for tests.
    juce::Label channelCaption[2], gainLabel[2], dbLabel[2], typeLabel[2], slopeLabel[2];
    juce::Label sideCaption[4], freqLabel[4], hzLabel[4];
    juce::Slider gainKnob[2], freqKnob[4];
    juce::TextEditor freqField[4];
    juce::ComboBox familyBox[4], slopeBox[4];
    juce::TextButton linkButton { "X-Over Link" };
    juce::TextButton measurementButton { "textButton" }, targetButton { "textButton" }, alignButton { "textButton" },
        matchLevelsButton { "textButton" };
    juce::TextButton measureButton { "textButton" }; // "Measure…": one way through the sound card
    tuning::GraphOverlay& overlay() noexcept { return *tuningOverlay; }

private:
    AmpModeWatcher modeWatcher { [this] (int mode) { applyAmpMode (mode); } };

    void showSide (int s);
    /** Side s redesigned from its node, its handle moved. */
    void drawSide (int s);
    /** The controls of a channel and of a side, as they are added and hidden. */
    std::array<juce::Component*, 6> channelControls (int c);
    std::array<juce::Component*, 7> sideControls (int s);
    /** Channel B's twin of side s while B follows A, else null. */
    Cxover* twinSide (int s) const noexcept { return followA && s < 2 ? sides[s + 2] : nullptr; }
    void updateCaptions();
    void linkTurnedOn();

    Croot* boundRoot = nullptr;
    Cxover* sides[4] {};
    Cxovergain* gains[2] {};
    bool link = false;
    bool followA = false;
    int ampMode = 0;
    /** Per side the last slope chosen, 0 = 6 dB .. 4 = 48 dB. */
    int slopePosition[4] {};

    std::unique_ptr<EQGraph> responseGraph;
    std::unique_ptr<tuning::GraphOverlay> tuningOverlay;
    juce::Image frequencyScale, levelScale;
    osc::DialogService* dialogs = nullptr;
    FileDialogs* files = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CXoverPage)
};
