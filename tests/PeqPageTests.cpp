// Parametric EQ page: editors, field and knob commits, types, bypass, reset, linked channels, handles, graph.
#include "PageTestHelpers.h"

#include "history/EditHistory.h"
#include "model/BlockActivity.h"

#include "pages/CPeqPage.h"

using namespace testing_helpers;

namespace
{
// Bands and editors count from 0 here, while channels and the addresses of sent packets count from
// 1: bandA (4) is /channel/1/peq/5. The helpers return references into the live page and tree, so
// an expectation reads the present state and not a copy.
struct PeqPageTest : PageFixture<CPeqPage>
{
    CPeqTab& a() { return page->editor (0); }
    CPeqTab& b() { return page->editor (1); }
    Cpeq& bandA (int i) { return *channel (1).peq->bands[i]; }
    Cpeq& bandB (int i) { return *channel (2).peq->bands[i]; }
    /** A click as the user makes it: toggles only when the button toggles on click. */
    void click (juce::Button& button)
    {
        // triggerClick only posts a message. Without the settling after it the button would not
        // yet have acted when the next expectation runs.
        button.triggerClick();
        settle();
    }
};

/** Return in a field after typing text, delivered as the field delivers it. */
void pressReturn (CPeqTab& editor, juce::TextEditor& field, const char* text)
{
    field.setText (text);
    editor.textEditorReturnKeyPressed (field);
}
} // namespace

// Positions, names and tooltips are fixed here as numbers and texts, so a change of layout has to
// be made in this table too.
TEST_F (PeqPageTest, StartsWithTwoTabsTheLayoutAndTheFactoryBands)
{
    EXPECT_EQ (page->getName(), "PeqPage");
    EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (0, 0, 720, 470));
    EXPECT_EQ (page->tabs().getBounds(), juce::Rectangle<int> (0, 180, 720, 296));
    EXPECT_EQ (page->tabs().getTabNames(), juce::StringArray ("Channel A", "Channel B"));
    EXPECT_EQ (page->tabs().getTabBarDepth(), 26);
    EXPECT_EQ (page->graph().getBounds(), juce::Rectangle<int> (50, 10, 660, 150));
    EXPECT_EQ (page->graph().getHandleCount(), 8);
    // The button lies over the tab bar: it spans 179 to 203 from the top, and the bar 180 to 206.
    EXPECT_EQ (page->displayXover.getBounds(), juce::Rectangle<int> (310, 179, 100, 24));
    EXPECT_EQ (page->displayXover.getButtonText(), "Display Xover");
    EXPECT_EQ (page->displayXover.getTooltip(), "display xover");

    // The third band stands for its column. Names are compared exactly as the components carry
    // them, including the trailing space of "EQ gain " and names that two controls share.
    struct Case { juce::Component* c; juce::Rectangle<int> bounds; const char* name; };
    const Case cases[] = {
        { &a().enableButton[2], { 244, 6, 68, 24 }, "textButton" },
        { &a().gainKnob[2], { 244, 32, 48, 60 }, "EQ gain " },
        { &a().dbLabel[2], { 292, 73, 26, 18 }, "filter gain" },
        { &a().freqKnob[2], { 248, 100, 40, 40 }, "sine wave frequency" },
        { &a().freqField[2], { 244, 140, 48, 20 }, "freq text editor" },
        { &a().hzLabel[2], { 290, 142, 26, 18 }, "filter gain" },
        { &a().qualKnob[2], { 248, 164, 40, 40 }, "sine wave frequency" },
        { &a().qualField[2], { 244, 204, 48, 20 }, "qual text editor" },
        { &a().typeBox[2], { 244, 232, 60, 20 }, "FilterType" },
        { &a().bypassButton, { 12, 6, 60, 24 }, "textButton" },
        { &a().resetButton, { 12, 40, 60, 24 }, "textButton" },
        { &a().freqRowLabel, { 6, 140, 77, 20 }, "filter frequency" },
        { &a().typeRowLabel, { 6, 232, 56, 20 }, "filter type" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.name;
        EXPECT_EQ (c.c->getName(), c.name);
    }
    EXPECT_EQ (a().enableButton[7].getButtonText(), "Filter 8");
    EXPECT_EQ (a().typeBox[0].getText(), "PEQ");

    // Factory band 5: PEQ at 1 kHz, 0 dB, Q 1.
    EXPECT_TRUE (b().enableButton[4].getToggleState());
    EXPECT_EQ (b().freqField[4].getText(), "1k00");
    // The frequency scale runs logarithmically over 600 steps from 20 Hz to 20 kHz. 1 kHz lies at
    // 339.794 steps, and the knob shows the whole steps only.
    EXPECT_EQ (static_cast<int> (b().freqKnob[4].getValue()), 339);
    EXPECT_EQ (b().qualField[4].getText(), "1.00");
    EXPECT_EQ (static_cast<int> (b().qualKnob[4].getValue()), 50);
    // All bands are on in the factory preset, but with 0 dB gain they do not count as in use.
    EXPECT_FALSE (block_activity::peqInUse (channel (1)) || block_activity::peqInUse (channel (2)));
}

TEST_F (PeqPageTest, TypedFrequencyKeepsItsFinePositionAndTheKnobThenStepsCoarsely)
{
    pressReturn (a(), a().freqField[4], "1000");
    // Raw positions are thousandths of a step. The typed value keeps its fraction; had it gone
    // through the knob's step 339, the band would be at about 991 Hz.
    EXPECT_EQ (bandA (4).freq->getRawPosition(), 339794);
    EXPECT_EQ (a().freqField[4].getText(), "1k00");
    EXPECT_EQ (static_cast<int> (a().freqKnob[4].getValue()), 339);
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/1/peq/5" });

    // The synchronous notification runs the page's handler before setValue returns, so no settling
    // is needed. Turning the knob drops the fraction: step 340 is 20 * 1000^(340/600), about
    // 1002.4 Hz.
    a().freqKnob[4].setValue (340.0, juce::sendNotificationSync);
    EXPECT_EQ (bandA (4).freq->getRawPosition(), 340000);
    EXPECT_NEAR (bandA (4).freq->getValue(), 1002.4f, 0.1f);
    EXPECT_EQ (sink->count ("/channel/1/peq/5"), 2u);

    // Text without a number leaves the band alone; leaving a field drops what was typed.
    pressReturn (a(), a().qualField[4], "q");
    EXPECT_EQ (a().qualField[4].getText(), "1.00");
    a().qualField[4].setText ("7");
    // Losing the focus is not a commit. The field returns to the band's own value and the caret to
    // the start.
    a().textEditorFocusLost (a().qualField[4]);
    EXPECT_EQ (a().qualField[4].getText(), "1.00");
    EXPECT_EQ (a().qualField[4].getCaretPosition(), 0);
    EXPECT_FLOAT_EQ (bandA (4).qual->getValue(), 1.0f);

    // Leaving a field, changed or not, sends nothing: its band is as it was.
    sink->sent.clear();
    // The list covers two fields that were never touched and the one whose typed text was dropped
    // above.
    for (auto* field : { &a().freqField[1], &a().qualField[1], &a().qualField[4] })
        a().textEditorFocusLost (*field);
    EXPECT_TRUE (sink->sent.empty());
}

TEST_F (PeqPageTest, TypeSelectorsWriteOnlyEnabledBandsAndGateTheQualityControls)
{
    struct Case { int id; bool qualityEnabled; };
    // The ids of the list are the positions of the node. The order matters: 3 differs from the
    // type shown at first, so the box really reports a change, and 1 comes last to show that the
    // quality controls are enabled again.
    for (const Case c : { Case { 3, false }, Case { 5, false }, Case { 1, true } })
    {
        sink->sent.clear();
        a().typeBox[0].setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (bandA (0).type->getPosition(), c.id);
        EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/1/peq/1" });
        EXPECT_EQ (a().qualKnob[0].isEnabled(), c.qualityEnabled);
        EXPECT_EQ (a().qualField[0].isEnabled(), c.qualityEnabled);
    }

    // Position 0 of the type is "off", so switching a band off overwrites the type in the node;
    // the list box still holds the choice.
    click (a().enableButton[1]); // off
    EXPECT_EQ (bandA (1).type->getPosition(), 0);
    sink->sent.clear();
    a().typeBox[1].setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (bandA (1).type->getPosition(), 0) << "an off band keeps its type in the node";
    EXPECT_TRUE (sink->sent.empty());
    EXPECT_FALSE (a().qualKnob[1].isEnabled());
    click (a().enableButton[1]); // on with the shown type
    // Switching on writes the type that was chosen while the band was off.
    EXPECT_STREQ (bandA (1).type->getText(), "LS6");
}

TEST_F (PeqPageTest, AnOffBandShowsAndSwitchesOnWithTheTypeItKeeps)
{
    // The history is made before the preset is read and brought up to date by resync after it. The
    // undo further down then returns to the preset's LS12 and not to the state before the preset.
    EditHistory history { root(), theSpeaker, [] { return false; } };
    // A preset that switches band 2 off keeps its type beside the group lines.
    applyPresetText ("T\nBEGIN_OSC_DATA\n/channel/1/peq/2 sfff OFF 80 2 1\nEND_OSC_DATA\n[remembered types]\n"
                     "/channel/1/peq/2=LS12\n");
    settle();
    history.resync();
    EXPECT_FALSE (a().enableButton[1].getToggleState());
    // The node itself says only OFF; the type shown comes from the remembered types section of the
    // preset.
    EXPECT_EQ (a().typeBox[1].getText(), "LS12");
    EXPECT_FALSE (a().qualKnob[1].isEnabled());

    // Chosen while off: kept for switching on, an edit of its own, and nothing is sent.
    a().typeBox[1].setSelectedId (5, juce::sendNotificationSync);
    // Committing closes the choice as one step of the history, although neither the node nor the
    // link saw a change.
    history.commitNow();
    EXPECT_TRUE (sink->sent.empty());
    EXPECT_EQ (bandA (1).type->getPosition(), 0);
    history.undo();
    settle();
    EXPECT_EQ (a().typeBox[1].getText(), "LS12");

    // The band comes on with the type that undo brought back, not with the one chosen last, and a
    // single packet carries it.
    click (a().enableButton[1]);
    EXPECT_STREQ (bandA (1).type->getText(), "LS12");
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/1/peq/2" });
}

TEST_F (PeqPageTest, BypassTurnsEnabledBandsOffAndRestoresExactlyThose)
{
    // One band is off and another has a type other than the default. Restoring must keep the first
    // off and give the second its own type back, so turning all bands on as PEQ would fail.
    click (a().enableButton[2]); // off before the bypass
    a().typeBox[5].setSelectedId (4, juce::sendNotificationSync);
    sink->sent.clear();

    click (a().bypassButton);
    EXPECT_TRUE (a().isBypassed());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (bandA (i).type->getPosition(), 0) << i;
        EXPECT_FALSE (a().enableButton[i].getToggleState()) << i;
    }
    // Seven packets, one for each band that was on. The third band was off already and sends
    // nothing.
    EXPECT_EQ (sink->sent.size(), 7u);
    EXPECT_EQ (sink->count ("/channel/1/peq/3"), 0u);

    // The click toggles the button, and the page has to set it back, because the bypass owns the
    // on and off states until it ends.
    click (a().enableButton[0]);
    EXPECT_FALSE (a().enableButton[0].getToggleState()) << "bands cannot be turned on while bypassed";
    EXPECT_EQ (bandA (0).type->getPosition(), 0);

    click (a().bypassButton);
    EXPECT_FALSE (a().isBypassed());
    EXPECT_EQ (bandA (2).type->getPosition(), 0);
    EXPECT_FALSE (a().enableButton[2].getToggleState());
    EXPECT_STREQ (bandA (5).type->getText(), "HS6");
    EXPECT_STREQ (bandA (0).type->getText(), "PEQ");
    EXPECT_TRUE (a().enableButton[7].getToggleState());
}

TEST_F (PeqPageTest, ResetPutsEveryBandBackAndCancelChangesNothing)
{
    // Gains, an off band and a running bypass give the reset something to undo in each respect.
    for (int i = 0; i < 8; ++i)
        a().gainKnob[i].setValue (2.5, juce::sendNotificationSync);
    click (a().enableButton[3]);
    click (a().bypassButton);
    // The gains are still 2.5 dB, but the bypass has switched the bands off, and only enabled ones
    // count.
    EXPECT_TRUE (block_activity::peqInUse (channel (1)) == false);

    // The scripted answer stands for the dialog's Cancel.
    questions.answer = false;
    click (a().resetButton);
    EXPECT_FLOAT_EQ (bandA (0).gain->getValue(), 2.5f);

    questions.answer = true;
    click (a().resetButton);
    EXPECT_EQ (questions.titles.back(), "Reset Parametric EQ...");
    // The knob values are the whole steps of 600 * log(hz / 20) / log(1000): 40 Hz lies at 60.2
    // and shows 60, 10 kHz at 539.8 and shows 539.
    const float hz[8] = { 40, 100, 200, 400, 1000, 2000, 4000, 10000 };
    const int knob[8] = { 60, 139, 200, 260, 339, 400, 460, 539 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_STREQ (bandA (i).type->getText(), "PEQ") << i;
        EXPECT_TRUE (a().enableButton[i].getToggleState()) << i;
        // One raw position is about 1.2e-5 of the frequency. The tolerance of 1e-5 admits rounding
        // to the nearest position but not an error of a whole one.
        EXPECT_NEAR (bandA (i).freq->getValue(), hz[i], hz[i] * 1e-5f) << i;
        EXPECT_EQ (static_cast<int> (a().freqKnob[i].getValue()), knob[i]) << i;
        EXPECT_FLOAT_EQ (bandA (i).gain->getValue(), 0.0f) << i;
        // The reset sets the quality to position 9, shown as 0.15, which differs from the factory
        // preset's 1.00 at position 50.
        EXPECT_EQ (bandA (i).qual->getPosition(), 9) << i;
        EXPECT_EQ (a().qualField[i].getText(), "0.15") << i;
        EXPECT_GE (sink->count (bandA (i).getAddress()), 1u) << i;
    }
    EXPECT_FALSE (block_activity::peqInUse (channel (1)));
    EXPECT_FALSE (a().bypassButton.getToggleState()) << "a reset ends the bypass: its bands play";
    EXPECT_FALSE (a().isBypassed());
}

TEST_F (PeqPageTest, InUseNeedsAnEnabledBandWithGain)
{
    a().gainKnob[6].setValue (-0.5, juce::sendNotificationSync);
    EXPECT_TRUE (block_activity::peqInUse (channel (1)));
    EXPECT_FALSE (block_activity::peqInUse (channel (2)));
    // The band keeps its gain of -0.5 dB, yet once it is off the channel is no longer in use.
    click (a().enableButton[6]);
    EXPECT_FALSE (block_activity::peqInUse (channel (1)));
    sink->sent.clear();
    // receive writes the node and lets the broadcast reach the page, as a message from the device
    // would. The controls then follow by being set from the node, and that must not be taken for a
    // user's edit and sent again.
    receive (bandB (0), "HS12 100.0 +6.0 1.0");
    EXPECT_TRUE (block_activity::peqInUse (channel (2)));
    EXPECT_TRUE (sink->sent.empty()) << "received changes are not echoed";
    EXPECT_EQ (b().typeBox[0].getText(), "HS12");
    EXPECT_DOUBLE_EQ (b().gainKnob[0].getValue(), 6.0);
    EXPECT_FALSE (b().qualKnob[0].isEnabled());
}

// Mode 1 links the channels under one tab, mode 4 shows channel A alone, and mode 0 returns to two
// separate tabs.
TEST_F (PeqPageTest, StereoEditsChannelAIntoBWithoutSendingBAndDualShowsTheMirror)
{
    a().gainKnob[1].setValue (4.0, juce::sendNotificationSync);
    // 40 Hz lies at 60.206 steps. Copying the knob's whole step 60 to channel B would give 39.9
    // Hz, so the link has to copy the raw position.
    pressReturn (a(), a().freqField[4], "40");
    page->applyAmpMode (1);
    EXPECT_EQ (bandB (4).freq->getRawPosition(), bandA (4).freq->getRawPosition()) << "40 Hz, not 39.9";
    EXPECT_EQ (page->tabs().getTabNames(), juce::StringArray ("Channel A+B"));
    EXPECT_TRUE (a().isLinked());
    EXPECT_FLOAT_EQ (bandB (1).gain->getValue(), 4.0f) << "entering the linked mode copies A";
    // Cleared after the mode change, so the check on addresses below covers only the edits made
    // while linked.
    sink->sent.clear();

    // One edit through each kind of control, as each has its own way to the node and each must
    // reach channel B as well.
    a().freqKnob[0].setValue (250.0, juce::sendNotificationSync);
    a().qualKnob[0].setValue (70.0, juce::sendNotificationSync);
    a().gainKnob[0].setValue (-3.0, juce::sendNotificationSync);
    a().typeBox[0].setSelectedId (2, juce::sendNotificationSync);
    click (a().enableButton[7]);
    pressReturn (a(), a().freqField[3], "1000");
    EXPECT_EQ (bandB (0).freq->getPosition(), 250);
    EXPECT_EQ (bandB (0).qual->getPosition(), 70);
    EXPECT_FLOAT_EQ (bandB (0).gain->getValue(), -3.0f);
    EXPECT_STREQ (bandB (0).type->getText(), "LS6");
    EXPECT_EQ (bandB (7).type->getPosition(), 0);
    EXPECT_EQ (bandB (3).freq->getRawPosition(), bandA (3).freq->getRawPosition()) << "typed text is copied exactly";
    EXPECT_EQ (bandB (3).freq->getRawPosition(), 339794);
    // rfind with position 0 tests for a prefix. Channel B's nodes have changed, but no packet may
    // carry its address.
    for (const auto& address : sink->sent)
        EXPECT_EQ (address.rfind ("/channel/1/", 0), 0u) << address;

    page->applyAmpMode (4);
    EXPECT_EQ (page->tabs().getTabNames(), juce::StringArray ("Channel A"));

    page->applyAmpMode (0);
    EXPECT_EQ (page->tabs().getTabNames(), juce::StringArray ("Channel A", "Channel B"));
    EXPECT_FALSE (a().isLinked());
    // The second editor shows what was copied while its tab was away, so it must be filled again
    // from the nodes when it returns.
    EXPECT_EQ (static_cast<int> (b().freqKnob[0].getValue()), 250);
    EXPECT_EQ (b().typeBox[0].getText(), "LS6");
    EXPECT_FALSE (b().enableButton[7].getToggleState());
}

TEST_F (PeqPageTest, TheGraphFollowsTheTabInFront)
{
    b().freqKnob[2].setValue (100.0, juce::sendNotificationSync);
    page->tabs().setCurrentTabIndex (1);
    // The snapshot forces a paint without a window, so the handles are read after the graph has
    // been drawn for the new tab.
    page->createComponentSnapshot (page->getLocalBounds());
    EXPECT_EQ (tables.peq_display_channel, 1);
    EXPECT_FLOAT_EQ (page->graph().getHandleFrequency (2), bandB (2).freq->getValue());

    page->applyAmpMode (1);
    page->createComponentSnapshot (page->getLocalBounds());
    // The single tab of the linked mode edits channel A, so the display returns to it although B
    // was in front before.
    EXPECT_EQ (tables.peq_display_channel, 0);
    EXPECT_FLOAT_EQ (page->graph().getHandleFrequency (2), bandA (2).freq->getValue());

    click (page->displayXover);
    EXPECT_TRUE (tables.peq_shows_xover);
}

// Only the tab in front chooses what is displayed and edited: a received change of channel A while
// channel B is in front moves no handle, and a handle then still edits B.
TEST_F (PeqPageTest, AReceivedChangeOfTheOtherChannelNeitherMovesHandlesNorRedirectsThem)
{
    page->tabs().setCurrentTabIndex (1);
    page->createComponentSnapshot (page->getLocalBounds());
    const float bFrequency = bandB (2).freq->getValue();
    // Any handle other than the one of the received band will do: a change of selection would then
    // show.
    tables.selected_handle = 6;

    receive (bandA (2), " LS12 5k00 +6.0 1.00");
    EXPECT_EQ (tables.peq_display_channel, 1);
    EXPECT_FLOAT_EQ (page->graph().getHandleFrequency (2), bFrequency);
    EXPECT_EQ (tables.selected_handle, 6);

    auto* handle = page->graph().getHandle (2);
    ASSERT_NE (handle, nullptr);
    // A press and a drag four pixels up change the gain. Channel A's band has the same index and
    // must stay at 6 dB, which shows that the handle looks up its channel by the tab in front.
    handle->mouseDown (mouseAt (*handle, 6, 6));
    handle->mouseDrag (mouseAt (*handle, 6, 2));
    EXPECT_STREQ (bandA (2).type->getText(), "LS12");
    EXPECT_FLOAT_EQ (bandA (2).gain->getValue(), 6.0f);
    EXPECT_NE (bandB (2).gain->getValue(), 0.0f);
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/2/peq/3" });

    // STEREO takes the B tab away: A is displayed and edited at once, before any paint.
    page->applyAmpMode (1);
    EXPECT_EQ (tables.peq_display_channel, 0);
    sink->sent.clear();
    // The handle is the same object as before; only the channel behind it has changed.
    handle->mouseDown (mouseAt (*handle, 6, 6));
    handle->mouseDrag (mouseAt (*handle, 6, 2));
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/1/peq/3" });
}

TEST_F (PeqPageTest, CurveColourFollowsTheChannel)
{
    // The curve is drawn in the channel's colour: amber for A, blue for B (the 0 dB line sits mid-graph).
    auto curveAt = [this] {
        // Each call paints anew. Column 400 lies inside the graph, which covers 50 to 710, and the
        // rows scanned are the graph's own.
        const auto image = page->createComponentSnapshot (page->getLocalBounds());
        for (int y = 10; y < 160; ++y)
        {
            // The two tests cannot both hold, as one wants red below 60 and the other above 200.
            // The first match from the top decides, and "none" tells a missing curve from one in
            // the wrong colour.
            const auto colour = image.getPixelAt (400, y);
            if (colour.getBlue() > 150 && colour.getRed() < 60)
                return juce::String ("blue");
            if (colour.getRed() > 200 && colour.getGreen() > 150 && colour.getBlue() < 100)
                return juce::String ("amber");
        }
        return juce::String ("none");
    };
    EXPECT_EQ (curveAt(), "amber");
    page->tabs().setCurrentTabIndex (1);
    EXPECT_EQ (curveAt(), "blue");
}

TEST_F (PeqPageTest, HandlesEditTheDisplayedChannelsOwnBandAndSendIt)
{
    page->tabs().setCurrentTabIndex (1);
    page->createComponentSnapshot (page->getLocalBounds());
    auto* handle = page->graph().getHandle (4);
    ASSERT_NE (handle, nullptr);
    // One unit of the wheel moves the quality by one step, from 50 to 51, and the knob of the
    // editor follows the same node.
    handle->mouseWheelMove (mouseAt (*handle, 6, 6), wheelBy (1.0f));
    EXPECT_EQ (bandB (4).qual->getPosition(), 51);
    EXPECT_EQ (bandA (4).qual->getPosition(), 50);
    EXPECT_EQ (static_cast<int> (b().qualKnob[4].getValue()), 51);
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/2/peq/5" });
}


TEST_F (PeqPageTest, ReturnOnUnchangedTextMovesNothing)
{
    // Neither value survives rounding for display. 632.456 Hz lies at step 300.000, while a text
    // rounded to 632.5 would read back about six raw positions higher.
    receive (bandA (2), "PEQ 632.456 +3.0 1.234");
    const int freq = bandA (2).freq->getRawPosition(), qual = bandA (2).qual->getRawPosition();
    sink->sent.clear();
    // The callback is called without setText first, so the field still holds the text the page put
    // there. Such a Return must neither move the value nor send a packet.
    a().textEditorReturnKeyPressed (a().freqField[2]);
    a().textEditorReturnKeyPressed (a().qualField[2]);
    EXPECT_EQ (bandA (2).freq->getRawPosition(), freq);
    EXPECT_EQ (bandA (2).qual->getRawPosition(), qual);
    EXPECT_TRUE (sink->sent.empty());
}
