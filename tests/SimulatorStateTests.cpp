// The simulated amplifier keeps its settings in a file, and the preset tool's traffic can be
// read back from the wire log.
#include "Environment.h"
#include "TestHelpers.h"

#include "link/SimulatedAmplifier.h"
#include "link/UsbConnection.h"
#include "presets/PresetText.h"

#include <osc/OscOutboundPacketStream.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

using testing_helpers::TempFolder;

namespace
{
/** Feeds one message to the simulated amplifier as the transport would. */
template <typename Build>
void deliver (SimulatedAmplifier& amp, const char* address, Build&& arguments)
{
    // OSC data is padded to four bytes, and oscpack throws when a message outgrows the buffer, so
    // an address, its tags and its arguments must fit in 64 bytes together. The channel band
    // messages below stay well within that.
    char buffer[64];
    osc::OutboundPacketStream stream (buffer, sizeof (buffer));
    stream << osc::BeginMessage (address);
    arguments (stream);
    stream << osc::EndMessage;
    // Zeroed first, so byte 0 and everything behind the packet stay 0. Byte 1 holds the packet
    // length and the packet starts at byte 2. "/ampname" with "STAGE LEFT" takes 12 bytes of
    // address, 4 of tags and 12 of text, so byte 1 becomes 28.
    std::uint8_t report[hidReportSize] = {};
    report[1] = static_cast<std::uint8_t> (stream.Size());
    std::memcpy (report + 2, buffer, stream.Size());
    amp.receiveReport (report);
}

// Moves the amplifier away from its factory state through received messages alone, so the tests
// cover the same path as real traffic. The restart test reads these values back literally; a
// change here has to be matched there.
void changeEverythingItKeeps (SimulatedAmplifier& amp)
{
    deliver (amp, "/ampname", [] (auto& s) { s << "STAGE LEFT"; });
    deliver (amp, "/channel/2/delay", [] (auto& s) { s << 3.25f << osc::int32 (180); });
    // The first integer is the slot: the name comes back from slotName (7) and under "[slot 7]" in
    // the saved text.
    deliver (amp, "/preset/save", [] (auto& s) { s << osc::int32 (7) << osc::int32 (0) << "MY SHOW"; });
    deliver (amp, "/channel/1/peq/3", [] (auto& s) { s << "LS12" << 120.0f << -4.5f << 0.7f; });
    // Band 4 is sent twice on purpose. The second message says OFF and no longer mentions HS6, so
    // after it the shelf type survives only as the "/channel/2/peq/4=HS6" line under "[remembered
    // types]".
    deliver (amp, "/channel/2/peq/4", [] (auto& s) { s << "HS6" << 6000.0f << -2.0f << 1.0f; });
    deliver (amp, "/channel/2/peq/4", [] (auto& s) { s << "OFF" << 6000.0f << -2.0f << 1.0f; }); // an HS6 when on
    deliver (amp, "/lock", [] (auto& s) { s << osc::int32 (0x44434241); });
}

// Reads in binary so that comparisons see the exact bytes on disk, line ends included. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string readFile (const std::string& file)
{
    std::ifstream in (file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct SimulatorState : ::testing::Test
{
    // Declared before the path that is built from it. The folder goes with the fixture, after the
    // test body has ended, so a simulator local to a test can still write its state while it is
    // being destroyed.
    TempFolder temp;
    std::string file = temp.file ("amp-state.txt").getFullPathName().toStdString();
};
} // namespace

TEST_F (SimulatorState, EverythingTheAmplifierKeepsSurvivesARestart)
{
    std::string saved;
    {
        SimulatedAmplifier amp (2);
        EXPECT_TRUE (amp.useStateFile (file)); // nothing there yet: factory state
        changeEverythingItKeeps (amp);
        // Taken while the amplifier is alive, then compared with what a second object makes of the
        // file. Equal texts mean that nothing was lost or altered between the destructor's save
        // and the next load.
        saved = amp.stateText();
    } // saved on the way out, like a power cycle

    SimulatedAmplifier again (0); // the model comes from the file
    ASSERT_TRUE (again.useStateFile (file));
    EXPECT_EQ (again.stateText(), saved);
    EXPECT_EQ (again.ampName(), "STAGE LEFT");
    EXPECT_EQ (again.slotName (7), "MY SHOW");
    EXPECT_EQ (again.lockCode(), 0x44434241);
    EXPECT_EQ (again.modelNumber(), 2);
    // A reverse search from position 0 can match nowhere but at the start, so this is a "begins
    // with" check.
    EXPECT_EQ (saved.rfind ("Tessaro simulated amplifier state\nBEGIN_OSC_DATA\n/ampmode s DUAL\n", 0), 0u);
    // The three blanks are one separator plus the delay padded to six characters, "  3.25".
    EXPECT_NE (saved.find ("/channel/2/delay fi   3.25 180\n"), std::string::npos);
    EXPECT_NE (saved.find ("[slot 7]\nname=MY SHOW\nBEGIN_OSC_DATA\n"), std::string::npos);
    // Last, after slot 20, where a reader without it stops; such a file reads as before.
    const auto kept = saved.rfind ("END_OSC_DATA\n[remembered types]\n/channel/2/peq/4=HS6\n");
    // Has to stop the test on failure, because the position is used in arithmetic below: npos + 13
    // would wrap round to 12 and cut the text inside its first line.
    ASSERT_NE (kept, std::string::npos);
    // The size check proves that nothing follows the remembered types; finding the section alone
    // would not.
    EXPECT_EQ (saved.size(), kept + std::strlen ("END_OSC_DATA\n[remembered types]\n/channel/2/peq/4=HS6\n"));
    EXPECT_LT (saved.rfind ("[slot 20]"), kept);
    SimulatedAmplifier older (1);
    std::string error;
    // "END_OSC_DATA" and its newline are 13 characters, so the cut keeps slot 20 complete and
    // drops the remembered types. The preset bodies still agree, since band 4 is OFF with or
    // without its remembered type.
    EXPECT_TRUE (older.applyStateText (saved.substr (0, kept + 13), error)) << error;
    EXPECT_EQ (writePresetBody (older.state()), writePresetBody (again.state()));
}

TEST_F (SimulatorState, ADamagedFileIsReportedKeptAndOnlyReplacedByTheNextSave)
{
    std::string good;
    {
        SimulatedAmplifier amp;
        amp.useStateFile (file);
        changeEverythingItKeeps (amp);
        good = amp.stateText();
    }
    // Each text fails for a different reason: missing its second half, naming band 9 where there
    // are eight, a model out of range, and no content at all. The replacement covers seven
    // characters, "model=" and the digit behind it.
    const std::string damages[] = {
        good.substr (0, good.size() / 2),                                  // cut off
        "x\nBEGIN_OSC_DATA\n/channel/1/peq/9 sfff PEQ 1 1 1\nEND_OSC_DATA\n", // no such group
        std::string (good).replace (good.find ("model="), 7, "model=7"), // out of range
        "",
    };
    for (const auto& damaged : damages)
    {
        // The temporary stream closes at the end of this statement, so the damaged text is
        // completely on disk before the amplifier opens it. Opening truncates, so no rest of the
        // previous round remains.
        std::ofstream (file, std::ios::binary) << damaged;
        testing::internal::CaptureStderr();
        {
            // The inner scope matters: the amplifier is destroyed before the file is compared,
            // which shows that shutting down without a change does not overwrite a damaged file
            // either.
            SimulatedAmplifier amp;
            EXPECT_FALSE (amp.useStateFile (file));
            EXPECT_EQ (amp.ampName(), "KDS SIM"); // factory state
            EXPECT_EQ (amp.slotName (7), "FILL");
        }
        const auto said = testing::internal::GetCapturedStderr();
        EXPECT_NE (said.find ("is damaged"), std::string::npos) << said;
        EXPECT_EQ (readFile (file), damaged); // no change acknowledged: the file stays as it was
    }

    // The file still holds the last damaged text, the empty one. Loading it changes nothing on
    // disk; the change delivered below is what entitles the next save to replace it.
    SimulatedAmplifier amp;
    testing::internal::CaptureStderr();
    amp.useStateFile (file);
    // The text is thrown away, but the capture must be ended: GoogleTest allows one capture of
    // stderr at a time.
    testing::internal::GetCapturedStderr();
    deliver (amp, "/ampname", [] (auto& s) { s << "FIXED"; });
    amp.saveState();
    EXPECT_NE (readFile (file).find ("name=FIXED\n"), std::string::npos);
}

TEST_F (SimulatorState, ASecondProcessOnTheSameFileRunsFromMemory)
{
    // Both amplifiers live in this one process, and the first must stay alive throughout, since it
    // is what keeps the file in use. Its save puts FIRST on disk for the second to find.
    SimulatedAmplifier first;
    first.useStateFile (file);
    deliver (first, "/ampname", [] (auto& s) { s << "FIRST"; });
    first.saveState();

    testing::internal::CaptureStderr();
    {
        // The second amplifier gets two chances to write, the explicit save and its destruction.
        // Both are over before the messages and the file are examined.
        SimulatedAmplifier second;
        second.useStateFile (file);
        EXPECT_EQ (second.ampName(), "FIRST"); // it may read the file
        deliver (second, "/ampname", [] (auto& s) { s << "SECOND"; });
        second.saveState();
    }
    EXPECT_NE (testing::internal::GetCapturedStderr().find ("in use by another process"), std::string::npos);
    EXPECT_NE (readFile (file).find ("name=FIRST\n"), std::string::npos);
}

TEST_F (SimulatorState, AMissingFolderIsSaidAsSuchNotAsAnotherProcess)
{
    // The folder "gone" is never created, so the path fails for its folder and not for a competing
    // user of the file.
    const auto missing = juce::File (file).getParentDirectory().getChildFile ("gone").getChildFile ("s.txt").getFullPathName().toStdString();
    testing::internal::CaptureStderr();
    {
        SimulatedAmplifier amplifier;
        amplifier.useStateFile (missing);
        amplifier.saveState();
    }
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_NE (said.find (missing + " cannot be kept: its folder "), std::string::npos) << said;
    EXPECT_NE (said.find ("gone does not exist; this one keeps its settings in memory only."), std::string::npos) << said;
    EXPECT_EQ (said.find ("another process"), std::string::npos) << said;
}

TEST_F (SimulatorState, SavesAreDebounced)
{
    // Time moves only when the test advances it, which makes the 200 ms limit exact and free of
    // real waiting.
    ManualClock clock;
    SimulatedAmplifier amp (1, {}, 1, clock);
    amp.useStateFile (file);
    std::uint8_t report[hidReportSize];

    deliver (amp, "/ampname", [] (auto& s) { s << "ONE"; });
    // Asking for a report is also what gets a due save written. The first change goes to disk at
    // once, as no recent save holds it back.
    amp.nextReport (report, 0);
    EXPECT_NE (readFile (file).find ("name=ONE\n"), std::string::npos);

    clock.advance (50);
    deliver (amp, "/ampname", [] (auto& s) { s << "TWO"; });
    amp.nextReport (report, 0);
    EXPECT_NE (readFile (file).find ("name=ONE\n"), std::string::npos); // within 200 ms of the last save

    // The save of ONE is now 50 + 200 = 250 ms old. No new message arrives, so the write of TWO
    // shows that a change held back earlier is still pending and not forgotten.
    clock.advance (200);
    amp.nextReport (report, 0);
    EXPECT_NE (readFile (file).find ("name=TWO\n"), std::string::npos);
}

//==============================================================================
namespace
{
/** Sets "NAME=value ..." in this process for the child to inherit; restores them when it ends. */
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment (const std::string& assignments)
    {
        // Splits at white space, so a value must not contain a blank. The first "=" separates name
        // from value and later ones belong to the value. An empty string sets nothing.
        for (const auto& item : juce::StringArray::fromTokens (assignments, false))
            scoped.set (item.upToFirstOccurrenceOf ("=", false, false).toStdString(),
                        item.fromFirstOccurrenceOf ("=", false, false).toRawUTF8());
    }

private:
    testing_helpers::ScopedEnvironment scoped;
};

/** Runs the preset tool with extra environment; its exit code, and stdout and stderr together. */
int runTool (const std::string& environment, const std::string& arguments, std::string* output = nullptr,
             const TempFolder* = nullptr)
{
    // Must outlive the start of the tool, because a child process takes its environment from this
    // one at that moment.
    const ScopedEnvironment scoped (environment);
    juce::StringArray command { TESSARO_PRESET_TOOL };
    command.addTokens (arguments, false);
    juce::ChildProcess tool;
    // Returns -1 both for a tool that cannot be started and for one that does not finish in time.
    // When the start fails, the caller's output string is left as it was.
    if (! tool.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    // Read before waiting for the exit: a child that fills its output pipe blocks until someone
    // empties it, and would then never finish.
    const auto said = tool.readAllProcessOutput().toStdString();
    if (output != nullptr)
        *output = said;
    return tool.waitForProcessToFinish (60000) ? static_cast<int> (tool.getExitCode()) : -1;
}

// Returns the lines between the two markers, without the markers. They must match exactly, so text
// with a carriage return before each newline yields nothing; pass it what the tool prints, not a
// preset file as written below.
std::vector<std::string> dataLines (const std::string& presetText)
{
    std::vector<std::string> lines;
    std::stringstream in (presetText);
    bool inside = false;
    for (std::string line; std::getline (in, line);)
    {
        if (line == "END_OSC_DATA")
            break;
        if (inside)
            lines.push_back (line);
        // Set after the line has been handled, which keeps the BEGIN line itself out of the
        // result.
        inside = inside || line == "BEGIN_OSC_DATA";
    }
    return lines;
}
} // namespace

TEST_F (SimulatorState, ToolPushIsLoggedGroupByGroupAndAPullGivesItBack)
{
    const auto show = temp.file ("show.kdp").getFullPathName().toStdString();
    const auto back = temp.file ("back.kdp").getFullPathName().toStdString();
    const auto log = temp.file ("wire.log").getFullPathName().toStdString();
    std::ofstream (show, std::ios::binary) << "Show\r\nBEGIN_OSC_DATA\r\n"
                                              "/channel/1/peq/3 sfff LS12 120.0 -4.5 0.71\r\n"
                                              "/channel/2/delay fi 3.25 180\r\n"
                                              "/channel/1/limiter fff 20.5 200.0 12.5\r\n"
                                              "/channel/2/xover/lp sf LR24 3k50\r\n"
                                              "END_OSC_DATA\r\n";
    const std::string env = "TESSARO_DEVICE=simulator TESSARO_SIM_STATE=" + file + " TESSARO_OSC_LOG=" + log;

    std::string printed;
    // Printing expands the four groups of the file to the full preset in the tool's own
    // formatting. That output, not the file, is the reference for both the log and the pull.
    ASSERT_EQ (runTool ("", "print " + show, &printed, &temp), 0);
    const auto expected = dataLines (printed);
    ASSERT_EQ (expected.size(), 39u);

    ASSERT_EQ (runTool (env, "push " + show), 0);
    std::vector<std::string> sentGroups;
    std::set<std::string> groupAddresses;
    // The address is everything before the first blank.
    for (const auto& line : expected)
        groupAddresses.insert (line.substr (0, line.find (' ')));
    std::stringstream logged (readFile (log));
    for (std::string line; std::getline (logged, line);)
    {
        // A log line is a 24-character time stamp ending in Z, a 3-character direction, a
        // 128-character column, a blank and the decoded message, which therefore starts at 24 + 3
        // + 128 + 1 = 156.
        ASSERT_GE (line.size(), 24u + 3u + 128u + 2u) << line;
        EXPECT_EQ (line[23], 'Z');
        if (line.compare (24, 3, " > ") != 0)
            continue;
        const auto decoded = line.substr (24 + 3 + 128 + 1);
        const auto address = decoded.substr (0, decoded.find (' '));
        // Keeps messages that set a group. Other addresses are skipped, and so is a group's
        // address with no arguments behind it.
        if (groupAddresses.count (address) != 0 && decoded.find (' ') != std::string::npos)
            sentGroups.push_back (decoded);
    }
    // Comparing whole vectors checks content, order and number at once: a group sent twice or out
    // of turn fails here.
    EXPECT_EQ (sentGroups, expected);

    // Push and pull are separate processes, so the settings reach this run through the state file
    // named in the shared environment.
    ASSERT_EQ (runTool (env, "pull " + back), 0);
    std::string pulled;
    ASSERT_EQ (runTool ("", "print " + back, &pulled, &temp), 0);
    EXPECT_EQ (dataLines (pulled), expected);

    // A damaged state file is said and kept.
    std::ofstream (file, std::ios::binary) << "not a state file";
    std::string said;
    runTool ("TESSARO_DEVICE=simulator TESSARO_SIM_STATE=" + file, "pull " + back, &said, &temp);
    EXPECT_NE (said.find ("is damaged"), std::string::npos) << said;
    EXPECT_EQ (readFile (file), "not a state file");
}

TEST_F (SimulatorState, AnUnopenableWireLogIsOneWarningAndTheToolGoesOn)
{
    std::string said;
    const int code = runTool ("TESSARO_OSC_LOG=/nonexistent-folder/wire.log", "factory", &said, &temp);
    EXPECT_EQ (code, 0);
    EXPECT_EQ (said.find ("wire log"), std::string::npos); // factory never opens the link

    const auto back = temp.file ("back.kdp").getFullPathName().toStdString();
    // The output string is overwritten by this run, so the warning cannot come from the first one.
    EXPECT_EQ (runTool ("TESSARO_DEVICE=simulator TESSARO_OSC_LOG=/nonexistent-folder/wire.log", "pull " + back, &said, &temp), 0);
    EXPECT_NE (said.find ("Warning: cannot open the wire log /nonexistent-folder/wire.log"), std::string::npos) << said;
}
