// The band and crossover editing rules of the core, without a page: typed text, knob positions, channel
// B's twin, the PEQ bypass and reset, the slope lists, the link's default crossover and Import EQ.
#include "TestHelpers.h"

#include "model/EditObserver.h"
#include "session/BandEdits.h"
#include "session/EditSession.h"
#include "session/EqImportEdits.h"
#include "session/XoverEdits.h"

using testing_helpers::FactoryTree;

namespace
{
// Stands in for both the packet queue and the edit observer, so one object shows which groups were
// sent and which changed without being sent. A packet is destroyed once its address is copied; the
// order of the addresses is the order of queuing.
struct Sent final : PacketSink, EditObserver
{
    std::vector<std::string> addresses, unsent;
    void queuePacket (std::unique_ptr<OscPacket> packet) override { addresses.emplace_back (packet->address()); }
    void groupSent (Cnode&) override {}
    void groupChangedByAmplifier (Cnode&) override {}
    void groupChangedUnsent (Cnode& group) override { unsent.emplace_back (group.getAddress()); }
};

// Fixture with an EditSession on the factory tree that reports to sent as both sink and observer.
// sent must stay declared before session, which is built with its address. Channels count from 1
// but bands from 0, so band (1, 3) has the address /channel/1/peq/4.
struct BandEdits : FactoryTree
{
    Sent sent;
    session::EditSession session { root(), nullptr, &sent, &sent };
    Cpeq& band (int c, int b) { return *channel (c).peq->bands[b]; }
    // The order matters to linkDefaults, which answers with indices into this array: 1 and 2 are
    // the inner sides that meet at the crossover, 0 and 3 the outer ones.
    Cxover* sides[4] { channel (1).xover->hp, channel (1).xover->lp, channel (2).xover->hp, channel (2).xover->lp };
};
} // namespace

TEST_F (BandEdits, TypedTextChangesOnlyWhatItSays)
{
    Cparam& freq = *band (1, 0).freq;
    Cparam& twin = *band (2, 0).freq;
    freq.setRawPosition (freq.getRawPosition() + 456); // a fine position its text rounds
    const int fine = freq.getRawPosition();

    // Blanks around the text are ignored when it is compared with the shown one. Reading it as a
    // number instead would replace the fine position with the rounded value.
    EXPECT_FALSE (band_edits::readTypedText (freq, &twin, " " + band_edits::parameterText (freq) + "\t"));
    EXPECT_EQ (freq.getRawPosition(), fine) << "confirming the shown text moves nothing";

    // The answer is true although nothing moves, so it cannot be taken as a sign that the value
    // changed.
    EXPECT_TRUE (band_edits::readTypedText (freq, &twin, "Hz"));
    EXPECT_EQ (freq.getRawPosition(), fine) << "no number: not read as the lowest frequency";

    EXPECT_TRUE (band_edits::readTypedText (freq, &twin, "1000"));
    EXPECT_NEAR (freq.getValue(), 1000.0f, 0.01f);
    EXPECT_EQ (twin.getPosition(), freq.getPosition());
}

TEST_F (BandEdits, KnobsWriteTruncatedPositionsAndQualityStopsAt100)
{
    Cparam& qual = *band (1, 1).qual;
    Cparam& twin = *band (2, 1).qual;
    // 42.9 gives 42, not 43: the fraction is cut off.
    band_edits::setQualityKnob (qual, &twin, 42.9f);
    EXPECT_EQ (qual.getPosition(), 42);
    EXPECT_EQ (twin.getPosition(), 42);
    // A value past 100 is ignored rather than held at 100, so the 42 from before stays.
    band_edits::setQualityKnob (qual, &twin, 100.5f);
    EXPECT_EQ (qual.getPosition(), 42) << "past the last quality nothing changes";
    // Converting NaN to an integer is undefined in C++, so it needs a case of its own, which ends
    // at position 0.
    band_edits::setKnobPosition (qual, nullptr, std::nanf (""));
    EXPECT_EQ (qual.getPosition(), 0);
    EXPECT_EQ (twin.getPosition(), 42) << "no twin given, none written";
}

TEST_F (BandEdits, TwinsAreChannelBsAndALinkedCommitCopiesWithoutSendingB)
{
    // The twin is the same parameter at the same place in channel 2, found here even inside a
    // dynamic EQ filter. Asking from channel 2 gives null, so copying runs one way, from 1 to 2.
    Cdeqfilt& filt = *channel (1).deq->bands[1]->filt;
    EXPECT_EQ (band_edits::twinParameter (root(), *filt.qual), channel (2).deq->bands[1]->filt->qual);
    EXPECT_EQ (band_edits::twinParameter (root(), *band (2, 3).gain), nullptr) << "B has no twin";
    EXPECT_EQ (band_edits::twinGroup (root(), band (1, 3)), &band (2, 3));

    // DUAL in the tree, but the editor is already linked (the mode's broadcast has not reached the session).
    band (1, 3).gain->setValue (4.5f);
    // The last argument carries the editor's own link state, which counts here over the mode in
    // the tree. Channel 2 takes the gain in the tree, while one packet goes out, for channel 1.
    band_edits::commit (session, band (1, 3), true);
    EXPECT_FLOAT_EQ (band (2, 3).gain->getValue(), 4.5f);
    EXPECT_EQ (sent.addresses, std::vector<std::string> { "/channel/1/peq/4" });
}

TEST_F (BandEdits, AnOffBandRemembersATypeUnsentAndSwitchesOnWithIt)
{
    band_edits::setPeqType (band (1, 2), &band (2, 2), 0);
    // Type 0 is off. Remembering 4 leaves that position alone and changes what typeWhenOn()
    // returns for the band and its twin; the observer is told about channel 1's band only.
    band_edits::rememberPeqType (session, band (1, 2), &band (2, 2), 4);
    EXPECT_TRUE (sent.addresses.empty());
    EXPECT_EQ (sent.unsent, std::vector<std::string> { "/channel/1/peq/3" });
    EXPECT_EQ (band (1, 2).type->getPosition(), 0);
    EXPECT_EQ (band (2, 2).typeWhenOn(), 4);
    band_edits::setPeqType (band (1, 2), nullptr, band (1, 2).typeWhenOn());
    EXPECT_STREQ (band (1, 2).type->getText(), "HS6");
}

TEST_F (BandEdits, BypassRestoresExactlyTheBandsItSwitchedOffUnlessAnEditEndedIt)
{
    Cpeq* bands[8];
    for (int b = 0; b < 8; ++b)
        bands[b] = &band (1, b);
    // Band 5 is already off when the bypass begins, so it is missing from the list and must not
    // come on when the bypass ends.
    band_edits::setPeqType (band (1, 5), nullptr, 0);

    band_edits::PeqBypass bypass;
    EXPECT_TRUE (bypass.end().empty()) << "nothing to end before it starts";
    // begin() only returns the bands to switch off; the caller does the switching and then calls
    // settled().
    const auto switched = bypass.begin (bands);
    EXPECT_EQ (switched, (std::vector<int> { 0, 1, 2, 3, 4, 6, 7 }));
    for (const int b : switched)
        band_edits::setPeqType (band (1, b), nullptr, 0);
    EXPECT_FALSE (bypass.endedByEdit (bands)) << "its own switching is no edit";
    // From here on the bands' present state is the one that later edits are measured against,
    // which is why settled() has to follow the switching.
    bypass.settled (bands);
    EXPECT_TRUE (bypass.active());
    EXPECT_FALSE (bypass.endedByEdit (bands));
    EXPECT_EQ (bypass.end(), switched);
    EXPECT_FALSE (bypass.active());

    bypass.begin (bands);
    bypass.settled (bands);
    band (1, 7).gain->setValue (-2.0f); // an edit of a band that is off still changes its line
    // A true answer also ends the bypass, so asking has a side effect and a later end() returns no
    // bands.
    EXPECT_TRUE (bypass.endedByEdit (bands));
    EXPECT_FALSE (bypass.active());
    EXPECT_TRUE (bypass.end().empty()) << "ended by the edit: nothing switched back on";
}

TEST_F (BandEdits, ResetPutsABandAtItsStartingFilterAndTheTwinFollows)
{
    Cpeq& a = band (1, 6);
    a.setType (0);
    a.gain->setValue (6.0f);
    // The index selects the band's own starting frequency, 4000 Hz for index 6, and the twin is
    // reset along with it.
    band_edits::resetPeqBand (a, &band (2, 6), 6);
    EXPECT_STREQ (a.type->getText(), "PEQ");
    EXPECT_NEAR (a.freq->getValue(), 4000.0f, 0.1f);
    EXPECT_FLOAT_EQ (a.gain->getValue(), 0.0f);
    EXPECT_EQ (a.qual->getPosition(), 9);
    EXPECT_EQ (band (2, 6).qual->getPosition(), 9);
    EXPECT_STREQ (band (2, 6).type->getText(), "PEQ");
}

TEST (DeqRatios, ChoiceIsTheFirstRatioAtLeastAsHigh)
{
    // A ratio between two choices takes the higher one: 2.5 is above the 2.0 of choice 1 and gives
    // 2. Ratios below the first go to choice 1 as well, while 12 exceeds the 10 of choice 4 and
    // gives 0.
    const std::pair<float, int> cases[] = { { 1.0f, 1 },  { 2.0f, 1 },  { 2.5f, 2 },
                                            { 5.0f, 3 },  { 10.0f, 4 }, { 12.0f, 0 } };
    for (const auto& [ratio, choice] : cases)
        EXPECT_EQ (band_edits::deqRatioChoice (ratio), choice) << ratio;
}

TEST (XoverSlopes, ListsAndChoicesReadIntoTokens)
{
    struct Case
    {
        // A choice is one more than the slope it selects, so choice 4 stores slope 3, and choice 0
        // keeps the slope as it was. The token is the type position that results from family and
        // slope.
        int family, choice, slopeBefore, token, slopeAfter;
    };
    const Case cases[] = {
        { 1, 4, 0, 6, 3 },   // Butterworth 24 dB
        { 2, 0, 0, 3, 0 },   // Bessel has no 6 dB: its 12 dB, the slope kept
        { 3, 5, 1, 10, 4 },  // Linkwitz-Riley 48 dB
        { 2, 5, 1, 3, 4 },   // nor 48 dB
        { 0, 0, 3, 0, 3 },   // OFF keeps the slope for the next family
        { 7, 2, 0, 4, 1 },   // a family past the list is the last one's: LR12
    };
    for (const auto& c : cases)
    {
        // sideToken both reads and rewrites the slope, so it needs a variable rather than the
        // constant table entry.
        int slope = c.slopeBefore;
        EXPECT_EQ (xover_edits::sideToken (c.family, c.choice, slope), c.token) << c.family << "/" << c.choice;
        EXPECT_EQ (slope, c.slopeAfter) << c.family << "/" << c.choice;
    }
    // Linkwitz-Riley offers slopes 1, 3 and 4. Its third list item is therefore slope 4, which as
    // a choice is 5, and token 10, its 48 dB type, leads back to item 3.
    EXPECT_EQ (xover_edits::offeredSlopes (3), (std::vector<int> { 1, 3, 4 }));
    EXPECT_EQ (xover_edits::slopeItemChoice (3, 3), 5);
    EXPECT_EQ (xover_edits::slopeItemChoice (2, 3), 0) << "Bessel lists two slopes";
    EXPECT_EQ (xover_edits::slopeItem (10), 3);
    // List items are not family numbers: item 2 stands for family 1 and item 4 for family 2.
    EXPECT_EQ (xover_edits::familyItemChoice (2), 1);
    EXPECT_EQ (xover_edits::familyItemChoice (4), 2);
}

TEST_F (BandEdits, LinkDefaultsOpenAnOffLowPassKeepTheOuterSidesOutsideAndResumeOnlyOverAgreeingSides)
{
    // The low-pass starts off, and both outer sides lie on the wrong side of the coming crossover
    // at position 300: the high-pass above it at 420, the low-pass below it at 100.
    sides[1]->type->setPosition (0);
    sides[0]->freq->setPosition (420);
    sides[3]->freq->setPosition (100);
    int slope = 3;
    // All four sides are reported, the inner pair first. The slope passed in as 3 is overwritten
    // with 1 to match the 12 dB type that the low-pass opens with, and the outer sides move to 10
    // and 590.
    EXPECT_EQ (xover_edits::linkDefaults (sides, slope), (std::vector<int> { 2, 1, 0, 3 }));
    EXPECT_STREQ (sides[1]->type->getText(), "BUT12");
    EXPECT_EQ (slope, 1);
    EXPECT_EQ (sides[1]->freq->getPosition(), 300);
    EXPECT_TRUE (xover_edits::sameSides (*sides[1], *sides[2]));
    EXPECT_EQ (sides[0]->freq->getPosition(), 10);
    EXPECT_EQ (sides[3]->freq->getPosition(), 590);

    sides[1]->type->setPosition (8);
    // The outer sides now stand at 10 and 590, around the crossover, so just the inner pair is
    // reported, and channel 2's high-pass takes over the low-pass's type.
    EXPECT_EQ (xover_edits::linkDefaults (sides, slope), (std::vector<int> { 2, 1 })) << "sides already outside stay";
    EXPECT_STREQ (sides[2]->type->getText(), "LR24") << "an open low-pass keeps its slope";

    // Back in a bi-amp mode a lapsed link resumes only over sides that still agree.
    EXPECT_TRUE (xover_edits::linkResumes (false, *sides[1], *sides[2]));
    // One raw step is finer than a position, so agreement is judged on the raw values. With true
    // as the first argument the link resumes even over sides that differ.
    sides[2]->freq->setRawPosition (sides[2]->freq->getRawPosition() + 1);
    EXPECT_FALSE (xover_edits::linkResumes (false, *sides[1], *sides[2])) << "parted by a fine step";
    EXPECT_TRUE (xover_edits::linkResumes (true, *sides[1], *sides[2]));
}

TEST_F (BandEdits, ChannelGainIsCommittedOnceAndTheTwinTakesIt)
{
    // Channel 2's gain is set in the tree without a packet of its own; a second address in the
    // list would mean it was sent twice.
    xover_edits::setChannelGain (session, *channel (1).xover->gain, channel (2).xover->gain, -3.5f);
    EXPECT_FLOAT_EQ (channel (2).xover->gain->gain->getValue(), -3.5f);
    EXPECT_EQ (sent.addresses, std::vector<std::string> { "/channel/1/xover/gain" });
}

TEST_F (BandEdits, ImportPreviewLeavesTheTreeAndApplySendsOnlyWhatChanged)
{
    const auto eq = eqimport::parse ("Filter 1: ON PK Fc 1000 Hz Gain -7.3 dB Q 2.0\n", false);
    ASSERT_TRUE (eq.ok) << eq.error;
    const auto before = band_edits::parameterText (*band (1, 0).gain);
    // The preview works out the rounding without writing to the tree, and its last line tells the
    // user about it.
    const auto lines = eq_import_edits::preview (root(), eq, 0);
    EXPECT_EQ (band_edits::parameterText (*band (1, 0).gain), before);
    ASSERT_FALSE (lines.empty());
    EXPECT_NE (lines.back().find ("Rounded: "), std::string::npos) << lines.back();

    // The count returned must equal the number of packets, one for each group that changed. The
    // -7.3 dB from the text lands on -7.5 dB.
    const int changed = eq_import_edits::apply (session, eq, 0);
    EXPECT_EQ (static_cast<std::size_t> (changed), sent.addresses.size());
    EXPECT_EQ (sent.addresses.front(), "/channel/1/peq/1");
    EXPECT_FLOAT_EQ (band (1, 0).gain->getValue(), -7.5f);
    sent.addresses.clear();
    // The text still says -7.3 dB, but that rounds to the -7.5 dB already in the tree, so the
    // comparison has to be made on rounded values for nothing to be sent.
    EXPECT_EQ (eq_import_edits::apply (session, eq, 0), 0) << "importing the same again changes nothing";
    EXPECT_TRUE (sent.addresses.empty());
}
