// The Dynamic EQ tab: two level-dependent response graphs (one per band) for the channel in front and
// one two-band editor per channel.
#pragma once

#include "BandEditing.h"
#include "ChannelEditor.h"
#include "ChannelPageShell.h"

#include "graph/ui/EQGraph.h"
#include "model/Groups.h"

#include <array>
#include <memory>

/** The two dynamic EQ bands of one channel. The channel-A editor also writes channel B's bands (never
    sent) while the amplifier mode makes B follow A. */
class CDeqTab final : public ChannelEditor
{
public:
    /** Values of `which` in commitBand. */
    enum : int { compNode = 0, timeNode = 1, filtNode = 2 };

    /** channelIndex 0 (A) or 1 (B); finds and listens to the channel's comp, time and filt nodes. */
    explicit CDeqTab (int channelIndex);
    ~CDeqTab() override;

    /** Sends the comp, time or filt node of band 0..1; for comp and filt also redesigns and repaints. */
    void commitBand (int band, int which);
    /** typeIndex 0 (off) or a selector id 1..5, mirrored while linked; then commitBand (band, filtNode). */
    void setBandType (int band, int typeIndex);
    /** A frequency or quality knob's coarse position into the band's filter (mirrored while linked). */
    void applyKnobValue (int band, band_editing::KnobKind kind, float value);
    /** Channel-A editor: links or unlinks channel B. */
    void applyAmpMode (int mode) override;
    void showTree() override;

    void setGraphs (EQGraph* band1, EQGraph* band2) noexcept { graphs[0] = band1; graphs[1] = band2; }
    Cdeq* band (int index) const noexcept { return index >= 0 && index < 2 ? bandNodes[index] : nullptr; }
    bool isLinked() const noexcept { return linked; }

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Controls, for tests; index = band.
    juce::TextButton enableButton[2];
    juce::ComboBox typeBox[2], ratioBox[2];
    juce::Slider gainKnob[2], thresKnob[2], attackKnob[2], releaseKnob[2], freqKnob[2], qualKnob[2];
    juce::TextEditor freqField[2], qualField[2];
    juce::Label typeLabel[2], gainLabel[2], freqLabel[2], qualLabel[2], thresLabel[2], ratioLabel[2],
        attackLabel[2], releaseLabel[2];
    juce::Label gainUnit[2], thresUnit[2], hzUnit[2], attackUnit[2], releaseUnit[2];

private:
    FieldTarget fieldTarget (juce::TextEditor& field) override;
    void commitTypedValue (int band) override { commitBand (band, filtNode); }
    /** Channel B's twin of a parameter while linked, else null. */
    Cparam* twinOf (Cparam& parameter) const;
    /** A band's comp, time and filt groups, in the order of compNode, timeNode, filtNode. */
    std::array<Cnode*, 3> groupsOf (int band) const;
    /** A band's controls, in the order they are added and laid out. */
    std::array<juce::Component*, 24> controlsOf (int band);
    void design (int band);
    void setQualityEnabled (int band, bool enabled);

    Cdeqcomp* compNodes[2] {};
    Cdeqtime* timeNodes[2] {};
    Cdeqfilt* filtNodes[2] {};
    Cdeq* bandNodes[2] {};
    const int channelIndex;
    bool linked = false;
    Croot* boundRoot = nullptr;
    EQGraph* graphs[2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CDeqTab)
};

//==============================================================================
class CDeqPage final : public ChannelPageShell<CDeqTab>, public DeqHandleTarget
{
public:
    /** Builds both editors and both graphs. */
    CDeqPage();
    ~CDeqPage() override;

    /** This page asks nothing; present so every page can be handed the dialogs. */
    void setDialogs (osc::DialogService*) noexcept {}

    Cdeq* deqBandForHandle (int band) override;
    void deqBandEditedByHandle (int band, int what) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void showTabChannel() override;
    EQGraph& graph (int band) noexcept { return band == 0 ? *leftGraph : *rightGraph; }

private:
    std::unique_ptr<EQGraph> leftGraph, rightGraph;
    juce::Image frequencyScale, levelScale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CDeqPage)
};
