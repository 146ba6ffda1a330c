// Crossover page: controls, slope vocabulary, sends, channel B following A, the link, handles, in-use flags.
#include "PageTestHelpers.h"

#include "model/BlockActivity.h"

#include "pages/CXoverPage.h"

using namespace testing_helpers;

namespace
{
// Drives the crossover page through its controls and through received values, then reads the
// outcome back from the parameter nodes, the shared tables, the recorded sends and the graph.
// Sides are numbered across both channels: 0 and 1 are channel A's high-pass and low-pass, 2 and 3
// are channel B's, so s + 2 is the counterpart of s. Edits that should act are notified
// synchronously, so their result can be checked on the next line. Sends pile up in the sink until
// a test clears it, so where it is cleared decides what a later count covers.
struct XoverPageTest : PageFixture<CXoverPage>
{
    CXoverPage& p() { return *page; }
    Cxover& side (int s) { return p().sideNode (s); }
    // Read from the side's node, not from the boxes, so a test can compare the two.
    juce::String token (int s) { return side (s).type->getText(); }
    // Takes the rows in display order, so a comparison catches a missing, extra or misplaced
    // slope.
    juce::StringArray slopeItems (int s)
    {
        juce::StringArray items;
        for (int i = 0; i < p().slopeBox[s].getNumItems(); ++i)
            items.add (p().slopeBox[s].getItemText (i));
        return items;
    }
    // Box ids are one above the family index that setSideFilter takes: id 2 here and index 1 there
    // both give Butterworth. JUCE notifies only when the id really changes.
    void chooseFamily (int s, int id) { p().familyBox[s].setSelectedId (id, juce::sendNotificationSync); }
    // Flips whatever state the button is in, so the same call links and unlinks.
    void clickLink() { p().linkButton.setToggleState (! p().linkButton.getToggleState(), juce::sendNotificationSync); }
};
} // namespace

TEST_F (XoverPageTest, StartsWithTheLayoutAndShowsTheFactorySides)
{
    EXPECT_EQ (p().getName(), "XoverPage");
    EXPECT_EQ (p().getBounds(), juce::Rectangle<int> (0, 0, 720, 470));
    EXPECT_EQ (p().graph().getBounds(), juce::Rectangle<int> (50, 10, 660, 150));
    EXPECT_TRUE (p().graph().getKind() == GraphKind::crossover);
    EXPECT_EQ (p().graph().getHandleCount(), 4);
    EXPECT_EQ (p().graph().getCurveCount(), 2);

    // A null text is not compared, as for the knobs; an empty one is, as for the slope box of an
    // OFF side.
    struct Case { juce::Component* c; juce::Rectangle<int> bounds; const char* text; };
    const Case cases[] = {
        { &p().channelCaption[0], { 24, 206, 100, 20 }, "Channel A" },
        { &p().channelCaption[1], { 380, 206, 100, 20 }, "Channel B" },
        { &p().sideCaption[0], { 56, 284, 84, 20 }, "High Pass [1]" },
        { &p().sideCaption[1], { 248, 284, 80, 20 }, "Low Pass [2]" },
        { &p().sideCaption[2], { 412, 284, 84, 20 }, "High Pass [3]" },
        { &p().sideCaption[3], { 608, 284, 80, 20 }, "Low Pass [4]" },
        { &p().gainLabel[1], { 520, 228, 52, 20 }, "Gain" },
        { &p().dbLabel[0], { 208, 288, 28, 20 }, "dB" },
        { &p().freqLabel[3], { 572, 352, 44, 20 }, "Freq." },
        { &p().hzLabel[1], { 304, 352, 28, 20 }, "Hz" },
        { &p().typeLabel[1], { 516, 384, 44, 20 }, "Type" },
        { &p().slopeLabel[0], { 160, 420, 60, 20 }, "Slope" },
        { &p().gainKnob[1], { 516, 248, 48, 60 }, nullptr },
        { &p().freqKnob[2], { 428, 308, 40, 40 }, nullptr },
        { &p().freqField[1], { 256, 352, 48, 20 }, "200.0" },
        { &p().freqField[0], { 68, 352, 48, 20 }, "30.0" },
        { &p().familyBox[3], { 580, 384, 112, 20 }, "OFF" },
        { &p().slopeBox[0], { 33, 421, 112, 20 }, "" },
        { &p().linkButton, { 316, 178, 88, 22 }, "X-Over Link" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.c->getName();
        const juce::String text = testing_helpers::shownText (c.c);
        if (c.text != nullptr)
        {
            EXPECT_EQ (text, c.text) << c.c->getName();
        }
    }
    EXPECT_FALSE (p().linkButton.isVisible()) << "the link belongs to the bi-amp modes";
    EXPECT_EQ (p().linkButton.getTooltip(), "X-Over Link: click to switch it on (orange) or off (white)");
    // An OFF side keeps one row in its list, a dash, although the closed box shows nothing.
    EXPECT_EQ (slopeItems (0), juce::StringArray ("-"));
    // The table has to agree with the node before anything has been edited or received.
    EXPECT_FLOAT_EQ (tables.xover_side_frequency[3], side (3).freq->getValue());
    EXPECT_FALSE (block_activity::xoverInUse (channel (1)) || block_activity::xoverInUse (channel (2)));
}

// Each row starts from the state the row before it left. The second ends at Bessel 24 dB and the
// third still gives LR12, so picking a family starts at its first slope even where it offers the
// old one too.
TEST_F (XoverPageTest, FamilyAndSlopeChoicesGiveTheirTokensSendTheSideAndRebuildTheSlopeList)
{
    // slopeId is a row of the rebuilt list, counted from 1, not a fixed slope: 3 is 48 dB for
    // Linkwitz-Riley but 18 dB for Butterworth. 0 leaves the slope box alone.
    struct Case { int familyId, slopeId; const char* token; juce::StringArray items; const char* shown; };
    const Case cases[] = {
        { 3, 0, "BES12", { "12 dB", "24 dB" }, "12 dB" },
        { 3, 2, "BES24", { "12 dB", "24 dB" }, "24 dB" },
        { 4, 0, "LR12", { "12 dB", "24 dB", "48 dB" }, "12 dB" },
        { 4, 3, "LR48", { "12 dB", "24 dB", "48 dB" }, "48 dB" },
        { 2, 0, "BUT6", { "6 dB", "12 dB", "18 dB", "24 dB", "48 dB" }, "6 dB" },
        { 2, 3, "BUT18", { "6 dB", "12 dB", "18 dB", "24 dB", "48 dB" }, "18 dB" },
        { 1, 0, "OFF", { "-" }, "" },
    };
    for (const auto& c : cases)
    {
        sink->sent.clear();
        p().familyBox[1].setSelectedId (0, juce::dontSendNotification); // so every choice is a change
        chooseFamily (1, c.familyId);
        // Must follow the family choice, which rebuilds the list these ids refer to.
        if (c.slopeId > 0)
            p().slopeBox[1].setSelectedId (c.slopeId, juce::sendNotificationSync);
        EXPECT_EQ (token (1), juce::String (c.token));
        EXPECT_EQ (slopeItems (1), c.items) << c.token;
        EXPECT_EQ (p().slopeBox[1].getText(), c.shown) << c.token;
        // Each choice sends the side once to the same address, so family plus slope gives two
        // equal entries and a family alone gives one.
        EXPECT_EQ (sink->sent, std::vector<std::string> (c.slopeId > 0 ? 2 : 1, "/channel/1/xover/lp")) << c.token;
        // Channels count from 1 and sides from 0, so side 1 belongs to channel 1. The std::string
        // makes this compare characters instead of pointers.
        EXPECT_EQ (block_activity::xoverInUse (channel (1)), std::string (c.token) != "OFF") << c.token;
        // An edit through a box also selects the handle of its side.
        EXPECT_EQ (tables.selected_handle, 1);
    }
}

// Here the slope argument does not depend on the family's list, unlike the box ids: 3 is 18 dB and
// 1 is 6 dB. 0 keeps the slope set before, so 18 dB carries over into Bessel, which offers only 12
// and 24 dB and ends at 12.
TEST_F (XoverPageTest, ASlopeTheFamilyDoesNotOfferFallsBackToItsTwelveDecibelToken)
{
    p().setSideFilter (0, 1, 3); // Butterworth 18 dB
    EXPECT_EQ (token (0), "BUT18");
    p().setSideFilter (0, 2, 0); // Bessel at the remembered 18 dB
    EXPECT_EQ (token (0), "BES12");
    p().setSideFilter (0, 3, 1); // Linkwitz-Riley 6 dB
    EXPECT_EQ (token (0), "LR12");
    EXPECT_TRUE (sink->sent.empty()) << "setting a filter alone sends nothing";
}

TEST_F (XoverPageTest, ReceivedChangesRefreshTheControlsWithoutSendingAnythingBack)
{
    // Type and frequency arrive in one text, with the k in place of the decimal point: 1k00 is
    // 1000 Hz.
    receive (side (2), "BUT18 1k00");
    EXPECT_EQ (p().familyBox[2].getText(), "Butterworth");
    EXPECT_EQ (p().slopeBox[2].getText(), "18 dB");
    EXPECT_EQ (p().freqField[2].getText(), "1k00");
    // The knob runs in frequency positions, not in Hz.
    EXPECT_EQ (static_cast<int> (p().freqKnob[2].getValue()), side (2).freq->getPosition());
    EXPECT_NEAR (tables.xover_side_frequency[2], 1000.0f, 0.5f);
    EXPECT_TRUE (block_activity::xoverInUse (channel (2)));

    receive (p().gainNode (0), "-3.5");
    EXPECT_DOUBLE_EQ (p().gainKnob[0].getValue(), -3.5);
    EXPECT_FLOAT_EQ (tables.xover_gain[0], -3.5f);
    // Channel A's filters are still OFF, so its gain alone makes it count as in use.
    EXPECT_TRUE (block_activity::xoverInUse (channel (1)));
    // Checked last, so it covers both receives: neither may be echoed.
    EXPECT_TRUE (sink->sent.empty());
}

TEST_F (XoverPageTest, KnobsAndFieldsWriteAndSendTheirSide)
{
    p().freqKnob[3].setValue (400.0, juce::sendNotificationSync);
    EXPECT_EQ (side (3).freq->getPosition(), 400);
    EXPECT_EQ (p().freqField[3].getText(), band_editing::parameterText (*side (3).freq));
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/2/xover/lp" });
    EXPECT_EQ (tables.selected_handle, 3);
    // Nothing is painted first, so the handle has to follow the edit without it.
    EXPECT_FLOAT_EQ (p().graph().getHandleFrequency (3), side (3).freq->getValue());

    sink->sent.clear();
    // 1k5 is read as 1500 Hz and rewritten in the field's own form, 1k50. The tolerance leaves
    // room for rounding to a stored position.
    p().freqField[0].setText ("1k5");
    p().textEditorReturnKeyPressed (p().freqField[0]);
    EXPECT_NEAR (side (0).freq->getValue(), 1500.0f, 1.0f);
    EXPECT_EQ (p().freqField[0].getText(), "1k50");
    EXPECT_EQ (static_cast<int> (p().freqKnob[0].getValue()), side (0).freq->getPosition());

    // Text without a number keeps the side where it was (reading it would give 20 Hz).
    const int before = side (0).freq->getRawPosition();
    p().freqField[0].setText ("abc");
    p().textEditorReturnKeyPressed (p().freqField[0]);
    EXPECT_EQ (side (0).freq->getRawPosition(), before);
    EXPECT_EQ (p().freqField[0].getText(), "1k50");

    // Leaving the field drops unconfirmed typing.
    p().freqField[0].setText ("99");
    p().textEditorFocusLost (p().freqField[0]);
    EXPECT_EQ (p().freqField[0].getText(), "1k50");
    EXPECT_EQ (side (0).freq->getRawPosition(), before);
    // Counts sends over all three field actions since the clear, not moves: only the first of them
    // changed the raw position.
    EXPECT_EQ (sink->count ("/channel/1/xover/hp"), 3u);
}

TEST_F (XoverPageTest, StereoCopiesChannelAIntoBWithoutSendingItAndDualShowsBAgain)
{
    // Gives A a filter and frequency that B does not have, so that the copy shows.
    chooseFamily (0, 4);
    p().freqKnob[0].setValue (120.0, juce::sendNotificationSync);
    p().applyAmpMode (1);
    // Cleared after the mode change, so the counts below cover only edits made in STEREO.
    sink->sent.clear();

    EXPECT_TRUE (p().isFollowingA());
    EXPECT_EQ (token (2), "LR12");
    EXPECT_EQ (side (2).freq->getPosition(), 120);
    // A side that was not edited is copied as well. Raw positions are compared so that a rounding
    // difference would show.
    EXPECT_EQ (side (3).freq->getRawPosition(), side (1).freq->getRawPosition());
    EXPECT_EQ (p().channelCaption[0].getText(), "Channel A+B");
    // B's controls are hidden instead of repeating A's, and the graph drops B's two handles and
    // its curve.
    EXPECT_FALSE (p().channelCaption[1].isVisible());
    EXPECT_FALSE (p().gainKnob[1].isVisible());
    EXPECT_FALSE (p().familyBox[3].isVisible());
    EXPECT_FALSE (p().typeLabel[1].isVisible());
    EXPECT_EQ (p().graph().getHandleCount(), 2);
    EXPECT_EQ (p().graph().getCurveCount(), 1);

    // Gain, family and frequency are each edited once on A, because each of them has to reach B's
    // nodes.
    p().gainKnob[0].setValue (3.0, juce::sendNotificationSync);
    chooseFamily (1, 2);
    p().freqKnob[1].setValue (500.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (p().gainNode (1).gain->getValue(), 3.0f);
    EXPECT_EQ (token (3), "BUT6");
    EXPECT_EQ (side (3).freq->getPosition(), 500);
    // B's nodes have changed by now, yet none of its addresses may appear in the sink.
    EXPECT_EQ (sink->count ("/channel/2/xover/gain") + sink->count ("/channel/2/xover/lp")
                   + sink->count ("/channel/2/xover/hp"), 0u);
    EXPECT_EQ (sink->count ("/channel/1/xover/gain"), 1u);

    // Leaving STEREO does not bring back B's earlier settings: it keeps the copied Butterworth
    // filter and 3 dB.
    p().applyAmpMode (0);
    EXPECT_TRUE (p().familyBox[3].isVisible());
    EXPECT_EQ (p().familyBox[3].getText(), "Butterworth");
    EXPECT_DOUBLE_EQ (p().gainKnob[1].getValue(), 3.0) << "B's knob shows B's node again";
    EXPECT_EQ (p().graph().getHandleCount(), 4);
    EXPECT_EQ (p().channelCaption[0].getText(), "Channel A");

    // The joint caption belongs to mode 1, not to every mode other than 0.
    p().applyAmpMode (4);
    EXPECT_EQ (p().channelCaption[0].getText(), "Channel A");
}

TEST_F (XoverPageTest, EnteringStereoMakesChannelBsGainFollowA)
{
    // The gains are set apart before the mode changes, so their equality afterwards has to come
    // from the copy made on entry, not from an edit in STEREO.
    p().gainKnob[1].setValue (-6.0, juce::sendNotificationSync);
    p().gainKnob[0].setValue (2.0, juce::sendNotificationSync);
    p().applyAmpMode (1);
    EXPECT_FLOAT_EQ (p().gainNode (1).gain->getValue(), 2.0f);
}

TEST_F (XoverPageTest, LinkCopiesBetweenALowPassAndBHighPassOnly)
{
    p().applyAmpMode (2);
    EXPECT_TRUE (p().linkButton.isVisible());
    // Cancel changes nothing: A's low-pass is OFF, and copying it would run B's high-pass OFF too.
    const auto before = writePresetText();
    // Set before the click, because the question is asked and answered while the click is handled.
    questions.answer = false;
    clickLink();
    EXPECT_FALSE (p().isLinked());
    // The click has already switched the button on, so the page has to switch it back after
    // Cancel.
    EXPECT_FALSE (p().linkButton.getToggleState());
    EXPECT_EQ (questions.titles, std::vector<std::string> { "Link Crossover frequencies..." });
    EXPECT_EQ (p().channelCaption[1].getText(), "Channel B");
    // Comparing the whole preset catches a change to any value it holds, not just to the linked
    // sides.
    EXPECT_EQ (writePresetText(), before);
    EXPECT_TRUE (sink->sent.empty());

    questions.answer = true;
    clickLink();
    EXPECT_TRUE (p().isLinked());
    EXPECT_EQ (p().channelCaption[0].getText(), "Channel A - LOW");
    EXPECT_EQ (p().channelCaption[1].getText(), "Channel B - HIGH");
    EXPECT_EQ (side (2).freq->getRawPosition(), side (1).freq->getRawPosition());

    sink->sent.clear();
    // Edited from B's end, since the link works both ways. Each linked side is sent exactly once,
    // so the copy must not bounce back as a second send.
    p().freqKnob[2].setValue (350.0, juce::sendNotificationSync);
    EXPECT_EQ (side (1).freq->getPosition(), 350);
    EXPECT_EQ (p().freqField[1].getText(), p().freqField[2].getText());
    EXPECT_EQ (sink->count ("/channel/1/xover/lp"), 1u);
    EXPECT_EQ (sink->count ("/channel/2/xover/hp"), 1u);

    // Now from A's end, and with the type instead of the frequency.
    chooseFamily (1, 3);
    EXPECT_EQ (token (2), "BES12");

    // The outer sides, A's high-pass and B's low-pass, stay free: moving them must not touch the
    // linked pair. The last check of this step shows that B's low-pass really did move.
    const int lowPass = side (1).freq->getRawPosition();
    const int bLowPass = side (3).freq->getRawPosition();
    p().freqKnob[0].setValue (100.0, juce::sendNotificationSync);
    p().freqKnob[3].setValue (580.0, juce::sendNotificationSync);
    EXPECT_EQ (side (1).freq->getRawPosition(), lowPass);
    EXPECT_EQ (side (2).freq->getRawPosition(), lowPass);
    EXPECT_NE (side (3).freq->getRawPosition(), bLowPass);

    // Unlinking leaves A's low-pass where it was, and a later move of B's high-pass no longer
    // reaches it.
    clickLink();
    EXPECT_FALSE (p().isLinked());
    EXPECT_EQ (p().channelCaption[0].getText(), "Channel A");
    p().freqKnob[2].setValue (200.0, juce::sendNotificationSync);
    EXPECT_EQ (side (1).freq->getRawPosition(), lowPass);

    p().applyAmpMode (0);
    EXPECT_FALSE (p().linkButton.isVisible());
}

// The link never resumes over sides that parted while it was away; in STEREO handles and typed values
// move channel B's copy like the knobs do.
TEST_F (XoverPageTest, LinkResumesOnlyOverAgreeingSidesAndStereoHandlesMoveB)
{
    questions.answer = true;
    p().applyAmpMode (2);
    clickLink();
    ASSERT_TRUE (p().isLinked());

    p().applyAmpMode (3); // bi-amp to bi-amp: the link stays
    EXPECT_TRUE (p().isLinked());
    p().applyAmpMode (0);
    p().applyAmpMode (2); // a DUAL excursion without edits: still in agreement
    EXPECT_TRUE (p().isLinked());

    p().applyAmpMode (0);
    // Moves only B's high-pass, because no link acts in DUAL; from here the two sides disagree.
    p().freqKnob[2].setValue (450.0, juce::sendNotificationSync);
    sink->sent.clear();
    p().applyAmpMode (2);
    EXPECT_FALSE (p().isLinked());
    EXPECT_FALSE (p().linkButton.getToggleState());
    EXPECT_EQ (p().channelCaption[1].getText(), "Channel B");
    EXPECT_EQ (side (2).freq->getPosition(), 450);
    // Dropping the link is purely local: B's high-pass keeps its 450 and nothing is sent.
    EXPECT_TRUE (sink->sent.empty());

    // B's high-pass is still at 450 and differs from A's, so the comparison below also depends on
    // the copy made on entry.
    p().applyAmpMode (1);
    p().stepSide (0, 1, 7);
    // The false keeps JUCE from announcing the new text, so the page acts on it only at the Return
    // call.
    p().freqField[1].setText ("1234", false);
    p().textEditorReturnKeyPressed (p().freqField[1]);
    for (int s = 0; s < 2; ++s)
    {
        EXPECT_EQ (side (s + 2).freq->getRawPosition(), side (s).freq->getRawPosition()) << s;
        EXPECT_EQ (side (s + 2).type->getRawPosition(), side (s).type->getRawPosition()) << s;
    }
    // rfind limited to position 0 matches only at the start, so this is a prefix test. The sink
    // was last cleared before the return to mode 2, so both mode changes are covered too.
    for (const auto& address : sink->sent)
        EXPECT_EQ (address.rfind ("/channel/1/", 0), 0u) << address;
}

TEST_F (XoverPageTest, LinkWithYesSetsADefaultCrossover)
{
    // The indices are frequency positions. The linked pair lands on 300, which is 632.5 Hz, and an
    // outer side moves only if it is on the wrong side of that: 400 drops to 10 and 200 rises to
    // 590, while 40 and 560 stay.
    struct Case { int hpIndex; int bLpIndex; int expectedHp; int expectedBLp; };
    const Case cases[] = {
        { 40, 560, 40, 560 },  // already around the crossover: only the linked sides move
        { 400, 200, 10, 590 }, // high-pass above and B low-pass below the crossover are pushed out of the way
    };
    for (const auto& c : cases)
    {
        // Id 1 is OFF, so A has no low-pass when the link is made. In the second case this also
        // removes the BUT12 left by the first.
        chooseFamily (1, 1);
        p().applyAmpMode (3);
        // The first case leaves the link on, and the click below would then switch it off instead
        // of making it.
        if (p().isLinked())
            clickLink();
        p().setSideFrequencyIndex (0, c.hpIndex);
        p().setSideFrequencyIndex (3, c.bLpIndex);
        questions.answer = true;
        clickLink();

        EXPECT_EQ (token (1), "BUT12");
        EXPECT_EQ (token (2), "BUT12");
        EXPECT_NEAR (side (1).freq->getValue(), 632.5f, 0.1f);
        EXPECT_NEAR (side (2).freq->getValue(), 632.5f, 0.1f);
        EXPECT_EQ (p().familyBox[2].getText(), "Butterworth");
        EXPECT_EQ (side (0).freq->getPosition(), c.expectedHp);
        EXPECT_EQ (side (3).freq->getPosition(), c.expectedBLp);
        EXPECT_EQ (static_cast<int> (p().freqKnob[1].getValue()), 300);
    }
}

TEST_F (XoverPageTest, HandlesStepTheirSideAndNeverStepASlopeToOff)
{
    chooseFamily (2, 2); // BUT6
    auto* handle = p().graph().getHandle (2);
    ASSERT_NE (handle, nullptr);
    sink->sent.clear();
    // BUT6 is the lowest Butterworth slope, so a step down could only lead to OFF and has to stay
    // put.
    handle->mouseWheelMove (mouseAt (*handle, 6, 6), wheelBy (-1.0f));
    EXPECT_EQ (token (2), "BUT6");
    handle->mouseWheelMove (mouseAt (*handle, 6, 6), wheelBy (1.0f));
    EXPECT_EQ (token (2), "BUT12");
    EXPECT_EQ (p().slopeBox[2].getText(), "12 dB") << "offline, the page refreshes its own controls";
    // Both wheel moves send the side, even the one that left it at BUT6.
    EXPECT_EQ (sink->count ("/channel/2/xover/hp"), 2u);

    const int before = side (2).freq->getPosition();
    // The last argument counts frequency positions, here 25 upwards.
    p().stepSide (2, 1, 25);
    EXPECT_EQ (side (2).freq->getPosition(), before + 25);
    EXPECT_EQ (static_cast<int> (p().freqKnob[2].getValue()), before + 25);
    EXPECT_EQ (tables.selected_handle, 2);
    // Far beyond the range on purpose: the position stops at its upper end, 600.
    p().stepSide (2, 1, 100000);
    EXPECT_EQ (side (2).freq->getPosition(), 600);
}

TEST_F (XoverPageTest, InUseFollowsSlopesAndGain)
{
    // A gain other than 0 dB marks its own channel as in use and leaves the other alone.
    p().gainKnob[1].setValue (0.5, juce::sendNotificationSync);
    EXPECT_TRUE (block_activity::xoverInUse (channel (2)));
    EXPECT_FALSE (block_activity::xoverInUse (channel (1)));
    p().gainKnob[1].setValue (0.0, juce::sendNotificationSync);
    EXPECT_FALSE (block_activity::xoverInUse (channel (2)));
    // With the gain at 0 dB, the filter type alone decides: id 2 is Butterworth, id 1 OFF.
    chooseFamily (0, 2);
    EXPECT_TRUE (block_activity::xoverInUse (channel (1)));
    chooseFamily (0, 1);
    EXPECT_FALSE (block_activity::xoverInUse (channel (1)));
}

TEST_F (XoverPageTest, PaintsTheChannelDividersAndMovesHandlesToTheSideFrequencies)
{
    // Written straight into the table, past the node and the controls, so the handle reaches 1000
    // Hz only if the page takes it from there.
    tables.xover_side_frequency[0] = 1000.0f;
    // The snapshot makes the page paint, so it has to come before the handle is checked.
    const auto image = p().createComponentSnapshot (p().getLocalBounds());
    // Samples the horizontal divider, then the vertical one at x = 360, half of the page's 720,
    // and last a point two pixels above the first, which must still be background.
    EXPECT_EQ (image.getPixelAt (5, 200).getARGB(), 0xff333333u);
    EXPECT_EQ (image.getPixelAt (360, 460).getARGB(), 0xff333333u);
    EXPECT_EQ (image.getPixelAt (5, 198).getARGB(), 0xff000000u);
    EXPECT_FLOAT_EQ (p().graph().getHandleFrequency (0), 1000.0f);
}

// Return on a field that still reads what it shows moves nothing: the text rounds a fine position
// (632.456 Hz shows as "632.5"), and reading it back would move it, unlink the sides and send.
TEST_F (XoverPageTest, ReturnOnUnchangedTextMovesNothing)
{
    receive (side (1), "BUT24 632.456");
    const int raw = side (1).freq->getRawPosition();
    // Guards the test itself: if the field showed all three decimals, reading it back would lose
    // nothing and the checks below would prove nothing.
    ASSERT_NE (p().freqField[1].getText(), "632.456");
    sink->sent.clear();
    p().textEditorReturnKeyPressed (p().freqField[1]);
    EXPECT_EQ (side (1).freq->getRawPosition(), raw);
    EXPECT_TRUE (sink->sent.empty());
}
