// The rack: several amplifiers online at once, each with its own tree and link; groups across them
// under the limit rule; scenes in phases; the system file, its matching and the commands on it.
#include "CommandRun.h"
#include "TestHelpers.h"

#include "link/AmpCommands.h"
#include "link/SimulatedRack.h"
#include "model/SendRules.h"
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "rack/AmplifierTrees.h"
#include "rack/EventLog.h"
#include "rack/Rack.h"
#include "rack/RackRemote.h"
#include "rack/Strip.h"
#include "web/WebRemote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using testing_helpers::FactoryTree;
using testing_helpers::run;
using testing_helpers::TempFolder;

namespace
{
/** Real time for the link's waits, but a "now" the test sets: an amplifier vanishes when told. */
class SwitchedClock final : public Clock
{
public:
    // Only the time is the test's own. Waits still run on the system clock, so link timeouts pass
    // normally while this stands at 0 until a test moves it.
    std::int64_t nowMs() override { return now.load(); }
    void sleepMs (int ms) override { Clock::system().sleepMs (ms); }
    bool waitFor (juce::WaitableEvent& event, int ms) override { return Clock::system().waitFor (event, ms); }
    // Atomic, so a test can move it while another thread reads it.
    std::atomic<std::int64_t> now { 0 };
};

// How long to look for amplifiers, and how long to wait on a silent one. The test with eight
// amplifiers passes 4000 for the second, because two of them drop answers and the link needs time
// to send again.
constexpr int findMs = 5000, silenceMs = 1500;

/** n amplifiers as TESSARO_SIM_COUNT makes them (models KDS-500, KDS-200, KDS-900 in turn); the
    one numbered vanishing (1-based) goes away once its clock is moved on. */
struct RackOf
{
    explicit RackOf (int n, int vanishing = 0)
    {
        std::vector<std::unique_ptr<SimulatedAmplifier>> amplifiers;
        for (int k = 1; k <= n; ++k)
        {
            SimulatorFaults faults;
            if (k == vanishing)
                faults.vanishAfterMs = 1000;
            // The model index for k = 1, 2, 3, 4 is 1, 0, 2, 1, which are KDS-500, KDS-200,
            // KDS-900 and KDS-500 again. Only the vanishing amplifier gets the test's clock; the
            // others keep running on system time when it jumps.
            amplifiers.push_back (std::make_unique<SimulatedAmplifier> ((k - 1) % 3 == 0 ? 1 : (k - 1) % 3 == 1 ? 0 : 2, faults, 1,
                                                                        k == vanishing ? static_cast<Clock&> (clock) : Clock::system()));
            amplifiers.back()->setIdentity (SimulatedRack::pathOf (k), SimulatedRack::serialOf (k), "KDS SIM " + std::to_string (k));
        }
        port = std::make_unique<SimulatedRack> (std::move (amplifiers));
    }
    // Tests count amplifiers from 1, as the serials do; the port counts from 0.
    SimulatedAmplifier& amp (int k) { return port->amplifier (k - 1); }
    // What the simulated device itself holds, as preset lines. Comparing this with the editor's
    // tree, or with an earlier copy, shows whether something was really sent.
    std::string held (int k) { return writePresetBody (amp (k).state()); }

    // Declared before port, so it is destroyed after the amplifier that was handed a reference to
    // it.
    SwitchedClock clock;
    std::unique_ptr<SimulatedRack> port;
};

// The channel counts from 0, so 0 is A and 1 is B.
float gainOf (Croot& tree, int channel)
{
    return tree.channels[channel]->xover->gain->gain->getValue();
}

/** The tree's lines the editor sends (while B follows A, B's are A's copies on screen only). */
std::string sent (Croot& tree)
{
    // Both sides of a comparison go through the same filter. Comparing whole trees would fail for
    // an amplifier in STEREO, where the editor's B shows copies that the device was not sent.
    std::string lines;
    tree.visitGroups ([&] (Cnode& g) {
        if (send_rules::editorSends (tree, g.getAddress()))
            lines += std::string (g.getAddress()) + " " + groupText (g) + "\n";
    });
    return lines;
}

// The offsets keep their defaults; a test that needs a group already moved sets gainTenths or
// delayHundredths itself.
rack::ChannelGroup group (const std::string& name, std::vector<rack::ChannelRef> members)
{
    rack::ChannelGroup g;
    g.name = name;
    g.members = std::move (members);
    return g;
}
} // namespace

//==============================================================================
TEST_F (FactoryTree, ASystemFileReadsBackAsWrittenAndRefusesWhatItCannotHold)
{
    rack::SystemFile system;
    auto tree = rack::factoryTree();
    tree->channels[0]->delay->del->setValue (12.5f);
    system.amplifiers.push_back ({ "SIM0001", "STAGE L", 1, rack::settingsOf (*tree) });
    system.amplifiers.push_back ({ "SIM0002", "STAGE R", 0, rack::settingsOf (*rack::factoryTree()) });
    system.groups.push_back (group ("Mains", { { "SIM0001", 0 }, { "SIM0001", 1 }, { "SIM0002", 0 } }));
    // Offsets are whole numbers, so they survive the text exactly: -15 tenths is written as -1.5
    // dB and 250 hundredths as +2.50 ms.
    system.groups.back().gainTenths = -15;
    system.groups.back().delayHundredths = 250;
    // A scene part either names a slot or carries settings. Slot 3 with empty settings becomes a
    // recall line; slot 0 with settings becomes a block of preset lines.
    system.scenes.push_back ({ "Show", { { "SIM0001", 3, {} }, { "SIM0002", 0, rack::settingsOf (*tree) } }, { { "Mains", 15, -5 } } });

    const auto text = rack::writeSystem (system);
    EXPECT_NE (text.find ("gain=-1.5\r\ndelay=+2.50\r\nmember=SIM0001 A\r\n"), std::string::npos) << text;
    EXPECT_NE (text.find ("offset=+1.5 -0.05 Mains\r\nrecall=3 SIM0001\r\nsettings=SIM0002\r\nBEGIN_OSC_DATA"), std::string::npos) << text;
    rack::SystemFile read;
    std::string error;
    ASSERT_TRUE (rack::readSystem (text, read, error)) << error;
    // Comparing the rewritten text covers the fields that are not checked one by one below.
    EXPECT_EQ (rack::writeSystem (read), text);
    EXPECT_EQ (read.amplifiers[0].settings, rack::settingsOf (*tree));
    EXPECT_EQ (read.scenes[0].offsets[0].delayHundredths, -5);

    // Changes the first occurrence in a fresh copy, so each case has one thing wrong. The searched
    // text must occur: replace throws out_of_range when find returns npos.
    const auto replaced = [&text] (const std::string& from, const std::string& to) {
        auto t = text;
        t.replace (t.find (from), from.size(), to);
        return t;
    };
    struct Case
    {
        std::string text, error;
    };
    // Each text differs from the good one in a single place, and the wanted error is matched as a
    // part of the message. The bad preset line is reported with its line number, 9, although it
    // stands second in its own block. A gain with hundredths is refused rather than rounded to
    // tenths.
    const Case cases[] = {
        { "Tessaro preset\r\n", "not a system file" },
        { replaced ("version=1", "version=2"), "version 2 of the system file; this editor reads version 1" },
        { replaced ("member=SIM0002 A", "member=SIM0009 A"), "group Mains: SIM0009 is not one of the file's amplifiers" },
        { replaced ("member=SIM0002 A", "member=SIM0001 A"), "SIM0001 A is a member twice" },
        { replaced ("serial=SIM0002", "serial=SIM0001"), "amplifier SIM0001 is listed twice" },
        { replaced ("BEGIN_OSC_DATA\r\n", "BEGIN_OSC_DATA\r\n/channel/9/delay fi 1 0\r\n"), "line 9:" },
        { replaced ("gain=-1.5", "gain=-30.0"), "cannot read gain=-30.0" },
        { replaced ("gain=-1.5", "gain=-1.55"), "cannot read gain=-1.55" },
        { replaced ("recall=3", "recall=21"), "cannot read recall=21" },
        { replaced ("offset=+1.5 -0.05 Mains", "offset=+1.5 -0.05 Subs"), "scene Show: no group Subs" },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (rack::readSystem (c.text, read, error)) << c.error;
        EXPECT_NE (error.find (c.error), std::string::npos) << error << " / wanted: " << c.error;
    }
}

TEST (Rack, TheFilesAmplifiersMatchBySerialThenNameThenModelEachAttachedOneOnce)
{
    const std::vector<rack::SystemAmplifier> inFile = {
        { "A1", "STAGE L", 1, {} }, { "A2", "STAGE R", 1, {} }, { "A3", "SUBS", 2, {} }, { "A4", "FILL", 0, {} }, { "A5", "DELAY", 0, {} },
    };
    // Serials go first, so A2 takes attached 1 despite its new name. Then names with the same
    // model: A1 takes attached 0, and attached 3 is out because its model is 0. Then models: A3
    // takes attached 2 and A4 takes attached 3. A5 also wants model 0, but nothing is left.
    std::vector<AmplifierIdentity> attached (4);
    attached[0].serial = "B7", attached[0].name = "STAGE L", attached[0].model = 1; // the name, the same model
    attached[1].serial = "A2", attached[1].name = "renamed", attached[1].model = 1; // the serial wins over the name
    attached[2].serial = "B9", attached[2].name = "other", attached[2].model = 2;   // only the model
    attached[3].serial = "B8", attached[3].name = "STAGE L", attached[3].model = 0; // a name of another model is no match
    const auto matches = rack::matchAmplifiers (inFile, attached);
    // One entry for each amplifier of the file, in file order: the index of the attached one, or
    // -1 with an empty reason when there is none.
    const std::vector<std::pair<int, std::string>> expected = { { 0, "name" }, { 1, "serial" }, { 2, "model" }, { 3, "model" }, { -1, "" } };
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (matches[i].attached, expected[i].first) << inFile[i].serial;
        EXPECT_EQ (matches[i].how, expected[i].second) << inFile[i].serial;
    }
}

//==============================================================================
TEST_F (FactoryTree, GroupsMoveExactlyTheirMembersOnEveryAmplifierOrRefuseWhole)
{
    RackOf amps (3);
    rack::Rack rack (*amps.port);
    ASSERT_EQ (rack.connectAll (findMs, silenceMs), 3);
    // The fixture's own tree, which belongs to no amplifier of this rack; the group move must
    // leave it as it is.
    const auto windowBefore = writePresetBody (*theRoot);
    const auto thirdBefore = amps.held (3);

    // Amplifier 1 in STEREO: its B follows A, so "1 B" moves through A, once.
    std::string reason;
    ASSERT_TRUE (rack.find ("SIM0001")->session->setAmpMode (1, 1, reason)) << reason;
    auto mains = group ("Mains", { { "SIM0001", 0 }, { "SIM0001", 1 }, { "SIM0002", 0 }, { "SIM0002", 1 } });
    // Four members but three channels to move: 1 A and 1 B come down to 1 A, then 2 A and 2 B.
    EXPECT_EQ (rack::movedChannels (mains, rack.lookup()).size(), 3u);

    // The numbers are the group's new offsets, not steps to add: 15 tenths is +1.5 dB and 200
    // hundredths is 2.00 ms. What a channel moves by is the new offset less the old one, here from
    // zero.
    ASSERT_TRUE (rack.moveGroup (mains, 15, 200, silenceMs, reason)) << reason;
    EXPECT_FLOAT_EQ (gainOf (amps.amp (1).state(), 0), 1.5f);
    EXPECT_FLOAT_EQ (gainOf (amps.amp (2).state(), 0), 1.5f);
    EXPECT_FLOAT_EQ (gainOf (amps.amp (2).state(), 1), 1.5f);
    EXPECT_FLOAT_EQ (gainOf (amps.amp (1).state(), 1), 0.0f) << "B is never sent while it follows A";
    EXPECT_NEAR (amps.amp (2).state().channels[1]->delay->del->getValue(), 2.0f, 1e-4f);
    EXPECT_EQ (amps.held (3), thirdBefore) << "an amplifier outside the group is never touched";
    EXPECT_EQ (writePresetBody (*theRoot), windowBefore) << "the window's tree is no amplifier's";
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ (sent (*rack.amplifiers()[static_cast<std::size_t> (k - 1)].tree), sent (amps.amp (k).state())) << k;

    // A member's own value and the group's offset, as the strip and pages show them.
    auto* second = rack.find ("SIM0002");
    // Setting the value changes only the editor's tree; commit is what sends the group to the
    // amplifier.
    second->tree->channels[1]->xover->gain->gain->setValue (-0.5f);
    second->session->commit (*second->tree->channels[1]->xover->gain);
    // The member's own value is the channel's value less the offset: -0.5 - 1.5 gives -2.0. For
    // the delay, 2.00 - 2.00 gives 0.00.
    EXPECT_EQ (rack::gainWithOffset (*second->tree, 1, rack::gainOffsetOf ({ mains }, { "SIM0002", 1 })), "-2.0 (+1.5)");
    EXPECT_EQ (rack::delayWithOffset (*second->tree, 1, 200), "0.00 (+2.00)");

    // +12.1 would take 2 B (at -0.5) to +10.1 but 1 A (at +1.5) to +12.1: refused for all, naming
    // it, and nothing moves anywhere.
    rack.drainAll (silenceMs);
    const auto before = std::make_pair (amps.held (1), amps.held (2));
    // From +1.5 to +12.1 is a step of 10.6 dB: 1 A goes from 1.5 to 12.1, and 2 B from -0.5 to
    // 10.1. One member past the limit is enough to refuse the whole move.
    EXPECT_FALSE (rack.moveGroup (mains, 121, 200, silenceMs, reason));
    EXPECT_EQ (reason, "Group \"Mains\": +12.1 dB would take SIM0001 A (KDS SIM 1) to +12.1 dB, past +12.0 dB; nothing was changed");
    EXPECT_FALSE (rack.moveGroup (mains, 15, -1, silenceMs, reason));
    EXPECT_NE (reason.find ("-0.01 ms would take SIM0001 A (KDS SIM 1) to -0.01 ms, past 0.00 ms"), std::string::npos) << reason;
    // Waiting again gives anything the refused moves had sent the time to arrive and be seen in
    // the comparison.
    rack.drainAll (silenceMs);
    EXPECT_EQ (std::make_pair (amps.held (1), amps.held (2)), before);
    // The group takes a new offset only when its move succeeds; otherwise the next step would be
    // worked out from an offset that no channel has.
    EXPECT_EQ (mains.gainTenths, 15);
}

TEST_F (FactoryTree, ASceneRecallsInPhasesAndNamesTheAmplifierThatWentAway)
{
    RackOf amps (4, 4);
    TempFolder temp;
    // The rack is given a pointer to this log, so the log is declared first and outlives it.
    rack::EventLog log (temp.file ("events.log"));
    rack::Rack rack (*amps.port);
    rack.setLog (&log);
    ASSERT_EQ (rack.connectAll (findMs, silenceMs), 4);

    // Slot 3 of amplifier 1 holds a delay of 5 ms; amplifier 2 gets settings; 3 is asked to be a KDS-500.
    auto slotTree = rack::factoryTree();
    slotTree->channels[0]->delay->del->setValue (5.0f);
    auto* first = rack.find ("SIM0001");
    copyPositions (*slotTree->channels[0]->delay, *first->tree->channels[0]->delay);
    first->session->commit (*first->tree->channels[0]->delay);
    // This stores the present state of all four amplifiers in slot 3, so the 5 ms must have been
    // committed before.
    ASSERT_EQ (rack.storeAll (3, "SHOW", silenceMs).done(), 4);
    // Back to zero after storing, so that 5 ms found later on amplifier 1 can only have come from
    // the slot.
    first->tree->channels[0]->delay->del->setValue (0.0f);
    first->session->commit (*first->tree->channels[0]->delay);
    rack.drainAll (silenceMs);

    rack::SystemFile system;
    for (auto& a : rack.amplifiers())
        system.amplifiers.push_back ({ a.identity.key(), a.identity.name, a.identity.model, rack::settingsOf (*a.tree) });
    // The file now claims a KDS-500 where a KDS-900 is attached, which makes the third part fail
    // its model check.
    system.amplifiers[2].model = 1;
    system.groups.push_back (group ("Mains", { { "SIM0001", 0 } }));
    auto wanted = rack::factoryTree();
    wanted->channels[1]->peq->bands[2]->readText ("PEQ 400 -3.0 2");
    // One part for each way a recall can go: a slot, settings that fit, settings for another
    // model, and an amplifier that stops answering.
    const rack::Scene scene { "Show",
                              { { "SIM0001", 3, {} }, { "SIM0002", 0, rack::settingsOf (*wanted) }, { "SIM0003", 0, rack::settingsOf (*wanted) },
                                { "SIM0004", 0, rack::settingsOf (*wanted) } },
                              { { "Mains", -20, 0 } } };

    // Past the 1000 ms after which this amplifier vanishes. Its outcome still says connected, so
    // the recall tries it and the part ends as failed, not pending.
    amps.clock.now = 5000; // amplifier 4 goes between the check and the recall
    const auto report = rack.recallScene (system, scene, silenceMs);
    ASSERT_EQ (report.parts.size(), 4u);
    EXPECT_EQ (report.parts[0].state, rack::Rack::PartResult::State::done) << report.parts[0].detail;
    EXPECT_NEAR (amps.amp (1).state().channels[0]->delay->del->getValue(), 5.0f, 1e-4f);
    EXPECT_EQ (report.parts[1].state, rack::Rack::PartResult::State::done) << report.parts[1].detail;
    EXPECT_EQ (amps.held (2), rack::settingsOf (*wanted));
    EXPECT_EQ (report.parts[2].detail, "is a KDS-900, not the scene's KDS-500");
    EXPECT_NE (amps.held (3), rack::settingsOf (*wanted)) << "nothing is sent to an amplifier of another model";
    EXPECT_EQ (report.parts[3].state, rack::Rack::PartResult::State::failed);
    EXPECT_EQ (report.summary ("recalled"), "2 of 4 recalled; KDS-900 KDS SIM 3 (SIM0003) is a KDS-900, not the scene's KDS-500; "
                                            "KDS-500 KDS SIM 4 (SIM0004) stopped answering");
    // Recalling a scene also writes its offsets into the groups of the system it was given, which
    // is why the system is not const here.
    EXPECT_EQ (system.groups[0].gainTenths, -20);
    const auto fourth = log.read (rack::Severity::warning, "SIM0004");
    ASSERT_EQ (fourth.size(), 1u);
    EXPECT_EQ (fourth[0].text, "scene \"Show\": stopped answering");
    EXPECT_EQ (fourth[0].source, "window");
    EXPECT_EQ (log.read (rack::Severity::info, "SIM0002").back().text, "scene \"Show\": done");

    // Offline from the start: pending, and nothing is asked of it.
    const auto again = rack.recallScene (system, scene, silenceMs);
    EXPECT_EQ (again.parts[3].state, rack::Rack::PartResult::State::pending);
    EXPECT_NE (again.summary ("recalled").find ("KDS-500 KDS SIM 4 (SIM0004) offline: pending"), std::string::npos);
}

TEST_F (FactoryTree, LockAllLocksEveryAmplifierAndUnlockAllWithTheSameCode)
{
    RackOf amps (3);
    rack::Rack rack (*amps.port);
    ASSERT_EQ (rack.connectAll (findMs, silenceMs), 3);
    EXPECT_EQ (rack.lockAll (true, "ab12", silenceMs).done(), 3);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ (amps.amp (k).lockCode(), amp::packLockCode ("ab12")) << k;
    // A locked amplifier refuses the store. The first 12 characters are enough to check the count
    // and the start of the word.
    EXPECT_EQ (rack.storeAll (5, "X", silenceMs).summary ("stored").substr (0, 12), "0 of 3 store");
    // A wrong code changes nothing: the right one still opens all three afterwards. A lock code of
    // 0 means unlocked.
    const auto wrong = rack.lockAll (false, "zz99", silenceMs);
    EXPECT_EQ (wrong.done(), 0);
    EXPECT_EQ (wrong.parts[0].detail, "kept its lock (another code?)");
    EXPECT_EQ (rack.lockAll (false, "ab12", silenceMs).done(), 3);
    EXPECT_EQ (amps.amp (2).lockCode(), 0);
}

//==============================================================================
TEST_F (FactoryTree, SystemPullCheckAndSendNameEachAmplifierBySerial)
{
    RackOf amps (3);
    TempFolder temp;
    const auto path = temp.file ("venue.kdr").getFullPathName().toStdString();
    // The runs share one port, so what one command sends is still in the amplifiers when the next
    // one looks.
    const auto pulled = run ({ "system", "pull", path }, amps.port.get());
    ASSERT_EQ (pulled.code, 0) << pulled.err;
    EXPECT_NE (pulled.out.find ("pulled 3 amplifiers into"), std::string::npos);
    EXPECT_EQ (run ({ "system", "check", path }, amps.port.get()).code, 0);

    // The file is changed for amplifier 2 only: check names it and what differs.
    auto text = juce::File (path).loadFileAsString().toStdString();
    const std::string second = "serial=SIM0002";
    // Searching from the serial on finds the delay line of amplifier 2, not the earlier one of
    // amplifier 1. The replacement stops before the CR LF, so the file's line structure stays.
    const auto delay = text.find ("/channel/1/delay", text.find (second));
    text.replace (delay, text.find ("\r\n", delay) - delay, "/channel/1/delay fi  12.50 180");
    juce::File (path).replaceWithText (text);
    const auto checked = run ({ "system", "check", path }, amps.port.get());
    // Here check returns 0 when file and amplifiers agree and 1 when they differ. Further down,
    // send returns 2 for a scene the file lacks, and 64 when the path is missing.
    EXPECT_EQ (checked.code, 1);
    EXPECT_NE (checked.out.find ("SIM0001 KDS-500 KDS SIM 1: the same\n"), std::string::npos) << checked.out;
    EXPECT_NE (checked.out.find ("SIM0002 KDS-200 KDS SIM 2: 1 group differs\n  file:      /channel/1/delay fi  12.50 180\n"
                                 "  amplifier: /channel/1/delay fi   0.00 0\n"),
               std::string::npos)
        << checked.out;

    const auto before = amps.held (3);
    const auto sent = run ({ "system", "send", path }, amps.port.get());
    EXPECT_EQ (sent.code, 0) << sent.err;
    EXPECT_NE (sent.out.find ("SIM0002: verified\n"), std::string::npos) << sent.out;
    // Verified is the command's word for it; this looks at the device itself. Amplifier 3 already
    // matched the file and must come out the same.
    EXPECT_NEAR (amps.amp (2).state().channels[0]->delay->del->getValue(), 12.5f, 1e-4f);
    EXPECT_EQ (amps.held (3), before);
    EXPECT_EQ (run ({ "system", "check", path }, amps.port.get()).code, 0);

    // A scene: slot 4 of amplifier 3 recalled and confirmed; a scene the file lacks is refused.
    text = juce::File (path).loadFileAsString().toStdString() + "\r\n[scene]\r\nname=Show\r\nrecall=4 SIM0003\r\n";
    juce::File (path).replaceWithText (text);
    EXPECT_EQ (run ({ "system", "send", path, "--scene", "Nothing" }, amps.port.get()).code, 2);
    const auto recalled = run ({ "system", "send", path, "--scene", "Show" }, amps.port.get());
    EXPECT_EQ (recalled.code, 0) << recalled.err << recalled.out;
    EXPECT_NE (recalled.out.find ("1 of 1 recalled"), std::string::npos) << recalled.out;
    EXPECT_EQ (run ({ "system", "send" }, amps.port.get()).code, 64);
}

TEST (Rack, TheEventLogStampsInUtcFoldsRepeatedLampsAndRotates)
{
    TempFolder temp;
    const auto file = temp.file ("events.log");
    std::int64_t now = 1797601801250; // 2026-12-18T13:50:01.250Z
    // At most 400 bytes in a file and two old files beside it. The clock reads now by reference,
    // so the test moves time by changing the variable.
    rack::EventLog log (file, 400, 2, [&now] { return now; });
    // Tabs part the fields and a newline ends the event, so both become spaces inside a text; the
    // space before the line end was the newline.
    log.add (rack::Severity::info, "SIM0001", "osc", "Group \"Mains\" set to\t+1.5 dB\n");
    EXPECT_EQ (file.loadFileAsString().toStdString(), "2026-12-18T13:50:01.250Z\tinfo\tSIM0001\tosc\tGroup \"Mains\" set to +1.5 dB \n");
    rack::Event back;
    ASSERT_TRUE (rack::EventLog::parse (rack::EventLog::line ({ now, rack::Severity::error, "A", "page", "x" }), back));
    EXPECT_EQ (back.timeMs, now);

    // A clip lamp lit every 100 ms for 25 s: one event per 10 s, each saying how many it folded in.
    for (int i = 0; i < 250; ++i, now += 100)
        log.addRateLimited (rack::Severity::warning, "SIM0002", "clip A", "input A clips");
    const auto clips = log.read (rack::Severity::warning, "SIM0002");
    ASSERT_EQ (clips.size(), 3u);
    EXPECT_EQ (clips[0].text, "input A clips");
    EXPECT_EQ (clips[1].text, "input A clips (and 99 more since the last)");
    EXPECT_TRUE (log.read (rack::Severity::error).empty());

    // 400 bytes at most: the older lines went to events.log.1 (and .2); never more than two old files.
    for (int i = 0; i < 40; ++i)
        log.add (rack::Severity::info, "SIM0003", "window", "edit " + std::to_string (i));
    EXPECT_LE (file.getSize(), 400);
    EXPECT_TRUE (temp.file ("events.log.1").existsAsFile());
    EXPECT_TRUE (temp.file ("events.log.2").existsAsFile());
    EXPECT_FALSE (temp.file ("events.log.3").existsAsFile());
    EXPECT_EQ (log.read().back().text, "edit 39");
}

TEST_F (FactoryTree, AnAmplifierOfflineAtRecallIsPendingAndAskedAboutWhenItComesBack)
{
    RackOf amps (3);
    rack::Rack rack (*amps.port);
    ASSERT_EQ (rack.connectAll (findMs, silenceMs), 3);
    amps.amp (3).setPlugged (false);
    rack.find ("SIM0003")->outcome = LinkClient::Outcome::lost; // the link's loss, as the window would see it

    rack::SystemFile system;
    for (auto& a : rack.amplifiers())
        system.amplifiers.push_back ({ a.identity.key(), a.identity.name, a.identity.model, rack::settingsOf (*a.tree) });
    auto wanted = rack::factoryTree();
    wanted->channels[0]->delay->del->setValue (3.0f);
    const rack::Scene scene { "Show", { { "SIM0001", 0, rack::settingsOf (*wanted) }, { "SIM0003", 0, rack::settingsOf (*wanted) } }, {} };
    // Only the amplifier that is online is sent its part. The other part is kept by the rack until
    // that amplifier is connected again.
    const auto report = rack.recallScene (system, scene, silenceMs);
    EXPECT_EQ (report.summary ("recalled"), "1 of 2 recalled; KDS-900 KDS SIM 3 (SIM0003) offline: pending");
    ASSERT_EQ (rack.pendingParts().size(), 1u);

    // Back, and the user declines: nothing is sent, nothing is pending.
    const auto before = amps.held (3);
    int asked = 0;
    // reconnect asks through this callback. Returning false declines the part, which removes it
    // just as accepting does, so the question is not asked again for the same recall.
    rack.askPending = [&asked] (const rack::Rack::Amplifier& a, const rack::Rack::PendingPart& p) {
        ++asked;
        EXPECT_EQ (a.identity.key(), "SIM0003");
        EXPECT_EQ (p.scene, "Show");
        return false;
    };
    amps.amp (3).setPlugged (true);
    // True because the link is back; the declined part does not make the reconnect a failure.
    ASSERT_TRUE (rack.reconnect ("SIM0003", findMs, silenceMs));
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (amps.held (3), before);
    EXPECT_TRUE (rack.pendingParts().empty());

    // Recalled again while it is gone, back again, and this time it takes its part, verified.
    amps.amp (3).setPlugged (false);
    rack.find ("SIM0003")->outcome = LinkClient::Outcome::lost;
    // A new recall makes a new pending part, even though the earlier one was declined.
    rack.recallScene (system, scene, silenceMs);
    // Counts the question and accepts: asked goes from 1 to 2, which is above 0.
    rack.askPending = [&asked] (const rack::Rack::Amplifier&, const rack::Rack::PendingPart&) { return ++asked > 0; };
    amps.amp (3).setPlugged (true);
    ASSERT_TRUE (rack.reconnect ("SIM0003", findMs, silenceMs));
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (amps.held (3), rack::settingsOf (*wanted));
    EXPECT_TRUE (rack.pendingParts().empty());
}

TEST_F (FactoryTree, EachAmplifierOfAFileIsSentTakenOrLeftAsChosen)
{
    RackOf amps (3);
    rack::Rack rack (*amps.port);
    ASSERT_EQ (rack.connectAll (findMs, silenceMs), 3);
    auto changed = rack::factoryTree();
    changed->channels[1]->peq->bands[5]->readText ("PEQ 3000 -4.5 3");
    rack::SystemFile system;
    for (auto& a : rack.amplifiers())
        system.amplifiers.push_back ({ a.identity.key(), a.identity.name, a.identity.model, rack::settingsOf (*changed) });
    auto* third = rack.find ("SIM0003");
    // The amplifier still has its factory settings, so just one group differs: band 6 of channel
    // B.
    EXPECT_EQ (rack::Rack::differences (system.amplifiers[2].settings, *third->tree).size(), 1u);

    const auto held = std::make_pair (amps.held (2), amps.held (3));
    // One choice for each amplifier, in the order of the file. Only sendFile counts as a part of
    // the report, hence "1 of 1" with three amplifiers.
    const auto report = rack.applyChoices (system, { rack::Rack::Choice::sendFile, rack::Rack::Choice::leave, rack::Rack::Choice::takeAmplifier }, silenceMs);
    EXPECT_EQ (report.summary ("sent"), "1 of 1 sent");
    EXPECT_EQ (amps.held (1), rack::settingsOf (*changed));
    EXPECT_EQ (std::make_pair (amps.held (2), amps.held (3)), held) << "nothing is sent to one left or taken";
    // takeAmplifier works the other way round and writes the amplifier's settings into the system.
    // With leave both sides stay as they are, so the second entry still differs from its
    // amplifier.
    EXPECT_EQ (system.amplifiers[2].settings, amps.held (3));
    EXPECT_EQ (system.amplifiers[1].settings, rack::settingsOf (*changed));
}

TEST_F (FactoryTree, AStripReadsTheAmplifiersStateAndOneSeverity)
{
    RackOf amps (2);
    rack::Rack rack (*amps.port);
    ASSERT_EQ (rack.connectAll (findMs, silenceMs), 2);
    auto* first = rack.find ("SIM0001");
    rack::SystemFile system;
    system.amplifiers.push_back ({ "SIM0001", "KDS SIM 1", 1, {} });
    // The recall gives the strip a slot to show and a state to compare with; changedSince below is
    // measured from here.
    ASSERT_EQ (rack.recallScene (system, { "Show", { { "SIM0001", 2, {} } }, {} }, silenceMs).done(), 1);
    const std::vector<rack::ChannelGroup> groups = { [] {
        auto g = group ("Mains", { { "SIM0001", 0 } });
        // The offset is set without moving the group, so the channel itself is still at 0.0 dB.
        // Its own value then reads 0.0 - 1.5 = -1.5 beside the offset. Channel B is in no group
        // and shows no offset.
        g.gainTenths = 15;
        return g;
    }() };

    auto strip = rack::stripOf (*first, groups, 0);
    EXPECT_EQ (strip.model + " " + strip.name + " " + strip.serial, "KDS-500 KDS SIM 1 SIM0001");
    EXPECT_EQ (strip.link, rack::LinkState::online);
    EXPECT_EQ (strip.recalledSlot, 2);
    EXPECT_FALSE (strip.changedSince);
    EXPECT_EQ (strip.alarm, rack::Alarm::none);
    EXPECT_EQ (strip.gain[0], "-1.5 (+1.5)");
    EXPECT_EQ (strip.gain[1], "+0.0");

    // Added to the present value, so the delay differs from what the recall left, whatever that
    // was.
    first->tree->channels[0]->delay->del->setValue (first->tree->channels[0]->delay->del->getValue() + 7.5f);
    first->session->commit (*first->tree->channels[0]->delay);
    strip = rack::stripOf (*first, groups, 0);
    EXPECT_TRUE (strip.changedSince);
    EXPECT_EQ (strip.alarm, rack::Alarm::changed);

    // Sends that wait unanswered for more than a second: stalled, and as severe as offline.
    first->waitingSince = 1;
    EXPECT_EQ (rack::stripOf (*first, groups, 1 + rack::stalledAfterMs + 1).link, rack::LinkState::stalled);
    first->waitingSince = 0;

    amps.amp (2).setPlugged (false);
    rack.find ("SIM0002")->outcome = LinkClient::Outcome::lost;
    EXPECT_EQ (rack::stripOf (*rack.find ("SIM0002"), groups, 0).alarm, rack::Alarm::offline);
    // These pin the order of the enumerators, so moving one of them fails here.
    EXPECT_LT (rack::Alarm::offline, rack::Alarm::changed);
    EXPECT_LT (rack::Alarm::changed, rack::Alarm::limit);
    EXPECT_LT (rack::Alarm::limit, rack::Alarm::clip);
}

TEST_F (FactoryTree, EightAmplifiersHoldWhatEverySurfaceShowsAfterEveryStep)
{
    // Faults in some: answers dropped (the link sends again).
    std::vector<std::unique_ptr<SimulatedAmplifier>> list;
    for (int k = 1; k <= 8; ++k)
    {
        // Amplifiers 2 and 5 lose part of their answers. Both are group members, so group moves
        // have to get through on a poor link too.
        list.push_back (std::make_unique<SimulatedAmplifier> (1, SimulatorFaults::parse (k == 2 || k == 5 ? "drop=0.2" : ""), static_cast<std::uint32_t> (k)));
        list.back()->setIdentity (SimulatedRack::pathOf (k), SimulatedRack::serialOf (k), "KDS SIM " + std::to_string (k));
    }
    SimulatedRack port (std::move (list));
    rack::Rack rack (port);
    ASSERT_EQ (rack.connectAll (findMs, 4000), 8);
    const auto serial = [] (int k) { return SimulatedRack::serialOf (k); };
    auto mains = group ("Mains", { { serial (1), 0 }, { serial (1), 1 }, { serial (2), 0 }, { serial (2), 1 } });
    auto subs = group ("Subs", { { serial (5), 0 }, { serial (5), 1 }, { serial (6), 0 } });
    rack::SystemFile system;
    for (auto& a : rack.amplifiers())
        system.amplifiers.push_back ({ a.identity.key(), a.identity.name, a.identity.model, rack::settingsOf (*a.tree) });
    auto sceneTree = rack::factoryTree();
    sceneTree->channels[0]->peq->bands[1]->readText ("LS12 120 +3.0 1");
    const rack::Scene scene { "Show", { { serial (7), 0, rack::settingsOf (*sceneTree) }, { serial (8), 4, {} } }, { { "Subs", -30, 0 } } };

    // Taken before the first step and renewed after each one, so a step is compared with the state
    // just before it, not with the start.
    std::map<int, std::string> held;
    for (int k = 1; k <= 8; ++k)
        held[k] = writePresetBody (port.amplifier (k - 1).state());
    struct Step
    {
        const char* what;
        std::function<void()> run;
        // This permits a change, it does not demand one; that the changes arrived is checked by
        // comparing each tree with its amplifier and by the values at the end.
        std::vector<int> touched; ///< the amplifiers this step may change
    };
    std::string reason;
    Croot* const window = theRoot;
    // The steps run later and in this order, and they build on each other through the captured
    // groups: the refused move starts from the +2.0 dB of the first step and must leave the offset
    // alone.
    const Step steps[] = {
        { "Mains +2.0 dB, 1.5 ms", [&] { EXPECT_TRUE (rack.moveGroup (mains, 20, 150, 4000, reason)) << reason; }, { 1, 2 } },
        { "Subs -3.0 dB", [&] { EXPECT_TRUE (rack.moveGroup (subs, -30, 0, 4000, reason)) << reason; }, { 5, 6 } },
        { "amplifier 3: band 4 of B", [&] {
              auto* a = rack.find (serial (3));
              a->tree->channels[1]->peq->bands[3]->readText ("PEQ 800 -6.0 4");
              a->session->commit (*a->tree->channels[1]->peq->bands[3]);
          }, { 3 } },
        { "amplifier 3 into STEREO", [&] { EXPECT_TRUE (rack.find (serial (3))->session->setAmpMode (1, 1, reason)); }, { 3 } },
        { "scene Show", [&] { EXPECT_EQ (rack.recallScene (system, scene, 4000).done(), 2); }, { 7, 8 } },
        { "Mains past +12: refused", [&] { EXPECT_FALSE (rack.moveGroup (mains, 121, 150, 4000, reason)); }, {} },
        { "a page edits amplifier 4", [&] {
              // The window's selected amplifier is the one whose tree theRoot names: the page's bridge edits it.
              auto* a = rack.find (serial (4));
              // Swapped only for the length of this step. It has to be put back before the step
              // ends, because the window's tree is expected in place after the loop.
              theRoot = a->tree.get();
              web::WebRemote page (a->link->session(), {});
              std::vector<std::string> told;
              page.deliver = [&told] (int, const std::string& text) { told.push_back (text); };
              page.handleText (7, R"({"t":"set","a":"/channel/1/delay","v":[4.25,180]})");
              // Up to 200 rounds of 5 ms, about a second, for the reply. Running the dispatch loop
              // lets queued messages be handled on this thread; a plain sleep would hold them up.
              for (int i = 0; i < 200 && told.empty(); ++i)
              {
                  page.settleReplies();
                  juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
              }
              theRoot = window;
              EXPECT_FALSE (told.empty());
          }, { 4 } },
    };
    for (const auto& step : steps)
    {
        step.run();
        // Sends still on their way must have landed before the amplifiers are read, or a tree
        // would be compared with an older state.
        rack.drainAll (4000);
        for (int k = 1; k <= 8; ++k)
        {
            auto& amplifier = rack.amplifiers()[static_cast<std::size_t> (k - 1)];
            const auto now = writePresetBody (port.amplifier (k - 1).state());
            EXPECT_EQ (sent (*amplifier.tree), sent (port.amplifier (k - 1).state())) << step.what << ": amplifier " << k;
            // An amplifier outside the list must hold exactly what it held before the step, B
            // included, which the filtered comparison above can leave out.
            if (std::find (step.touched.begin(), step.touched.end(), k) == step.touched.end())
            {
                EXPECT_EQ (now, held[k]) << step.what << " reached amplifier " << k;
            }
            held[k] = now;
        }
    }
    EXPECT_EQ (theRoot, window);
    // The port counts from 0: these are amplifier 4 with the page's delay, amplifier 2 with Mains
    // at +2.0 dB, and amplifier 5 with Subs at -3.0 dB.
    EXPECT_NEAR (port.amplifier (3).state().channels[0]->delay->del->getValue(), 4.25f, 1e-4f);
    EXPECT_NEAR (port.amplifier (1).state().channels[1]->xover->gain->gain->getValue(), 2.0f, 1e-4f);
    EXPECT_NEAR (port.amplifier (4).state().channels[1]->xover->gain->gain->getValue(), -3.0f, 1e-4f);
}

namespace
{
/** A message as "address arg arg ..." (floats with one decimal). */
std::string said (const std::vector<char>& packet)
{
    const osc::ReceivedMessage m (osc::ReceivedPacket (packet.data(), static_cast<osc::osc_bundle_element_size_t> (packet.size())));
    std::string text = m.AddressPattern();
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a)
    {
        char number[32];
        if (a->IsString())
            text += std::string (" ") + a->AsString();
        else if (a->IsFloat())
            std::snprintf (number, sizeof number, " %.1f", static_cast<double> (a->AsFloat())), text += number;
        else if (a->IsInt32())
            text += " " + std::to_string (a->AsInt32());
    }
    return text;
}

// The C++ types of the arguments decide the OSC type tags, so callers write 2.5f for a float and
// cast to int32 for an integer. The stream throws when a message does not fit in the 256 bytes.
template <typename... Args>
std::vector<char> packet (const char* address, Args... args)
{
    char buffer[256];
    ::osc::OutboundPacketStream s (buffer, sizeof buffer);
    s << ::osc::BeginMessage (address);
    ((s << args), ...);
    s << ::osc::EndMessage;
    return { buffer, buffer + s.Size() };
}
} // namespace

TEST_F (FactoryTree, TheRacksOscRemoteMovesGroupsRecallsScenesAndEditsOneAmplifierBySerial)
{
    RackOf amps (3);
    rack::Rack rack (*amps.port);
    ASSERT_EQ (rack.connectAll (findMs, silenceMs), 3);
    rack::SystemFile system;
    system.groups.push_back (group ("Mains", { { "SIM0001", 0 }, { "SIM0002", 0 } }));
    rack::RackRemote remote (rack, system);
    std::vector<std::pair<int, std::string>> told;
    // Records the port and the readable text instead of sending; the port is what tells two
    // clients at the same address apart.
    remote.send = [&told] (const std::string&, int port, const std::vector<char>& packet) { told.emplace_back (port, said (packet)); };
    // Clearing first means the result holds only what this packet caused. The replies are made
    // before handle returns, and a copy is returned, so a later call does not change it.
    const auto ask = [&] (int port, const std::vector<char>& packet) {
        told.clear();
        remote.handle ("127.0.0.1", port, packet.data(), packet.size());
        return told;
    };

    const auto strips = ask (9001, packet ("/rack/strips"));
    ASSERT_EQ (strips.size(), 3u);
    // One message for each amplifier, in rack order. The 46 characters reach past the link state;
    // the two spaces at the end are what said makes of an empty string argument.
    EXPECT_EQ (strips[1].second.substr (0, 46), "/rack/strip SIM0002 KDS-200 KDS SIM 2 online  ");

    // A second client hears of the first one's move; a refusal goes to its sender alone.
    ask (9002, packet ("/rack/strips"));
    const auto moved = ask (9001, packet ("/rack/group/gain", "Mains", 2.5f));
    EXPECT_EQ (moved, (std::vector<std::pair<int, std::string>> { { 9001, "/rack/group Mains 2.5 0.0" }, { 9002, "/rack/group Mains 2.5 0.0" } }));
    EXPECT_FLOAT_EQ (gainOf (amps.amp (2).state(), 0), 2.5f);
    EXPECT_FLOAT_EQ (gainOf (amps.amp (3).state(), 0), 0.0f);
    const auto refused = ask (9002, packet ("/rack/group/gain", "Mains", 12.5f));
    ASSERT_EQ (refused.size(), 1u);
    EXPECT_EQ (refused[0].first, 9002);
    EXPECT_NE (refused[0].second.find ("/error Group \"Mains\": +12.5 dB would take SIM0001 A"), std::string::npos) << refused[0].second;

    // One amplifier by serial: only it changes; the editor's checks hold.
    const auto before = std::make_pair (amps.held (1), amps.held (3));
    // Two clients are known by now, yet one message is expected: the new value under the address
    // that was used.
    const auto edited = ask (9001, packet ("/rack/amp/SIM0002/channel/1/delay", 5.5f, static_cast<::osc::int32> (180)));
    ASSERT_EQ (edited.size(), 1u);
    EXPECT_EQ (edited[0].second, "/rack/amp/SIM0002/channel/1/delay 5.5 180");
    EXPECT_NEAR (amps.amp (2).state().channels[0]->delay->del->getValue(), 5.5f, 1e-4f);
    EXPECT_EQ (std::make_pair (amps.held (1), amps.held (3)), before);
    struct Case
    {
        std::vector<char> packet;
        std::string error;
    };
    // The gain case is a step, not a limit: the group move left this channel at 2.5 dB, so 9.0
    // would be a jump of 6.5 dB. A polarity of 90 is refused although its type is right, and a
    // missing argument already fails on the type tags.
    const Case cases[] = {
        { packet ("/rack/amp/SIM0002/channel/1/delay", 5.5f, static_cast<::osc::int32> (90)), "polarity" },
        { packet ("/rack/amp/SIM0002/channel/1/xover/gain", 9.0f), "more than 3 dB" },
        { packet ("/rack/amp/SIM0002/channel/1/delay", 5.5f), "wrong type tags" },
        { packet ("/rack/amp/SIM0009/channel/1/delay", 5.5f, static_cast<::osc::int32> (0)), "no amplifier SIM0009" },
        { packet ("/rack/amp/SIM0002/ampmode", "BRIDGE"), "not an address" },
        { packet ("/rack/group/gain", "Subs", 1.0f), "no group" },
    };
    for (const auto& c : cases)
    {
        const auto answer = ask (9001, c.packet);
        ASSERT_EQ (answer.size(), 1u);
        EXPECT_NE (answer[0].second.find (c.error), std::string::npos) << answer[0].second;
    }
    // Waits for anything still on its way, so the delay is read as it stands after the refused
    // packets.
    rack.drainAll (silenceMs);
    EXPECT_NEAR (amps.amp (2).state().channels[0]->delay->del->getValue(), 5.5f, 1e-4f);
}
