// The tuning workflow: undo and redo of edits, A/B snapshots, the keys, the connect that keeps
// offline work, and Import EQ in the editor.
#include "LiveEditor.h"
#include "TestHelpers.h"

#include "app/EditCommands.h"
#include "app/RemoteControl.h"
#include "history/ABCompare.h"
#include "history/EditHistory.h"
#include "link/SimulatedAmplifier.h"
#include "pages/CSetupPage.h"
#include "pages/CPeqPage.h"
#include "pages/EqImportAction.h"
#include "presets/RecentFiles.h"
#include "presets/presetDocument.h"

#include <fstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;
using testing_helpers::pumpUntil;

namespace
{
/** Counts what the groups send, by address. */
struct CountingSink final : PacketSink
{
    std::vector<std::string> sent;
    void queuePacket (std::unique_ptr<OscPacket> packet) override { sent.push_back (packet->address()); }
};

// The fixture stands in for the wire. It puts a counting sink where groups send their packets and
// drives a real EditHistory over the factory tree. Tests steer the history through the two flags,
// and the lambdas read them at call time, so flipping a flag takes effect at the next call.
struct HistoryTest : FactoryTree
{
    CountingSink sink;
    // Taken before the constructor body replaces the global. The destructor puts it back, since
    // the sink dies with the fixture and the pointer must not outlive it.
    PacketSink* previousSink = thePacketSink;
    bool online = true;
    bool gesture = false;
    EditHistory history { root(), theSpeaker, [this] { return online; } };

    HistoryTest()
    {
        thePacketSink = &sink;
        history.gestureInProgress = [this] { return gesture; };
    }
    ~HistoryTest() override { thePacketSink = previousSink; }

    /** An edit as a page makes it: write, send, and the event ends. */
    void edit (Cnode& group, const char* text)
    {
        // readText changes the tree alone and send reports the address to the sink. commitNow
        // closes the event at once, so the step exists when edit() returns and no message loop has
        // to run.
        group.readText (text);
        group.send (group.getAddress());
        history.commitNow();
    }
    std::string text (Cnode& group)
    {
        // Comparisons use the group's own formatting, not the text that was read in: a band given
        // "PEQ 80 2 1" writes itself as " PEQ 80.0  +2.0 1.00".
        char t[64];
        group.writeText (t, sizeof (t));
        return t;
    }
};
} // namespace

TEST_F (HistoryTest, UndoAndRedoRestoreTheGroupAndSendItAsAnEditWould)
{
    auto& delay = *channel (1).delay;
    const auto original = text (delay);
    edit (delay, "5.5 180");
    // Read back from the tree because the group may format "5.5 180" differently. Redo has to
    // reproduce this text.
    const auto edited = text (delay);
    ASSERT_EQ (history.steps(), 1);

    // Drops the address the edit itself sent, so what the sink holds next comes from undo alone.
    sink.sent.clear();
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (text (delay), original);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "/channel/1/delay" }));
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (text (delay), edited);
    // The sink was not cleared between the two calls: one send from undo and one from redo.
    EXPECT_EQ (sink.sent.size(), 2u);

    // Offline: restored all the same, nothing goes out.
    online = false;
    sink.sent.clear();
    history.undo();
    EXPECT_EQ (text (delay), original);
    EXPECT_TRUE (sink.sent.empty());
}

TEST_F (HistoryTest, OneGestureIsOneStepAndANewEditDropsTheRedo)
{
    auto& gain = *channel (2).xover->gain;
    const auto original = text (gain);
    gesture = true; // a knob dragged: many events, one gesture
    // Each pass commits, yet the three commits join into one step because the gesture flag is
    // still up.
    for (const char* value : { "1.0", "2.0", "3.5" })
        edit (gain, value);
    gesture = false;
    EXPECT_EQ (history.steps(), 1);
    // One undo goes back past 3.5, 2.0 and 1.0 to the value before the drag began, not to the
    // previous knob position.
    history.undo();
    EXPECT_EQ (text (gain), original);

    // Made while the undone drag could still be redone. The new edit takes its place, so redo is
    // gone and the count is 1, not 2.
    edit (*channel (1).delay, "1 0");
    EXPECT_FALSE (history.canRedo());
    EXPECT_EQ (history.steps(), 1);
}

TEST_F (HistoryTest, AnswersAreNotEditsAndGroupsWrittenAlongAreUndoneWithTheEdit)
{
    // Indexes count from 0 and addresses from 1, so bands[0] of channel 1 is sent as
    // /channel/1/peq/1.
    auto& a = *channel (1).peq->bands[0];
    auto& mirror = *channel (2).peq->bands[0];
    const auto aBefore = text (a), mirrorBefore = text (mirror);

    // The amplifier reports a change: no step, and it is the new baseline.
    channel (1).delay->readText ("7 0");
    // Called once the group already holds 7, so that is the value the history takes over. If it
    // kept the older one, the next commit would see this report as part of the user's edit.
    history.groupChangedByAmplifier (*channel (1).delay);
    EXPECT_EQ (history.steps(), 0);

    // An edit of A that also writes B (B following A) without sending it.
    a.readText ("PEQ 1k00 -3.0 2.00");
    // Written but not sent. The history has to notice this change from the tree, as no packet
    // gives it away.
    mirror.readText ("PEQ 1k00 -3.0 2.00");
    a.send (a.getAddress());
    // One commit covers both bands, so a single undo restores both while sending just the address
    // that the edit had sent.
    history.commitNow();
    sink.sent.clear();
    history.undo();
    EXPECT_EQ (text (a), aBefore);
    EXPECT_EQ (text (mirror), mirrorBefore);
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "/channel/1/peq/1" })); // only what the edit sent
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 7.0f);              // the report stays
}

TEST_F (HistoryTest, KeepsTheLast200Steps)
{
    // i % 2 alternates between "0 0" and "1 0", so each edit after the first differs from the one
    // before it. 250 edits go well past the limit.
    for (int i = 0; i < 250; ++i)
        edit (*channel (1).delay, (std::to_string (i % 2) + " 0").c_str());
    EXPECT_EQ (history.steps(), EditHistory::maxSteps);
    int undone = 0;
    // The loop relies on undo() returning false once nothing is left. Reaching exactly maxSteps
    // shows that the oldest steps were dropped and the newest kept.
    while (history.undo())
        ++undone;
    EXPECT_EQ (undone, EditHistory::maxSteps);
}

TEST_F (HistoryTest, ABSendsExactlyTheGroupsThatDiffer)
{
    // A and B both start from the tree as it stands here, so the comparison has to be built before
    // the edits that are to set them apart.
    ABCompare ab (root(), theSpeaker, &history, [this] { return online; });
    sink.sent.clear();
    // The result counts the groups sent, not those that differ. Further down, a toggle made
    // offline returns 0 although two groups change.
    EXPECT_EQ (ab.toggle(), 0); // B starts as a copy of A
    EXPECT_STREQ (ab.shownName(), "B");

    edit (*channel (1).delay, "3 0");
    edit (*channel (2).peq->bands[4], "LS12 500 4.0 1.0");
    sink.sent.clear();
    // The two edits were made while B was shown, so A still has the factory values. Going back
    // sends the delay and the fifth band and nothing else.
    EXPECT_EQ (ab.toggle(), 2); // back to A
    EXPECT_EQ (sink.sent, (std::vector<std::string> { "/channel/1/delay", "/channel/2/peq/5" }));
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 0.0f);

    online = false;
    sink.sent.clear();
    EXPECT_EQ (ab.toggle(), 0); // to B, offline: shown, nothing sent
    EXPECT_TRUE (sink.sent.empty());
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 3.0f);

    // Copy B over A: both the same, switching changes nothing.
    ab.copyShownToOther();
    EXPECT_EQ (ab.toggle(), 0);
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 3.0f);
    // The two steps are the two edit() calls above. The four toggles added none.
    EXPECT_EQ (history.steps(), 2); // switching is not an edit
}

TEST_F (HistoryTest, ABPutsBackTheTypeAnOffBandKeeps)
{
    ABCompare ab (root(), theSpeaker, &history, [this] { return online; });
    auto& band = *channel (2).peq->bands[4];
    // The band is an LS12 first and switched off second. The OFF line does not say which type it
    // was, so that has to be remembered apart from the line.
    edit (band, "LS12 80 2 1");
    edit (band, "OFF 80 2 1"); // A: off, an LS12 when on
    ab.toggle();
    edit (band, "PEQ 80 2 1");
    edit (band, "OFF 80 2 1"); // B: off, a PEQ when on
    // Returns the preset text from END_OSC_DATA onwards, where the remembered types are listed. If
    // the marker were absent, substr would throw and the test would fail rather than compare
    // nothing.
    const auto kept = [] { return writePresetText().substr (writePresetText().find ("END_OSC_DATA")); };
    EXPECT_EQ (kept(), "END_OSC_DATA\n[remembered types]\n/channel/2/peq/5=PEQ");

    sink.sent.clear();
    // Both sides hold the line "OFF 80 2 1", so nothing needs sending. The remembered type still
    // has to change from PEQ to LS12, which the count of 0 does not show.
    EXPECT_EQ (ab.toggle(), 0) << "the amplifier holds the same OFF line";
    EXPECT_EQ (kept(), "END_OSC_DATA\n[remembered types]\n/channel/2/peq/5=LS12");
    ab.toggle();
    EXPECT_EQ (kept(), "END_OSC_DATA\n[remembered types]\n/channel/2/peq/5=PEQ");
    // B is shown again after the last toggle, and the newest step is B's change from PEQ to OFF.
    // Undo must bring back the PEQ, not the LS12 that A remembers.
    history.undo(); // B's switching off: on again as the PEQ it was
    EXPECT_EQ (text (band), " PEQ 80.0  +2.0 1.00");
}

TEST (EditCommandsKeys, UndoRedoAndABKeys)
{
    EditCommands commands;
    std::vector<std::string> done;
    commands.onUndo = [&] { done.push_back ("undo"); };
    commands.onRedo = [&] { done.push_back ("redo"); };
    commands.onToggleAB = [&] { done.push_back ("ab"); };
    // In JUCE this is Ctrl on Windows and Linux and Cmd on macOS, so the same test fits each
    // platform.
    const auto cmd = juce::ModifierKeys::commandModifier;
    // Five keys go in and four actions come out: both Shift+Z and Y with the command key mean
    // redo, and a plain z must stay free for typing.
    for (const auto& key : { juce::KeyPress ('z', cmd, 0), juce::KeyPress ('z', cmd | juce::ModifierKeys::shiftModifier, 0),
                             juce::KeyPress ('y', cmd, 0), juce::KeyPress ('b', cmd, 0), juce::KeyPress ('z', 0, 'z') })
        commands.manager().getKeyMappings()->keyPressed (key, nullptr);
    EXPECT_EQ (done, (std::vector<std::string> { "undo", "redo", "redo", "ab" }));
}

//==============================================================================
namespace
{
// Answers dialogs from preset fields and keeps a record, so tests run without a window waiting for
// a click. Questions and warnings share one list in the order they came; confirmations are only
// counted.
struct ScriptedAnswers final : osc::DialogService
{
    // An answer is the index of a button, with 0 for the first. -1 stands for Cancel and is the
    // default, so a test has to opt in to any change.
    int askAnswer = -1;
    int chooseAnswer = -1;
    std::vector<std::string> asked;
    std::vector<std::string> curvesShown; // the names of the curves beside the last question that had any
    int confirms = 0;
    // Kept out of the asked list, so a test can tell the usual connect question (one confirm) from
    // the one about offline work (one entry in asked).
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        ++confirms;
        return true;
    }
    void warn (const std::string& title, const std::string& message, const std::string&) override
    {
        // A warning is recorded with its whole message, whereas a question keeps just its title
        // and first button. That lets a test search the wording of a warning.
        asked.push_back (title + ": " + message);
    }
    int askWithCurves (const std::string& title, const std::string& message, const osc::ShownCurves& curves,
                       const std::vector<std::string>& buttons) override
    {
        curvesShown.clear();
        // A curve needs one dB value for each frequency. A mismatch is marked in the recorded
        // name, so a test that compares names also catches a curve with missing points.
        for (const auto& c : curves.curves)
            curvesShown.push_back (c.name + (c.db.size() == curves.hz.size() ? "" : " (points missing)"));
        return ask (title, message, buttons);
    }
    int ask (const std::string& title, const std::string&, const std::vector<std::string>& buttons) override
    {
        asked.push_back (title + ": " + buttons.front());
        return askAnswer;
    }
    int choose (const std::string& title, const std::string&, const std::vector<std::string>& items, const std::string& okText) override
    {
        // Joins the items into one line, for example "Import EQ...: Channel L, Channel R
        // [Import]", so one string comparison covers title, choices and button.
        std::string list;
        for (const auto& item : items)
            list += (list.empty() ? "" : ", ") + item;
        asked.push_back (title + ": " + list + " [" + okText + "]");
        return chooseAnswer;
    }
};

// Runs the real editor window against a simulated amplifier in the same process. root() is the
// editor's tree and sim->state() the amplifier's, and most tests compare the two after the queue
// has emptied.
struct EditorTest : FactoryTree, testing_helpers::EditorWindow
{
    ScriptedAnswers dialogs;
    // Not owned: ownership moves to the window in open(). The pointer is taken before that move,
    // since the unique_ptr is empty afterwards.
    SimulatedAmplifier* sim = nullptr;

    EditorTest()
    {
        auto amplifier = std::make_unique<SimulatedAmplifier> (1);
        sim = amplifier.get();
        // Set before the window opens, so the two sides differ from the start. A delay of 9 in the
        // editor therefore shows that the amplifier's settings were taken.
        sim->state().channels[0]->delay->del->setValue (9.0f);
        open (std::move (amplifier), dialogs);
        panel->setup().setDialogs (&dialogs);
        // Opening the window may have touched the tree. The history starts from its present state,
        // so that later step counts hold just the test's own edits.
        panel->history().resync();
    }
    // Connected and with nothing left to send, within 5 seconds. Tests also call it after an edit,
    // as a wait until the amplifier has been sent everything.
    bool online() { return pumpUntil ([this] { return ! panel->setup().isOffline() && panel->session().queuedCount() == 0; }, 5000); }
};
} // namespace

TEST_F (EditorTest, ConnectWithoutOfflineWorkAsksTheUsualQuestion)
{
    ASSERT_TRUE (online());
    // With no edit made before connecting there is nothing to lose, so one plain confirmation is
    // asked and the question with several buttons is not.
    EXPECT_EQ (dialogs.confirms, 1);
    EXPECT_TRUE (dialogs.asked.empty());
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 9.0f); // the amplifier's
}

TEST_F (EditorTest, OfflineWorkIsSentWhenTheUserSaysSo)
{
    dialogs.askAnswer = 0; // "Send the editor's settings to the amplifier"
    auto& delay = *channel (1).delay;
    delay.readText ("2.5 180");
    delay.send (delay.getAddress()); // edited while the amplifier is not yet connected
    // Ends the edit before the connection is pumped. The connect then finds work made offline and
    // asks which side should win.
    panel->history().commitNow();
    ASSERT_TRUE (online());
    EXPECT_EQ (dialogs.asked, (std::vector<std::string> { "KDSseries amplifier connected: Send the editor's settings to the amplifier" }));
    EXPECT_EQ (dialogs.confirms, 0);
    EXPECT_FLOAT_EQ (sim->state().channels[0]->delay->del->getValue(), 2.5f);
    // Compares all the settings a preset body holds, so a send that carried only the edited delay
    // would not be enough if other groups differed.
    EXPECT_EQ (writePresetBody (sim->state()), writePresetBody (root()));
}

TEST_F (EditorTest, OfflineWorkGivesWayToTheAmplifierWhenTheUserSaysSo)
{
    dialogs.askAnswer = 1; // "Use the amplifier's settings"
    auto& delay = *channel (1).delay;
    delay.readText ("2.5 180");
    delay.send (delay.getAddress());
    panel->history().commitNow();
    ASSERT_TRUE (online());
    EXPECT_EQ (dialogs.asked.size(), 1u);
    // The offline 2.5 is gone and the amplifier's 9 is shown. As the fixture set 9 only on the
    // simulated side, it can have come from nowhere else.
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 9.0f);
    EXPECT_EQ (writePresetBody (sim->state()), writePresetBody (root()));
}

TEST_F (EditorTest, ImportEqAsksFirstThenSendsTheChangedBandsAsOneStep)
{
    dialogs.askAnswer = -1;
    // Lets the connect question come up first; it counts as a confirm, so the import questions
    // below are the ones in asked.
    ASSERT_TRUE (pumpUntil ([this] { return dialogs.confirms == 1; }));
    ASSERT_TRUE (online());
    panel->history().commitNow();
    // Taken after the connection has settled and been committed, so the later check of stepsBefore
    // + 1 counts the import alone.
    const int stepsBefore = panel->history().steps();

    const auto file = temp.file ("room.txt");
    // A mixed file: a preamp, one peak that fits a band, and a low-pass that does not. The
    // low-pass is why the question's first button reads "Import without them".
    file.replaceWithText ("Preamp: -3 dB\nFilter 1: ON PK Fc 63 Hz Gain -6.2 dB Q 5\nFilter 2: ON LP Fc 80 Hz\n");
    const auto before = writePresetBody (root());
    EXPECT_FALSE (eq_import_action::importFile (0, file, &dialogs)); // Cancel: nothing changes
    EXPECT_EQ (writePresetBody (root()), before);
    EXPECT_EQ (dialogs.asked.back(), "Import EQ...: Import without them");

    dialogs.askAnswer = 0;
    ASSERT_TRUE (eq_import_action::importFile (0, file, &dialogs));
    panel->history().commitNow();
    ASSERT_TRUE (pumpUntil ([this] { return panel->session().queuedCount() == 0; }));
    EXPECT_EQ (writePresetBody (sim->state()), writePresetBody (root()));
    // The file asks for -6.2 dB and the band holds -6.0, so the value was rounded on import. The
    // comparison above shows that the amplifier got the same rounded value.
    EXPECT_EQ (channel (1).peq->bands[0]->gain->getValue(), -6.0f);
    EXPECT_EQ (channel (1).xover->gain->gain->getValue(), -3.0f);
    EXPECT_EQ (panel->history().steps(), stepsBefore + 1);

    // One undo takes back the band and the preamp together, and sends both. The amplifier must
    // return to the earlier state as well, not just the screen.
    panel->history().undo();
    ASSERT_TRUE (pumpUntil ([this] { return panel->session().queuedCount() == 0; }));
    EXPECT_EQ (writePresetBody (root()), before);
    EXPECT_EQ (writePresetBody (sim->state()), before);
}

TEST_F (EditorTest, ImportEqOfMoreFiltersThanBandsShowsBothCurvesBeforeTakingEight)
{
    dialogs.askAnswer = -1;
    ASSERT_TRUE (pumpUntil ([this] { return dialogs.confirms == 1; }));
    ASSERT_TRUE (online());
    panel->history().commitNow();
    const int stepsBefore = panel->history().steps();

    std::string text = "Preamp: -4.7 dB\nFilter 1: ON LSC Fc 105 Hz Gain 4.5 dB Q 0.70\nFilter 2: ON HSC Fc 10000 Hz Gain -11.4 dB Q 0.70\n";
    // Adds eight peaks an octave apart, from 60 Hz to 7680 Hz, with gains alternating between -3
    // and 2 dB and Q rising from 0.7 to 5.6. With the two shelves that makes ten filters for eight
    // bands.
    for (int i = 0; i < 8; ++i)
        text += "Filter " + std::to_string (i + 3) + ": ON PK Fc " + std::to_string (60 * (1 << i)) + " Hz Gain "
                + (i % 2 == 0 ? "-3" : "2") + " dB Q " + std::to_string (0.7 + 0.7 * i) + "\n";
    const auto file = temp.file ("ten.txt");
    file.replaceWithText (text);
    const auto before = writePresetBody (root());
    EXPECT_FALSE (eq_import_action::importFile (0, file, &dialogs)); // Cancel: nothing changes
    EXPECT_EQ (writePresetBody (root()), before);
    EXPECT_EQ (dialogs.asked.back(), "Import EQ...: Reproduce with eight bands");
    ASSERT_EQ (dialogs.curvesShown.size(), 2u);
    EXPECT_EQ (dialogs.curvesShown[0], "The file's curve (10 filters, preamp)");
    // rfind with position 0 tests the start of the text. "within 0." accepts any deviation below
    // 1, so the test does not depend on the fit's exact result.
    EXPECT_EQ (dialogs.curvesShown[1].rfind ("Eight bands: within 0.", 0), 0u) << dialogs.curvesShown[1];

    dialogs.askAnswer = 0;
    ASSERT_TRUE (eq_import_action::importFile (0, file, &dialogs));
    panel->history().commitNow();
    ASSERT_TRUE (pumpUntil ([this] { return panel->session().queuedCount() == 0; }));
    EXPECT_EQ (writePresetBody (sim->state()), writePresetBody (root()));
    EXPECT_FLOAT_EQ (channel (1).xover->gain->gain->getValue(), -4.7f);
    EXPECT_EQ (panel->history().steps(), stepsBefore + 1);

    // Twenty narrow peaks up and down: no eight bands come near, and the warning says how near they come.
    std::string comb;
    // The peaks run from 40 Hz to about 15 kHz (40 times 2 to the power 8.55), 0.45 octave apart
    // and alternating between +6 and -6 dB.
    for (int i = 0; i < 20; ++i)
        comb += "Filter: ON PK Fc " + std::to_string (40.0 * std::pow (2.0, i * 0.45)) + " Hz Gain " + (i % 2 == 0 ? "6" : "-6") + " dB Q 5\n";
    file.replaceWithText (comb);
    const auto imported = writePresetBody (root());
    // askAnswer is still 0, so this false cannot come from Cancel. The import itself refuses, and
    // it says so in a warning.
    EXPECT_FALSE (eq_import_action::importFile (0, file, &dialogs));
    EXPECT_NE (dialogs.asked.back().find ("The best eight bands reproduce its curve only within "), std::string::npos) << dialogs.asked.back();
    EXPECT_EQ (writePresetBody (root()), imported);
}

TEST_F (EditorTest, ImportEqAsksWhichChannelOfAFileWithSeveral)
{
    const auto file = temp.file ("stereo.txt");
    // The preamp stands before the first Channel line, so it belongs to both channels. Importing R
    // alone must still bring its -2 dB.
    file.replaceWithText ("Preamp: -2 dB\nChannel: L\nFilter: ON PK Fc 100 Hz Gain -3 dB Q 2\n"
                          "Channel: R\nFilter: ON PK Fc 300 Hz Gain -6 dB Q 2\n");
    const auto before = writePresetBody (root());
    dialogs.chooseAnswer = -1; // Cancel at the choice: nothing changes, nothing more is asked
    EXPECT_FALSE (eq_import_action::importFile (0, file, &dialogs));
    EXPECT_EQ (dialogs.asked, (std::vector<std::string> { "Import EQ...: Channel L, Channel R [Import]" }));
    EXPECT_EQ (writePresetBody (root()), before);

    dialogs.chooseAnswer = 1;
    dialogs.askAnswer = 0;
    // Two separate indexes: item 1 of the choice is the file's Channel R, and the first argument 1
    // is the editor's second channel.
    ASSERT_TRUE (eq_import_action::importFile (1, file, &dialogs));
    EXPECT_EQ (dialogs.asked.back(), "Import EQ...: Import");
    EXPECT_NEAR (channel (2).peq->bands[0]->freq->getValue(), 300.0f, 0.01f);
    // R has a single filter. Were L's taken along too, the second band would be in use.
    EXPECT_EQ (channel (2).peq->bands[1]->type->getPosition(), 0);
    EXPECT_FLOAT_EQ (channel (2).xover->gain->gain->getValue(), -2.0f);
}


TEST_F (EditorTest, UndoOfResetKeepsASwitchedOffShelfAShelf)
{
    dialogs.askAnswer = 0;
    ASSERT_TRUE (online());
    panel->peq().setDialogs (&dialogs); // "Yes" to the reset
    auto& editor = panel->peq().editor (0);
    auto& band = *channel (1).peq->bands[2];
    // The same band on the amplifier's side, so the checks below can tell what is played from what
    // is shown.
    auto& played = *sim->state().channels[0]->peq->bands[2];
    // triggerClick only posts the click, so the message loop has to run before it takes effect.
    // The commit afterwards makes each click a step of its own, which the counted undos below
    // depend on.
    const auto click = [this] (juce::Button& button) {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        panel->history().commitNow();
    };
    const auto undo = [this] { panel->history().undo(); };

    struct Sequence { const char* name; std::vector<std::function<void()>> steps; };
    // Both sequences end with the third band switched off and the reset undone. In the second, the
    // first undo takes back the second Bypass and the next one the Reset, leaving the state after
    // the first Bypass.
    const Sequence sequences[] = {
        { "Filter 3 off, Reset, undo", { [&] { click (editor.enableButton[2]); }, [&] { click (editor.resetButton); }, undo } },
        { "Bypass, Reset, Bypass, undo twice",
          { [&] { click (editor.bypassButton); }, [&] { click (editor.resetButton); }, [&] { click (editor.bypassButton); },
            undo, undo } },
    };
    const auto file = temp.file ("shelf.txt");
    file.replaceWithText ("Filter 1: ON PK Fc 1000 Hz Gain -3 dB Q 2\nFilter 2: ON PK Fc 2000 Hz Gain -3 dB Q 2\n"
                          "Filter 3: ON LS 12dB Fc 80 Hz Gain 2 dB\n");
    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.name);
        // Each sequence starts from a fresh import, so the second does not inherit what the first
        // left in the band.
        ASSERT_TRUE (eq_import_action::importFile (0, file, &dialogs));
        // Read from the band instead of assuming the file's 80 Hz, because the import may place
        // the corner elsewhere to match the curve. It has to be read before the steps run.
        const float shelfHz = band.freq->getValue(); // where the shelf's curve put its corner
        panel->history().commitNow();
        for (const auto& step : sequence.steps)
            step();
        ASSERT_TRUE (pumpUntil ([this] { return panel->session().queuedCount() == 0; }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_STREQ (played.type->getText(), "OFF");
        EXPECT_STREQ (band.type->getText(), "OFF");
        // The line says OFF on both sides, so the type survives only in what the editor remembers.
        // The type box and the saved text have to agree on it.
        EXPECT_EQ (editor.typeBox[2].getText(), "LS12");
        EXPECT_NE (writePresetText().find ("\n/channel/1/peq/3=LS12"), std::string::npos) << "what Save writes";

        // Switching on again puts the remembered type to use: the amplifier must receive the shelf
        // with its former corner and its 2 dB, not a peak.
        click (editor.enableButton[2]);
        ASSERT_TRUE (pumpUntil ([this] { return panel->session().queuedCount() == 0; }));
        EXPECT_STREQ (played.type->getText(), "LS12");
        EXPECT_FLOAT_EQ (played.freq->getValue(), shelfHz);
        EXPECT_FLOAT_EQ (played.gain->getValue(), 2.0f);
    }
}

// Undo and redo by the mouse: the side column's buttons do what Ctrl+Z and Ctrl+Y do, on the amplifier too.
TEST_F (EditorTest, UndoAndRedoButtonsUndoAndRedoTheLastEdit)
{
    ASSERT_TRUE (online());
    auto& editor = panel->peq().editor (0);
    auto& gain = *channel (1).peq->bands[1]->gain;
    auto& played = *sim->state().channels[0]->peq->bands[1]->gain;
    const float before = gain.getValue();
    // With a synchronous notification the knob's listeners have run when setValue returns, so the
    // commit on the next line finds the changed gain.
    editor.gainKnob[1].setValue (-4.0, juce::sendNotificationSync);
    panel->history().commitNow();
    ASSERT_TRUE (online());
    ASSERT_FLOAT_EQ (played.getValue(), -4.0f);

    // Unlike the click helper in the reset test, this one does not commit: undo and redo move
    // through existing steps and must not add one.
    const auto click = [this] (juce::Button& button) {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    };
    click (panel->undoButton);
    ASSERT_TRUE (online());
    // The first check covers the editor's tree and the next the amplifier's. A button that changed
    // just the screen would pass one and fail the other.
    EXPECT_FLOAT_EQ (gain.getValue(), before);
    EXPECT_FLOAT_EQ (played.getValue(), before);
    click (panel->redoButton);
    ASSERT_TRUE (online());
    EXPECT_FLOAT_EQ (gain.getValue(), -4.0f);
    EXPECT_FLOAT_EQ (played.getValue(), -4.0f);
    EXPECT_EQ (panel->undoButton.getTooltip(), "Undo the last edit (Ctrl+Z)");
}
