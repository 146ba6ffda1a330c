// Parameter tree: addresses, lookup, signatures, positions, text of groups and change broadcasts.
#include "TestHelpers.h"

#include <cmath>
#include <limits>
#include <vector>

using testing_helpers::FactoryTree;
using testing_helpers::FreshTree;

namespace
{
/** The group's text, its writing checked. */
std::string writtenText (Cnode& group)
{
    // A group writes into a caller's buffer and reports success as 0. A failure is recorded
    // against the test, which still goes on with the text.
    char buffer[64];
    EXPECT_EQ (group.writeText (buffer, sizeof (buffer)), 0);
    return buffer;
}
} // namespace

TEST_F (FreshTree, AddressesFollowTheRing)
{
    // The root adds nothing to an address. Numbers in addresses count from 1 while the arrays
    // count from 0, so bands[0] is "/peq/1".
    EXPECT_STREQ (root().getAddress(), "");
    EXPECT_STREQ (root().ampmode->getAddress(), "/ampmode");
    EXPECT_STREQ (channel (1).peq->bands[0]->getAddress(), "/channel/1/peq/1");
    EXPECT_STREQ (channel (2).deq->bands[1]->filt->getAddress(), "/channel/2/deq/2/filt");
    EXPECT_STREQ (channel (2).limiter->thres->getAddress(), "/channel/2/limiter/thres");
    // "/channel", "/2" and "/limiter" are 8 + 2 + 8 = 18 characters; the terminating zero is not
    // counted.
    EXPECT_EQ (channel (2).limiter->getAddressLength(), 18);
}

TEST_F (FreshTree, FindByPath)
{
    struct Case { const char* path; Cnode* expected; };
    // Paths are given without the leading slash, and a blank ends them, so type tags may follow. A
    // shortened last name takes the first child it fits: "de" finds deq, which comes before delay,
    // and "del" is needed to reach delay. An empty last part finds nothing.
    const Case cases[] = {
        { "ampmode", root().ampmode },
        { "channel/2/deq/1/filt", channel (2).deq->bands[0]->filt },
        { "channel/1/peq/8 sfff", channel (1).peq->bands[7] },
        { "channel/1/p", channel (1).peq },
        { "channel/1/de", channel (1).deq },
        { "channel/1/del", channel (1).delay },
        { "channel/3/peq/1", nullptr },
        { "channel/", nullptr },
        { "", nullptr },
        { "/ampmode", nullptr },
        { "channel/1/xover/gain", channel (1).xover->gain },
    };
    for (const auto& c : cases)
        EXPECT_EQ (root().find (c.path), c.expected) << '"' << c.path << '"';

    // The length bounds the search: only "channel/1" is looked at.
    EXPECT_EQ (root().find ("channel/1/peq", 9), root().channels[0]);
}

TEST_F (FreshTree, TypeTagsAndIds)
{
    // Not part of the tree, so it is built here on its own.
    Ciospeaker speaker;
    struct Case { Cnode* node; const char* tags; int kind; int id; };
    // An id is the channel plus 256 times the band, with one high bit for the part of a deq band.
    // Channel 2, band 2, filt gives 2 + 512 + 0x40000 = 0x40202. The crossover uses the same 256
    // steps for its parts: hp 0, lp 256, gain 512.
    const Case cases[] = {
        { channel (1).peq->bands[2], "sfff", kindPeq, 1 + 256 * 3 },
        { channel (1).xover->hp, "sf", kindXover, 1 },
        { channel (2).xover->lp, "sf", kindXover, 2 + 256 },
        { channel (1).xover->gain, "f", kindXover, 1 + 512 },
        { channel (1).deq->bands[0]->comp, "fff", kindDeq, (1 + 256) | 0x10000 },
        { channel (1).deq->bands[0]->time, "ff", kindDeq, (1 + 256) | 0x20000 },
        { channel (2).deq->bands[1]->filt, "sff", kindDeq, (2 + 512) | 0x40000 },
        { channel (2).delay, "fi", kindDelay, 2 },
        { channel (1).limiter, "fff", kindLimiter, 1 },
        { root().ampmode, "s", kindAmpmode, 0 },
        { &speaker, "i", kindSpeaker, 0 },
        { root().channelContainer, "", kindChannel, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.node->typeTags(), c.tags) << c.node->getAddress();
        EXPECT_EQ (c.node->getKind(), c.kind) << c.node->getAddress();
        EXPECT_EQ (c.node->getId(), c.id) << c.node->getAddress();
    }
    // For a parameter the id is the kind of the group it belongs to, while its own kind tells how
    // its value is scaled.
    EXPECT_EQ (channel (1).peq->bands[0]->gain->getId(), kindPeq);
    EXPECT_EQ (channel (1).peq->bands[0]->gain->getKind(), paramLinear);
}

TEST_F (FreshTree, VisitGroupsInPresetOrder)
{
    std::vector<std::string> addresses;
    root().visitGroups ([&] (Cnode& g) { addresses.push_back (g.getAddress()); });

    // One ampmode plus 19 groups per channel: 8 peq, 3 xover, 6 deq, 1 delay and 1 limiter.
    // Channel 1 fills indexes 1 to 19, so channel 2 starts at 20. The preset text lists its groups
    // in this order.
    ASSERT_EQ (addresses.size(), 39u);
    EXPECT_EQ (addresses.front(), "/ampmode");
    EXPECT_EQ (addresses[1], "/channel/1/peq/1");
    EXPECT_EQ (addresses[9], "/channel/1/xover/hp");
    EXPECT_EQ (addresses[12], "/channel/1/deq/1/comp");
    EXPECT_EQ (addresses[18], "/channel/1/delay");
    EXPECT_EQ (addresses[20], "/channel/2/peq/1");
    EXPECT_EQ (addresses.back(), "/channel/2/limiter");
}

TEST_F (FreshTree, LogarithmicPositions)
{
    Cparam& freq = *channel (1).peq->bands[0]->freq;
    // The range of 20 Hz to 20 kHz is three decades over 600000 raw steps. 1000 Hz is 50 times the
    // lowest value, and log10 (50) / 3 x 600000 = 339794.
    freq.setValue (1000.0f);
    EXPECT_EQ (freq.getRawPosition(), 339794);
    // A position is a thousand raw steps with the rest cut off. Setting 339 therefore gives 339000
    // and not 339794, and the value drops from 1000 to about 990.9 Hz.
    EXPECT_EQ (freq.getPosition(), 339);
    freq.setPosition (339);
    EXPECT_EQ (freq.getRawPosition(), 339000);
    EXPECT_NEAR (freq.getValue(), 990.9f, 0.1f);

    freq.setPosition (600);
    EXPECT_FLOAT_EQ (freq.getValue(), 20000.0f);
    freq.setPosition (100000000);
    EXPECT_EQ (freq.getRawPosition(), 600000);
    // Zero has no logarithm, so it must end at the lowest position and read back as 20 Hz.
    freq.setValue (0.0f);
    EXPECT_EQ (freq.getRawPosition(), 0);
    EXPECT_FLOAT_EQ (freq.getValue(), 20.0f);
}

TEST_F (FreshTree, SetValueClampsAndIgnoresNaN)
{
    Cparam& gain = *channel (1).peq->bands[0]->gain;
    Cparam& freq = *channel (1).peq->bands[0]->freq;
    Cparam& pol = *channel (1).delay->pol;
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { Cparam* param; float value; int position; };
    // Gain has 60 half-dB steps from -15, so 0.25 lies at 30.5 and is rounded up to 31, whereas
    // pol cuts its fraction: 180.9 gives 180. Huge and infinite values must be limited before they
    // become integers, since converting a float that does not fit is undefined in C++.
    const Case cases[] = {
        { &gain, 99.0f, 60 },     { &gain, -99.0f, 0 },   { &gain, 0.25f, 31 },  { &gain, 1e30f, 60 },
        { &gain, inf, 60 },       { &gain, -inf, 0 },     { &freq, inf, 600000 }, { &freq, -5.0f, 0 },
        { &freq, 1e-30f, 0 },     { &pol, 180.9f, 180 },  { &pol, -3.0f, 0 },    { &pol, 1e20f, 180 },
    };
    for (const auto& c : cases)
    {
        c.param->setValue (c.value);
        EXPECT_EQ (c.param->getRawPosition(), c.position) << c.param->getAddress() << " = " << c.value;
    }

    gain.setValue (3.0f);
    // Comparisons with NaN are false, so a plain range check would not catch it. It has to leave
    // the earlier value in place.
    gain.setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (gain.getValue(), 3.0f);
}

TEST_F (FreshTree, ValuesWrittenByTheirFormats)
{
    auto& band = *channel (1).peq->bands[0];
    auto& xover = *channel (2).xover->lp;
    auto& deq = *channel (1).deq->bands[0];
    auto& delay = *channel (1).delay;
    auto& limiter = *channel (1).limiter;
    char text[32];

    struct Case { Cparam* param; float value; const char* written; };
    // The blanks are part of the expected text, as numbers are padded to a width. Frequencies
    // change form at 1000: 999 is written "999.0" and 1000 becomes "1k00". In the k form 15001
    // loses its last digits and becomes "15k00".
    const Case cases[] = {
        { band.freq, 1000, "1k00" },        { band.freq, 999, "999.0" },       { band.gain, -15, "-15.0" },
        { band.gain, 15, "+15.0" },         { band.gain, 0, " +0.0" },         { deq.comp->ratio, 12.5f, " 12" },
        { deq.time->rel, 1000, " 1000" },   { deq.time->att, 200, " 200" },    { limiter.thres, 160, " 160" },
        { limiter.thres, 0.1f, " 0.1" },    { limiter.thres, 100, " 100" },    { delay.del, 300, "300.00" },
        { delay.del, 12.345f, " 12.35" },   { xover.freq, 15001, "15k00" },
    };
    for (const auto& c : cases)
    {
        c.param->setValue (c.value);
        c.param->writeText (text, sizeof (text));
        EXPECT_STREQ (text, c.written) << c.param->getAddress() << " = " << c.value;
    }

    delay.del->setValue (12.345f);
    // Delay is kept in hundredths, so 12.345 is stored as 1235 and written as 12.35.
    EXPECT_EQ (delay.del->getRawPosition(), 1235);
    limiter.thres->setValue (100.0f);
    EXPECT_EQ (limiter.thres->getRawPosition(), 9989);
    // No position falls exactly on 100. The nearest reads as 99.996, which the format still writes
    // as 100.
    EXPECT_NEAR (limiter.thres->getValue(), 99.996f, 0.0005f);

    // A value the format shortens comes back changed.
    deq.comp->ratio->readText ("12");
    EXPECT_FLOAT_EQ (deq.comp->ratio->getValue(), 12.0f);
    xover.freq->readText ("15k00");
    // Rounded before comparing because the frequency steps need not hit 15000 exactly.
    EXPECT_FLOAT_EQ (std::round (xover.freq->getValue()), 15000.0f);
}

TEST_F (FreshTree, EveryFrequencyTextReadsBackAsItself)
{
    // The k form cuts its last digit, so the position nearest a text can lie just below it and
    // write one step less: "15k79" came back as "15k78" (found by fuzzing), and every load and
    // save of a file could move a frequency down by 10 Hz.
    auto& freq = *channel (1).peq->bands[0]->freq;
    std::vector<std::string> texts;
    // Texts are put together from integers, so no float rounding gets into the expected side. This
    // loop makes "20.0" to "999.9", the next one "1k00" to "20k00"; 1579, for example, becomes
    // "15k79".
    for (int tenths = 200; tenths < 10000; ++tenths)
        texts.push_back (std::to_string (tenths / 10) + "." + std::to_string (tenths % 10));
    for (int tens = 100; tens <= 2000; ++tens)
        texts.push_back (std::to_string (tens / 100) + "k" + std::to_string (tens % 100 / 10) + std::to_string (tens % 10));

    int moved = 0;
    std::string first;
    for (const auto& text : texts)
    {
        char written[16];
        // A parameter returns the number of characters it read, unlike a group, which returns 0 or
        // -1. The full length means that no part of the text was left over.
        EXPECT_EQ (freq.readText (text.c_str()), static_cast<int> (text.size()));
        freq.writeText (written, sizeof (written));
        // The counter advances only on a mismatch, so the message keeps the first text that moved
        // while all of them are counted.
        if (text != written && moved++ == 0)
            first = text + " -> " + written;
    }
    EXPECT_EQ (moved, 0) << "first: " << first;
}

TEST_F (FreshTree, GroupReadText)
{
    auto& band = *channel (1).peq->bands[0];
    // The text below ends after the gain. Values missing at the end keep what they had, and the
    // read still succeeds, so the quality must stay at 2.0.
    band.qual->setValue (2.0f);

    EXPECT_EQ (band.readText ("PEQ 40.0 +0.0"), 0);
    EXPECT_STREQ (band.type->getText(), "PEQ");
    EXPECT_FLOAT_EQ (band.freq->getValue(), 40.0f);
    EXPECT_NEAR (band.qual->getValue(), 2.0f, 0.001f);

    // No type matches: the type stays, the reader steps over four characters ("HS12").
    band.type->setPosition (4);
    EXPECT_EQ (band.readText ("ABCD 50.0 +1.0 2.0"), 0);
    EXPECT_STREQ (band.type->getText(), "HS6");
    EXPECT_NEAR (band.freq->getValue(), 50.0f, 0.1f);
    EXPECT_FLOAT_EQ (band.gain->getValue(), 1.0f);

    // Moved away from 50 so that an unwanted read of the "50.0" below would show.
    band.freq->setValue (100.0f);
    // With three letters, the four characters stepped over include the blank. The frequency behind
    // them is then not taken, yet the group still reports success.
    EXPECT_EQ (band.readText ("XYZ 50.0 +1.0 2.0"), 0);
    EXPECT_NEAR (band.freq->getValue(), 100.0f, 0.1f);

    // A short unmatched text ends the read at its end, not beyond.
    EXPECT_EQ (band.readText ("X"), 0);
    EXPECT_NEAR (band.freq->getValue(), 100.0f, 0.1f);

    // A float that reads nothing is set for 0.0 and fails the group.
    EXPECT_EQ (band.readText ("PEQ abc"), -1);
    // The 0.0 is limited like any other value, which leaves the frequency at its lowest, 20 Hz. A
    // failed read has thus already changed the group.
    EXPECT_FLOAT_EQ (band.freq->getValue(), 20.0f);

    EXPECT_EQ (channel (1).xover->hp->readText ("LR24 100"), 0);
    EXPECT_EQ (channel (1).xover->hp->type->getRawPosition(), 8);
    // "LR" without a slope leaves the type at 8, where "LR24" had put it.
    EXPECT_EQ (channel (1).xover->hp->readText ("LR 200"), 0);
    EXPECT_EQ (channel (1).xover->hp->type->getRawPosition(), 8);

    // Integers from text are clamped to their range, as received ones are: a file must never
    // put an out-of-range value on the wire.
    EXPECT_EQ (channel (1).delay->readText ("  0.00 90"), 0);
    EXPECT_EQ (channel (1).delay->pol->getRawPosition(), 90);
    EXPECT_EQ (channel (1).delay->readText ("1 400"), 0);
    EXPECT_EQ (channel (1).delay->pol->getRawPosition(), 180);
    EXPECT_EQ (channel (1).delay->readText ("1 -99999"), 0);
    EXPECT_EQ (channel (1).delay->pol->getRawPosition(), 0);
}

TEST_F (FactoryTree, GroupTextAtFactoryValues)
{
    struct Case { Cnode* group; const char* text; };
    // Each value is preceded by one blank and then padded to its own width, so " +0.0" after a
    // separator shows two blanks. These texts follow the address and tags in saved files, which
    // makes a change of spacing a change of file format.
    const Case cases[] = {
        { root().ampmode, " DUAL" },
        { channel (1).peq->bands[0], " PEQ 40.0  +0.0 1.00" },
        { channel (1).peq->bands[4], " PEQ 1k00  +0.0 1.00" },
        { channel (1).xover->hp, " OFF 30.0" },
        { channel (2).xover->lp, " OFF 15k00" },
        { channel (1).xover->gain, "  +0.0" },
        { channel (1).deq->bands[0]->comp, "  +0.0 -30.0 5.0" },
        { channel (1).deq->bands[0]->time, " 50.0  1000" },
        { channel (1).deq->bands[1]->filt, " BP 2k00 1.00" },
        { channel (1).delay, "   0.00 0" },
        { channel (1).limiter, "  100 100.0  50.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (writtenText (*c.group), c.text) << c.group->getAddress();
}

TEST_F (FreshTree, ChangeBroadcastsAreAsynchronousAndCoalesced)
{
    struct Counter : juce::ChangeListener
    {
        int calls = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    } counter;

    auto& band = *channel (1).peq->bands[2];
    band.addChangeListener (&counter);
    // Sets four parameters in one call. The counter must still be 0 right after it, as listeners
    // are called later from the message loop and not from inside the read.
    EXPECT_EQ (band.readText ("LS6 300 +3.0 0.7"), 0);
    EXPECT_EQ (counter.calls, 0);
    EXPECT_TRUE (testing_helpers::pumpUntil ([&] { return counter.calls > 0; }));
    // Runs the loop a little longer after the first call, to give a second one the chance to
    // arrive and fail the test.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (counter.calls, 1);
    // The band outlives the counter, which is local to this test, so leaving it registered would
    // leave a dangling pointer in the broadcaster.
    band.removeChangeListener (&counter);
}
