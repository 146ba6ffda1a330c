// The Filter/Crossover tab.
#include "CXoverPage.h"


#include "graph/ui/HandleBadge.h"
#include "model/XoverSlopes.h"
#include "model/Tree.h"
#include "resources/Artwork.h"
#include "session/BandEdits.h"
#include "session/EditSession.h"
#include "session/XoverEdits.h"
#include "capture/ui/MeasureDialog.h"
#include "tuning/TuningActions.h"

using namespace band_editing;

namespace
{
using namespace xover_slopes;
// Sides count 0 to 3 as A high-pass, A low-pass, B high-pass, B low-pass, so the low bit gives the
// filter kind and the upper half gives channel B. Side 2 is even and not below 2: the high-pass of
// channel 1.
bool isLowPass (int s) noexcept { return (s & 1) != 0; }
int channelOf (int s) noexcept { return s >= 2 ? 1 : 0; }

struct Box { int x, y, w, h; };
// These tables are indexed by side. The step from A to B is not uniform: the high-pass captions
// lie 356 pixels apart (56 and 412), the low-pass ones 360 (248 and 608), so the single offset
// resized() uses for channel controls would not place them.
const Box sideCaptionBounds[4] = { { 56, 284, 84, 20 }, { 248, 284, 80, 20 }, { 412, 284, 84, 20 }, { 608, 284, 80, 20 } };
const char* const sideCaptionTexts[4] = { "High Pass [1]", "Low Pass [2]", "High Pass [3]", "Low Pass [4]" };
const int freqKnobX[4] = { 72, 260, 428, 620 };
const int freqLabelX[4] = { 24, 212, 380, 572 };
const int familyBoxX[4] = { 32, 220, 388, 580 };
const Box slopeBoxBounds[4] = { { 33, 421, 112, 20 }, { 220, 420, 112, 20 }, { 388, 420, 112, 20 }, { 580, 420, 112, 20 } };
} // namespace

// The tree must be installed, with a crossover on both channels, before the page is made: the node
// pointers taken here are used by nearly every other method.
CXoverPage::CXoverPage() : Component ("XoverPage")
{
    // Kept so that the destructor can tell whether the tree it listens to is still the installed
    // one.
    boundRoot = theRoot;

    for (int c = 0; c < 2; ++c)
    {
        const auto& xover = *theRoot->channels[c]->xover;
        // Channel 1 fills entries 2 and 3, which is the order isLowPass() and channelOf() rely on.
        sides[2 * c] = xover.hp;
        sides[2 * c + 1] = xover.lp;
        gains[c] = xover.gain;
    }
    // Changes made to the nodes elsewhere arrive in changeListenerCallback(), which brings the
    // controls up to date.
    for (auto* node : sides)
        node->addChangeListener (this);
    for (auto* node : gains)
        node->addChangeListener (this);

    for (int c = 0; c < 2; ++c)
    {
        styleLabel (channelCaption[c], "channel caption", c == 0 ? "Channel A" : "Channel B", true);
        styleLabel (gainLabel[c], "gain label", "Gain");
        styleLabel (dbLabel[c], "dB label", "dB");
        styleLabel (typeLabel[c], "type label", "Type");
        styleLabel (slopeLabel[c], "slope label", "Slope");

        styleKnob (gainKnob[c], "xover gain", -12.0, 12.0, 0.1);
        addKnobTextBox (gainKnob[c], 80, 16, outlineGrey);
        gainKnob[c].setDoubleClickReturnValue (true, 0.0);
        gainKnob[c].addListener (this);

        for (auto* control : channelControls (c))
            addAndMakeVisible (control);
    }

    for (int s = 0; s < 4; ++s)
    {
        styleLabel (sideCaption[s], "side caption", sideCaptionTexts[s]);
        styleLabel (freqLabel[s], "freq label", "Freq.");
        styleLabel (hzLabel[s], "Hz label", "Hz");
        // The knob turns through frequency positions, not Hz: its value goes to
        // setSideFrequencyIndex() as an index, and showSide() sets it from the node's position.
        styleStepKnob (freqKnob[s], "xover frequency", 0.0, 600.0);
        freqKnob[s].addListener (this);
        styleField (freqField[s], "freq text editor", 8, outlineGrey);
        freqField[s].addListener (this);
        styleCombo (familyBox[s], "xover family", juce::StringArray (familyNames, 4));
        familyBox[s].addListener (this);
        // The full list is only the starting content; setSideFilter() refills the box with the
        // slopes the chosen family offers.
        styleCombo (slopeBox[s], "xover slope", juce::StringArray (slopeNames, 5));
        slopeBox[s].addListener (this);

        for (auto* control : sideControls (s))
            addAndMakeVisible (control);
    }

    styleSwitch (linkButton, "X-Over Link");
    linkButton.setColour (juce::TextButton::buttonColourId, panelGrey);
    linkButton.setColour (juce::TextButton::buttonOnColourId, panelGrey);
    linkButton.setColour (juce::TextButton::textColourOffId, labelGrey);
    linkButton.setColour (juce::TextButton::textColourOnId, accent);
    linkButton.addListener (this);
    // Added without being made visible: applyAmpMode() shows it in bi-amp modes.
    addChildComponent (linkButton);

    frequencyScale = artwork::frequencyScale (673, 19, 7.0f, 660.0f);
    levelScale = artwork::levelScale (24, 162, { "+15", "+10", "+5", "0 dB", "-5", "-10", "-15" });

    responseGraph = std::make_unique<EQGraph> (GraphKind::crossover, this);
    responseGraph->setCallback (xover_response);
    responseGraph->setFillMode (EQGraph::fillToBottom);
    responseGraph->setCurveColour (0, accent);
    responseGraph->setCurveColour (1, channelBBlue);
    responseGraph->setFillColour (0, accent.withAlpha (0.3f));
    responseGraph->setFillColour (1, channelBBlue.withAlpha (0.3f));
    responseGraph->setHandleCount (4);
    // A handle's index is its side number, while its badge counts from 1 to match the captions:
    // side 2 carries badge 3, as in "High Pass [3]".
    for (int s = 0; s < 4; ++s)
        responseGraph->addHandle (s, makeHandleBadge (s + 1));
    addAndMakeVisible (*responseGraph);

    addButton (*this, alignButton, tuning::alignTitle,
               "Delay and polarity that make the two ways sum flattest at the crossover", *this);
    addButton (*this, matchLevelsButton, tuning::matchLevelsTitle,
               "Output gains that make the two ways meet at the crossover as it intends: before Align", *this);
    tuningOverlay = std::make_unique<tuning::GraphOverlay> (*responseGraph, tuning::GraphOverlay::Page::crossover,
                                                            tuning::TuningState::instance(),
                                                            std::array<juce::Colour, 2> { accent, channelBBlue });
    addTuningButtons (*this, "a channel", measurementButton, targetButton, measureButton, *this);

    // Comes last because setting the size runs resized(), which already uses the graph and the
    // buttons.
    setSize (720, 470);
}

CXoverPage::~CXoverPage()
{
    // The overlay was built on the graph, so it goes first, while the graph still exists.
    tuningOverlay.reset();
    // The main window deletes the tree before its pages; only a tree still installed may be told.
    if (theRoot != nullptr && theRoot == boundRoot)
    {
        // The pointers in sides and gains lead into the tree and dangle once it is deleted, so
        // they are followed only inside this test.
        for (auto* node : sides)
            node->removeChangeListener (this);
        for (auto* node : gains)
            node->removeChangeListener (this);
    }
}

//==============================================================================
void CXoverPage::resized()
{
    responseGraph->setBounds (50, 10, 660, 150);
    linkButton.setBounds (316, 178, 88, 22);
    measurementButton.setBounds (100, 178, 100, 22);
    targetButton.setBounds (204, 178, 70, 22);
    alignButton.setBounds (446, 178, 60, 22);
    measureButton.setBounds (510, 178, 80, 22);
    matchLevelsButton.setBounds (594, 178, 96, 22);
    for (int c = 0; c < 2; ++c)
    {
        // Channel B's controls repeat A's 356 pixels to the right: the gain knob at 160 appears
        // again at 516.
        const int dx = 356 * c;
        channelCaption[c].setBounds (24 + dx, 206, 100, 20);
        gainLabel[c].setBounds (164 + dx, 228, 52, 20);
        gainKnob[c].setBounds (160 + dx, 248, 48, 60);
        dbLabel[c].setBounds (208 + dx, 288, 28, 20);
        typeLabel[c].setBounds (160 + dx, 384, 44, 20);
        slopeLabel[c].setBounds (160 + dx, 420, 60, 20);
    }
    for (int s = 0; s < 4; ++s)
    {
        const auto& cap = sideCaptionBounds[s];
        sideCaption[s].setBounds (cap.x, cap.y, cap.w, cap.h);
        freqKnob[s].setBounds (freqKnobX[s], 308, 40, 40);
        freqLabel[s].setBounds (freqLabelX[s], 352, 44, 20);
        freqField[s].setBounds (freqLabelX[s] + 44, 352, 48, 20);
        hzLabel[s].setBounds (freqLabelX[s] + 92, 352, 28, 20);
        familyBox[s].setBounds (familyBoxX[s], 384, 112, 20);
        const auto& slope = slopeBoxBounds[s];
        slopeBox[s].setBounds (slope.x, slope.y, slope.w, slope.h);
    }
}

void CXoverPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (panelGrey);
    g.fillRect (0, 200, getWidth(), 2);
    // Without this test a height below 200 would give the divider a negative length.
    if (getHeight() > 200)
        g.fillRect (getWidth() / 2, 200, 2, getHeight() - 200);
    // The scale must line up with the graph: drawn at 43 with a margin of 7 it starts at 50, the
    // graph's left edge, and its 660 is the graph's width. Moving one means moving the other.
    g.drawImageAt (frequencyScale, 43, 160);
    g.drawImageAt (levelScale, 20, 4);
    // Handle positions are taken from the shared tables at each paint, so a frequency written
    // there by other code shows at the next repaint.
    for (int s = 0; s < 4; ++s)
        responseGraph->setHandleFrequency (s, theResponseTables->xover_side_frequency[s]);
}

//==============================================================================
void CXoverPage::refreshSide (int s)
{
    if (s < 0 || s > 3)
        return;
    // The node must already hold the new values. The flag is true only for a side of channel A
    // while B follows it; an edit of side 2 or 3 leaves it false.
    band_edits::commit (session::current(), *sides[s], followA && s < 2);
    theResponseTables->selected_handle = s;
    drawSide (s);
}

// Works out one side's response from its node and redraws, without committing. That is why
// showSide() can use it for changes that come from the tree, where refreshSide() would commit them
// again.
void CXoverPage::drawSide (int s)
{
    const float hz = sides[s]->freq->getValue();
    xover_side_design (channelOf (s), isLowPass (s), sides[s]->type->getPosition(), hz);
    theResponseTables->xover_side_frequency[s] = hz;
    responseGraph->setHandleFrequency (s, hz);
    responseGraph->repaint();
}

// The constructor adds and applyAmpMode() hides controls through this list and sideControls(), so
// a new per-channel or per-side control belongs in one of them.
std::array<juce::Component*, 6> CXoverPage::channelControls (int c)
{
    return { &channelCaption[c], &gainLabel[c], &dbLabel[c], &typeLabel[c], &slopeLabel[c], &gainKnob[c] };
}

std::array<juce::Component*, 7> CXoverPage::sideControls (int s)
{
    return { &sideCaption[s], &freqLabel[s], &hzLabel[s], &freqKnob[s], &freqField[s], &familyBox[s], &slopeBox[s] };
}

void CXoverPage::linkUpdate (int s)
{
    // Negative when the link is off or the edited side has no linked partner; nothing more happens
    // then.
    const int other = link ? xover_edits::copyToLinkedSide (sides, s) : -1;
    if (other < 0)
        return;
    // Offline no amplifier answers, so the partner's controls are updated here; online its answer
    // does that.
    if (offline())
        changeListenerCallback (sides[other]);
    refreshSide (other);
}

// Writes the filter type to the node and rebuilds both boxes, but neither commits nor redraws.
// Callers finish the job: comboBoxChanged() with linkUpdate() and refreshSide(), showSide() with
// drawSide().
void CXoverPage::setSideFilter (int s, int family, int choice)
{
    if (s < 0 || s > 3)
        return;
    const int token = xover_edits::sideToken (family, choice, slopePosition[s]);
    xover_edits::setSideType (*sides[s], twinSide (s), token);

    family = juce::jlimit (0, 3, family);
    // Item ids are one above the family, as a combo box uses 0 for no selection: family 2 selects
    // id 3. No notification is sent, or comboBoxChanged() would lead back into this method.
    familyBox[s].setSelectedId (family + 1, juce::dontSendNotification);
    auto& box = slopeBox[s];
    box.clear (juce::dontSendNotification);
    if (family == 0)
        return box.addItem ("-", 1);
    // Ids number the offered slopes 1, 2, 3 in list order and are not slope numbers, so
    // slopeItem() and slopeItemChoice() translate between the two.
    int id = 1;
    for (const int slope : xover_edits::offeredSlopes (family))
        box.addItem (slopeNames[slope], id++);
    box.setSelectedId (xover_edits::slopeItem (token), juce::dontSendNotification);
}

void CXoverPage::setSideFrequencyIndex (int s, int index)
{
    if (s < 0 || s > 3)
        return;
    xover_edits::setSideFrequency (*sides[s], twinSide (s), index);
    // The text is read back from the node, so the field shows the frequency it now holds rather
    // than the index passed in.
    freqField[s].setText (parameterText (*sides[s]->freq), false);
    // The partner goes first: its own refreshSide() selects its handle, and the call below then
    // selects the side that was turned.
    linkUpdate (s);
    refreshSide (s);
}

void CXoverPage::setChannelGain (int channel, float dB)
{
    if (channel < 0 || channel > 1)
        return;
    // B's gain node is handed over only when A is edited while B follows; otherwise the pointer is
    // null and one node changes.
    xover_edits::setChannelGain (session::current(), *gains[channel], followA && channel == 0 ? gains[1] : nullptr, dB);
    // Only this channel's table entry is updated. While B follows A the graph draws a single
    // curve, so B's entry is not on view.
    theResponseTables->xover_gain[channel] = gains[channel]->gain->getValue();
    responseGraph->repaint();
}

void CXoverPage::stepSide (int s, int what, int delta)
{
    if (s < 0 || s > 3)
        return;
    filter_drag::stepSideNode (*sides[s], what, delta);
    // From here a step takes the same path as a dragged handle, link and commit included.
    xoverSideEditedByHandle (s);
}

Cxover* CXoverPage::xoverSideForHandle (int side)
{
    // Null for a handle outside 0 to 3, so the caller has to test the result.
    return side >= 0 && side < 4 ? sides[side] : nullptr;
}

void CXoverPage::xoverSideEditedByHandle (int s)
{
    if (s < 0 || s > 3)
        return;
    // The drag has changed the node but not the boxes, knob and field. Offline they are updated
    // here; online that waits for the amplifier's answer.
    if (offline())
        changeListenerCallback (sides[s]);
    linkUpdate (s);
    theResponseTables->selected_handle = s;
    refreshSide (s);
}

//==============================================================================
void CXoverPage::showSide (int s)
{
    Cxover& side = *sides[s];
    // The token indexes two tables, so an out-of-range position is pulled to the nearest end:
    // tokenCount becomes tokenCount - 1.
    const int token = juce::jlimit (0, tokenCount - 1, side.type->getPosition());
    setSideFilter (s, tokenFamily[token], tokenChoice[token]);
    freqField[s].setText (parameterText (*side.freq), false);
    // Sent silently, since a notification would reach sliderValueChanged() and commit the value
    // just read from the tree.
    freqKnob[s].setValue (side.freq->getPosition(), juce::dontSendNotification);
    drawSide (s);
}

void CXoverPage::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The source is matched by address. Other methods also call this directly with a node when
    // they need its controls brought up to date.
    for (int s = 0; s < 4; ++s)
        if (source == sides[s])
            return showSide (s);

    for (int c = 0; c < 2; ++c)
        if (source == gains[c])
        {
            gainKnob[c].setValue (gains[c]->gain->getValue(), juce::dontSendNotification);
            theResponseTables->xover_gain[c] = gains[c]->gain->getValue();
            responseGraph->repaint();
        }
}

void CXoverPage::comboBoxChanged (juce::ComboBox* box)
{
    int s = indexIn (box, familyBox);
    // Meaningful only when the box is a family box; the slope branch reads the family from that
    // side's family box instead.
    const int family = box->getSelectedId() - 1;
    if (s >= 0)
        setSideFilter (s, family, xover_edits::familyItemChoice (box->getSelectedId()));
    else if ((s = indexIn (box, slopeBox)) >= 0)
        setSideFilter (s, familyBox[s].getSelectedId() - 1,
                       xover_edits::slopeItemChoice (familyBox[s].getSelectedId() - 1, box->getSelectedId()));
    if (s < 0)
        return;
    linkUpdate (s);
    refreshSide (s);
}

void CXoverPage::sliderValueChanged (juce::Slider* slider)
{
    for (int c = 0; c < 2; ++c)
        if (slider == &gainKnob[c])
            return setChannelGain (c, static_cast<float> (slider->getValue()));
    if (const int s = indexIn (slider, freqKnob); s >= 0)
        setSideFrequencyIndex (s, static_cast<int> (slider->getValue()));
}

void CXoverPage::textEditorReturnKeyPressed (juce::TextEditor& field)
{
    const int s = indexIn (&field, freqField);
    if (s < 0)
        return;
    // Link and commit follow only when the typed text was accepted; the text is selected either
    // way, so the next typing replaces it.
    if (commitTypedText (field, *sides[s]->freq, freqKnob[s], nullptr))
    {
        refreshSide (s);
        linkUpdate (s);
    }
    field.selectAll();
}

void CXoverPage::textEditorFocusLost (juce::TextEditor& field)
{
    const int s = indexIn (&field, freqField);
    if (s < 0)
        return;
    // Only Return confirms typed text; leaving the field puts back the node's value.
    restoreFieldText (field, *sides[s]->freq);
    refreshSide (s);
    linkUpdate (s);
}

void CXoverPage::buttonClicked (juce::Button* button)
{
    const auto chooseFile = fileChooser (files);
    auto& state = tuning::TuningState::instance();
    if (button == &measurementButton || button == &targetButton)
        return (void) tuning::chooseForEitherChannel (button == &measurementButton, state, chooseFile, dialogs);
    if (button == &measureButton)
        return capture::MeasureDialog::showForCrossover (state, dialogs, chooseFile);
    if (button == &matchLevelsButton)
    {
        // An empty result means there is nothing to apply, and the gains stay as they are.
        if (const auto levels = tuning::proposeMatchLevels (state, dialogs))
            tuning::applyMatchedLevels (*levels);
        responseGraph->repaint();
        return;
    }
    if (button == &alignButton)
    {
        if (const auto result = tuning::proposeAlign (state, dialogs))
            tuning::applyAlignment (*result);
        responseGraph->repaint();
        return;
    }
    if (button != &linkButton)
        return;
    link = linkButton.getToggleState();
    if (link)
        linkTurnedOn();
    // Runs after linkTurnedOn(), which may have switched the link off again, so the captions show
    // the final state.
    updateCaptions();
}

void CXoverPage::linkTurnedOn()
{
    if (! askQuestion (dialogs, "Link Crossover frequencies...", "Do you want to set a default Crossover?"))
    {
        // Cancel changes nothing: copying A's low-pass onto B's high-pass could open the tweeter
        // channel to the full range. The link stays off.
        linkButton.setToggleState (false, juce::dontSendNotification);
        // buttonClicked() had already set the flag, so it goes back together with the button; left
        // on, linkUpdate() would keep copying edits across.
        link = false;
        return;
    }

    for (const int s : xover_edits::linkDefaults (sides, slopePosition[1]))
    {
        // Online the amplifier's answer shows B's high-pass, as any linked change of it.
        if (s != 2 || offline())
            showSide (s);
        // Every side given new defaults is committed, including B's high-pass, whose controls are
        // left waiting when online.
        refreshSide (s);
    }
}

void CXoverPage::updateCaptions()
{
    if (amp_modes::is (ampMode, AmpMode::stereo))
        channelCaption[0].setText ("Channel A+B", juce::dontSendNotification);
    else
        channelCaption[0].setText (link ? "Channel A - LOW" : "Channel A", juce::dontSendNotification);
    channelCaption[1].setText (link ? "Channel B - HIGH" : "Channel B", juce::dontSendNotification);
}

//==============================================================================
void CXoverPage::applyAmpMode (int mode)
{
    // Both are set before anything else because the methods called below, and later edits, read
    // them: updateCaptions() the mode, refreshSide() and setChannelGain() the follow flag.
    ampMode = mode;
    followA = followsA (mode);

    if (followA)
    {
        // Channel B follows A: its gain too, or a preset saved now would keep a B gain nobody sees.
        for (Cnode* group : std::initializer_list<Cnode*> { sides[0], sides[1], gains[0] })
            band_edits::copyIntoTwin (*boundRoot, *group);
        // Handles 0 and 1 belong to channel A, so a count of 2 leaves out exactly B's.
        responseGraph->setHandleCount (2);
        responseGraph->setCurveCount (1);
    }
    else
    {
        // B's controls were hidden while it followed A and may be out of date, so they are filled
        // from the nodes before being shown.
        changeListenerCallback (sides[2]);
        changeListenerCallback (sides[3]);
        // The B gain knob may show a value from before B followed A.
        changeListenerCallback (gains[1]);
        responseGraph->setHandleCount (4);
        responseGraph->setCurveCount (2);
    }

    for (auto* control : channelControls (1))
        control->setVisible (! followA);
    for (int s = 2; s < 4; ++s)
        for (auto* control : sideControls (s))
            control->setVisible (! followA);

    const bool biamp = amp_modes::isBiamp (mode);
    linkButton.setVisible (biamp);
    // Leaving bi-amp clears link but not the button's toggle, so on return the button can still be
    // on. linkResumes() decides from the flag and the two linked sides, A's low-pass and B's
    // high-pass, whether that still holds; if not, the button goes off before its state is read
    // below.
    if (biamp && linkButton.getToggleState() && ! xover_edits::linkResumes (link, *sides[1], *sides[2]))
        linkButton.setToggleState (false, juce::dontSendNotification);
    link = biamp && linkButton.getToggleState();
    updateCaptions();
    repaint();
}
