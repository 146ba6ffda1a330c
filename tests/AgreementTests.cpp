// The screen shows what the amplifier holds: the whole editor against the simulated amplifier.
#include "LiveEditor.h"

#include "app/EditCommands.h"
#include "history/EditHistory.h"
#include "pages/EqImportAction.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace testing_helpers;

namespace
{
/** Channel B of the amplifier set up apart from A, as a bi-amp tweeter side might be. */
void ownChannelB (SimulatedAmplifier& sim)
{
    for (const char* line : { "/channel/2/delay fi 7.00 180", "/channel/2/peq/3 sfff PEQ 3k00 +4.5 2.00",
                              "/channel/2/xover/hp sf BUT24 2k50", "/channel/2/limiter fff 20.0 300.0 10.0",
                              "/channel/2/deq/1/filt sff BP 5k00 3.00" })
        ASSERT_EQ (applyPresetLineChecked ((std::string (line) + "\n").c_str(), &sim.state()).kind, LineOutcome::applied) << line;
}

struct ChannelBKeptByTheAmplifier : LiveEditor
{
    ChannelBKeptByTheAmplifier() : LiveEditor ("", 1, ownChannelB) {}
};

struct BiampedKds900 : LiveEditor
{
    BiampedKds900() : LiveEditor ("", 1, [] (SimulatedAmplifier& sim) { sim.state().ampmode->readText (" BIAMP1"); }, 2) {}
};
} // namespace

// STEREO and back: the editor's B is an exact copy of A while B follows A (never sent), and back in
// DUAL it shows what the amplifier kept for B, so a preset saved then holds the amplifier's values.
TEST_F (ChannelBKeptByTheAmplifier, LeavingStereoShowsChannelBAsTheAmplifierHoldsIt)
{
    ASSERT_TRUE (connected());
    EXPECT_EQ (editorLines(), amplifierLines (*sim));

    config().requestAmpMode (1);
    ASSERT_TRUE (drained());
    EXPECT_TRUE (channelBNotCopyOfA().empty());

    // Edits of A in STEREO, typed fine positions included, reach B's copy exactly.
    auto& peqA = peqPage().editor (0);
    peqA.freqField[4].setText ("1000", false);
    peqA.textEditorReturnKeyPressed (peqA.freqField[4]);
    config().delayKnob[0].setValue (3.0, juce::sendNotificationSync);
    ASSERT_TRUE (drained());
    EXPECT_TRUE (channelBNotCopyOfA().empty()) << ::testing::PrintToString (channelBNotCopyOfA());
    EXPECT_EQ (theRoot->channels[1]->peq->bands[4]->freq->getRawPosition(), 339794);
    const auto amp = amplifierLines (*sim);
    EXPECT_NE (std::find (amp.begin(), amp.end(), "/channel/2/delay fi   7.00 180"), amp.end()) << "B's copies are not sent";

    config().requestAmpMode (0);
    ASSERT_TRUE (drained());
    EXPECT_EQ (editorLines(), amplifierLines (*sim));
    EXPECT_EQ (config().delayBox[1][0].getText(), "7.00");
    EXPECT_TRUE (config().phase180Toggle[1].getToggleState());
    EXPECT_EQ (config().voltsBox[1].getText(), "20.0");
    EXPECT_DOUBLE_EQ (peqPage().editor (1).gainKnob[2].getValue(), 4.5);
    EXPECT_EQ (xoverPage().familyBox[2].getText(), "Butterworth");
}

// The editor held BRIDGE (a preset, another amplifier) when a KDS-900 connects: the editor leaves the
// mode it cannot show, without asking and without sending it over the amplifier's own mode.
TEST_F (BiampedKds900, ConnectingInBridgeKeepsTheAmplifiersMode)
{
    config().requestAmpMode (4);
    ASSERT_EQ (config().getMode(), 4);
    dialogs.asked.clear();

    ASSERT_TRUE (connected());
    ASSERT_TRUE (drained());
    EXPECT_EQ (config().getModel(), 2);
    EXPECT_EQ (config().getMode(), 2);
    EXPECT_FALSE (config().modeButton[4].isVisible());
    EXPECT_EQ (dialogs.asked, std::vector<std::string> { "KDSseries amplifier connected" });
    EXPECT_TRUE (dialogs.warnings.empty());
    EXPECT_EQ (editorLines(), amplifierLines (*sim));
    EXPECT_EQ (amplifierLines (*sim).front(), "/ampmode s BIAMP1");
}

//==============================================================================
namespace
{
/** Passes every packet on to the session and keeps its address and values ("/ampmode s DUAL"). */
struct WireSpy final : PacketSink
{
    WireSpy() { thePacketSink = this; }
    ~WireSpy() override { thePacketSink = next; }

    void queuePacket (std::unique_ptr<OscPacket> packet) override
    {
        sent.push_back (packet->address());
        next->queuePacket (std::move (packet));
    }
    std::size_t count (const std::string& address) const { return static_cast<std::size_t> (std::count (sent.begin(), sent.end(), address)); }

    PacketSink* const next = thePacketSink;
    std::vector<std::string> sent;
};

/** A question box that holds the screen as a modal one does: answers arrive while it is open. */
struct ModalDialogs final : osc::DialogService
{
    std::vector<std::string> shown;
    bool confirm (const std::string& title, const std::string&, const std::string&, const std::string&) override
    {
        shown.push_back (title);
        return true;
    }
    void warn (const std::string& title, const std::string&, const std::string&) override
    {
        shown.push_back (title);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    }
    int ask (const std::string& title, const std::string&, const std::vector<std::string>&) override
    {
        shown.push_back (title);
        return 0; // the first choice: "Import"
    }
    // No choice list is ever offered here: were one, Cancel, said so.
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
};

juce::File presetFileWith (const juce::File& folder, const std::string& line)
{
    auto text = std::string (factoryPresetText);
    const auto at = text.find ("/ampmode s DUAL");
    text.replace (at, std::strlen ("/ampmode s DUAL"), line);
    auto file = folder.getChildFile ("bridge.kdp");
    file.replaceWithText (juce::String::fromUTF8 (text.c_str()));
    return file;
}
} // namespace

// A/B restores the speaker load on the screen only: "/speaker" is never sent (the amplifier never
// answers it, and four unanswered sends cost the link).
TEST_F (ChannelBKeptByTheAmplifier, ABAfterALoadChangeKeepsTheLinkAndNeverSendsTheSpeaker)
{
    ASSERT_TRUE (connected());
    WireSpy wire;
    panel->toggleAB();
    config().loadBox[0].setSelectedId (4, juce::sendNotificationSync); // 4 Ohm
    panel->toggleAB();
    ASSERT_TRUE (drained());
    panel->history().undo();
    panel->history().redo();
    ASSERT_TRUE (drained());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);

    EXPECT_EQ (wire.count ("/speaker"), 0u);
    EXPECT_TRUE (dialogs.warnings.empty()) << dialogs.warnings.front();
    EXPECT_FALSE (panel->setup().isOffline());
    EXPECT_EQ (editorLines(), amplifierLines (*sim));
}

// A/B in STEREO switches channel A's settings; B's copies stay unsent, so the B the amplifier keeps
// for DUAL is still there afterwards. Undo and redo follow the same rule.
TEST_F (ChannelBKeptByTheAmplifier, ABInStereoNeverOverwritesChannelBOnTheAmplifier)
{
    ASSERT_TRUE (connected());
    config().requestAmpMode (1);
    ASSERT_TRUE (drained());
    WireSpy wire;
    peqPage().editor (0).gainKnob[0].setValue (4.5, juce::sendNotificationSync);
    xoverPage().freqKnob[0].setValue (xoverPage().freqKnob[0].getValue() + 40, juce::sendNotificationSync);
    panel->toggleAB();
    panel->toggleAB();
    panel->toggleAB();
    panel->history().undo();
    panel->history().redo();
    ASSERT_TRUE (drained());
    for (const auto& address : wire.sent)
        EXPECT_NE (address.rfind ("/channel/2/", 0), 0u) << address << " sent while B follows A";

    config().requestAmpMode (0);
    ASSERT_TRUE (drained());
    EXPECT_EQ (editorLines(), amplifierLines (*sim));
    const auto amp = amplifierLines (*sim);
    EXPECT_NE (std::find (amp.begin(), amp.end(), "/channel/2/xover/hp sf BUT24 2k50"), amp.end());
}

// A/B from STEREO back to a DUAL snapshot sends B's own values (the mode just restored lets B go).
TEST_F (ChannelBKeptByTheAmplifier, ABBetweenDualAndStereoEndsEqualToTheAmplifier)
{
    ASSERT_TRUE (connected());
    panel->toggleAB(); // B: a copy of A, in DUAL
    config().requestAmpMode (1);
    peqPage().editor (0).gainKnob[2].setValue (-3.0, juce::sendNotificationSync);
    ASSERT_TRUE (drained());
    for (int i = 0; i < 3; ++i)
    {
        panel->toggleAB();
        ASSERT_TRUE (drained());
        const bool follows = band_editing::followsA (config().getMode());
        if (! follows)
        {
            EXPECT_EQ (editorLines(), amplifierLines (*sim)) << "after switch " << i;
        }
    }
    EXPECT_TRUE (dialogs.warnings.empty());
}

// Bypass tells the truth: an import into a bypassed channel ends the bypass (its bands play), and
// pressing Bypass again then bypasses what the import left, never switching on a band it left off.
TEST_F (ChannelBKeptByTheAmplifier, BypassEndsWhenImportResetOrUndoChangesTheBands)
{
    ASSERT_TRUE (connected());
    auto& tab = peqPage().editor (0);
    tab.bypassButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (tab.isBypassed());

    const auto folder = juce::File::createTempFile ("bypass");
    folder.createDirectory();
    const auto eq = folder.getChildFile ("eq.txt");
    eq.replaceWithText ("Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.00\nFilter 2: ON PK Fc 1000 Hz Gain 2.0 dB Q 2.00\n");
    ModalDialogs importAnswers;
    ASSERT_TRUE (eq_import_action::importFile (0, eq, &importAnswers));
    ASSERT_TRUE (drained());
    EXPECT_FALSE (tab.isBypassed());
    EXPECT_FALSE (tab.bypassButton.getToggleState());

    tab.bypassButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    tab.bypassButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (drained());
    for (int b = 2; b < 8; ++b)
        EXPECT_EQ (tab.band (b)->type->getPosition(), 0) << "band " << b + 1 << " switched on again";
    EXPECT_EQ (editorLines(), amplifierLines (*sim));

    tab.bypassButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    panel->history().commitNow();
    panel->history().undo();
    ASSERT_TRUE (drained());
    EXPECT_FALSE (tab.bypassButton.getToggleState()) << "undone bypass still lit";
    EXPECT_EQ (tab.band (0)->type->getPosition() > 0, true);
    EXPECT_EQ (editorLines(), amplifierLines (*sim));
    folder.deleteRecursively();
}

// Values queued when the link goes are offline work: the connect that follows asks whether to send
// the editor's settings instead of silently taking the amplifier's.
TEST_F (ChannelBKeptByTheAmplifier, AnEditUnansweredAtALossIsKeptForTheNextConnect)
{
    ASSERT_TRUE (connected());
    peqPage().editor (0).gainKnob[1].setValue (5.0, juce::sendNotificationSync);
    com().connectionLost();
    EXPECT_GT (panel->history().offlineEdits(), 0);
    ASSERT_TRUE (com().hasOfflineWork && com().hasOfflineWork());
}

// A BRIDGE preset loaded onto a KDS-900: one box, one DUAL, even while the box holds the screen and
// the amplifier's answers come in.
TEST_F (BiampedKds900, ABridgePresetGivesOneBoxAndOneDual)
{
    ASSERT_TRUE (connected());
    ASSERT_TRUE (drained());
    ModalDialogs modal;
    config().setDialogs (&modal);
    const std::unique_ptr<void, std::function<void (void*)>> restore (this, [this] (void*) { config().setDialogs (&dialogs); });
    WireSpy wire;
    const auto folder = juce::File::createTempFile ("bridge");
    folder.createDirectory();
    panel->setup().loadPresetFile (presetFileWith (folder, "/ampmode s BRIDGE"));
    ASSERT_TRUE (drained());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    ASSERT_TRUE (drained());

    EXPECT_EQ (std::count (modal.shown.begin(), modal.shown.end(), "Changing Amplifier Mode..."), 1);
    EXPECT_EQ (config().getMode(), 0);
    EXPECT_EQ (amplifierLines (*sim).front(), "/ampmode s DUAL");
    EXPECT_LE (wire.count ("/ampmode"), 2u); // the preset's own, and one DUAL
    folder.deleteRecursively();
}

// The editing core's scenario once more, each step done on the pages as a user would: every mode after
// every other, with edits of A and of B between. After each step the tree and the amplifier agree
// (channel B left out while it follows A) and the step changed what it names.
TEST_F (ChannelBKeptByTheAmplifier, TheAmplifierHoldsWhatTheScreenShowsAfterEveryStepThroughThePages)
{
    ASSERT_TRUE (connected());
    auto type = [] (auto& page, juce::TextEditor& field, const char* text) {
        field.setText (text, false);
        page.textEditorReturnKeyPressed (field);
    };
    auto mode = [this] (int m) { return [this, m] { config().requestAmpMode (m); }; };
    struct PageStep
    {
        const char* what;    // the step, and the group it must change ("/ampmode" for a mode)
        const char* address;
        std::function<void()> act;
    };
    const PageStep steps[] = {
        { "STEREO", "/ampmode", mode (1) },
        { "delay A 3.5 ms, 180 deg", "/channel/1/delay", [&] {
              type (config(), config().delayBox[0][0], "3.5");
              config().phase180Toggle[0].setToggleState (true, juce::sendNotificationSync);
          } },
        { "DUAL", "/ampmode", mode (0) },
        { "PEQ B band 2: PEQ 800 Hz +4 dB Q 1", "/channel/2/peq/2", [&] {
              auto& e = peqPage().editor (1);
              e.typeBox[1].setSelectedId (1, juce::sendNotificationSync);
              type (e, e.freqField[1], "800");
              e.gainKnob[1].setValue (4.0, juce::sendNotificationSync);
              type (e, e.qualField[1], "1");
          } },
        { "BRIDGE", "/ampmode", mode (4) },
        { "crossover high pass A: Linkwitz-Riley, 80 Hz", "/channel/1/xover/hp", [&] {
              xoverPage().familyBox[0].setSelectedId (4, juce::sendNotificationSync);
              type (xoverPage(), xoverPage().freqField[0], "80");
          } },
        { "BIAMP1", "/ampmode", mode (2) },
        { "limiter B: 50 Vp, hold 100 ms, release 50 ms", "/channel/2/limiter", [&] {
              type (config(), config().voltsBox[1], "50");
              config().holdKnob[1].setValue (100.0, juce::sendNotificationSync);
              config().releaseKnob[1].setValue (50.0, juce::sendNotificationSync);
          } },
        { "STEREO", "/ampmode", mode (1) },
        { "PEQ A band 2: low shelf 12, 120 Hz -3 dB", "/channel/1/peq/2", [&] {
              auto& e = peqPage().editor (0);
              e.typeBox[1].setSelectedId (3, juce::sendNotificationSync);
              type (e, e.freqField[1], "120");
              e.gainKnob[1].setValue (-3.0, juce::sendNotificationSync);
          } },
        { "BIAMP2", "/ampmode", mode (3) },
        { "BRIDGE", "/ampmode", mode (4) },
        { "delay A 1.25 ms, 0 deg", "/channel/1/delay", [&] {
              type (config(), config().delayBox[0][0], "1.25");
              config().phase0Toggle[0].setToggleState (true, juce::sendNotificationSync);
          } },
        { "DUAL", "/ampmode", mode (0) },
    };

    auto textAt = [] (const char* address) { return groupText (*theRoot->find (address + 1)); };
    auto without = [] (std::vector<std::string> lines, bool channelB) {
        if (! channelB)
            lines.erase (std::remove_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.rfind ("/channel/2/", 0) == 0; }),
                         lines.end());
        return lines;
    };
    for (const auto& step : steps)
    {
        const auto before = textAt (step.address);
        step.act();
        ASSERT_TRUE (drained()) << step.what;
        EXPECT_NE (textAt (step.address), before) << step.what << ": the page changed nothing";
        const bool withB = ! band_editing::followsA (theRoot->ampmode->mode->getPosition());
        EXPECT_EQ (without (editorLines(), withB), without (amplifierLines (*sim), withB)) << "after " << step.what;
    }
}

// A locked amplifier refuses every edit: the editor neither sends nor keeps one (a knob, a typed
// value, with channels linked or not) and says why in the side column; unlocked, edits go as before.
TEST_F (LiveEditor, ALockedAmplifierRefusesTheEditorsEditsVisibly)
{
    ASSERT_TRUE (connected());
    config().delayKnob[1].setValue (2.0, juce::sendNotificationSync); // a step that undo would take back
    ASSERT_TRUE (drained());
    auto& setup = panel->setup();
    setup.lockCodeField.setText ("AB12");
    setup.lockButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return com().lockCode() != 0; }));
    ASSERT_TRUE (drained());
    const auto before = amplifierLines (*sim);
    ASSERT_EQ (editorLines(), before);
    EXPECT_FALSE (panel->lockNotice.isVisible());

    auto& peqA = peqPage().editor (0);
    const auto preset = editor.temp.file ("show.kdp");
    preset.replaceWithText ("Show\r\nBEGIN_OSC_DATA\r\n/channel/1/limiter fff 60 200 100\r\nEND_OSC_DATA\r\n");
    const std::function<void()> edits[] = {
        [&] { peqA.gainKnob[1].setValue (-4.0, juce::sendNotificationSync); },
        [&] { peqA.freqField[4].setText ("1000", false); peqA.textEditorReturnKeyPressed (peqA.freqField[4]); },
        [&] { config().delayKnob[0].setValue (3.0, juce::sendNotificationSync); },
        [&] { setup.loadPresetFile (preset); },
        [&] { panel->commands().onUndo(); },
        [&] { panel->toggleAB(); },
    };
    for (std::size_t i = 0; i < std::size (edits); ++i)
    {
        panel->lockNotice.setVisible (false);
        edits[i]();
        EXPECT_EQ (editorLines(), before) << "edit " << i << " held although refused";
        ASSERT_TRUE (drained());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (editorLines(), before) << "edit " << i << " shown although refused";
        EXPECT_EQ (amplifierLines (*sim), before) << "edit " << i;
        EXPECT_TRUE (panel->lockNotice.isVisible()) << "edit " << i;
        EXPECT_EQ (panel->lockNotice.getText(), RemoteControl::lockedText);
    }
    EXPECT_NEAR (peqA.gainKnob[1].getValue(), 0.0, 1e-6) << "the knob shows what the amplifier plays";

    setup.unlockButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return com().lockCode() == 0; }));
    edits[0]();
    ASSERT_TRUE (drained());
    EXPECT_NE (amplifierLines (*sim), before);
    EXPECT_EQ (editorLines(), amplifierLines (*sim));
}
