// The Parametric EQ tab and its band editors.
#include "CPeqPage.h"
#include "EqImportAction.h"


#include "graph/ui/HandleBadge.h"
#include "model/Tree.h"
#include "resources/Artwork.h"
#include "capture/ui/MeasureDialog.h"
#include "session/BandEdits.h"
#include "session/EditSession.h"
#include "tuning/TuningActions.h"

using namespace band_editing;

namespace
{
// Turns moves of knobs, boxes and buttons for eight filter bands per channel into parameter
// writes, and parameter changes back into control positions, with one response graph shared by
// both channels. An edit first writes the band's node, and channel B's twin while linked;
// commitBand then sends it through the edit session, redesigns the curve and frames the band.
// Changes from elsewhere arrive in changeListenerCallback, which sets the controls without
// notification so they are not taken for new edits. The page owns the graph and routes handle
// drags and fits to the editor of the channel concerned. The channel on display is kept in
// theResponseTables, where showTabChannel puts it and the handle methods read it.
const juce::Colour fieldOutline { 0x60ffffff };
// Pixels from one band's column to the next. The controls and the active frame both use it and so
// stay aligned; the stripes in paint have their positions written out and must be moved along with
// it.
constexpr int columnStep = 80;
} // namespace

// A tree holding this channel must be installed before this runs, because the bands are fetched
// from theRoot here. The controls get neutral settings; showTree fills in the real values.
CPeqTab::CPeqTab (int channel) : channelIndex (channel)
{
    // Kept so the destructor can compare it with the tree installed then, and so that twins are
    // looked up in the tree the bands came from.
    boundRoot = theRoot;

    for (int i = 0; i < 8; ++i)
    {
        styleCombo (typeBox[i], "FilterType", { "PEQ", "LS6", "LS12", "HS6", "HS12" });
        typeBox[i].setSelectedId (1, juce::dontSendNotification);
        typeBox[i].addListener (this);

        enableButton[i].setName ("textButton");
        styleSwitch (enableButton[i], "Filter " + juce::String (i + 1));
        enableButton[i].addListener (this);

        // The gain knob carries decibels and is set from getValue; the frequency and quality knobs
        // carry a coarse position and are set from getPosition. Mixing the two would put a knob at
        // the wrong place.
        styleKnob (gainKnob[i], "EQ gain ", -15.0, 15.0, 0.5);
        addKnobTextBox (gainKnob[i], 80, 16, juce::Colour (0x50ffffff));
        gainKnob[i].setColour (juce::Slider::textBoxHighlightColourId, accent);
        // A double click reaches sliderValueChanged just as a drag does, so returning to 0 dB is
        // also written and committed.
        gainKnob[i].setDoubleClickReturnValue (true, 0.0);
        styleStepKnob (freqKnob[i], "sine wave frequency", 0.0, 600.0);
        styleStepKnob (qualKnob[i], "sine wave frequency", 0.0, 100.0);
        qualKnob[i].setDoubleClickReturnValue (true, 50.0);
        for (auto* knob : { &gainKnob[i], &freqKnob[i], &qualKnob[i] })
            knob->addListener (this);

        styleField (freqField[i], "freq text editor", 8, fieldOutline);
        styleField (qualField[i], "qual text editor", 13, fieldOutline);
        freqField[i].addListener (this);
        qualField[i].addListener (this);

        styleLabel (dbLabel[i], "filter gain", "dB");
        styleLabel (hzLabel[i], "filter gain", "Hz");

        // The element type is spelled out because pointers to different control classes give a
        // braced list no common type to deduce.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &typeBox[i], &enableButton[i], &gainKnob[i],
                                                                            &freqKnob[i], &qualKnob[i], &freqField[i],
                                                                            &qualField[i], &dbLabel[i], &hzLabel[i] })
            addAndMakeVisible (c);
    }

    styleLabel (typeRowLabel, "filter type", "Type");
    styleLabel (gainRowLabel, "filter gain", "Gain");
    styleLabel (freqRowLabel, "filter frequency", "Frequency");
    styleLabel (qualRowLabel, "filter quality", "Quality");
    for (auto* l : { &typeRowLabel, &gainRowLabel, &freqRowLabel, &qualRowLabel })
        addAndMakeVisible (l);

    // The state flips before the listener is called, so buttonClicked reads the new state, not the
    // one before the click.
    bypassButton.setClickingTogglesState (true);
    bypassButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff0000));
    addButton (*this, bypassButton, "Bypass",
               "Bypass: every band of this channel off until clicked again (red while bypassed); the bands keep their settings", *this);
    addButton (*this, resetButton, "Reset",
               "Reset every band (asks first): PEQ at its starting frequency (40 Hz to 10 kHz), gain 0 dB, Q 0.15", *this);

    activeGroup.setText ({});
    activeGroup.setColour (juce::GroupComponent::outlineColourId, juce::Colours::white);
    // The frame covers a whole band column and is added after the controls, so it has to let
    // clicks through to them.
    activeGroup.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (activeGroup);

    // The pointers are borrowed from the tree, which owns the bands. Listening to each one lets a
    // change made elsewhere reach the controls.
    for (int b = 0; b < 8; ++b)
    {
        bandNodes[b] = theRoot->channels[channelIndex]->peq->bands[b];
        bandNodes[b]->addChangeListener (this);
    }
    setSize (720, 260);
}

CPeqTab::~CPeqTab()
{
    // The main window deletes the tree before its pages; only a tree still installed may be told.
    if (theRoot != nullptr && theRoot == boundRoot)
        for (auto* node : bandNodes)
            node->removeChangeListener (this);
}

void CPeqTab::resized()
{
    for (int i = 0; i < 8; ++i)
    {
        // Band index 7 gives x = 560, so its button spans 644 to 712 and still fits the width of
        // 720.
        const int x = columnStep * i;
        enableButton[i].setBounds (84 + x, 6, 68, 24);
        gainKnob[i].setBounds (84 + x, 32, 48, 60);
        dbLabel[i].setBounds (132 + x, 73, 26, 18);
        freqKnob[i].setBounds (88 + x, 100, 40, 40);
        freqField[i].setBounds (84 + x, 140, 48, 20);
        hzLabel[i].setBounds (130 + x, 142, 26, 18);
        qualKnob[i].setBounds (88 + x, 164, 40, 40);
        qualField[i].setBounds (84 + x, 204, 48, 20);
        typeBox[i].setBounds (84 + x, 232, 60, 20);
    }
    bypassButton.setBounds (12, 6, 60, 24);
    resetButton.setBounds (12, 40, 60, 24);
    gainRowLabel.setBounds (6, 72, 60, 20);
    freqRowLabel.setBounds (6, 140, 77, 20);
    qualRowLabel.setBounds (6, 204, 64, 20);
    typeRowLabel.setBounds (6, 232, 56, 20);
    // Placed over the first band only while it has no size; a later layout leaves it on the band
    // edited last.
    if (activeGroup.getBounds().isEmpty())
        activeGroup.setBounds (75, -7, 85, 269);
}

void CPeqTab::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (panelGrey.withAlpha (0.7f));
    // One stripe behind every second column, two column steps apart: band indexes 0, 2, 4 and 6.
    for (const int x : { 80, 240, 400, 560 })
        g.fillRoundedRectangle (static_cast<float> (x), 2.0f, 76.0f, 257.0f, 3.0f);
    if (responseGraph != nullptr)
        responseGraph->repaint();
}

//==============================================================================
Cpeq* CPeqTab::twin (int band) const
{
    // Looked up at each call instead of being stored, so linking and unlinking need no more than
    // the flag.
    return linked ? band_edits::twinGroup (*boundRoot, *bandNodes[band]) : nullptr;
}

Cparam* CPeqTab::twinOf (Cparam& parameter) const
{
    return linked ? band_edits::twinParameter (*boundRoot, parameter) : nullptr;
}

void CPeqTab::setQualityEnabled (int i, bool enabled)
{
    // Knob and field edit the same parameter, so they are switched together.
    qualKnob[i].setEnabled (enabled);
    qualField[i].setEnabled (enabled);
}

// Copies everything the band holds into its controls and redesigns its curve. Besides being the
// listener callback it is called directly as a plain refresh, by showTree, by resetAllBands and by
// the page after a handle move or a fit.
void CPeqTab::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    int i = 0;
    while (i < 8 && bandNodes[i] != source)
        ++i;
    // A source that is none of the bands is ignored, and so is the null that band() returns for an
    // index out of range.
    if (i == 8)
        return;

    Cpeq& node = *bandNodes[i];
    // Position 0 means off and goes into the design as it is. A band that is off but keeps LS12
    // (id 3) thus shows a raised button and LS12 in the box, while its curve is designed with type
    // 0.
    const int t = node.type->getPosition();
    enableButton[i].setToggleState (t > 0, juce::dontSendNotification);
    // Off, the box shows the type the band keeps and plays again when switched on.
    typeBox[i].setSelectedId (node.typeWhenOn(), juce::dontSendNotification);
    freqField[i].setText (parameterText (*node.freq), false);
    freqKnob[i].setValue (node.freq->getPosition(), juce::dontSendNotification);
    gainKnob[i].setValue (node.gain->getValue(), juce::dontSendNotification);
    qualKnob[i].setValue (node.qual->getPosition(), juce::dontSendNotification);
    qualField[i].setText (parameterText (*node.qual), false);
    // Decided by the type in the box, not by t, so a band that is off still offers quality when
    // its kept type uses it.
    setQualityEnabled (i, band_edits::qualityApplies (typeBox[i].getSelectedId()));

    peq_band_design (channelIndex, i, t, node.freq->getValue(), node.gain->getValue(), node.qual->getValue());
    if (responseGraph != nullptr)
        responseGraph->repaint();
    endBypassIfEdited();
}

// Expects the new values to be in the node already: it sends and shows them but takes nothing from
// the controls.
void CPeqTab::commitBand (int i)
{
    if (i < 0 || i > 7)
        return;
    band_edits::commit (session::current(), *bandNodes[i], linked);
    showCommitted (i);
}

// The display half of a commit, kept apart so that showAppliedFit can use it for bands the session
// has already committed. It does not check the index, so callers must pass 0 to 7.
void CPeqTab::showCommitted (int i)
{
    const Cpeq& node = *bandNodes[i];
    peq_band_design (channelIndex, i, node.type->getPosition(), node.freq->getValue(), node.gain->getValue(),
                     node.qual->getValue());
    if (responseGraph != nullptr)
        responseGraph->repaint();
    // Moves the frame to the edited band; band index 2 gives x = 75 + 160 = 235.
    activeGroup.setBounds (75 + columnStep * i, -7, 85, 269);
    endBypassIfEdited();
}

void CPeqTab::setBandType (int i, int t)
{
    if (i < 0 || i > 7)
        return;
    Cpeq& node = *bandNodes[i];
    // The node is written first because the lines below read typeWhenOn from it. They use that and
    // not t, so switching off with t = 0 leaves the kept type in the box.
    band_edits::setPeqType (node, twin (i), t);
    typeBox[i].setSelectedId (node.typeWhenOn(), juce::dontSendNotification);
    setQualityEnabled (i, band_edits::qualityApplies (node.typeWhenOn()));
    commitBand (i);
}

// Writes the parameter without sending it; sliderValueChanged commits afterwards. For gain v is in
// decibels, for the other two it is the knob's coarse position, and their text field is passed
// along as well.
void CPeqTab::applyKnobValue (int i, KnobKind kind, float v)
{
    if (i < 0 || i > 7)
        return;
    Cpeq& node = *bandNodes[i];
    switch (kind)
    {
        case KnobKind::frequency: applyFrequencyKnob (*node.freq, twinOf (*node.freq), v, freqField[i]); break;
        case KnobKind::gain: band_edits::setValue (*node.gain, twinOf (*node.gain), v); break;
        case KnobKind::quality: applyQualityKnob (*node.qual, twinOf (*node.qual), v, qualField[i]); break;
    }
}

//==============================================================================
void CPeqTab::sliderValueChanged (juce::Slider* slider)
{
    const auto value = static_cast<float> (slider->getValue());
    int i = indexIn (slider, gainKnob);
    if (i >= 0)
        applyKnobValue (i, KnobKind::gain, value);
    else if ((i = indexIn (slider, freqKnob)) >= 0)
        applyKnobValue (i, KnobKind::frequency, value);
    else if ((i = indexIn (slider, qualKnob)) >= 0)
        applyKnobValue (i, KnobKind::quality, value);
    // i holds the index from whichever knob array matched and stays negative when none did, so one
    // commit serves all three kinds.
    if (i >= 0)
        commitBand (i);
}

ChannelEditor::FieldTarget CPeqTab::fieldTarget (juce::TextEditor& field)
{
    // Typed values go to channel B through the commit.
    if (const int i = indexIn (&field, freqField); i >= 0)
        return { i, bandNodes[i]->freq, &freqKnob[i], nullptr };
    const int q = indexIn (&field, qualField);
    // A field that is neither a frequency nor a quality field gets an empty target.
    return q >= 0 ? FieldTarget { q, bandNodes[q]->qual, &qualKnob[q], nullptr } : FieldTarget {};
}

void CPeqTab::comboBoxChanged (juce::ComboBox* box)
{
    const int i = indexIn (box, typeBox);
    if (i < 0)
        return;
    // For a band that is off, setBandType would write a playing type and so switch it on; the
    // choice is only remembered instead.
    if (enableButton[i].getToggleState())
        setBandType (i, box->getSelectedId());
    else // kept for when the band is switched on
        band_edits::rememberPeqType (session::current(), *bandNodes[i], twin (i), box->getSelectedId());
    // Needed for the remembering branch, which does not update the quality controls itself.
    setQualityEnabled (i, band_edits::qualityApplies (box->getSelectedId()));
}

void CPeqTab::buttonClicked (juce::Button* button)
{
    // The button has already flipped: now on, the band gets its kept type back; now off, it gets
    // type 0.
    if (const int i = indexIn (button, enableButton); i >= 0)
        setBandType (i, enableButton[i].getToggleState() ? bandNodes[i]->typeWhenOn() : 0);
    else if (button == &resetButton)
        resetAllBands();
    else if (button == &bypassButton)
        switchBypass (bypassButton.getToggleState());
}

void CPeqTab::switchBypass (bool on)
{
    if (on)
    {
        for (const int i : bypass.begin (bandNodes))
        {
            // setBandType updates the type box but not this button, so the button is set here.
            enableButton[i].setToggleState (false, juce::dontSendNotification);
            setBandType (i, 0);
        }
        // Comes after the loop because each setBandType ends in endBypassIfEdited while other
        // bands may still be on; here the bands are handed over in their final state.
        bypass.settled (bandNodes);
    }
    else
    {
        // end() is evaluated once, before the first band is switched on, so the bypass has been
        // told to end before these commits check for edits.
        for (const int i : bypass.end())
        {
            enableButton[i].setToggleState (true, juce::dontSendNotification);
            setBandType (i, bandNodes[i]->typeWhenOn());
        }
    }
    showBypass();
}

void CPeqTab::endBypassIfEdited()
{
    // Reached from both changeListenerCallback and showCommitted, so edits made here and changes
    // from elsewhere can both end the bypass.
    if (bypass.endedByEdit (bandNodes))
        showBypass();
}

void CPeqTab::showBypass()
{
    // Taken from the bypass itself, not from the click, so the button comes back up when an edit
    // has ended the bypass.
    bypassButton.setToggleState (bypass.active(), juce::dontSendNotification);
    // While bypassed a click on a band cannot turn it on (it would play while the button says bypassed).
    for (auto& b : enableButton)
        b.setClickingTogglesState (! bypass.active());
}

void CPeqTab::resetAllBands()
{
    if (! askQuestion (dialogs, "Reset Parametric EQ...", "Do you want to reset all filters?"))
        return;

    for (int i = 0; i < 8; ++i)
    {
        // The band index goes along because each band has its own starting frequency. The controls
        // are then refreshed by hand before the band is committed; after the loop the frame rests
        // on the last band.
        band_edits::resetPeqBand (*bandNodes[i], twin (i), i);
        changeListenerCallback (bandNodes[i]);
        commitBand (i);
    }
}

void CPeqTab::showTree()
{
    // Refreshes controls and curves without a commit, so nothing is sent.
    for (auto* node : bandNodes)
        changeListenerCallback (node);
}

void CPeqTab::applyAmpMode (int mode)
{
    // Only the channel-A editor can link; in channel B's editor this stays false whatever the
    // mode.
    linked = channelIndex == 0 && followsA (mode);
    // Brings B level with A once at the start; from then on each edit also writes the twin.
    if (linked)
        for (auto* node : bandNodes)
            band_edits::copyIntoTwin (*boundRoot, *node);
    // The bypass is forgotten without switching its bands back on, unlike a click on Bypass;
    // showBypass then lets the band buttons toggle again.
    bypass.drop();
    showBypass();
}

//==============================================================================
CPeqPage::CPeqPage() : ChannelPageShell<CPeqTab> ("PeqPage")
{
    gainScale = artwork::levelScale (24, 127, { "+15", "+10", "+5", "0 dB", "-5", "-10", "-15" });
    frequencyScale = artwork::frequencyScale (673, 19, 7.0f, 660.0f);
    // Runs resized before the graph exists, which is why resized tests for it and is called again
    // at the end of this constructor.
    setSize (720, 470);

    responseGraph = std::make_unique<EQGraph> (GraphKind::parametric, this);
    responseGraph->setCallback (peq_response);
    responseGraph->setCurveColour (0, accent.darker (0.2f));
    responseGraph->setFillColour (0, accent.darker (0.2f));
    responseGraph->setHandleCount (8);
    for (int i = 0; i < 8; ++i)
        responseGraph->addHandle (i, makeHandleBadge (i + 1));
    theResponseTables->peq_graph = responseGraph.get();
    addAndMakeVisible (*responseGraph);
    // Until this point the editors hold a null graph and skip their repaints.
    for (auto& e : editors)
        e->setGraph (responseGraph.get());

    displayXover.setClickingTogglesState (true);
    addButton (*this, displayXover, "Display Xover", "display xover", *this);
    addButton (*this, importButton, "Import EQ\xe2\x80\xa6", "Import a measured EQ into the shown channel's bands", *this);

    tuningOverlay = std::make_unique<tuning::GraphOverlay> (*responseGraph, tuning::GraphOverlay::Page::parametric,
                                                            tuning::TuningState::instance(),
                                                            std::array<juce::Colour, 2> { accent, channelBBlue });
    addTuningButtons (*this, "the shown channel", measurementButton, targetButton, measureButton, *this);
    addButton (*this, fitButton, tuning::fitTitle,
               "Choose the shown channel's bands so the predicted result meets the target", *this);
    resized();
}

CPeqPage::~CPeqPage()
{
    // The overlay works on the graph by reference, so it is released while the graph still exists.
    tuningOverlay.reset();
}

void CPeqPage::setDialogs (osc::DialogService* service) noexcept
{
    dialogs = service;
    // Passed on because the editors ask before resetting their bands.
    for (auto& e : editors)
        e->setDialogs (service);
}

Cpeq* CPeqPage::peqBandForHandle (int band)
{
    // The channel comes from the tables, not from the tab, so handle and drawn curve refer to the
    // same one. A value outside 0 and 1 gives no band.
    const int c = theResponseTables->peq_display_channel;
    return c >= 0 && c < 2 ? editors[c]->band (band) : nullptr;
}

void CPeqPage::peqBandEditedByHandle (int band)
{
    const int c = theResponseTables->peq_display_channel;
    if (c < 0 || c > 1 || editors[c]->band (band) == nullptr)
        return;
    // The controls first take over the values in the band, then the band is committed as for a
    // knob.
    editors[c]->changeListenerCallback (editors[c]->band (band));
    editors[c]->commitBand (band);
}

void CPeqPage::buttonClicked (juce::Button* button)
{
    auto& state = tuning::TuningState::instance();
    if (button == &importButton)
        eq_import_action::run (tabbedComponent.getCurrentTabIndex() == 1 ? 1 : 0, files, dialogs);
    else if (button == &measurementButton)
        tuning::chooseMeasurement (shownChannel(), state, fileChooser (files), dialogs);
    else if (button == &targetButton)
        tuning::chooseTarget (shownChannel(), state, fileChooser (files), dialogs);
    else if (button == &fitButton)
        fitShownChannel();
    else if (button == &measureButton)
        capture::MeasureDialog::show (state, shownChannel(), dialogs, fileChooser (files));
    else if (button == &displayXover)
    {
        theResponseTables->peq_shows_xover = displayXover.getToggleState();
        repaint();
    }
}

void CPeqPage::fitShownChannel()
{
    const int c = shownChannel();
    const auto fit = tuning::proposeFit (c, tuning::TuningState::instance(), dialogs);
    // Without a proposed fit, or without a tree, no band is touched.
    if (! fit.has_value() || theRoot == nullptr)
        return;
    // The core writes all bands first, then commits each changed one: one event, so one undo step, and
    // only the bands that changed are sent.
    showAppliedFit (c, session::current().applyFit (*fit, c));
}

void CPeqPage::showAppliedFit (int channel, const std::vector<int>& bands)
{
    CPeqTab& editor = *editors[channel == 1 ? 1 : 0];
    for (const int band : bands)
    {
        // Uses showCommitted and not commitBand, because the session has already sent these bands.
        // An empty list changes nothing.
        editor.changeListenerCallback (editor.band (band));
        editor.showCommitted (band);
    }
}

capture::MeasureDialog* CPeqPage::openMeasuring (int channel)
{
    return capture::MeasureDialog::show (tuning::TuningState::instance(), channel, dialogs, fileChooser (files));
}

void CPeqPage::resized()
{
    if (responseGraph != nullptr)
        responseGraph->setBounds (50, 10, 660, 150);
    displayXover.setBounds (310, 179, 100, 24);
    importButton.setBounds (420, 179, 100, 24);
    measurementButton.setBounds (136, 179, 96, 24);
    targetButton.setBounds (236, 179, 68, 24);
    fitButton.setBounds (526, 179, 112, 24);
    measureButton.setBounds (642, 179, 74, 24);
    tabbedComponent.setBounds (0, 180, 720, 296);
}

void CPeqPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.fillRect (4, 4, 712, 180);
    g.drawImageWithin (gainScale, 19, 22, 24, 127, juce::RectanglePlacement::centred);
    g.drawImageAt (frequencyScale, 43, 160);
    g.setColour (panelGrey);
    g.fillRect (0, 176, 720, 32);
    // Keeps colours, handles and displayed channel in step with the tab in front at each repaint.
    showTabChannel();
}

void CPeqPage::showTabChannel()
{
    if (responseGraph == nullptr)
        return;
    const int t = shownChannel();
    const juce::Colour colour = t == 0 ? accent : channelBBlue;
    responseGraph->setCurveColour (0, colour);
    responseGraph->setFillColour (0, colour.withAlpha (0.3f));
    theResponseTables->peq_display_channel = t;
    // The handles are shared by both channels, so they are moved to the frequencies of the channel
    // now shown.
    for (int i = 0; i < 8; ++i)
        responseGraph->setHandleFrequency (i, theResponseTables->peq_band_frequency[t][i]);
}
