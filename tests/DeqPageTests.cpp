// Dynamic EQ page: editors, the three nodes of a band, ratio choices, linked channel B, handles, graphs.
#include "PageTestHelpers.h"

#include "model/BlockActivity.h"

#include "pages/CDeqPage.h"

#include <cstring>

using namespace testing_helpers;

namespace
{
// Channels count from 1 in channel() and bands from 0 in bands[], while the sent addresses count
// both from 1: bandB (1) is the band of /channel/2/deq/2. The tests change a control with a
// synchronous notification, or call its handler directly, then compare the tree, the other editor
// and the addresses the sink recorded.
struct DeqPageTest : PageFixture<CDeqPage>
{
    CDeqTab& a() { return page->editor (0); }
    CDeqTab& b() { return page->editor (1); }
    Cdeq& bandA (int i) { return *channel (1).deq->bands[i]; }
    Cdeq& bandB (int i) { return *channel (2).deq->bands[i]; }
    // JUCE's triggerClick only posts the click, so settle() has to follow before a test can look
    // at its effect.
    void click (juce::Button& button)
    {
        button.triggerClick();
        settle();
    }
};
} // namespace

TEST_F (DeqPageTest, StartsWithTheLayoutAndTheFactoryBandsOfBothChannels)
{
    EXPECT_EQ (page->getName(), "DeqPage");
    EXPECT_EQ (page->graph (0).getBounds(), juce::Rectangle<int> (32, 10, 320, 150));
    EXPECT_EQ (page->graph (1).getBounds(), juce::Rectangle<int> (390, 10, 320, 150));
    // Each graph numbers its own handles from 0, while the handle's id tells the band: handle 0 of
    // the second graph edits band index 1.
    EXPECT_EQ (page->graph (1).getHandle (0)->getHandleId(), 1);
    EXPECT_EQ (page->tabs().getTabNames(), juce::StringArray ("Channel A", "Channel B"));
    EXPECT_EQ (tables.deq_graphs[1], &page->graph (1));

    struct Case { juce::Component* c; juce::Rectangle<int> bounds; const char* name; };
    const Case cases[] = {
        { &a().enableButton[1], { 512, 4, 54, 24 }, "textButton" },
        { &a().thresKnob[1], { 604, 40, 48, 60 }, "DEQ theshold" },
        { &a().thresLabel[0], { 232, 20, 84, 20 }, "theshold1" },
        { &a().qualKnob[1], { 463, 144, 40, 40 }, "DEQ quality" },
        { &a().releaseUnit[1], { 690, 184, 28, 20 }, "filter gain" },
        { &a().hzUnit[0], { 72, 186, 28, 18 }, "filter frequency" },
        { &a().typeBox[0], { 57, 216, 65, 20 }, "DEQ FilterType" },
        { &a().ratioBox[1], { 600, 216, 64, 20 }, "DEQ Ratio" },
        { &a().attackLabel[0], { 192, 120, 64, 20 }, "ratio1" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.name;
        EXPECT_EQ (c.c->getName(), c.name);
    }
    // The attack and release text boxes (as wide as their knob) keep clear of their "ms".
    for (int band = 0; band < 2; ++band)
    {
        // getRight() is the first pixel past the knob, so the strict comparison asks for at least
        // one empty pixel. With the second release unit at x = 690, its knob must end at 689 or
        // before.
        EXPECT_GT (a().attackUnit[band].getX(), a().attackKnob[band].getRight()) << band;
        EXPECT_GT (a().releaseUnit[band].getX(), a().releaseKnob[band].getRight()) << band;
    }

    for (auto* editor : { &a(), &b() })
    {
        for (int band = 0; band < 2; ++band)
        {
            EXPECT_TRUE (editor->enableButton[band].getToggleState());
            EXPECT_EQ (editor->typeBox[band].getText(), "BP");
            EXPECT_EQ (editor->qualField[band].getText(), "1.00");
            EXPECT_DOUBLE_EQ (editor->gainKnob[band].getValue(), 0.0);
            EXPECT_DOUBLE_EQ (editor->thresKnob[band].getValue(), -30.0);
            EXPECT_EQ (editor->ratioBox[band].getText(), "1:5.0");
            EXPECT_DOUBLE_EQ (editor->attackKnob[band].getValue(), 50.0);
            EXPECT_DOUBLE_EQ (editor->releaseKnob[band].getValue(), 1000.0);
        }
        EXPECT_EQ (editor->freqField[0].getText(), "50.0");
        // From 1000 Hz the "k" takes the place of the decimal point: 2000 Hz reads "2k00".
        EXPECT_EQ (editor->freqField[1].getText(), "2k00");
    }
    // Both bands are switched on here, but at 0 dB gain they don't count as in use.
    EXPECT_FALSE (block_activity::deqInUse (channel (1)) || block_activity::deqInUse (channel (2)));
}

TEST_F (DeqPageTest, ATypeChoiceSwitchesAnOffBandOnAndItsButtonAtOnce)
{
    // Factory bands start on, so this click turns the band off. Off is type position 0, which is
    // why the type choice below can switch it on again with a single filt message.
    click (a().enableButton[0]);
    EXPECT_EQ (bandA (0).filt->type->getPosition(), 0);
    sink->sent.clear();

    a().typeBox[0].setSelectedId (3, juce::sendNotificationSync);
    EXPECT_STREQ (bandA (0).filt->type->getText(), "LP12");
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/1/deq/1/filt" });
    EXPECT_TRUE (a().enableButton[0].getToggleState()) << "offline no answer comes to light it";
    EXPECT_FALSE (a().qualKnob[0].isEnabled());
    EXPECT_FALSE (a().qualField[0].isEnabled());
    EXPECT_FALSE (a().qualLabel[0].isEnabled());

    // Leaving a frequency or Q field drops what was typed and sends nothing.
    sink->sent.clear();
    // Only the return key commits a typed text. The focus handler is called directly, as no field
    // has to hold the real focus for this.
    a().freqField[1].setText ("5000");
    for (auto* field : { &a().freqField[1], &a().qualField[1] })
        a().textEditorFocusLost (*field);
    EXPECT_TRUE (sink->sent.empty());
}

TEST_F (DeqPageTest, RatiosShowAsTheNextChoiceUpAndChoicesWriteTheTable)
{
    struct Case { const char* text; const char* shown; };
    // The third number is the ratio. 4.0 has no choice of its own and shows as 5.0, 7.5 shows as
    // 10, and 20.0 lies above the highest choice, so the box goes blank. The exact 2.0 comes last
    // and shows that a blank box recovers.
    for (const Case c : { Case { "+0.0 -30.0 4.0", "1:5.0" }, Case { "+0.0 -30.0 7.5", "1:10" },
                          Case { "+0.0 -30.0 20.0", "" }, Case { "+0.0 -30.0 2.0", "1:2.0" } })
    {
        receive (*bandB (1).comp, c.text);
        EXPECT_EQ (b().ratioBox[1].getText(), c.shown) << c.text;
    }
    // Received values must not be echoed to the amplifier.
    EXPECT_TRUE (sink->sent.empty());

    // Unlike the rounding up for display, a choice writes its exact value: id 2 is 3.0.
    b().ratioBox[1].setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (bandB (1).comp->ratio->getValue(), 3.0f);
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/2/deq/2/comp" });
}

TEST_F (DeqPageTest, AttackAndReleaseSendOnlyTheTimeNodeAndLeaveTheGraphs)
{
    // A copy by value, taken before the edits because the tables are changed in place.
    const ResponseTables before = tables;
    a().attackKnob[1].setValue (120.0, juce::sendNotificationSync);
    a().releaseKnob[1].setValue (500.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (bandA (1).time->att->getValue(), 120.0f);
    EXPECT_FLOAT_EQ (bandA (1).time->rel->getValue(), 500.0f);
    EXPECT_EQ (sink->sent, std::vector<std::string> (2, "/channel/1/deq/2/time"));
    // sizeof spans the whole table only while the member is an array; as a pointer, just its first
    // few bytes would be compared.
    EXPECT_EQ (std::memcmp (before.deq_mix, tables.deq_mix, sizeof (tables.deq_mix)), 0);
    EXPECT_EQ (std::memcmp (before.deq_sections, tables.deq_sections, sizeof (tables.deq_sections)), 0);
}

TEST_F (DeqPageTest, GainKnobRedesignsAndSetsInUse)
{
    a().gainKnob[0].setValue (6.0, juce::sendNotificationSync);
    EXPECT_TRUE (block_activity::deqInUse (channel (1)));
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/1/deq/1/comp" });
    // Nothing sets the gain back to 0, so it is the switch alone that ends the use.
    click (a().enableButton[0]);
    EXPECT_FALSE (block_activity::deqInUse (channel (1)));

    // Typed text: kept at its fine position; text without a number changes nothing.
    a().freqField[1].setText ("1000");
    a().textEditorReturnKeyPressed (a().freqField[1]);
    // The raw position counts thousandths of a knob step: 339794 is step 339.794. The cast below
    // drops any fraction, so it checks the whole step only.
    EXPECT_EQ (bandA (1).filt->freq->getRawPosition(), 339794);
    EXPECT_EQ (static_cast<int> (a().freqKnob[1].getValue()), 339);
    a().freqField[1].setText ("?");
    a().textEditorReturnKeyPressed (a().freqField[1]);
    EXPECT_EQ (bandA (1).filt->freq->getRawPosition(), 339794);
    EXPECT_EQ (a().freqField[1].getText(), "1k00");
}

TEST_F (DeqPageTest, BridgeCopiesChannelAIntoBAndMirrorsEditsWithoutSendingB)
{
    // These edits make A differ from B first; with both at factory values the copy could not be
    // seen.
    a().thresKnob[0].setValue (-12.0, juce::sendNotificationSync);
    a().typeBox[1].setSelectedId (5, juce::sendNotificationSync);
    // Mode 4 is bridge, where B follows A and loses its tab.
    page->applyAmpMode (4);
    EXPECT_EQ (page->tabs().getTabNames(), juce::StringArray ("Channel A"));
    EXPECT_TRUE (a().isLinked());
    EXPECT_FLOAT_EQ (bandB (0).comp->thres->getValue(), -12.0f);
    EXPECT_STREQ (bandB (1).filt->type->getText(), "HP12");
    sink->sent.clear();

    // Between them, these edits touch the comp, time and filt nodes, and both bands.
    a().gainKnob[1].setValue (-4.5, juce::sendNotificationSync);
    a().releaseKnob[0].setValue (2000.0, juce::sendNotificationSync);
    a().ratioBox[0].setSelectedId (4, juce::sendNotificationSync);
    a().freqKnob[0].setValue (100.0, juce::sendNotificationSync);
    a().qualField[1].setText ("2.5");
    a().textEditorReturnKeyPressed (a().qualField[1]);
    EXPECT_FLOAT_EQ (bandB (1).comp->mgain->getValue(), -4.5f);
    EXPECT_FLOAT_EQ (bandB (0).time->rel->getValue(), 2000.0f);
    EXPECT_FLOAT_EQ (bandB (0).comp->ratio->getValue(), 10.0f);
    EXPECT_EQ (bandB (0).filt->freq->getPosition(), 100);
    // Compared with A's position instead of 2.5, so the check doesn't depend on how typed text is
    // rounded.
    EXPECT_EQ (bandB (1).filt->qual->getPosition(), bandA (1).filt->qual->getPosition());
    // rfind from position 0 can match only at the start, so this tests the prefix.
    for (const auto& address : sink->sent)
        EXPECT_EQ (address.rfind ("/channel/1/", 0), 0u) << address;

    page->applyAmpMode (2);
    EXPECT_EQ (page->tabs().getTabNames(), juce::StringArray ("Channel A", "Channel B"));
    // B keeps what was mirrored while its tab was gone; its values from before the bridge don't
    // return.
    EXPECT_DOUBLE_EQ (b().gainKnob[1].getValue(), -4.5);
    EXPECT_EQ (b().ratioBox[0].getText(), "1:10");
}

TEST_F (DeqPageTest, HandlesEditTheDisplayedChannelAndTheGraphsFollowTheTab)
{
    page->tabs().setCurrentTabIndex (1);
    // The snapshot paints the page, which no window does here, so work done in painting has
    // happened before the check.
    page->createComponentSnapshot (page->getLocalBounds());
    EXPECT_EQ (tables.deq_display_channel, 1);
    // A received change of channel A while B is in front switches nothing.
    receive (*bandA (1).filt, " LS6 300.0 2.00");
    EXPECT_EQ (tables.deq_display_channel, 1);
    // B's band is still at its factory 2000 Hz and A's is now at 300, so a mix-up of channels
    // would show.
    EXPECT_FLOAT_EQ (page->graph (1).getHandleFrequency (0), bandB (1).filt->freq->getValue());
    // A marker value: dragging a handle of this page must leave it as it is.
    tables.selected_handle = 5;

    auto* handle = page->graph (1).getHandle (0);
    ASSERT_NE (handle, nullptr);
    handle->mouseDown (mouseAt (*handle, 6, 6));
    // Up is towards smaller y: 4 pixels give +2.0 dB, half a dB each. x stays at 6, so the
    // frequency holds and only comp is sent.
    handle->mouseDrag (mouseAt (*handle, 6, 2));
    EXPECT_FLOAT_EQ (bandB (1).comp->mgain->getValue(), 2.0f);
    EXPECT_FLOAT_EQ (bandA (1).comp->mgain->getValue(), 0.0f);
    EXPECT_DOUBLE_EQ (b().gainKnob[1].getValue(), 2.0);
    EXPECT_EQ (sink->sent, std::vector<std::string> { "/channel/2/deq/2/comp" });
    EXPECT_TRUE (block_activity::deqInUse (channel (2)));
    EXPECT_EQ (tables.selected_handle, 5);
}
