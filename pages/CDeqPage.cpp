// The Dynamic EQ tab and its band editors.
#include "CDeqPage.h"


#include "graph/ui/HandleBadge.h"
#include "model/Tree.h"
#include "resources/Artwork.h"
#include "session/BandEdits.h"
#include "session/EditSession.h"

using namespace band_editing;

namespace
{
struct Box { int x, y, w, h; };
juce::Rectangle<int> rect (const Box& b) { return { b.x, b.y, b.w, b.h }; }

/** Bounds of one band's controls, in the order of controlsOf; index 0 band 1 (left half), 1 band 2 (right
    half). The "ms" captions stand 2 pixels right of their knob, whose text box fills the knob's width, so
    the two never touch. */
const Box layout[2][24] = {
    { { 152, 4, 54, 24 }, { 57, 216, 65, 20 }, { 240, 216, 64, 20 }, { 64, 40, 48, 60 }, { 244, 40, 48, 60 },
      { 200, 144, 48, 60 }, { 280, 144, 48, 60 }, { 28, 144, 40, 40 }, { 104, 144, 40, 40 }, { 24, 184, 48, 20 },
      { 100, 184, 48, 20 }, { 12, 216, 52, 20 }, { 68, 20, 44, 20 }, { 16, 120, 88, 20 }, { 100, 120, 64, 20 },
      { 232, 20, 84, 20 }, { 192, 216, 56, 20 }, { 192, 120, 64, 20 }, { 272, 120, 72, 20 }, { 112, 80, 32, 20 },
      { 292, 80, 32, 20 }, { 72, 186, 28, 18 }, { 250, 184, 28, 20 }, { 330, 184, 28, 20 } },
    { { 512, 4, 54, 24 }, { 416, 216, 65, 20 }, { 600, 216, 64, 20 }, { 420, 40, 48, 60 }, { 604, 40, 48, 60 },
      { 560, 144, 48, 60 }, { 640, 144, 48, 60 }, { 388, 144, 40, 40 }, { 463, 144, 40, 40 }, { 384, 184, 48, 20 },
      { 460, 184, 48, 20 }, { 372, 216, 52, 20 }, { 424, 20, 44, 20 }, { 376, 120, 88, 20 }, { 460, 120, 64, 20 },
      { 588, 20, 84, 20 }, { 552, 216, 56, 20 }, { 556, 120, 64, 20 }, { 632, 120, 64, 20 }, { 468, 80, 32, 20 },
      { 652, 80, 32, 20 }, { 432, 186, 28, 18 }, { 610, 184, 28, 20 }, { 690, 184, 28, 20 } },
};
} // namespace

// Builds the controls of both bands first, then looks up their tree groups and listens to them.
// theRoot must already hold this channel's deq with two bands, since the pointers are followed
// unchecked. No tree values are read here, so the controls keep their defaults until showTree or a
// change message fills them.
CDeqTab::CDeqTab (int channel) : channelIndex (channel)
{
    // Kept so that the destructor can tell whether the tree it listened to is still the installed
    // one.
    boundRoot = theRoot;

    for (int b = 0; b < 2; ++b)
    {
        enableButton[b].setName ("textButton");
        styleSwitch (enableButton[b], b == 0 ? "DEQ 1" : "DEQ 2");
        enableButton[b].addListener (this);

        styleCombo (typeBox[b], "DEQ FilterType", { "BP", "LP6", "LP12", "HP6", "HP12" });
        // The list has no entry for "off", which the tree stores as type position 0. Starting on
        // id 1 gives the enable button a real type to send even if the band has been off since the
        // page was made.
        typeBox[b].setSelectedId (1, juce::dontSendNotification);
        styleCombo (ratioBox[b], "DEQ Ratio", { "1:2.0", "1:3.0", "1:5.0", "1:10" });
        for (auto* box : { &typeBox[b], &ratioBox[b] })
            box->addListener (this);

        styleKnob (gainKnob[b], "DEQ gain ", -15.0, 15.0, 0.5);
        gainKnob[b].setDoubleClickReturnValue (true, 0.0);
        styleKnob (thresKnob[b], "DEQ theshold", -60.0, 0.0, 1.0);
        styleKnob (attackKnob[b], "DEQ attack time", 0.0, 200.0, 0.5);
        styleKnob (releaseKnob[b], "DEQ release time", 20.0, 4000.0, 2.5);
        for (auto* knob : { &gainKnob[b], &thresKnob[b], &attackKnob[b], &releaseKnob[b] })
            addKnobTextBox (*knob, 55, 16, outlineGrey);
        // These two knobs count parameter positions, not Hz or Q. The tree's getPosition() sets
        // them, and the text fields beside them show the actual value. The four knobs above carry
        // the parameter's own value instead.
        styleStepKnob (freqKnob[b], "DEQ frequency", 0.0, 600.0);
        styleStepKnob (qualKnob[b], "DEQ quality", 0.0, 100.0);
        for (auto* knob : { &attackKnob[b], &releaseKnob[b] })
        {
            knob->setColour (juce::Slider::thumbColourId, knobThumb);
            knob->setColour (juce::Slider::rotarySliderOutlineColourId, knobOutline);
        }
        for (auto* knob : { &gainKnob[b], &thresKnob[b], &attackKnob[b], &releaseKnob[b], &freqKnob[b], &qualKnob[b] })
            knob->addListener (this);

        styleField (freqField[b], "freq text editor", 8, outlineGrey);
        styleField (qualField[b], "qual text editor", 13, outlineGrey);
        freqField[b].addListener (this);
        qualField[b].addListener (this);

        styleLabel (typeLabel[b], "filter type", "Type");
        styleLabel (gainLabel[b], "filter gain", "Gain");
        styleLabel (freqLabel[b], "filter frequency", "Frequency");
        styleLabel (qualLabel[b], "filter quality", "Quality");
        styleLabel (thresLabel[b], "theshold1", "Threshold");
        styleLabel (ratioLabel[b], "ratio1", "Ratio");
        styleLabel (attackLabel[b], "ratio1", "Attack");
        styleLabel (releaseLabel[b], "ratio1", "Release");
        styleLabel (gainUnit[b], "filter frequency", "dB");
        styleLabel (thresUnit[b], "filter frequency", "dB");
        styleLabel (hzUnit[b], "filter frequency", "Hz");
        styleLabel (attackUnit[b], "filter gain", "ms");
        styleLabel (releaseUnit[b], "filter gain", "ms");

        for (auto* c : controlsOf (b))
            addAndMakeVisible (c);
    }

    for (int b = 0; b < 2; ++b)
    {
        bandNodes[b] = theRoot->channels[channelIndex]->deq->bands[b];
        compNodes[b] = bandNodes[b]->comp;
        timeNodes[b] = bandNodes[b]->time;
        filtNodes[b] = bandNodes[b]->filt;
        for (auto* node : groupsOf (b))
            node->addChangeListener (this);
    }
    // Comes after the controls are added, because the size change calls resized(), which places
    // them.
    setSize (720, 260);
}

CDeqTab::~CDeqTab()
{
    // The main window deletes the tree before its pages; only a tree still installed may be told.
    if (theRoot != nullptr && theRoot == boundRoot)
    {
        // In this case the groups outlive the tab, and a listener left registered would have them
        // call a destroyed object.
        for (int b = 0; b < 2; ++b)
            for (auto* node : groupsOf (b))
                node->removeChangeListener (this);
    }
}

// The order is fixed: commitBand indexes this array with compNode and timeNode, and falls back to
// filtNode, so the entries must stand in the order of those constants.
std::array<Cnode*, 3> CDeqTab::groupsOf (int b) const
{
    return { compNodes[b], timeNodes[b], filtNodes[b] };
}

// Entry i is placed at layout[b][i], so the two lists must be changed together. For example, entry
// 7 is the frequency knob, which for band 1 lands at 28, 144 with a size of 40 by 40. Swapping two
// entries still compiles but exchanges their places on screen.
std::array<juce::Component*, 24> CDeqTab::controlsOf (int b)
{
    return { &enableButton[b], &typeBox[b],     &ratioBox[b],     &gainKnob[b],    &thresKnob[b],  &attackKnob[b],
             &releaseKnob[b],  &freqKnob[b],    &qualKnob[b],     &freqField[b],   &qualField[b],  &typeLabel[b],
             &gainLabel[b],    &freqLabel[b],   &qualLabel[b],    &thresLabel[b],  &ratioLabel[b], &attackLabel[b],
             &releaseLabel[b], &gainUnit[b],    &thresUnit[b],    &hzUnit[b],      &attackUnit[b], &releaseUnit[b] };
}

void CDeqTab::resized()
{
    for (int b = 0; b < 2; ++b)
    {
        const auto controls = controlsOf (b);
        for (std::size_t i = 0; i < controls.size(); ++i)
            controls[i]->setBounds (rect (layout[b][i]));
    }
}

void CDeqTab::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (panelGrey);
    // Divider between the two bands, two pixels wide: at a width of 720 it covers columns 359 and
    // 360.
    g.fillRect (getWidth() / 2 - 1, 0, 2, getHeight());
    // The graphs belong to the page and not to this tab, so they are asked to redraw along with
    // it. They stay null until the page calls setGraphs.
    for (auto* graph : graphs)
        if (graph != nullptr)
            graph->repaint();
}

//==============================================================================
Cparam* CDeqTab::twinOf (Cparam& parameter) const
{
    // Null when the channels are not linked, in which case an edit reaches this channel's
    // parameter alone. Callers pass the result straight on to the editing helpers.
    return linked ? band_edits::twinParameter (*boundRoot, parameter) : nullptr;
}

void CDeqTab::setQualityEnabled (int b, bool enabled)
{
    qualKnob[b].setEnabled (enabled);
    qualField[b].setEnabled (enabled);
    qualLabel[b].setEnabled (enabled);
}

// Recomputes a band's response from the tree, not from the controls, so an edit has to be stored
// in its parameter before this is called. Attack and release are not part of the calculation.
void CDeqTab::design (int b)
{
    const Cdeqcomp& comp = *compNodes[b];
    const Cdeqfilt& filt = *filtNodes[b];
    deq_band_design (channelIndex, b, filt.type->getPosition(), filt.freq->getValue(), filt.qual->getValue(),
                     comp.mgain->getValue(), comp.thres->getValue(), comp.ratio->getValue());
    if (graphs[b] != nullptr)
        graphs[b]->repaint();
}

// Finds which band and group sent the change and copies that group's values into its controls. The
// controls are set without notification; otherwise each update would come back through the
// listener methods as a user edit and be committed again. A source that is none of the six groups
// changes nothing.
void CDeqTab::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (int b = 0; b < 2; ++b)
    {
        if (source == compNodes[b])
        {
            const Cdeqcomp& comp = *compNodes[b];
            gainKnob[b].setValue (comp.mgain->getValue(), juce::dontSendNotification);
            thresKnob[b].setValue (comp.thres->getValue(), juce::dontSendNotification);
            ratioBox[b].setSelectedId (band_edits::deqRatioChoice (comp.ratio->getValue()), juce::dontSendNotification);
        }
        else if (source == timeNodes[b])
        {
            attackKnob[b].setValue (timeNodes[b]->att->getValue(), juce::dontSendNotification);
            releaseKnob[b].setValue (timeNodes[b]->rel->getValue(), juce::dontSendNotification);
        }
        else if (source == filtNodes[b])
        {
            Cdeqfilt& filt = *filtNodes[b];
            const int t = filt.type->getPosition();
            enableButton[b].setToggleState (t > 0, juce::dontSendNotification);
            // Position 0 means the band is off. The list then keeps the last type, so that
            // switching the band on again can restore it.
            if (t > 0)
                typeBox[b].setSelectedId (t, juce::dontSendNotification);
            freqField[b].setText (parameterText (*filt.freq), false);
            freqKnob[b].setValue (filt.freq->getPosition(), juce::dontSendNotification);
            qualKnob[b].setValue (filt.qual->getPosition(), juce::dontSendNotification);
            qualField[b].setText (parameterText (*filt.qual), false);
            // Asks about the type in the list rather than t, because t is 0 for a band that is off
            // while the list still shows the type it will return to.
            setQualityEnabled (b, band_edits::qualityApplies (typeBox[b].getSelectedId()));
        }
        else
        {
            continue;
        }
        design (b);
        // A group belongs to just one band, so there is no need to look at the other.
        return;
    }
}

// Second half of an edit: the new value must already be in the tree, since only the group is
// handed to the session here. Any value of which other than compNode or timeNode selects the
// filter group. A band outside 0..1 is ignored.
void CDeqTab::commitBand (int b, int which)
{
    if (b < 0 || b > 1)
        return;
    Cnode* node = groupsOf (b)[which == compNode || which == timeNode ? which : filtNode];
    band_edits::commit (session::current(), *node, linked);
    // Attack and release do not change the display.
    if (which != timeNode)
        design (b);
}

// Type and on/off share one parameter: t is 0 for off, otherwise the id of an entry in the type
// list. The parameter and its twin are written first, because commitBand works from the tree.
void CDeqTab::setBandType (int b, int t)
{
    if (b < 0 || b > 1)
        return;
    band_edits::setPosition (*filtNodes[b]->type, twinOf (*filtNodes[b]->type), t);
    // A combo box notifies only if its selection really changes, so a call coming from
    // comboBoxChanged, where the box already shows t, does not go round in a loop. For a new t,
    // comboBoxChanged runs later with the same type and brings the button and the quality controls
    // into line.
    if (t > 0)
        typeBox[b].setSelectedId (t, juce::sendNotificationAsync);
    commitBand (b, filtNode);
}

// Here v is a knob position, as the frequency and quality knobs count steps. The text field is
// passed along with the parameter because the knob itself does not show the value in Hz or Q.
void CDeqTab::applyKnobValue (int b, KnobKind kind, float v)
{
    if (b < 0 || b > 1)
        return;
    if (kind == KnobKind::frequency)
        applyFrequencyKnob (*filtNodes[b]->freq, twinOf (*filtNodes[b]->freq), v, freqField[b]);
    else if (kind == KnobKind::quality)
        applyQualityKnob (*filtNodes[b]->qual, twinOf (*filtNodes[b]->qual), v, qualField[b]);
    commitBand (b, filtNode);
}

//==============================================================================
void CDeqTab::sliderValueChanged (juce::Slider* slider)
{
    const auto v = static_cast<float> (slider->getValue());
    for (int b = 0; b < 2; ++b)
    {
        // Knobs whose reading is the parameter's value and can be stored directly. Frequency and
        // quality are handled after the loop because their readings are positions.
        const std::pair<juce::Slider*, Cparam*> valueKnobs[] = { { &gainKnob[b], compNodes[b]->mgain },
                                                                 { &thresKnob[b], compNodes[b]->thres },
                                                                 { &attackKnob[b], timeNodes[b]->att },
                                                                 { &releaseKnob[b], timeNodes[b]->rel } };
        for (const auto& [knob, parameter] : valueKnobs)
            if (slider == knob)
            {
                band_edits::setValue (*parameter, twinOf (*parameter), v);
                // The parameter's parent decides which group is committed. Turning the release
                // knob of band 2 gives b = 1 and timeNode, so the group is sent but the curve is
                // not recalculated; a threshold change gives compNode and does both.
                return commitBand (b, parameter->getParent() == timeNodes[b] ? timeNode : compNode);
            }
    }
    if (const int b = indexIn (slider, freqKnob); b >= 0)
        applyKnobValue (b, KnobKind::frequency, v);
    else if (const int q = indexIn (slider, qualKnob); q >= 0)
        applyKnobValue (q, KnobKind::quality, v);
}

void CDeqTab::comboBoxChanged (juce::ComboBox* box)
{
    if (const int b = indexIn (box, typeBox); b >= 0)
    {
        // Unlike the PEQ editor, a type choice here switches the band on; the button shows it at once
        // (offline no answer comes to show it).
        setBandType (b, box->getSelectedId());
        enableButton[b].setToggleState (filtNodes[b]->type->getPosition() > 0, juce::dontSendNotification);
        setQualityEnabled (b, band_edits::qualityApplies (box->getSelectedId()));
    }
    else if (const int r = indexIn (box, ratioBox); r >= 0)
    {
        const int id = box->getSelectedId();
        // A combo box without a selection reports id 0, which would read before the start of
        // deqRatios. Valid ids 1..4 map to entries 0..3.
        if (id < 1 || id > 4)
            return;
        band_edits::setValue (*compNodes[r]->ratio, twinOf (*compNodes[r]->ratio), band_edits::deqRatios[id - 1]);
        commitBand (r, compNode);
    }
}

void CDeqTab::buttonClicked (juce::Button* button)
{
    // With id 3 in the type list, switching on stores position 3 and switching off stores 0. The
    // list is left alone when switching off, so the next switch-on stores 3 again.
    if (const int b = indexIn (button, enableButton); b >= 0)
        setBandType (b, enableButton[b].getToggleState() ? typeBox[b].getSelectedId() : 0);
}

// Tells the shared text field handling which band, parameter, knob and twin a field stands for. A
// field that is neither frequency nor quality yields an empty target.
ChannelEditor::FieldTarget CDeqTab::fieldTarget (juce::TextEditor& field)
{
    if (const int b = indexIn (&field, freqField); b >= 0)
        return { b, filtNodes[b]->freq, &freqKnob[b], twinOf (*filtNodes[b]->freq) };
    if (const int q = indexIn (&field, qualField); q >= 0)
        return { q, filtNodes[q]->qual, &qualKnob[q], twinOf (*filtNodes[q]->qual) };
    return {};
}

// Refreshes the whole tab by playing the change callback for all six groups, as if each had just
// reported a change. This updates controls and curves but commits nothing.
void CDeqTab::showTree()
{
    for (int b = 0; b < 2; ++b)
        for (auto* group : groupsOf (b))
            changeListenerCallback (group);
}

void CDeqTab::applyAmpMode (int mode)
{
    // Only channel A's tab can be linked, so edits pass from A to B and not the other way.
    linked = channelIndex == 0 && followsA (mode);
    if (! linked)
        return;
    // Brings channel B level with A when the link begins; later edits keep them equal through
    // twinOf. Leaving a linked mode copies nothing, so B carries on with the values it has.
    for (int b = 0; b < 2; ++b)
        for (auto* group : groupsOf (b))
            band_edits::copyIntoTwin (*boundRoot, *group);
}

//==============================================================================
CDeqPage::CDeqPage() : ChannelPageShell<CDeqTab> ("DeqPage")
{
    // The scale picture starts 8 pixels before its axis, which is 320 wide like the graph. Drawn
    // at x = 24, its axis begins at 32, the left edge of the left graph; for the right graph, 382
    // + 8 gives 390. Change these numbers together with those in resized() and paint().
    frequencyScale = artwork::frequencyScale (334, 15, 8.0f, 320.0f);
    levelScale = artwork::levelScale (24, 127, { "0 dB", "-10", "-20", "-30", "-40", "-50" });
    setSize (720, 470);

    auto makeGraph = [this] (ResponseCallback callback, int handleId, int digit) {
        auto graph = std::make_unique<EQGraph> (GraphKind::dynamic, this);
        // The six level curves would hide each other if filled.
        graph->setFillMode (EQGraph::noFill);
        for (int i = 0; i < EQGraph::maxCurves; ++i)
        {
            graph->setCurveColour (i, accent);
            graph->setFillColour (i, accent.withAlpha (0.5f));
        }
        graph->setCallback (std::move (callback));
        graph->setHandleCount (1);
        graph->addHandle (handleId, makeHandleBadge (digit));
        addAndMakeVisible (*graph);
        return graph;
    };
    rightGraph = makeGraph (deq_response_band2, -1, 2);
    leftGraph = makeGraph (deq_response_band1, 0, 1);
    // The response tables are given plain pointers while the page keeps ownership, so both graphs
    // must exist by now.
    theResponseTables->deq_graphs[0] = leftGraph.get();
    theResponseTables->deq_graphs[1] = rightGraph.get();
    theResponseTables->deq_display_channel = 0;
    // Both channels' editors share the same two graphs, one per band; the shown tab decides whose
    // curves they display.
    for (auto& e : editors)
        e->setGraphs (leftGraph.get(), rightGraph.get());
    // The setSize above ran before the graphs existed, so resized() skipped them. The size has not
    // changed since, so they have to be placed by an explicit call.
    resized();
}

CDeqPage::~CDeqPage() = default;

// A handle knows only its band; the channel is the one on display. Returns null when the display
// channel is outside 0..1.
Cdeq* CDeqPage::deqBandForHandle (int band)
{
    const int c = theResponseTables->deq_display_channel;
    return c >= 0 && c < 2 ? editors[c]->band (band) : nullptr;
}

// Called after a handle was dragged. No value is passed, so the tree must already hold the new
// one. The shown channel's controls are refreshed first, then the group is committed as for a knob
// edit.
void CDeqPage::deqBandEditedByHandle (int band, int what)
{
    Cdeq* node = deqBandForHandle (band);
    if (node == nullptr)
        return;
    // The index is within range here, since deqBandForHandle returns null for any other display
    // channel.
    CDeqTab& editor = *editors[theResponseTables->deq_display_channel];
    // The casts give both branches the common base type, without which the conditional would not
    // compile. Anything but compressorChanged counts as a filter change.
    editor.changeListenerCallback (what == compressorChanged ? static_cast<Cnode*> (node->comp)
                                                             : static_cast<Cnode*> (node->filt));
    editor.commitBand (band, what == compressorChanged ? CDeqTab::compNode : CDeqTab::filtNode);
}

void CDeqPage::resized()
{
    // The graph ends at y = 160, where paint() draws the frequency scale. The null checks are
    // needed because the constructor's setSize gets here before the graphs are made.
    if (leftGraph != nullptr)
        leftGraph->setBounds (32, 10, 320, 150);
    if (rightGraph != nullptr)
        rightGraph->setBounds (390, 10, 320, 150);
    tabbedComponent.setBounds (0, 180, 720, 296);
}

void CDeqPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.drawImageWithin (levelScale, 5, 21, 24, 127, juce::RectanglePlacement::centred);
    g.drawImageWithin (levelScale, 363, 21, 24, 127, juce::RectanglePlacement::centred);
    g.drawImageWithin (frequencyScale, 24, 160, 334, 15, juce::RectanglePlacement::centred);
    g.drawImageWithin (frequencyScale, 382, 160, 334, 15, juce::RectanglePlacement::centred);
    g.setColour (panelGrey);
    g.fillRect (0, 176, 720, 32);
    // Painting also brings the graphs into step with the tab now in front.
    showTabChannel();
}

// Points both graphs at the channel of the shown tab: curve colour, display channel and handle
// positions. The display channel matters beyond drawing, because handle edits are applied to the
// channel it names.
void CDeqPage::showTabChannel()
{
    if (leftGraph == nullptr || rightGraph == nullptr)
        return;
    const int t = shownChannel();
    const juce::Colour colour = t == 0 ? accent : channelBBlue;
    for (auto* graph : { leftGraph.get(), rightGraph.get() })
        for (int i = 0; i < EQGraph::maxCurves; ++i)
            graph->setCurveColour (i, colour);
    theResponseTables->deq_display_channel = t;
    // The table is indexed by channel, then band: the left graph takes band 0 and the right one
    // band 1. The first argument is the handle's index, which is 0 as each graph has a single
    // handle.
    leftGraph->setHandleFrequency (0, theResponseTables->deq_band_frequency[t][0]);
    rightGraph->setHandleFrequency (0, theResponseTables->deq_band_frequency[t][1]);
}
