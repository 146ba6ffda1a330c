// The Parametric EQ tab: one response graph for the channel in front and one eight-band editor per channel.
#pragma once

#include "FileDialogs.h"

#include "capture/ui/MeasureDialog.h"

#include "BandEditing.h"
#include "ChannelEditor.h"
#include "ChannelPageShell.h"

#include "graph/ui/EQGraph.h"
#include "model/Groups.h"
#include "session/BandEdits.h"
#include "tuning/GraphOverlay.h"

#include <memory>
#include <vector>

/** The eight PEQ bands of one channel. The channel-A editor also writes channel B's bands (never sent)
    while the amplifier mode makes B follow A. */
class CPeqTab final : public ChannelEditor
{
public:
    /** channelIndex 0 (A) or 1 (B); finds and listens to the channel's eight bands in theRoot. */
    explicit CPeqTab (int channelIndex);
    ~CPeqTab() override;

    /** Sends band 0..7, then showCommitted. */
    void commitBand (int band);
    /** A committed band redesigned, the graph repainted, the band framed. */
    void showCommitted (int band);
    /** typeIndex 0 (off) or a selector id 1..5; written into the mirror while linked; then commitBand. */
    void setBandType (int band, int typeIndex);
    /** A knob's value into the band (and its mirror while linked). */
    void applyKnobValue (int band, band_editing::KnobKind kind, float value);
    /** Asks, then puts all bands back to their starting filters. */
    void resetAllBands();
    /** Channel-A editor: links or unlinks channel B and ends a bypass. */
    void applyAmpMode (int mode) override;
    void showTree() override;

    void setGraph (EQGraph* graph) noexcept { responseGraph = graph; }
    void setDialogs (osc::DialogService* service) noexcept { dialogs = service; }
    Cpeq* band (int index) const noexcept { return index >= 0 && index < 8 ? bandNodes[index] : nullptr; }
    bool isLinked() const noexcept { return linked; }
    bool isBypassed() const noexcept { return bypass.active(); }

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Controls, for tests.
    juce::ComboBox typeBox[8];
    juce::TextButton enableButton[8];
    juce::Slider gainKnob[8], freqKnob[8], qualKnob[8];
    juce::TextEditor freqField[8], qualField[8];
    juce::Label dbLabel[8], hzLabel[8];
    juce::Label gainRowLabel, freqRowLabel, qualRowLabel, typeRowLabel;
    juce::TextButton bypassButton { "textButton" }, resetButton { "textButton" };
    juce::GroupComponent activeGroup { "active group" };

private:
    FieldTarget fieldTarget (juce::TextEditor& field) override;
    void commitTypedValue (int band) override { commitBand (band); }
    /** Channel B's twin of a band (or parameter) while linked, else null. */
    Cpeq* twin (int band) const;
    Cparam* twinOf (Cparam& parameter) const;
    void setQualityEnabled (int band, bool enabled);
    void switchBypass (bool on);
    void endBypassIfEdited();
    void showBypass();

    Cpeq* bandNodes[8] {};
    const int channelIndex;
    bool linked = false;
    band_edits::PeqBypass bypass;
    Croot* boundRoot = nullptr;
    EQGraph* responseGraph = nullptr;
    osc::DialogService* dialogs = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPeqTab)
};

//==============================================================================
class CPeqPage final : public ChannelPageShell<CPeqTab>, public juce::Button::Listener, public PeqHandleTarget
{
public:
    /** Builds both editors and the graph. */
    CPeqPage();
    ~CPeqPage() override;

    void setDialogs (osc::DialogService* service) noexcept;
    void setFileDialogs (FileDialogs* service) noexcept { files = service; }

    Cpeq* peqBandForHandle (int band) override;
    void peqBandEditedByHandle (int band) override;

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void showTabChannel() override;
    EQGraph& graph() noexcept { return *responseGraph; }
    juce::TextButton displayXover { "textButton" };
    juce::TextButton importButton { "Import EQ" };
    juce::TextButton measurementButton { "textButton" }, targetButton { "textButton" }, fitButton { "textButton" };
    juce::TextButton measureButton { "textButton" }; // "Measure…": through the sound card
    tuning::GraphOverlay& overlay() noexcept { return *tuningOverlay; }
    /** "Fit to target…" for the channel shown: asks, then applies the bands as one edit. */
    void fitShownChannel();
    /** After a fit applied from elsewhere (a browser page): the channel's editor shows the bands committed. */
    void showAppliedFit (int channel, const std::vector<int>& bands);
    /** The measuring dialog for a channel, opened in the window (a browser page measures through it). */
    capture::MeasureDialog* openMeasuring (int channel);

private:
    osc::DialogService* dialogs = nullptr;
    FileDialogs* files = nullptr;

    std::unique_ptr<EQGraph> responseGraph;
    std::unique_ptr<tuning::GraphOverlay> tuningOverlay;
    juce::Image gainScale, frequencyScale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPeqPage)
};
