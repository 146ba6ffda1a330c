// Configuration page: controls, mode changes and their question, load lists, unit conversions of the
// delay and limiter, the channel link, received changes, status icons, and its place in the main panel.
#include "PageTestHelpers.h"
#include "model/ConfigTables.h"

#include "model/BlockActivity.h"

#include "app/RemoteControl.h"
#include "link/SimulatedAmplifier.h"
#include "pages/CConfigPage.h"
#include "pages/CDeqPage.h"
#include "pages/CPeqPage.h"
#include "pages/CXoverPage.h"
#include "resources/Artwork.h"

using namespace testing_helpers;

namespace
{
// A live page is driven through its own controls, then checked three ways: the parameters in the
// tree, what the controls show, and the packet addresses recorded by the sink. Modes are plain
// numbers, where 0 is Dual, 1 Stereo and 4 Bridge.
struct ConfigPageTest : PageFixture<CConfigPage>
{
    CConfigPage& p() { return *page; }
    // Channel indices in these tests count from 0, as the page's control arrays do, while
    // channel() counts from 1. So delay (1) is channel B, the node behind /channel/2/delay.
    Cdelay& delay (int c) { return *channel (c + 1).delay; }
    Climiter& limiter (int c) { return *channel (c + 1).limiter; }
    int mode() { return root().ampmode->mode->getPosition(); }

    void click (juce::Button& button)
    {
        // JUCE's triggerClick posts the click as a message and returns before the button acts.
        // settle() has to follow, or the checks would read the state from before the click.
        button.triggerClick();
        settle();
    }
    void type (juce::TextEditor& box, const char* text)
    {
        // Setting the text without a change message and then calling the page's Return handler
        // mimics a typed and confirmed entry. A test of unconfirmed text calls textEditorFocusLost
        // instead.
        box.setText (text, false);
        p().textEditorReturnKeyPressed (box);
    }
    // The id is the list entry's, not ohms and not its position: 1 is " -", 2 to 5 are 2, 4, 8 and
    // 16 ohms. Ids stay the same when the 2 ohm entry is left out, so 4 means 8 ohms in both forms
    // of the list. Id 0 means nothing is selected.
    void chooseLoad (int c, int id) { p().loadBox[c].setSelectedId (id, juce::sendNotificationSync); }
    /** A mode change answered "Yes", with the sink cleared afterwards. */
    void changeMode (int m)
    {
        // The answer stays at yes after this call, so a test that needs a refusal later must set
        // it to false again. Calling requestAmpMode directly means the mode's button need not be
        // visible.
        questions.answer = true;
        p().requestAmpMode (m);
        sink->sent.clear();
    }
    // Returns a copy and leaves the sink as it is. Addresses pile up across edits until a test
    // clears sink->sent or calls changeMode, so an exact comparison needs one of those first.
    std::vector<std::string> sent() { return sink->sent; }
};

using Strings = std::vector<std::string>;
} // namespace

TEST_F (ConfigPageTest, StartsWithTheLayoutAndTheFactoryValues)
{
    EXPECT_EQ (p().getName(), "ConfigPage");
    EXPECT_EQ (p().getBounds(), juce::Rectangle<int> (0, 0, 720, 470));
    // The page puts its own speaker node in the global theSpeaker, so whatever reads that pointer
    // reaches the node behind this page's load lists.
    EXPECT_EQ (theSpeaker, &p().speakerNode());

    struct Case { juce::Component* c; juce::Rectangle<int> bounds; const char* name; const char* text; };
    // A null text marks the knobs, which have no caption to compare, so the loop below checks
    // their bounds and name and skips the text.
    const Case cases[] = {
        { &p().modeButton[0], { 20, 34, 80, 24 }, "mode Button", "Dual" },
        { &p().modeButton[4], { 20, 138, 80, 24 }, "mode Button", "Bridge" },
        { &p().modeCaption, { 38, 12, 100, 20 }, "new group", "Mode" },
        { &p().channelCaption[1], { 480, 174, 100, 20 }, "channel B", "Channel B" },
        { &p().linkButton, { 312, 174, 96, 24 }, "textButton", "Channel Link" },
        { &p().delayKnob[1], { 422, 228, 40, 40 }, "delay B", nullptr },
        { &p().delayCaption[0], { 64, 204, 44, 20 }, "Delay", "Delay" },
        { &p().delayBox[0][0], { 60, 268, 52, 20 }, "delay A msec", "0.00" },
        { &p().delayBox[1][2], { 416, 324, 52, 20 }, "delay B feet", "0.00" },
        { &p().delayUnitCaption[1][0], { 468, 270, 32, 18 }, "ms", "ms" },
        { &p().limiterCaption[1], { 555, 203, 120, 20 }, "theshold1", "Peak Limiter" },
        { &p().thresholdKnob[1], { 588, 228, 48, 60 }, "limiter Threshold", nullptr },
        { &p().voltsBox[0], { 228, 296, 48, 20 }, "limiter A thresh", "50.0" },
        { &p().wattsBox[1], { 586, 320, 52, 20 }, "limiter B thresh", " - " },
        { &p().dbfsCaption[0], { 277, 270, 72, 18 }, "dBfs", "dBfs" },
        { &p().wattsCaption[1], { 636, 322, 72, 18 }, "W", "W" },
        { &p().holdKnob[1], { 548, 392, 48, 60 }, "limiter hold time", nullptr },
        { &p().releaseKnob[0], { 272, 392, 48, 60 }, "limiter release time", nullptr },
        { &p().releaseMsCaption[1], { 680, 432, 28, 20 }, "ms", "ms" },
        { &p().loadBox[1], { 588, 344, 63, 20 }, "limiter B load value", " -" },
        { &p().loadCaption[1], { 544, 344, 44, 20 }, "Load", "Load" },
        { &p().outputCaption[0], { 176, 344, 56, 20 }, "ratio1", "Output" },
        { &p().phase0Toggle[1], { 408, 400, 44, 21 }, "phase0", "0" },
        { &p().phase180Toggle[0], { 92, 400, 80, 20 }, "phase180", "180 deg" },
        { &p().phaseButton[1], { 408, 368, 68, 24 }, "textButton", "Phase" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.name;
        EXPECT_EQ (c.c->getName(), c.name);
        const juce::String text = testing_helpers::shownText (c.c);
        if (c.text != nullptr)
        {
            EXPECT_EQ (text, c.text) << c.name;
        }
    }

    EXPECT_TRUE (p().modeButton[0].getToggleState());
    // JUCE switches off the other siblings that share a radio group id. The mode buttons and each
    // channel's polarity pair therefore need different ids: with one id for both channels,
    // choosing 180 degrees on A would clear B's choice.
    EXPECT_EQ (p().modeButton[2].getRadioGroupId(), 1);
    EXPECT_EQ (p().phase180Toggle[0].getRadioGroupId(), 2);
    EXPECT_EQ (p().phase0Toggle[1].getRadioGroupId(), 3);
    EXPECT_TRUE (p().phase0Toggle[0].getToggleState() && p().phase0Toggle[1].getToggleState());
    EXPECT_EQ (p().linkButton.getTooltip(), "Channel Link: click to switch it on (orange) or off (white)");
    EXPECT_TRUE (p().outputCaption[0].isVisible());
    EXPECT_FALSE (p().loadCaption[0].isVisible()) << "\"Load\" replaces \"Output\" once the model is known";
    EXPECT_EQ (p().getModel(), 0);
    // Factory threshold 100 V on a 50 V model: the page shows the model's full scale.
    EXPECT_DOUBLE_EQ (p().thresholdKnob[0].getValue(), 0.0);
    EXPECT_DOUBLE_EQ (p().holdKnob[0].getValue(), 50.0);
    EXPECT_DOUBLE_EQ (p().releaseKnob[1].getValue(), 100.0);
    // The held 100 V lies above model 0's full scale of 50 V, so the limiter does not count as in
    // use. A delay of zero does not count either.
    EXPECT_FALSE (block_activity::delayActive (*channel (1).delay) || config_tables::limiterActive (channel (1).limiter->thres->getValue(), p().getModel()));
}

//==============================================================================
TEST_F (ConfigPageTest, AModeChangeAsksAndCancelChangesNothing)
{
    click (p().modeButton[0]);
    EXPECT_TRUE (questions.titles.empty()) << "the mode already active asks nothing";

    // From here the question is answered with Cancel. The tree's mode, the page's mode, the lit
    // button and the link button must then agree that Dual still holds, although Stereo's button
    // was the one clicked.
    questions.answer = false;
    click (p().modeButton[1]);
    EXPECT_EQ (questions.titles, Strings { "Changing Amplifier Mode..." });
    EXPECT_EQ (mode(), 0);
    EXPECT_EQ (p().getMode(), 0);
    EXPECT_TRUE (p().modeButton[0].getToggleState());
    EXPECT_FALSE (p().modeButton[1].getToggleState());
    EXPECT_TRUE (p().linkButton.isVisible());
    EXPECT_TRUE (sent().empty());
}

TEST_F (ConfigPageTest, ModeChangeOnYesSendsAmpmodeOnceAndReshapesEveryPage)
{
    CXoverPage xover;
    CPeqPage peq;
    CDeqPage deq;
    // Run once the other pages exist, so they start from Dual and what they show later is due to
    // the click. It sends no /ampmode itself, since the sink is not cleared before the count of
    // one below. The answer is not set here either, so the test relies on the fixture starting
    // with yes.
    p().applyMode (0);

    click (p().modeButton[1]);
    EXPECT_EQ (mode(), 1);
    EXPECT_EQ (sink->count ("/ampmode"), 1u);
    // In Stereo channel B is a local copy of A. Packets for channel 2 would mean the page sends
    // that copy to the amplifier.
    EXPECT_EQ (sink->count ("/channel/2/limiter") + sink->count ("/channel/2/delay"), 0u);
    EXPECT_TRUE (xover.isFollowingA());
    EXPECT_EQ (peq.tabs().getTabNames(), juce::StringArray ("Channel A+B"));
    EXPECT_EQ (deq.tabs().getNumTabs(), 1);

    EXPECT_EQ (p().channelCaption[0].getText(), "Channel A+B");
    // The element type is spelled out because the controls have different classes, and a plain
    // braced list of their pointers would give the compiler no common type to deduce.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &p().linkButton, &p().delayKnob[1], &p().voltsBox[1],
                                                                        &p().loadBox[1], &p().phaseButton[1], &p().releaseMsCaption[1],
                                                                        &p().channelCaption[1] })
        EXPECT_FALSE (c->isVisible()) << c->getName();

    sink->sent.clear();
    click (p().modeButton[2]);
    EXPECT_EQ (sink->count ("/ampmode"), 1u);
    EXPECT_FALSE (xover.isFollowingA());
    EXPECT_EQ (peq.tabs().getNumTabs(), 2);
    EXPECT_EQ (p().channelCaption[0].getText(), "Channel A");
    EXPECT_TRUE (p().linkButton.isVisible() && p().delayKnob[1].isVisible());
}

// Model 2 has no BRIDGE: the page says so and switches, with no "Cancel" that would keep it there.
TEST_F (ConfigPageTest, ModelTwoHidesBridgeAndLeavesItWithoutAChoice)
{
    const Strings told { "Changing Amplifier Mode... / The KDS-900 has no Bridge mode. The amplifier mode changes to Dual." };
    // Bridge has to be entered while the page still has a model that offers it. The answer is then
    // set to false on purpose: if setModel asked a question, Cancel would keep Bridge and the
    // checks below would fail. The scripted questions keep asked titles and plain notices in
    // separate lists, so an empty titles with a filled told proves the page informed and did not
    // ask.
    changeMode (4);
    questions.titles.clear();
    questions.answer = false;
    p().setModel (2);
    EXPECT_FALSE (p().modeButton[4].isVisible());
    EXPECT_TRUE (questions.titles.empty());
    EXPECT_EQ (questions.told, told);
    EXPECT_EQ (mode(), 0);
    EXPECT_TRUE (p().modeButton[0].getToggleState()) << "no button was clicked, yet DUAL shows";
    EXPECT_FALSE (p().isBridged());
    EXPECT_EQ (sink->count ("/ampmode"), 1u);

    // BRIDGE arriving for model 2 (a preset, the amplifier) is left the same way.
    sink->sent.clear();
    receive (*root().ampmode, " BRIDGE");
    EXPECT_EQ (mode(), 0);
    EXPECT_EQ (p().getMode(), 0);
    EXPECT_FALSE (p().isBridged());
    // The notices add up over the test, so two means the received Bridge produced one more, on top
    // of the one from setModel.
    EXPECT_EQ (questions.told.size(), 2u);
    EXPECT_EQ (sink->count ("/ampmode"), 1u);

    p().setModel (1);
    EXPECT_TRUE (p().modeButton[4].isVisible());
}

TEST_F (ConfigPageTest, SetModelRefillsTheLoadListsWithoutSendingOrMovingTheThreshold)
{
    p().setModel (1);
    chooseLoad (0, 4);
    chooseLoad (1, 5);
    // The threshold is written straight into the tree, as a value from the amplifier would be, and
    // settle() lets the page catch up. The sink is cleared after that, so a packet found later can
    // come only from the model change.
    limiter (0).readText (" 40");
    settle();
    sink->sent.clear();

    p().setModel (0);
    settle();
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (p().loadBox[c].getNumItems(), 5);
        // getItemText takes a position counted from 0, so the fifth entry is at 4 although its id
        // is 5.
        EXPECT_EQ (p().loadBox[c].getItemText (4), "16 Ohm");
        // A new model leaves the list with no selection at all, id 0. That differs from id 1, the
        // " -" entry, which is a choice the user can make.
        EXPECT_EQ (p().loadBox[c].getSelectedId(), 0);
        EXPECT_EQ (p().loadSelection (c), 0);
        EXPECT_EQ (p().wattsBox[c].getText(), " - ");
        EXPECT_TRUE (p().loadCaption[c].isVisible());
        EXPECT_FALSE (p().outputCaption[c].isVisible());
    }
    EXPECT_TRUE (sent().empty()) << "the amplifier's limiter would be overwritten while connecting";
    EXPECT_NEAR (limiter (0).thres->getValue(), 40.0f, 0.01f);
    // 40 V of 50 V is -1.9 dB for the new model.
    EXPECT_NEAR (p().thresholdKnob[0].getValue(), -1.9, 0.05);
}

//==============================================================================
TEST_F (ConfigPageTest, DelayBoxesConvertBetweenMillisecondsMetresAndFeet)
{
    struct Case { int unit; const char* typed; float ms; const char* shown[3]; };
    // Sound travels 0.343 m, or about 1.125 feet, in a millisecond. So 11.25 feet comes to 10.00
    // ms, which the metre box shows as 3.43. Typed text is turned into milliseconds first and the
    // three boxes are then written from the held value: 1 m is held as 2.92 ms, and the feet box
    // reads 3.29 from that. Values above 300 ms are held at 300.
    const Case cases[] = {
        { 0, "10", 10.0f, { "10.00", "3.43", "11.25" } },
        { 1, "1", 2.92f, { "2.92", "1.00", "3.29" } },       // 1 / 0.343 = 2.915, held at 0.01 ms
        { 2, "11.25", 10.0f, { "10.00", "3.43", "11.25" } },
        { 0, "2.93", 2.93f, { "2.93", "1.00", "3.30" } },    // the parameter's 0.01 ms, not the knob's 0.02
        { 0, "400", 300.0f, { "300.00", "102.90", "337.61" } },
        { 1, "0", 0.0f, { "0.00", "0.00", "0.00" } },
    };
    for (const auto& c : cases)
    {
        sink->sent.clear();
        type (p().delayBox[0][c.unit], c.typed);
        EXPECT_NEAR (delay (0).del->getValue(), c.ms, 0.001f) << c.typed;
        for (int u = 0; u < 3; ++u)
            EXPECT_EQ (p().delayBox[0][u].getText(), c.shown[u]) << c.typed << " unit " << u;
        // The knob moves in steps of 0.02 ms, so 2.93 can rest only at 2.92 or 2.94. The tolerance
        // of 0.011 allows that, while the parameter above is held to 0.001.
        EXPECT_NEAR (p().delayKnob[0].getValue(), c.ms, 0.011) << c.typed;
        EXPECT_EQ (block_activity::delayActive (*channel (1).delay), c.ms > 0.0f) << c.typed;
        EXPECT_EQ (sent(), Strings { "/channel/1/delay" }) << c.typed;
    }

    p().delayKnob[1].setValue (10.0, juce::sendNotificationSync);
    EXPECT_EQ (p().delayBox[1][1].getText(), "3.43");
    EXPECT_NEAR (delay (1).del->getValue(), 10.0f, 0.001f);
}

TEST_F (ConfigPageTest, DelayBoxTextThatIsNotConfirmedOrNotANumberIsReplaced)
{
    type (p().delayBox[0][0], "12");
    sink->sent.clear();

    // Text left in a box without Return is thrown away when the focus goes, and the box is
    // rewritten from the held delay: 12 ms x 0.343 = 4.116, shown as 4.12.
    p().delayBox[0][1].setText ("99", false);
    p().textEditorFocusLost (p().delayBox[0][1]);
    EXPECT_EQ (p().delayBox[0][1].getText(), "4.12");

    type (p().delayBox[0][0], "abc");
    EXPECT_EQ (p().delayBox[0][0].getText(), "12.00");
    EXPECT_NEAR (delay (0).del->getValue(), 12.0f, 0.001f);
    EXPECT_TRUE (sent().empty());
}

TEST_F (ConfigPageTest, LimiterKnobShowsPeakVoltsAndWattsForModelLoadAndBridge)
{
    struct Case { int model; int mode; int load; double dB; const char* volts; const char* watts; };
    // The volts are peak values, so the watts are volts squared / ohms / 2. For -20 dB on the 85 V
    // model the threshold is 8.5 V, and into 2 ohms that gives 72.25 / 2 / 2 = 18.06, shown as 18.
    // With the " -" entry there are no ohms to divide by, so the box shows a dash.
    const Case cases[] = {
        { 2, 0, 4, -6.0, "80.2", "402" },     // 160 V x 10^-0.3 into 8 ohms
        { 2, 0, 5, -6.0, "80.2", "201" },
        { 2, 0, 1, -6.0, "80.2", " - " },
        { 0, 0, 3, 0.0, "50.0", "313" },      // 50^2 / 4 / 2 = 312.5, rounded up
        { 1, 0, 2, -20.0, "8.5", "18" },
        { 0, 4, 4, -6.0, "50.1", "157" },     // bridged: twice the volts, four times the watts (4 x 39.25)
        { 0, 4, 3, 0.0, "100.0", "1250" },    // 4 x 312.5, rounded once at the end, not 4 x 313
    };
    for (const auto& c : cases)
    {
        changeMode (c.mode);
        p().setModel (c.model);
        chooseLoad (0, c.load);
        p().thresholdKnob[0].setValue (-30.0, juce::dontSendNotification); // so every value is a move
        sink->sent.clear();
        p().thresholdKnob[0].setValue (c.dB, juce::sendNotificationSync);
        // The expected threshold is not doubled for Bridge. The parameter keeps the volts of one
        // amplifier channel and only the box shows twice that: -6 dB on model 0 holds 25.06 V and
        // reads 50.1. The tolerance below leaves room for a held value rounded to hundredths of a
        // volt.
        const float volts = juce::jmin (160.0f, std::pow (10.0f, static_cast<float> (c.dB) / 20.0f) * config_tables::maxPeakVolts[c.model]);
        EXPECT_NEAR (limiter (0).thres->getValue(), volts, 0.006f) << c.volts;
        EXPECT_EQ (p().voltsBox[0].getText(), c.volts) << c.model << " " << c.dB;
        EXPECT_EQ (p().wattsBox[0].getText(), c.watts) << c.model << " " << c.dB;
        // The limiter counts as in use as soon as its threshold is below the model's full scale.
        // At exactly 0 dB it does not.
        EXPECT_EQ (config_tables::limiterActive (channel (1).limiter->thres->getValue(), p().getModel()), c.dB < 0.0) << c.dB;
        EXPECT_EQ (sent(), Strings { "/channel/1/limiter" });
    }

    p().holdKnob[0].setValue (100.0, juce::sendNotificationSync);
    p().releaseKnob[0].setValue (500.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter (0).hold->getValue(), 100.0f);
    EXPECT_FLOAT_EQ (limiter (0).rel->getValue(), 500.0f);
}

TEST_F (ConfigPageTest, TypedPeakVoltsAreHalvedWhenBridgedAndLimitedToTheModel)
{
    struct Case { int model; int mode; const char* typed; float threshold; const char* shown; };
    // A bridged entry is halved to get the threshold, and the box doubles it again. For 170 V on
    // model 1 that is 85 V, just the model's maximum; capping at 160 V first would hold 80 V and
    // show 160.0. An entry of 0 is raised to the lowest threshold, 0.1 V.
    const Case cases[] = {
        { 0, 0, "200", 50.0f, "50.0" },
        { 0, 0, "25", 25.0f, "25.0" },
        { 0, 4, "100", 50.0f, "100.0" },
        { 1, 4, "170", 85.0f, "170.0" },     // halved before limiting, not limited to 160 V and then halved
        { 2, 0, "0", 0.1f, "0.1" },
    };
    for (const auto& c : cases)
    {
        // The mode goes first because changeMode clears the sink. When the last case arrives from
        // Bridge, setModel (2) then finds Dual already set and has no mode to leave. In the other
        // order it would give its notice on the way.
        changeMode (c.mode);
        p().setModel (c.model);
        type (p().voltsBox[0], c.typed);
        EXPECT_NEAR (limiter (0).thres->getValue(), c.threshold, 0.006f) << c.typed;
        EXPECT_EQ (p().voltsBox[0].getText(), c.shown) << c.typed;
        EXPECT_EQ (sent(), Strings { "/channel/1/limiter" }) << c.typed;
        sink->sent.clear();
    }

    type (p().voltsBox[0], "lots");
    EXPECT_NEAR (limiter (0).thres->getValue(), 0.1f, 0.006f) << "no number: nothing changes";
    EXPECT_EQ (p().voltsBox[0].getText(), "0.1");
    EXPECT_TRUE (sent().empty());

    // As with the delay boxes, losing the focus without Return drops the text and shows the held
    // volts again.
    p().voltsBox[0].setText ("12", false);
    p().textEditorFocusLost (p().voltsBox[0]);
    EXPECT_EQ (p().voltsBox[0].getText(), "0.1");
}

TEST_F (ConfigPageTest, LoadListsOfferOnlyTheLoadsTheModelTakesInTheMode)
{
    const Strings all { " -", "2 Ohm", "4 Ohm", "8 Ohm", "16 Ohm" }, no2 { " -", "4 Ohm", "8 Ohm", "16 Ohm" };
    // Reads the entries by position, so the comparison covers their order as well as which loads
    // are offered.
    auto items = [this] (int c) {
        Strings texts;
        for (int i = 0; i < p().loadBox[c].getNumItems(); ++i)
            texts.push_back (p().loadBox[c].getItemText (i).toStdString());
        return texts;
    };
    struct Case { int model; int mode; Strings a, b; };
    const Case cases[] = {
        { 0, 0, all, all },
        { 0, 4, no2, all },   // bridged channel A takes no 2 ohm; B is hidden
        { 1, 4, no2, all },
        { 0, 1, all, all },   // leaving Bridge offers it again
        { 2, 0, no2, no2 },   // the KDS-900 takes no 2 ohm in any mode
    };
    for (const auto& c : cases)
    {
        p().setModel (c.model);
        changeMode (c.mode);
        EXPECT_EQ (items (0), c.a) << "model " << c.model << " mode " << c.mode;
        EXPECT_EQ (items (1), c.b) << "model " << c.model << " mode " << c.mode;
    }

    // A 2 ohm load held on entering Bridge gives way to none chosen, and the watts with it.
    p().setModel (0);
    changeMode (0);
    p().thresholdKnob[0].setValue (0.0, juce::sendNotificationSync);   // 50 V
    chooseLoad (0, 2);
    // 50 V into 2 ohms is 2500 / 2 / 2 = 625 W. This shows the load was in effect before Bridge
    // takes it away.
    EXPECT_EQ (p().wattsBox[0].getText(), "625");
    changeMode (4);
    // The selection falls back to id 1, the " -" entry, and not to 0. An empty selection is what a
    // model change leaves.
    EXPECT_EQ (p().loadSelection (0), 1);
    EXPECT_EQ (p().loadBox[0].getText(), " -");
    EXPECT_EQ (p().wattsBox[0].getText(), " - ");

    chooseLoad (0, 4);
    EXPECT_EQ (p().loadBox[0].getText(), "8 Ohm");
    // The speaker node holds ohms, not the list id: id 4 is stored as 8.
    EXPECT_EQ (p().speakerNode().value->getPosition(), 8);
    // Choosing a load sends the channel's limiter, which is the single packet here because
    // changeMode cleared the sink. The speaker node changes without a packet of its own.
    EXPECT_EQ (sent(), Strings { "/channel/1/limiter" }) << "the load is not sent";
    changeMode (0);
}

TEST_F (ConfigPageTest, LoadRulesForTheReportedSpeaker)
{

    struct Case { int model; const char* received; int id; };
    // One reported speaker sets both channels. A value that matches no entry, such as 12, leaves
    // nothing selected, while 100 picks the " -" entry. For model 2 a reported 2 ohms becomes id
    // 3, since 4 ohms is the lowest load that model takes. Calling setModel before each report
    // drops the earlier selection, so no case leans on the one before it.
    const Case cases[] = { { 0, " 70", 2 }, { 0, " 12", 0 }, { 0, " 100", 1 }, { 0, " 8", 4 }, { 2, " 2", 3 } };
    for (const auto& c : cases)
    {
        p().setModel (c.model);
        sink->sent.clear();
        receive (p().speakerNode(), c.received);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (p().loadBox[ch].getSelectedId(), c.id) << c.received;
            EXPECT_EQ (p().loadSelection (ch), c.id) << c.received;
        }
        EXPECT_TRUE (sent().empty());
    }
    // 8 ohms at 50 V: the watts follow the received load.
    p().setModel (0);
    receive (p().speakerNode(), " 8");
    // The watts use the volts the page shows, not the raw threshold. Channel B still holds the
    // factory 100 V, which model 0 shows as 50 V, and 2500 / 8 / 2 = 156.25.
    EXPECT_EQ (p().wattsBox[1].getText(), "156");

    // Bridged, channel A's list has no 2 ohm to show a reported one with: none chosen, no watts.
    changeMode (4);
    receive (p().speakerNode(), " 70");
    EXPECT_EQ (p().loadBox[0].getSelectedId(), 1);
    EXPECT_EQ (p().wattsBox[0].getText(), " - ");
    // Channel B's hidden list keeps its 2 ohm entry in Bridge, so the same report can still be
    // selected there.
    EXPECT_EQ (p().loadSelection (1), 2);
    EXPECT_TRUE (sent().empty());
}

// A load or mode change never moves a threshold: not to the knob's 0.1 dB grid, not up to its floor.
TEST_F (ConfigPageTest, LoadAndModeChangesKeepTheThresholdExactly)
{
    struct Case { int model; const char* typed; const char* dbfs; };
    // The thresholds are picked to expose a value written back from the knob. 0.5 V of 85 V is
    // -44.6 dB, below the knob's stop at -36. 12.3 V is -16.79 dB, and the knob's -16.8 would turn
    // it into 12.29 V.
    const Case cases[] = { { 1, "0.5", "-44.6" }, { 0, "50", "0.0" }, { 1, "12.3", "-16.8" }, { 1, "85", "0.0" } };
    for (const auto& c : cases)
    {
        changeMode (0);
        p().setModel (c.model);
        // The link may still be on from the case before, and a second click would switch it off,
        // so the button is clicked only when needed.
        if (! p().isLinked())
            click (p().linkButton);
        type (p().voltsBox[0], c.typed);
        const int held = limiter (0).thres->getRawPosition();
        // Stops the test if the link did not carry the typed volts to B, because the loop below
        // compares both channels with the one held value.
        ASSERT_EQ (limiter (1).thres->getRawPosition(), held);

        chooseLoad (0, 4);
        chooseLoad (1, 3);
        changeMode (2);
        changeMode (0);
        chooseLoad (0, 5);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (limiter (ch).thres->getRawPosition(), held) << c.typed << " channel " << ch;
            // The knob's text comes from the held threshold as long as the knob rests where the
            // page put it. That is how it can read -44.6 while its position is -36.
            EXPECT_EQ (p().thresholdKnob[ch].getTextFromValue (p().thresholdKnob[ch].getValue()), c.dbfs) << c.typed;
        }
    }
    // The knob moved by the user shows its own value again, and a threshold set from it.
    p().thresholdKnob[0].setValue (-20.0, juce::sendNotificationSync);
    EXPECT_EQ (p().thresholdKnob[0].getTextFromValue (p().thresholdKnob[0].getValue()), "-20.0");
    receive (limiter (0), " 0.5 500.0 100.0");
    EXPECT_EQ (p().thresholdKnob[0].getTextFromValue (p().thresholdKnob[0].getValue()), "-44.6");
    // The position stops at the end of the range even though the text goes lower, so this value
    // must not be used to work out the threshold.
    EXPECT_DOUBLE_EQ (p().thresholdKnob[0].getValue(), -36.0);
}

// While B follows A, a received change of A, or the amplifier's own B (read back at connect), leaves
// the editor's B an exact copy of A; offline, leaving STEREO asks the amplifier for nothing.
TEST_F (ConfigPageTest, InStereoReceivedChangesKeepChannelBACopyOfA)
{
    changeMode (1);
    receive (*channel (1).peq->bands[2], " LS12 1k00 +3.0 2.00");
    // This one is addressed to channel B. While B follows A, the received 9 ms must give way to
    // A's delay, not stay in the tree.
    receive (delay (1), " 9.00 180");
    receive (limiter (0), " 12.5 300.0 20.0");
    EXPECT_TRUE (channelBNotCopyOfA().empty()) << ::testing::PrintToString (channelBNotCopyOfA());
    EXPECT_EQ (channel (2).peq->bands[2]->freq->getRawPosition(), channel (1).peq->bands[2]->freq->getRawPosition());

    changeMode (0);
    EXPECT_TRUE (channelBNotCopyOfA().empty());
    EXPECT_EQ (sink->sent, Strings {});
}

//==============================================================================
TEST_F (ConfigPageTest, ChannelLinkCopiesAAndEditsBothChannels)
{
    p().delayKnob[0].setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (sent(), Strings { "/channel/1/delay" }) << "unlinked: only A";

    // A gets a threshold and a polarity that B does not have yet, so the checks after the link can
    // tell a real copy from values that were equal all along.
    type (p().voltsBox[0], "30");
    click (p().phase180Toggle[0]);
    sink->sent.clear();

    click (p().linkButton);
    ASSERT_TRUE (p().isLinked());
    // Switching the link on sends channel 2 alone: A's values have not changed, so there is
    // nothing to send for it.
    EXPECT_EQ (sent(), (Strings { "/channel/2/delay", "/channel/2/limiter" }));
    EXPECT_NEAR (delay (1).del->getValue(), 5.0f, 0.001f);
    EXPECT_EQ (delay (1).pol->getPosition(), 180);
    EXPECT_NEAR (limiter (1).thres->getValue(), 30.0f, 0.01f);
    EXPECT_TRUE (p().phaseButton[1].getToggleState()) << "B's polarity controls show the copy";
    EXPECT_TRUE (p().phase180Toggle[1].getToggleState());
    EXPECT_NEAR (p().delayKnob[1].getValue(), 5.0, 0.011);
    EXPECT_EQ (p().voltsBox[1].getText(), "30.0");

    sink->sent.clear();
    p().delayKnob[0].setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (sink->count ("/channel/1/delay"), 1u);
    EXPECT_EQ (sink->count ("/channel/2/delay"), 1u);
    EXPECT_NEAR (p().delayKnob[1].getValue(), 7.0, 0.011);
    EXPECT_EQ (p().delayBox[1][0].getText(), "7.00");

    sink->sent.clear();
    // The link works in both directions: moving B's knob also sets A's threshold and A's knob.
    p().thresholdKnob[1].setValue (-3.0, juce::sendNotificationSync);
    EXPECT_EQ (sink->count ("/channel/1/limiter"), 1u);
    EXPECT_EQ (sink->count ("/channel/2/limiter"), 1u);
    EXPECT_DOUBLE_EQ (p().thresholdKnob[0].getValue(), -3.0);

    sink->sent.clear();
    // B's button was on, since the link copied 180 degrees to it. One click therefore takes both
    // channels back to 0 and sends one delay packet for each.
    click (p().phaseButton[1]);
    EXPECT_EQ (delay (0).pol->getPosition(), 0);
    EXPECT_EQ (delay (1).pol->getPosition(), 0);
    EXPECT_TRUE (p().phase0Toggle[0].getToggleState() && ! p().phaseButton[0].getToggleState());
    EXPECT_EQ (sent().size(), 2u);

    sink->sent.clear();
    type (p().voltsBox[1], "20");
    EXPECT_NEAR (limiter (0).thres->getValue(), 20.0f, 0.01f);
    // For typed volts the edited channel is sent first and the linked one after it.
    EXPECT_EQ (sent(), (Strings { "/channel/2/limiter", "/channel/1/limiter" }));
}

TEST_F (ConfigPageTest, InStereoChannelBFollowsAWithoutBeingSentEvenWithTheLinkOn)
{
    // The link is switched on in Dual, where its button is visible, and must stop acting once
    // Stereo hides that button. B still takes A's values below, but through following A, which
    // sends nothing for channel 2.
    click (p().linkButton);
    changeMode (1);
    EXPECT_FALSE (p().isLinked()) << "the hidden link button does not link";

    p().delayKnob[0].setValue (12.0, juce::sendNotificationSync);
    p().thresholdKnob[0].setValue (-6.0, juce::sendNotificationSync);
    type (p().voltsBox[0], "20");
    p().holdKnob[0].setValue (200.0, juce::sendNotificationSync);
    EXPECT_NEAR (delay (1).del->getValue(), 12.0f, 0.001f);
    EXPECT_NEAR (limiter (1).thres->getValue(), 20.0f, 0.01f);
    EXPECT_FLOAT_EQ (limiter (1).hold->getValue(), 200.0f);
    EXPECT_EQ (sink->count ("/channel/2/delay") + sink->count ("/channel/2/limiter"), 0u);

    // Back to DUAL, B's controls show what B now holds.
    changeMode (0);
    // B's controls were hidden while its parameters changed, so returning to Dual has to fill them
    // again from the tree.
    EXPECT_NEAR (p().delayKnob[1].getValue(), 12.0, 0.011);
    EXPECT_EQ (p().delayBox[1][0].getText(), "12.00");
    EXPECT_EQ (p().voltsBox[1].getText(), "20.0");
}

TEST_F (ConfigPageTest, PolarityTogglesAndPhaseButtonAgree)
{
    // The two toggles and the Phase button are views of one parameter, so a change through either
    // must move the other. The button is on at 180 degrees and off at 0.
    click (p().phase180Toggle[1]);
    EXPECT_EQ (delay (1).pol->getPosition(), 180);
    EXPECT_TRUE (p().phaseButton[1].getToggleState());
    EXPECT_FALSE (p().phase0Toggle[1].getToggleState());
    EXPECT_EQ (sent(), Strings { "/channel/2/delay" });

    click (p().phaseButton[1]);
    EXPECT_EQ (delay (1).pol->getPosition(), 0);
    EXPECT_TRUE (p().phase0Toggle[1].getToggleState());
    EXPECT_EQ (delay (0).pol->getPosition(), 0) << "unlinked: A untouched";
}

//==============================================================================
TEST_F (ConfigPageTest, ReceivedChangesRefreshTheControlsWithoutSending)
{
    p().setModel (1);
    receive (delay (1), " 12.50 180");
    EXPECT_NEAR (p().delayKnob[1].getValue(), 12.5, 0.011);
    EXPECT_EQ (p().delayBox[1][2].getText(), "14.07");
    EXPECT_TRUE (p().phaseButton[1].getToggleState() && p().phase180Toggle[1].getToggleState());
    EXPECT_TRUE (block_activity::delayActive (*channel (2).delay));

    // The text carries threshold, release and hold in that order, not in the order the knobs are
    // checked in the tests above.
    receive (limiter (0), " 42.5 250.0 100.0");
    EXPECT_EQ (p().voltsBox[0].getText(), "42.5");
    // Half of the model's 85 V is -6.02 dB. The knob rests on a 0.1 dB grid, so it may be up to
    // 0.05 away.
    EXPECT_NEAR (p().thresholdKnob[0].getValue(), 20.0 * std::log10 (42.5 / 85.0), 0.051);
    EXPECT_DOUBLE_EQ (p().releaseKnob[0].getValue(), 250.0);
    EXPECT_DOUBLE_EQ (p().holdKnob[0].getValue(), 100.0);
    EXPECT_TRUE (config_tables::limiterActive (channel (1).limiter->thres->getValue(), p().getModel()));

    receive (*root().ampmode, " BRIDGE");
    EXPECT_EQ (p().getMode(), 4);
    EXPECT_TRUE (p().modeButton[4].getToggleState());
    EXPECT_EQ (p().voltsBox[0].getText(), "85.0") << "bridged volts are doubled at once";
    // A mode reported by the amplifier is already in force there, so the page follows it without
    // asking and without sending it back.
    EXPECT_TRUE (questions.titles.empty());
    EXPECT_TRUE (sent().empty());
}

TEST_F (ConfigPageTest, StatusIconsFollowTheInUseFlagsAndTheMode)
{
    using artwork::Block;
    // Draws the whole page and compares one pixel with the same pixel of the expected icon, where
    // x and y are the icon's top left corner on the page.
    auto shows = [this] (Block block, bool active, int x, int y) {
        const auto image = p().createComponentSnapshot (p().getLocalBounds(), true, 1.0f);
        // The icon's outline is drawn in its state colour.
        return image.getPixelAt (x + 24, y + 1) == artwork::statusIcon (block, active).getPixelAt (24, 1);
    };
    // Guards the method itself: if both states had the same colour at that pixel, shows() could
    // not tell them apart and the checks below would prove nothing.
    ASSERT_NE (artwork::statusIcon (Block::peq, true).getPixelAt (24, 1), artwork::statusIcon (Block::peq, false).getPixelAt (24, 1));

    // The icons at y 89 belong to channel B and those at y 38 to channel A.
    EXPECT_TRUE (shows (Block::peq, false, 279, 89));
    receive (*channel (2).peq->bands[0], "PEQ 1k00 +3.0 1.00");
    EXPECT_TRUE (shows (Block::peq, true, 279, 89));
    receive (*channel (1).xover->gain, " -3.0");
    EXPECT_TRUE (shows (Block::crossover, true, 199, 38));
    EXPECT_TRUE (shows (Block::crossover, false, 199, 89));

    EXPECT_TRUE (shows (Block::delay, false, 383, 38));
    p().delayKnob[0].setValue (1.0, juce::sendNotificationSync);
    EXPECT_TRUE (shows (Block::delay, true, 383, 38));
    EXPECT_TRUE (shows (Block::limiter, false, 435, 38));
    p().thresholdKnob[0].setValue (-1.0, juce::sendNotificationSync);
    EXPECT_TRUE (shows (Block::limiter, true, 435, 38));

    changeMode (2);
    // Mode 2 draws another crossover icon in the same place, while B's row stays where it was.
    EXPECT_TRUE (shows (Block::crossoverBiamp, true, 199, 38));
    EXPECT_TRUE (shows (Block::peq, true, 279, 89));
    changeMode (1);
    // In Stereo one row stands for both channels, halfway between the two rows at y 63, and the
    // crossover icon moves right to x 227.
    EXPECT_TRUE (shows (Block::crossover, true, 227, 63));
    EXPECT_TRUE (shows (Block::delay, true, 383, 63));
}

//==============================================================================
namespace
{
struct ConfigPageInPanel : FactoryTree
{
    // The panel is given pointers to the window and the questions, so it must go before them. It
    // is declared last and reset in the destructor, which keeps that order.
    juce::DocumentWindow window { "", juce::Colours::black, 0, false };
    ScopedResponseTables tables;
    ScriptedQuestions questions;
    std::unique_ptr<RemoteControl> panel;

    // Building is a separate step so that a test can change the tree first and see what the panel
    // makes of it.
    void build()
    {
        panel = std::make_unique<RemoteControl> (&window, std::make_unique<SimulatedAmplifier> (2, SimulatorFaults::parse ("vanish=0")));
        panel->config().setDialogs (&questions);
    }
    ~ConfigPageInPanel() override { panel.reset(); }
};
} // namespace

TEST_F (ConfigPageInPanel, IsTheSecondTabStartsEveryPageInTheTreesModeAndHearsTheModel)
{
    // The pointer is kept before the panel exists, because building the page replaces the global
    // one.
    Ciospeaker* const treeSpeaker = theSpeaker;
    // Stereo is set before the panel is built, so the pages must take it from the tree at the
    // start, with no change message to tell them.
    root().ampmode->mode->setPosition (1);
    build();
    EXPECT_EQ (panel->tabs().getTabContentComponent (1), &panel->config());
    EXPECT_EQ (panel->config().getName(), "ConfigPage");
    EXPECT_EQ (theSpeaker, &panel->config().speakerNode());
    EXPECT_TRUE (panel->xover().isFollowingA());
    EXPECT_EQ (panel->peq().tabs().getNumTabs(), 1);
    EXPECT_EQ (panel->config().getModel(), 3);
    EXPECT_TRUE (panel->config().loadCaption[0].isVisible());

    panel->setModel (2);
    EXPECT_FALSE (panel->config().modeButton[4].isVisible());
    panel.reset();
    // The page puts back the speaker it found. Otherwise theSpeaker would point into a destroyed
    // page.
    EXPECT_EQ (theSpeaker, treeSpeaker) << "the page's speaker goes with it";
}

// The dBFS box under the threshold knob takes what the volts box takes: below the knob's -36 dB stop
// the typed threshold is set as typed (0.5 V on a KDS-500), down to the lowest threshold; text with
// no number, or that still reads what the box shows, changes nothing.
TEST_F (ConfigPageTest, TypedDbfsBelowTheKnobsStopSetsTheThresholdAsTyped)
{
    p().setModel (1);
    changeMode (0);
    auto& knob = p().thresholdKnob[0];
    // Does in two steps what a JUCE slider does with its own text box. setValue limits the number
    // to the knob's range, so a typed -44.6 would end as -36 if the page relied on the knob's
    // value alone.
    auto typeDbfs = [&knob] (const char* text) { knob.setValue (knob.getValueFromText (text), juce::sendNotificationSync); };

    struct Case { const char* typed; const char* volts; const char* dbfs; };
    // On the 85 V model -90 dB would be far below 0.1 V, so the threshold stops there, and 0.1 of
    // 85 V reads -58.6. For -36 the volts are 1.347, held as 1.35 and shown as 1.4.
    for (const Case c : { Case { "-44.6", "0.5", "-44.6" }, Case { "-20", "8.5", "-20.0" }, Case { "-90", "0.1", "-58.6" },
                          Case { "-36", "1.4", "-36.0" } })
    {
        sink->sent.clear();
        typeDbfs (c.typed);
        EXPECT_EQ (p().voltsBox[0].getText(), c.volts) << c.typed;
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), c.dbfs) << c.typed;
        EXPECT_EQ (sent(), Strings { "/channel/1/limiter" }) << c.typed;
    }

    typeDbfs ("-44.6");
    const int held = limiter (0).thres->getRawPosition();
    sink->sent.clear();
    for (const char* same : { "-44.6", "dB", "" })
    {
        typeDbfs (same);
        EXPECT_EQ (limiter (0).thres->getRawPosition(), held) << same;
    }
    EXPECT_TRUE (sent().empty());
}

// Return on a box whose text still reads what it shows changes nothing: no send, no rounding of the
// held value to the text.
TEST_F (ConfigPageTest, ReturnOnUnchangedTextChangesNothing)
{
    changeMode (0);
    receive (delay (0), " 1.23 0");
    receive (limiter (0), " 12.34 500.0 100.0");
    // The raw positions are compared because the boxes show less than is held. 1.23 ms reads 0.42
    // in metres, and taking that text back would give 1.22 ms; 12.34 V reads 12.3.
    const int delayHeld = delay (0).del->getRawPosition(), thresholdHeld = limiter (0).thres->getRawPosition();
    sink->sent.clear();
    for (auto* box : { &p().delayBox[0][0], &p().delayBox[0][1], &p().delayBox[0][2], &p().voltsBox[0] })
        p().textEditorReturnKeyPressed (*box);
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (delay (0).del->getRawPosition(), delayHeld);
    EXPECT_EQ (limiter (0).thres->getRawPosition(), thresholdHeld);
}
