// The Configuration tab.
#include "CConfigPage.h"

#include "model/BlockActivity.h"
#include "model/Tree.h"
#include "session/EditSession.h"

#include <algorithm>
#include <utility>

using namespace band_editing;
using namespace amp_modes;
using namespace config_tables;

namespace
{
const char* const modeTexts[5] = { "Dual", "Stereo", "Bi-Amp 1", "Bi-Amp 2", "Bridge" };
const char* const modeTips[5] = {
    "Dual: two independent channels, each with its own settings",
    "Stereo: channel B follows channel A's settings",
    "Bi-Amp 1: each channel drives one way of a loudspeaker, in the first of the two routings (the picture shows it); "
    "the crossover page offers X-Over Link",
    "Bi-Amp 2: each channel drives one way of a loudspeaker, in the second of the two routings (the picture shows it); "
    "the crossover page offers X-Over Link",
    "Bridge: both channels drive one load together; channel B follows A",
};
const char* const delayUnitNames[3] = { "msec", "meter", "feet" };
const char* const delayUnitTexts[3] = { "ms", "m", "ft" };

/** Channel B's controls stand 356 pixels to the right of A's unless placed on their own. */
constexpr int channelOffset = 356;
} // namespace

//==============================================================================
CConfigPage::CConfigPage()
    : Component ("ConfigPage"), speaker (std::make_unique<Ciospeaker>()), settings (*theRoot, *speaker)
{
    boundRoot = theRoot;
    ampmode = theRoot->ampmode;
    for (int c = 0; c < 2; ++c)
    {
        delays[c] = &settings.delay (c);
        limiters[c] = &settings.limiter (c);
    }
    for (auto* node : treeNodes())
        node->addChangeListener (this);

    follower = std::make_unique<ChannelFollower> (*theRoot);

    previousSpeaker = theSpeaker;
    theSpeaker = speaker.get();
    speaker->addChangeListener (this);

    for (int i = 0; i < 5; ++i)
    {
        styleTextButton (modeButton[i], "mode Button", modeTexts[i]);
        modeButton[i].setTooltip (modeTips[i]);
        modeButton[i].setRadioGroupId (1);
        addHeard (*this, modeButton[i], *this);
    }
    styleLabel (modeCaption, "new group", "Mode", true);
    addAndMakeVisible (modeCaption);

    styleTextButton (linkButton, "textButton", "Channel Link");
    linkButton.setTooltip ("Channel Link: click to switch it on (orange) or off (white)");
    addHeard (*this, linkButton, *this);

    for (int c = 0; c < 2; ++c)
    {
        styleLabel (channelCaption[c], channelName (c, "channel %c"), channelName (c, "Channel %c"));

        styleKnob (delayKnob[c], channelName (c, "delay %c"), 0.0, 300.0, 0.02);
        styleLabel (delayCaption[c], "Delay", "Delay");
        for (int u = 0; u < 3; ++u)
        {
            styleBox (delayBox[c][u], channelName (c, "delay %c ") + delayUnitNames[u], 8);
            styleLabel (delayUnitCaption[c][u], delayUnitTexts[u], delayUnitTexts[u]);
        }

        styleLabel (limiterCaption[c], "theshold1", "Peak Limiter");
        styleKnob (thresholdKnob[c], "limiter Threshold", -36.0, 0.0, 0.1);
        thresholdKnob[c].textFromValueFunction = [this, c] (double value) {
            return session::ChannelSettings::knobDbfsText (value, settings.thresholdDbfs (c), thresholdKnob[c].getRange());
        };
        thresholdKnob[c].valueFromTextFunction = [this, c] (const juce::String& text) { return typedThreshold (c, text); };
        styleKnob (holdKnob[c], "limiter hold time", 0.0, 2000.0, 2.5);
        styleKnob (releaseKnob[c], "limiter release time", 20.0, 4000.0, 2.5);
        for (auto* knob : { &thresholdKnob[c], &holdKnob[c], &releaseKnob[c] })
            addKnobTextBox (*knob, 55, 16, outlineGrey);

        styleBox (voltsBox[c], channelName (c, "limiter %c thresh"), 10);
        // Watts follow from the volts and the load; there is nothing to type here.
        styleBox (wattsBox[c], channelName (c, "limiter %c thresh"), 10);
        wattsBox[c].setReadOnly (true);
        // Units and names, each named by its own text.
        for (const auto& [caption, text] : { std::pair<juce::Label*, const char*> { &dbfsCaption[c], "dBfs" }, { &voltsCaption[c], "Vp" },
                                             { &wattsCaption[c], "W" }, { &holdCaption[c], "Hold" }, { &releaseCaption[c], "Release" },
                                             { &holdMsCaption[c], "ms" }, { &releaseMsCaption[c], "ms" } })
            styleLabel (*caption, text, text);

        styleCombo (loadBox[c], channelName (c, "limiter %c load value"), juce::StringArray (loadTexts, 5));
        loadBox[c].setSelectedId (1, juce::dontSendNotification);
        styleLabel (loadCaption[c], "Load", "Load");
        styleLabel (outputCaption[c], "ratio1", "Output");

        styleToggle (phase0Toggle[c], "phase0", "0", 2 + c);
        phase0Toggle[c].setToggleState (true, juce::dontSendNotification);
        styleToggle (phase180Toggle[c], "phase180", "180 deg", 2 + c);
        styleTextButton (phaseButton[c], "textButton", "Phase");

        for (auto* child : channelControls (c))
            addHeard (*this, *child, *this);
        // "Load" replaces "Output" once the main panel has told the page the model.
        addChildComponent (loadCaption[c]);
    }

    // Show the tree as it stands; the other pages are reshaped by applyMode once they exist.
    for (int c = 0; c < 2; ++c)
    {
        showDelayGroup (c);
        showLimiter (c);
    }
    const int mode = juce::jlimit (0, 4, ampmode->mode->getPosition());
    modeButton[mode].setToggleState (true, juce::dontSendNotification);
    setMode (mode);

    setSize (720, 470);
}

std::vector<juce::Component*> CConfigPage::channelControls (int c)
{
    return { &channelCaption[c], &delayKnob[c], &delayCaption[c], &delayBox[c][0], &delayBox[c][1], &delayBox[c][2],
             &delayUnitCaption[c][0], &delayUnitCaption[c][1], &delayUnitCaption[c][2], &limiterCaption[c],
             &thresholdKnob[c], &holdKnob[c], &releaseKnob[c], &voltsBox[c], &wattsBox[c], &dbfsCaption[c],
             &voltsCaption[c], &wattsCaption[c], &holdCaption[c], &releaseCaption[c], &holdMsCaption[c],
             &releaseMsCaption[c], &loadBox[c], &outputCaption[c], &phase0Toggle[c], &phase180Toggle[c], &phaseButton[c] };
}

std::array<Cnode*, 5> CConfigPage::treeNodes() const
{
    return { ampmode, delays[0], delays[1], limiters[0], limiters[1] };
}

CConfigPage::~CConfigPage()
{
    // The main window deletes the tree before its pages; only a tree still installed may be told.
    if (theRoot != nullptr && theRoot == boundRoot)
        for (auto* node : treeNodes())
            node->removeChangeListener (this);
    speaker->removeChangeListener (this);
    if (theSpeaker == speaker.get())
        theSpeaker = previousSpeaker;
}

//==============================================================================
void CConfigPage::resized()
{
    for (int i = 0; i < 5; ++i)
        modeButton[i].setBounds (20, 34 + 26 * i, 80, 24);
    modeCaption.setBounds (38, 12, 100, 20);
    linkButton.setBounds (312, 174, 96, 24);

    const int unitY[3] = { 270, 298, 326 };
    const int unitW[3] = { 32, 24, 24 };
    for (int c = 0; c < 2; ++c)
    {
        const int dx = channelOffset * c;
        channelCaption[c].setBounds (124 + dx, 174, 100, 20);
        delayKnob[c].setBounds (66 + dx, 228, 40, 40);
        delayCaption[c].setBounds (64 + dx, 204, 44, 20);
        for (int u = 0; u < 3; ++u)
        {
            delayBox[c][u].setBounds (60 + dx, 268 + 28 * u, 52, 20);
            delayUnitCaption[c][u].setBounds (112 + dx, unitY[u], unitW[u], 18);
        }

        thresholdKnob[c].setBounds (228 + 360 * c, 228, 48, 60);
        voltsBox[c].setBounds (228 + 360 * c, 296, 48, 20);
        wattsBox[c].setBounds (226 + 360 * c, 320, 52, 20);
        dbfsCaption[c].setBounds (c == 0 ? 277 : 636, 270, 72, 18);
        voltsCaption[c].setBounds (c == 0 ? 276 : 636, 298, 72, 18);
        wattsCaption[c].setBounds (c == 0 ? 276 : 636, 322, 72, 18);

        holdKnob[c].setBounds (188 + 360 * c, 392, 48, 60);
        releaseKnob[c].setBounds (272 + 360 * c, 392, 48, 60);
        holdCaption[c].setBounds (180 + dx, 372, 64, 20);
        releaseCaption[c].setBounds (264 + dx, 372, 64, 20);
        holdMsCaption[c].setBounds (236 + 360 * c, 432, 28, 20);
        releaseMsCaption[c].setBounds (320 + 360 * c, 432, 28, 20);

        outputCaption[c].setBounds (176 + dx, 344, 56, 20);
        phase0Toggle[c].setBounds (52 + dx, 400, 44, 21);
        phase180Toggle[c].setBounds (92 + dx, 400, 80, 20);
        phaseButton[c].setBounds (52 + dx, 368, 68, 24);
    }
    // Channel B's limiter column is not an exact mirror of A's.
    limiterCaption[0].setBounds (196, 204, 120, 20);
    limiterCaption[1].setBounds (555, 203, 120, 20);
    loadBox[0].setBounds (228, 344, 62, 20);
    loadBox[1].setBounds (588, 344, 63, 20);
    loadCaption[0].setBounds (188, 345, 56, 20);
    loadCaption[1].setBounds (544, 344, 44, 20);
}

void CConfigPage::paint (juce::Graphics& g)
{
    g.fillAll (panelGrey);
    g.setColour (juce::Colours::black);
    g.fillRect (0, 169, getWidth(), 2);
    const int lineTop = linkButton.isVisible() ? 200 : 170;
    if (getHeight() > lineTop)
        g.fillRect (getWidth() / 2, lineTop, 2, getHeight() - lineTop);

    diagram.draw (g, settings.mode(), blocksInUse (0), blocksInUse (1));
}

artwork::ChannelBlocks CConfigPage::blocksInUse (int c) const
{
    // The same rules the hand-over report uses.
    const Cchannel& channel = *boundRoot->channels[c];
    return { block_activity::xoverInUse (channel), block_activity::peqInUse (channel), block_activity::deqInUse (channel),
             block_activity::delayActive (*delays[c]), limiterActive (limiters[c]->thres->getValue(), settings.model()) };
}

//==============================================================================
void CConfigPage::setModel (int model)
{
    const bool modeKept = settings.setModel (model);
    modeButton[index (AmpMode::bridge)].setVisible (modelHasMode (settings.model(), index (AmpMode::bridge)));

    loadCaptionsShown = true;
    for (int c = 0; c < 2; ++c)
    {
        outputCaption[c].setVisible (false);
        loadCaption[c].setVisible (c == 0 || ! settings.singleChannel());
        refillLoadList (c);
        // The threshold in volts stays; its dB and the volts shown depend on the model's voltage.
        showLimiter (c);
    }

    // Connecting: the editor's BRIDGE is its own, about to be replaced by the amplifier's mode in the
    // read-back, so nothing is sent over the amplifier's mode. Otherwise the page is told it holds a
    // mode this model lacks.
    if (! modeKept)
        leaveImpossibleBridge (offline());
}

void CConfigPage::leaveImpossibleBridge (bool tellAndSend)
{
    settings.leaveToDual (session::current(), tellAndSend, [this] { applyMode (index (AmpMode::dual)); });
    if (! tellAndSend)
        return;
    showLoadChoice (0);
    // Told after DUAL is queued: while the box is open, a late answer still saying BRIDGE finds newer
    // values waiting and is not taken, so it brings no second box and no second DUAL. No choice is
    // offered: "Cancel" would leave a mode the model lacks, with its button hidden.
    if (! tellingNoBridge)
    {
        const juce::ScopedValueSetter<bool> telling (tellingNoBridge, true);
        tellUser (dialogs, "Changing Amplifier Mode...", "The KDS-900 has no Bridge mode. The amplifier mode changes to Dual.");
    }
}

void CConfigPage::refillLoadList (int c)
{
    // Only the loads the model takes in this mode (no 2 ohm on the KDS-900 nor on bridged channel A),
    // so no choice is quietly replaced by another. Silently: a notification would run the load
    // handler, which re-sends the limiter and would replace the query for the amplifier's own limiter
    // settings while connecting.
    loadBox[c].clear (juce::dontSendNotification);
    for (int id = 1; id <= 5; ++id)
        if (loadOffered (id, settings.model(), c == 0 && settings.bridged()))
            loadBox[c].addItem (loadTexts[id - 1], id);
    loadBox[c].setSelectedId (settings.loadId (c), juce::dontSendNotification);
}

//==============================================================================
void CConfigPage::requestAmpMode (int mode)
{
    if (mode < 0 || mode > 4 || mode == settings.mode())
        return;
    if (! askQuestion (dialogs, "Changing Amplifier Mode...",
                       "You are about to change the amplifier mode. Do you want to proceed?"))
    {
        modeButton[settings.mode()].setToggleState (true, juce::dontSendNotification);
        return;
    }
    changeAmpMode (mode);
}

bool CConfigPage::changeAmpMode (int mode)
{
    const bool changed = settings.changeMode (session::current(), mode, [this, mode] { applyMode (mode); });
    if (changed)
        showLoadChoice (0);
    return changed;
}

void CConfigPage::applyMode (int mode)
{
    mode = juce::jlimit (0, 4, mode);
    // No button was clicked when the mode came from setModel, the amplifier or a remote tool.
    modeButton[mode].setToggleState (true, juce::dontSendNotification);
    if (applyingMode)
        return;
    const juce::ScopedValueSetter<bool> applying (applyingMode, true);
    // The other pages follow "ampmode" themselves; told at once, so they are reshaped before any edit
    // that follows reaches them.
    ampmode->sendSynchronousChangeMessage();
    setMode (mode);
    if (follower != nullptr)
        follower->copyAll();
    repaint();
}

void CConfigPage::setMode (int mode)
{
    settings.showMode (mode);
    const bool showB = ! settings.singleChannel();
    if (showB)
        showDelayGroup (1); // knob and polarity too: B may have followed A while hidden

    channelCaption[0].setText (is (mode, AmpMode::stereo) ? "Channel A+B" : "Channel A", juce::dontSendNotification);

    for (auto* child : channelControls (1))
        child->setVisible (showB);
    linkButton.setVisible (showB);
    loadCaption[1].setVisible (showB && loadCaptionsShown);
    outputCaption[1].setVisible (showB && ! loadCaptionsShown);

    // Entering or leaving Bridge changes what channel A's list offers.
    for (int c = 0; c < 2; ++c)
        refillLoadList (c);
    if (showB)
        showLimiter (1);
    // Bridging doubles the volts and quadruples the watts channel A shows.
    showLimiter (0);
}

//==============================================================================
void CConfigPage::showDelayGroup (int c)
{
    Cdelay& d = *delays[c];
    const bool inverted = d.pol->getPosition() != 0;
    phaseButton[c].setToggleState (inverted, juce::dontSendNotification);
    delayKnob[c].setValue (d.del->getValue(), juce::dontSendNotification);
    (inverted ? phase180Toggle : phase0Toggle)[c].setToggleState (true, juce::dontSendNotification);
    showDelay (c);
}

void CConfigPage::showDelay (int c)
{
    for (int u = 0; u < 3; ++u)
        delayBox[c][u].setText (settings.delayText (c, u), false);
    repaint();
}

void CConfigPage::delayEdited (int c, float ms)
{
    const float held = settings.editDelay (session::current(), c, ms);
    for (const int ch : settings.reach (c))
    {
        if (ch != c)
            delayKnob[ch].setValue (held, juce::dontSendNotification);
        showDelay (ch);
    }
}

void CConfigPage::showLimiter (int c)
{
    thresholdKnob[c].setValue (settings.thresholdDbfs (c), juce::dontSendNotification);
    showThreshold (c);
    holdKnob[c].setValue (limiters[c]->hold->getValue(), juce::dontSendNotification);
    releaseKnob[c].setValue (limiters[c]->rel->getValue(), juce::dontSendNotification);
}

void CConfigPage::showThreshold (int c)
{
    showWatts (c);
    voltsBox[c].setText (settings.voltsText (c), false);
    // The knob stops at -36 dB; its text shows the threshold the amplifier really holds.
    thresholdKnob[c].updateText();
    repaint();
}

void CConfigPage::showWatts (int c)
{
    wattsBox[c].setText (settings.wattsText (c), false);
}

double CConfigPage::typedThreshold (int c, const juce::String& text)
{
    auto& knob = thresholdKnob[c];
    // Set here rather than by the knob: below its -36 dB stop the knob cannot hold the value, and at
    // the stop it would not move.
    const float stop = static_cast<float> (knob.getMinimum());
    if (const auto dB = settings.typeThresholdDbfs (session::current(), c, text, knob.getTextFromValue (knob.getValue()), stop))
        for (const int ch : settings.reach (c))
        {
            thresholdKnob[ch].setValue (std::max (*dB, stop), juce::dontSendNotification);
            showThreshold (ch);
        }
    return knob.getValue(); // where it already stands, so the slider sends nothing more
}

void CConfigPage::limiterKnobMoved (int c, LimiterItem item, juce::Slider (&knobs)[2])
{
    const auto value = static_cast<float> (knobs[c].getValue());
    settings.editLimiter (session::current(), c, item, value);
    for (const int ch : settings.reach (c))
    {
        if (ch != c)
            knobs[ch].setValue (value, juce::dontSendNotification);
        if (item == LimiterItem::threshold)
            showThreshold (ch);
    }
}

void CConfigPage::setPolarity (int c, bool inverted)
{
    settings.setPolarity (session::current(), c, inverted);
    for (const int ch : settings.reach (c))
    {
        (inverted ? phase180Toggle : phase0Toggle)[ch].setToggleState (true, juce::dontSendNotification);
        phaseButton[ch].setToggleState (inverted, juce::dontSendNotification);
    }
}

void CConfigPage::showSpeaker()
{
    settings.speakerReported();
    for (int c = 0; c < 2; ++c)
        showLoadChoice (c);
}

void CConfigPage::loadChosen (int c)
{
    settings.chooseLoad (session::current(), c, loadBox[c].getSelectedId());
    showLoadChoice (c);
}

void CConfigPage::showLoadChoice (int c)
{
    // The load changes the watts only; the threshold stays exactly as held.
    for (const int ch : settings.reach (c))
    {
        if (loadBox[ch].getSelectedId() != settings.loadId (ch))
            loadBox[ch].setSelectedId (settings.loadId (ch), juce::dontSendNotification);
        showWatts (ch);
    }
}

//==============================================================================
void CConfigPage::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (int c = 0; c < 2; ++c)
    {
        if (source == delays[c])
        {
            settings.delayChanged (c);
            return showDelayGroup (c);
        }
        if (source == limiters[c])
            return showLimiter (c);
    }
    if (source == ampmode)
    {
        if (applyingMode)
            return; // this page's own broadcast to the others
        const int mode = juce::jlimit (0, 4, ampmode->mode->getPosition());
        if (! settings.followReceivedMode (session::current(), mode, [this, mode] { applyMode (mode); }))
            leaveImpossibleBridge (true);
        return;
    }
    if (source == speaker.get())
        showSpeaker();
}

void CConfigPage::buttonClicked (juce::Button* button)
{
    if (const int i = indexIn (button, modeButton); i >= 0)
        return requestAmpMode (i);

    if (button == &linkButton)
    {
        settings.setLink (session::current(), linkButton.getToggleState());
        if (! linkButton.getToggleState())
            return;
        loadBox[1].setSelectedId (settings.loadId (1), juce::dontSendNotification);
        // The whole delay group, so B's knob and polarity controls show what B now holds.
        showDelayGroup (1);
        showLimiter (1);
        return;
    }

    for (int c = 0; c < 2; ++c)
    {
        if (button == &phase0Toggle[c] && button->getToggleState())
            return setPolarity (c, false);
        if (button == &phase180Toggle[c] && button->getToggleState())
            return setPolarity (c, true);
        if (button == &phaseButton[c])
            return setPolarity (c, button->getToggleState());
    }
}

void CConfigPage::sliderValueChanged (juce::Slider* slider)
{
    for (int c = 0; c < 2; ++c)
    {
        if (slider == &delayKnob[c])
            return delayEdited (c, static_cast<float> (slider->getValue()));
        if (slider == &thresholdKnob[c])
            return limiterKnobMoved (c, LimiterItem::threshold, thresholdKnob);
        if (slider == &holdKnob[c])
            return limiterKnobMoved (c, LimiterItem::hold, holdKnob);
        if (slider == &releaseKnob[c])
            return limiterKnobMoved (c, LimiterItem::release, releaseKnob);
    }
}

void CConfigPage::comboBoxChanged (juce::ComboBox* box)
{
    if (const int c = indexIn (box, loadBox); c >= 0)
        loadChosen (c);
}

//==============================================================================
void CConfigPage::commitDelayBox (int c, int unit)
{
    if (! settings.typeDelay (session::current(), c, unit, delayBox[c][unit].getText()))
        return showDelay (c);
    // The knob's grid is 0.02 ms; the typed value keeps the parameter's own 0.01 ms.
    const float held = delays[c]->del->getValue();
    for (const int ch : settings.reach (c))
    {
        delayKnob[ch].setValue (held, juce::dontSendNotification);
        showDelay (ch);
    }
}

void CConfigPage::commitVoltsBox (int c)
{
    if (! settings.typeVolts (session::current(), c, voltsBox[c].getText()))
        return showLimiter (c);
    for (const int ch : settings.reach (c))
        showLimiter (ch);
}

void CConfigPage::boxLeft (juce::TextEditor& field, bool confirmed)
{
    for (int c = 0; c < 2; ++c)
    {
        for (int u = 0; u < 3; ++u)
            if (&field == &delayBox[c][u])
                return confirmed ? commitDelayBox (c, u) : showDelay (c);
        if (&field == &voltsBox[c])
            return confirmed ? commitVoltsBox (c) : showLimiter (c);
    }
}
