// The whole link with its threads against the simulated amplifier: connect, read-back, push, pull.
#include "TestHelpers.h"

#include "link/LinkClient.h"
#include "link/SimulatedAmplifier.h"
#include "tools/PresetCommands.h"

#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;

// Settings are changed on the simulator before a link exists, so they can reach the editor's tree
// only by being read back during connect. The tree is then compared with the simulator's own
// state.
TEST_F (FactoryTree, LinkReadsTheAmplifierBack)
{
    SimulatedAmplifier sim (2);
    sim.state().channels[0]->delay->del->setValue (7.5f);
    sim.state().ampmode->mode->setPosition (4);
    {
        // The inner block ends the link's life before the two trees are compared.
        LinkClient link (sim);
        ASSERT_EQ (link.connect (3000, 5000), LinkClient::Outcome::ok);
        EXPECT_EQ (link.amplifierName(), "KDS SIM");
        EXPECT_EQ (link.model(), 2);
        link.disconnect();
        // Read straight after disconnect() returns, so the session must already be marked inactive
        // by then, not some time later.
        EXPECT_FALSE (link.session().sessionActive.load());
    }
    // In BRIDGE the amplifier plays B with A's settings: B shows A's copy, not the B it keeps aside.
    auto withoutB = [] (const std::string& body) {
        std::istringstream lines (body);
        std::string kept;
        // rfind with position 0 matches only at the start of the line: "/channel/2/limiter ..." is
        // dropped, while a line with that text further along is kept.
        for (std::string line; std::getline (lines, line);)
            kept += line.rfind ("/channel/2/", 0) == 0 ? "" : line + "\n";
        return kept;
    };
    // Channel B's lines are left out on both sides because they differ by design in this mode;
    // everything else must match line for line.
    EXPECT_EQ (withoutB (writePresetBody (root())), withoutB (writePresetBody (sim.state())));
    EXPECT_TRUE (testing_helpers::channelBNotCopyOfA().empty());
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 7.5f);
}

TEST_F (FactoryTree, ReadBackFromAGarbageSpewingAmplifierHoldsExactlyWhatTheAmplifierHolds)
{
    for (std::uint32_t seed : { 7u, 8u, 9u })
    {
        // The tree outlives each round. Without this reset, the -4.5 read back for seed 7 would
        // still be there for seed 8 and could hide a failed read.
        applyPresetText (factoryPresetText);
        SimulatedAmplifier sim (1, SimulatorFaults::parse ("garbage=0.3"), seed);
        sim.state().channels[0]->peq->bands[1]->gain->setValue (-4.5f);
        LinkClient link (sim);
        ASSERT_EQ (link.connect (3000, 10000), LinkClient::Outcome::ok) << seed;
        link.disconnect();
        EXPECT_EQ (writePresetBody (root()), writePresetBody (sim.state())) << "seed " << seed;
        // Shows that garbage really arrived and was refused; with no rejected message, the
        // equality above would prove nothing about garbage.
        EXPECT_GT (link.session().rejectedMessages.load(), 0) << seed;
    }
}

TEST_F (FactoryTree, ALostInfoAnswerIsAskedForAgain)
{
    SimulatedAmplifier sim (1, SimulatorFaults::parse ("dropinfo=2"));
    LinkClient link (sim);
    EXPECT_EQ (link.connect (3000, 5000), LinkClient::Outcome::ok);
    link.disconnect();
}

TEST_F (FactoryTree, AnAmplifierThatNeverAnswersIsFoundButSilent)
{
    SimulatedAmplifier sim (1, SimulatorFaults::parse ("dropinfo=1000"));
    LinkClient link (sim);
    // The first number limits the search, the second the wait for an answer, both in ms. The
    // simulator is present but silent, hence notAnswering and not notFound.
    EXPECT_EQ (link.connect (300, 1000), LinkClient::Outcome::notAnswering);
    EXPECT_TRUE (link.session().transport().amplifierSilent.load());
}

TEST_F (FactoryTree, ASlowAmplifierIsWaitedForWhileAnswersKeepComing)
{
    // 60 answers at 40 ms each take far longer than the 600 ms allowed between two answers.
    SimulatedAmplifier sim (1, SimulatorFaults::parse ("delay=40"));
    LinkClient link (sim);
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (link.connect (3000, 600), LinkClient::Outcome::ok);
    // 1200 ms is twice the 600 ms limit, so a limit on the whole read would have failed, yet only
    // half of the expected 60 x 40 = 2400 ms. The unsigned subtraction stays right if the counter
    // wraps.
    EXPECT_GT (juce::Time::getMillisecondCounter() - started, 1200u);
    link.disconnect();
}

TEST (PresetToolLink, PushAndPullThroughTheSimulator)
{
    TempFolder temp;
    SimulatedAmplifier sim;
    const auto file = temp.file ("show.kdp");
    // The file names one setting, mixes in CRLF line ends and has no line end after its last line.
    // The push still reports 39 groups, not just the one named.
    file.replaceWithText ("Show\r\nBEGIN_OSC_DATA\r\n/channel/2/limiter fff 50 200 100\r\nEND_OSC_DATA");

    std::ostringstream out, err;
    ASSERT_EQ (presetcli::run ({ "push", file.getFullPathName().toStdString() }, out, err, &sim), 0) << err.str();
    EXPECT_EQ (out.str().rfind ("pushed 39 groups in ", 0), 0u) << out.str();
    // Addresses count channels from 1 and the array from 0, so /channel/2/ is channels[1].
    EXPECT_NEAR (sim.state().channels[1]->limiter->thres->getValue(), 50.0f, 0.01f);

    out.str ("");
    const auto pulled = temp.file ("pulled.kdp");
    // The same simulator serves both commands, so the limiter pushed above must come back in the
    // pulled file, now written with one decimal.
    ASSERT_EQ (presetcli::run ({ "pull", pulled.getFullPathName().toStdString() }, out, err, &sim), 0) << err.str();
    const auto text = pulled.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("KDS SIM\r\nBEGIN_OSC_DATA\r\n"));
    EXPECT_TRUE (text.contains ("/channel/2/limiter fff 50.0 200.0 100.0")) << text;
}

TEST (PresetToolLink, PushFollowsTheEditorsRulesOnModeAndChannelB)
{
    TempFolder temp;
    // said is the end of the expected warning, after the file's path; nullptr means that nothing
    // may be written to err.
    struct Case { int model; const char* mode; int modeOnAmplifier; const char* said; int groups; };
    const Case cases[] = {
        { 2, "BRIDGE", 0, ": the KDS-900 has no BRIDGE mode; pushed as DUAL\n", 39 },
        { 1, "BRIDGE", 4, nullptr, 20 }, // channel B follows A: its copies are not sent
        { 2, "STEREO", 1, nullptr, 20 },
        { 2, "DUAL", 0, nullptr, 39 },
    };
    const auto file = temp.file ("show.kdp");
    for (const auto& c : cases)
    {
        // The juce::String makes + join text; a bare literal plus the const char* mode would not
        // compile.
        file.replaceWithText (juce::String ("Show\nBEGIN_OSC_DATA\n/ampmode s ") + c.mode
                              + "\n/channel/2/limiter fff 50 200 100\nEND_OSC_DATA\n");
        // A new simulator for each case, so no mode or limiter is carried over from the case
        // before.
        SimulatedAmplifier sim (c.model);
        std::ostringstream out, err;
        ASSERT_EQ (presetcli::run ({ "push", file.getFullPathName().toStdString() }, out, err, &sim), 0) << err.str();
        EXPECT_EQ (err.str(), c.said == nullptr ? std::string() : "tessaro-preset: " + file.getFullPathName().toStdString() + c.said);
        EXPECT_EQ (out.str().rfind ("pushed " + std::to_string (c.groups) + " groups in ", 0), 0u) << out.str();
        EXPECT_EQ (sim.state().ampmode->mode->getPosition(), c.modeOnAmplifier) << c.mode;
        // B's own limiter stays on the amplifier while B follows A.
        EXPECT_NEAR (sim.state().channels[1]->limiter->thres->getValue(), c.groups == 39 ? 50.0f : 100.0f, 0.01f) << c.mode;
    }
}

TEST (PresetToolLink, FailuresAreToldInTheirOwnWords)
{
    TempFolder temp;
    const auto pulled = temp.file ("pulled.kdp").getFullPathName().toStdString();
    struct Case { const char* faults; int code; const char* said; };
    const Case cases[] = {
        { "delay=20,poweroff=300", 3, "the amplifier was switched off" },
        { "dropinfo=1000", 4, "was found and opened but does not answer" },
    };
    for (const auto& c : cases)
    {
        SimulatedAmplifier sim (1, SimulatorFaults::parse (c.faults));
        std::ostringstream out, err;
        // The exit code tells the two failures apart: 3 when the amplifier goes away, 4 when it is
        // there but silent.
        EXPECT_EQ (presetcli::run ({ "pull", pulled }, out, err, &sim), c.code) << c.faults;
        EXPECT_NE (err.str().find (c.said), std::string::npos) << err.str();
    }
}

TEST (PresetToolLink, AnAbsentAmplifierIsNotFound)
{
    SimulatedAmplifier gone (1, SimulatorFaults::parse ("vanish=0"));
    // A short search keeps the test fast; the tool itself waits 5 s.
    LinkClient link (gone);
    EXPECT_EQ (link.connect (300, 300), LinkClient::Outcome::notFound);
}
