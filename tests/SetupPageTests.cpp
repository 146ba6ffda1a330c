// Setup page against the simulated amplifier: visibility, slots, lock, rename, files, loss.
#include "LiveEditor.h"
#include "TestHelpers.h"

#include "app/RemoteControl.h"
#include "history/EditHistory.h"
#include "link/AmpCommands.h"
#include "link/SimulatedAmplifier.h"
#include "pages/CSetupPage.h"
#include "presets/RecentFiles.h"
#include "presets/presetDocument.h"
#include "tuning/TuningState.h"

#include <cmath>
#include <optional>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;
using testing_helpers::pumpUntil;

namespace
{
// Stands in for the page's message boxes: each call returns at once from a preset field, so no
// modal window holds up the test. Warnings and questions are recorded for later comparison;
// confirm() and choose() leave no trace.
struct ScriptedDialogs final : osc::DialogService
{
    bool answer = true;
    // Kept in order as "title / message" and not cleared by the fixture. Comparing the whole list
    // therefore also proves that nothing else was warned about since the start of the test.
    std::vector<std::string> warnings;
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return answer; }
    void warn (const std::string& title, const std::string& message, const std::string&) override
    {
        warnings.push_back (title + " / " + message);
    }
    // Offline work and a connect: keep the amplifier's settings (or Cancel), as "Connect" did;
    // the close question takes askAnswer when set.
    std::optional<int> askAnswer;
    std::vector<std::string> asked;
    int ask (const std::string& title, const std::string&, const std::vector<std::string>&) override
    {
        asked.push_back (title);
        // The result is a button index, or -1 for a dismissed dialog. While askAnswer is unset,
        // answer == true gives 1 and answer == false gives -1; once it is set, answer no longer
        // matters here.
        return askAnswer.value_or (answer ? 1 : -1);
    }
    // No choice list is ever offered here: were one, Cancel, said so.
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
};

struct ScriptedFiles final : FileDialogs
{
    // Three states matter: nullopt is a cancelled chooser, an empty juce::File is a choice the
    // page must reject with a warning, and a real path is used. Loading, saving and reporting
    // share this field, so set it before each click.
    std::optional<juce::File> next;
    std::optional<juce::File> chooseFileToLoad (const juce::String&, const juce::File&, const juce::String&) override { return next; }
    std::optional<juce::File> chooseFileToSave (const juce::String&, const juce::File&, const juce::String&) override { return next; }
};

struct SetupPageTest : FactoryTree, testing_helpers::EditorWindow
{
    ScriptedDialogs dialogs;
    ScriptedFiles files;
    // Borrowed: the window takes over the amplifier in open(), and the tests use this pointer to
    // look at the device's side directly.
    SimulatedAmplifier* sim = nullptr;

    explicit SetupPageTest (const char* faults = "")
    {
        auto amplifier = std::make_unique<SimulatedAmplifier> (1, SimulatorFaults::parse (faults));
        // Must come before the move below, which leaves the unique_ptr empty.
        sim = amplifier.get();
        open (std::move (amplifier), dialogs);
        page().setDialogs (&dialogs);
        page().setFileDialogs (&files);
    }

    CSetupPage& page() { return panel->setup(); }
    osc::OscCom& com() { return panel->session(); }

    // Waits for three things together: the page is online, nothing is queued, and slot 20 has a
    // name. The name matters because the tests read slot names straight afterwards. Disconnecting
    // empties the names, so a later connect waits for fresh ones.
    bool connected()
    {
        return pumpUntil ([this] { return ! page().isOffline() && com().queuedCount() == 0 && ! page().slotNames[19]->isEmpty(); }, 5000);
    }
    // Call this after a click that sends something and before looking at sim: until the queue is
    // empty the amplifier may not have heard it. A timeout returns false, hence the ASSERT_TRUE
    // around the calls.
    bool drained() { return pumpUntil ([this] { return com().queuedCount() == 0; }, 3000); }
    // triggerClick() only posts a message, so the button's handler runs while the loop is
    // dispatched for 5 ms. Without that, the checks after a click would see the old state.
    void click (juce::Button& b) { b.triggerClick(); juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }
};

// A fixture type of its own, because TEST_F builds fixtures without arguments and the fault has to
// be known when the simulator is constructed.
struct SetupPageVanishing : SetupPageTest
{
    SetupPageVanishing() : SetupPageTest ("vanish=1500") {}
};
} // namespace

TEST_F (SetupPageTest, OfflineAtStartThenOnlineAfterConnect)
{
    auto& p = page();
    EXPECT_EQ (p.getName(), "SetupPage");
    EXPECT_TRUE (p.isOffline());
    // The list type is spelled out because the pointers are to different component classes and
    // need the common base. These controls stay visible offline: files can be loaded and saved
    // without an amplifier.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &p.connectButton, &p.refreshButton, &p.modelLabel,
                                                                        &p.loadButton, &p.saveButton, &p.fileNameField, &p.fileNameLabel })
        EXPECT_TRUE (c->isVisible()) << c->getName();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &p.storeButton, &p.recallButton, &p.renameButton,
                                                                        &p.lockButton, &p.unlockButton, &p.lockCodeField,
                                                                        &p.ampNameField, &p.presetNameField, p.slotButtons[0] })
        EXPECT_FALSE (c->isVisible()) << c->getName();
    EXPECT_EQ (p.modelLabel.getText(), "- offline -");

    ASSERT_TRUE (connected());
    EXPECT_EQ (window.getName(), " Tessaro [Device: KDS-500]");
    EXPECT_EQ (p.modelLabel.getText(), "KDS-500");
    EXPECT_EQ (p.ampNameField.getText(), "KDS SIM");
    EXPECT_TRUE (p.storeButton.isVisible());
    // Online, Refresh is disabled and Connect shows as pressed; the same Connect button is clicked
    // below to disconnect.
    EXPECT_FALSE (p.refreshButton.isEnabled());
    EXPECT_TRUE (p.connectButton.getToggleState());
    EXPECT_EQ (p.slotNames[0]->getText(), "INIT_DATA");
    EXPECT_EQ (p.slotNames[19]->getText(), "SPARE 2");

    // Disconnect: offline again, every slot name emptied, title back to no amplifier.
    click (p.connectButton);
    EXPECT_TRUE (p.isOffline());
    EXPECT_EQ (window.getName(), " Tessaro [not connected!]");
    for (auto* name : p.slotNames)
        EXPECT_TRUE (name->isEmpty());
    EXPECT_FALSE (p.storeButton.isVisible());
}

TEST_F (SetupPageTest, StoreRecallLockAndRename)
{
    ASSERT_TRUE (connected());
    auto& p = page();

    click (p.storeButton); // no slot selected
    click (*p.slotButtons[0]);
    click (p.storeButton);
    // The two-argument constructor gives two equal entries: storing with no slot selected and
    // storing with the first slot selected are refused with the same message.
    EXPECT_EQ (dialogs.warnings, (std::vector<std::string> (2, "Save Preset to Amp... / INIT_DATA is read-only!")));

    click (*p.slotButtons[1]);
    EXPECT_EQ (p.getSelectedSlot(), 1);
    p.presetNameField.setText ("MY SHOW");
    click (p.storeButton);
    ASSERT_TRUE (drained());
    // The page counts slots from 0 and the simulator from 1, so slotButtons[1] stores into
    // slotName (2). The name comes from presetNameField, and the page's own slot label must follow
    // it.
    EXPECT_EQ (sim->slotName (2), "MY SHOW");
    EXPECT_EQ (p.slotNames[1]->getText(), "MY SHOW");

    click (*p.slotButtons[4]);
    click (p.recallButton);
    ASSERT_TRUE (drained());
    EXPECT_EQ (p.fileNameField.getText(), "DJ SET");
    // Reads the editor's tree, not the simulator's. It is polled because the recalled values may
    // still be on their way into the tree after the queue has emptied.
    EXPECT_TRUE (pumpUntil ([] { return std::abs (theRoot->channels[0]->delay->del->getValue() - 4.0f) < 0.01f; }));

    p.lockCodeField.setText ("AB1");
    click (p.lockButton);
    ASSERT_TRUE (drained());
    // Three characters are too few for a code, so the lock stays at 0, which is the unlocked
    // state.
    EXPECT_EQ (sim->lockCode(), 0);
    p.lockCodeField.setText ("AB12");
    click (p.lockButton);
    ASSERT_TRUE (drained());
    EXPECT_EQ (sim->lockCode(), amp::packLockCode ("AB12"));
    EXPECT_TRUE (p.lockButton.getToggleState());
    EXPECT_EQ (p.lockCodeField.getText(), "AB12");
    click (p.unlockButton);
    ASSERT_TRUE (drained());
    EXPECT_EQ (sim->lockCode(), 0);
    EXPECT_TRUE (p.lockCodeField.isEmpty());
    EXPECT_TRUE (p.unlockButton.getToggleState());

    p.ampNameField.clear();
    // Inserting at the caret goes through the field's input filter, as typing does, whereas
    // setText() would pass it by. The slash and the accented letter are dropped, leaving "Stage
    // 12345678", which is then cut to ten characters: "Stage 1234".
    p.ampNameField.insertTextAtCaret (juce::String::fromUTF8 ("Stage/\xc3\xa9 12345678"));
    EXPECT_EQ (p.ampNameField.getText(), "Stage 1234");
    click (p.renameButton);
    ASSERT_TRUE (drained());
    EXPECT_EQ (sim->ampName(), "Stage 1234");
}

TEST_F (SetupPageTest, PresetFilesLoadAndSave)
{
    const auto file = temp.file ("show.kdp");
    // The first line is the preset's title, and the settings stand between the two markers.
    // Channels count from 1 in the file, so /channel/1 lands in channels[0], and its 60 is the
    // threshold checked below.
    file.replaceWithText ("Show\r\nBEGIN_OSC_DATA\r\n/channel/1/limiter fff 60 200 100\r\nEND_OSC_DATA");
    auto& p = page();

    // Offline (the connect question answered "Cancel"): the tree takes the file, the amplifier hears nothing.
    dialogs.answer = false;
    // The model label is filled in even though the connect question was cancelled and the page
    // stays offline. Waiting for it makes sure the amplifier has been noticed before the offline
    // checks begin.
    ASSERT_TRUE (pumpUntil ([&p] { return p.modelLabel.getText() == "KDS-500"; }));
    files.next = file;
    click (p.loadButton);
    EXPECT_EQ (p.fileNameField.getText(), "show.kdp");
    EXPECT_EQ (p.presetNameField.getText(), "Show");
    EXPECT_NEAR (theRoot->channels[0]->limiter->thres->getValue(), 60.0f, 0.01f);
    // Still the simulator's own 100, while the editor's tree already holds 60.
    EXPECT_NEAR (sim->state().channels[0]->limiter->thres->getValue(), 100.0f, 0.01f);

    // Online: loading sends the whole tree.
    dialogs.answer = true;
    click (p.refreshButton);
    // The connect question now gets 1, which keeps the amplifier's settings. The 60 found in the
    // simulator below therefore comes from the second load, not from connecting.
    ASSERT_TRUE (connected());
    click (p.loadButton);
    ASSERT_TRUE (drained());
    EXPECT_NEAR (sim->state().channels[0]->limiter->thres->getValue(), 60.0f, 0.01f);

    files.next = juce::File();
    click (p.loadButton);
    EXPECT_EQ (dialogs.warnings.back(), "Failed to open file... / This wasn't a valid file...");

    files.next = temp.file ("saved");
    p.presetNameField.setText ("Evening");
    click (p.saveButton);
    EXPECT_EQ (p.fileNameField.getText(), "saved");
    // The chosen name had no extension, so ".kdp" is added on disk and in the recent files, while
    // the name field shows "saved" as chosen. The preset name becomes the first line.
    EXPECT_TRUE (temp.file ("saved.kdp").loadFileAsString().startsWith ("Evening\r\nBEGIN_OSC_DATA"));
    EXPECT_EQ (recents.first(), temp.file ("saved.kdp"));
}

// Closing asks only while offline work is held by neither a file nor the amplifier; each answer
// does what it says, and a chooser cancelled under "Save" keeps the window open.
TEST_F (SetupPageTest, ClosingWithOfflineWorkNoFileHoldsAsksFirst)
{
    auto& p = page();
    dialogs.answer = false; // the connect question answered "Cancel": offline
    ASSERT_TRUE (pumpUntil ([&p] { return p.modelLabel.getText() == "KDS-500"; }));
    // The untouched factory tree does not count as work, so closing asks nothing.
    EXPECT_TRUE (p.mayClose());
    EXPECT_TRUE (dialogs.asked.empty());

    // Synchronous notification and commitNow() put the edit into the tree and the history before
    // the helper returns, so mayClose() can be called at once without running the message loop.
    auto editOffline = [this] (double db)
    {
        panel->peq().editor (0).gainKnob[1].setValue (db, juce::sendNotificationSync);
        panel->history().commitNow();
    };
    editOffline (-4.0);
    const auto saved = temp.file ("kept.kdp");
    struct Case { const char* what; int answer; std::optional<juce::File> chosen; bool closes; };
    // The order matters. Discard lets the window close but does not mark the work as held, so the
    // Save row after it must still be asked. A completed Save ends the need to ask, so it comes
    // last.
    const Case cases[] = {
        { "Cancel", 2, std::nullopt, false },
        { "Escape", -1, std::nullopt, false },
        { "Save, chooser cancelled", 0, std::nullopt, false },
        { "Discard", 1, std::nullopt, true },
        { "Save", 0, saved, true },
    };
    for (const auto& c : cases)
    {
        // Cleared for each row, so the comparison below proves exactly one question per attempt to
        // close.
        dialogs.asked.clear();
        dialogs.askAnswer = c.answer;
        files.next = c.chosen;
        EXPECT_EQ (p.mayClose(), c.closes) << c.what;
        EXPECT_EQ (dialogs.asked, std::vector<std::string> { CSetupPage::closeTitle }) << c.what;
    }
    EXPECT_TRUE (saved.existsAsFile());

    // Saved, then loaded over fresh work: a file holds it, so nothing is asked.
    dialogs.asked.clear();
    EXPECT_TRUE (p.mayClose());
    editOffline (3.0);
    // The 3.0 dB edit is unsaved at this point; loading replaces it with what the file holds, so
    // there is nothing left to lose.
    p.loadPresetFile (saved);
    EXPECT_TRUE (p.mayClose());
    EXPECT_TRUE (dialogs.asked.empty());
}

TEST_F (SetupPageTest, ReportOfTheCurrentStateAndTheAmplifier)
{
    auto& p = page();
    dialogs.answer = false; // offline: the connect question answered "Cancel"
    ASSERT_TRUE (pumpUntil ([&p] { return p.modelLabel.getText() == "KDS-500"; }));
    theRoot->channels[1]->delay->readText ("7.5 180");

    files.next.reset();
    click (p.reportButton);
    // A cancelled chooser writes no report at all, unlike the empty file below, which is answered
    // with a warning.
    EXPECT_TRUE (temp.folder.findChildFiles (juce::File::findFiles, false, "*.html").isEmpty());
    files.next = juce::File();
    click (p.reportButton);
    EXPECT_EQ (dialogs.warnings.back(), "Failed to save file... / This wasn't a valid file...");

    files.next = temp.file ("handover");
    click (p.reportButton);
    const auto offline = temp.file ("handover.html").loadFileAsString();
    // Accepts the cell with or without its class, so the check is on the value 7.50 and not on the
    // table's styling.
    EXPECT_TRUE (offline.contains ("<td>7.50</td>") || offline.contains ("<td class=\"num\">7.50</td>"));
    EXPECT_TRUE (offline.contains ("180 deg (inverted)"));
    EXPECT_TRUE (offline.contains ("<h1>Amplifier settings</h1>")); // the factory preset has no title
    // Offline the report has no amplifier section, although the model label already names the
    // attached one.
    EXPECT_FALSE (offline.contains ("<h2>Amplifier</h2>"));

    dialogs.answer = true;
    click (p.refreshButton);
    ASSERT_TRUE (connected());
    p.presetNameField.setText ("Evening");
    files.next = temp.file ("online.html");
    click (p.reportButton);
    const auto online = temp.file ("online.html").loadFileAsString();
    EXPECT_TRUE (online.contains ("<h1>Evening</h1>"));
    EXPECT_TRUE (online.contains ("<th>Name</th><td>KDS SIM</td>"));
    EXPECT_TRUE (online.contains ("<th>Model</th><td>KDS-500</td>"));
    EXPECT_TRUE (online.contains ("<th>Identification</th><td>V1.0</td>"));
    EXPECT_TRUE (online.contains ("<td>INIT_DATA</td>"));
    EXPECT_TRUE (online.contains ("<td>SPARE 2</td>"));
    EXPECT_TRUE (online.contains ("online with the amplifier"));
}

TEST_F (SetupPageTest, SaveAsKeepsTheTuningChoicesAndTheReportDrawsThem)
{
    juce::PropertiesFile settings (temp.file ("editor.settings"), {});
    // The state gets two callbacks, one for the settings store and one for the current preset
    // file, so its choices follow whichever file the document has. The first holds a reference to
    // settings, which must therefore be declared earlier and outlive it.
    tuning::ScopedTuningState tuned { [&settings] { return &settings; }, [] { return theDocument->getFile(); } };
    auto& p = page();
    dialogs.answer = false; // offline
    ASSERT_TRUE (pumpUntil ([&p] { return p.modelLabel.getText() == "KDS-500"; }));
    const auto show = temp.file ("show.kdp");
    show.replaceWithText ("Show\r\nBEGIN_OSC_DATA\r\n/channel/1/limiter fff 60 200 100\r\nEND_OSC_DATA");
    files.next = show;
    click (p.loadButton);

    std::string curve;
    for (int i = 0; i <= 60; ++i)
        curve += std::to_string (20.0 * std::pow (1000.0, i / 60.0)) + " " + std::to_string (85 + i % 4) + "\n";
    const auto measured = temp.file ("woofer.txt");
    measured.replaceWithText (curve);
    ASSERT_EQ (tuned.state().attachMeasurement (0, measured), "");
    ASSERT_EQ (tuned.state().setTarget (0, "tilt=-1.0"), "");
    // Measured again through these settings (A, and both ways together), kept beside the preset.
    ASSERT_EQ (tuned.state().attachMeasurement (1, measured), "");
    const auto again = *tuned.state().channel (0).measurement;
    tuned.state().setMeasuredAgain (0, again, {}, measure::ChannelDsp {});
    tuned.state().setSumMeasuredAgain (again, {}, measure::ChannelDsp {}, measure::ChannelDsp {});
    ASSERT_TRUE (tuned.state().sumMeasuredAgain().has_value());
    // The names start with the preset's own, "show". The contents are plain marker text, so a copy
    // under the new name can be recognised exactly.
    temp.file ("show.measured-again-A.txt").replaceWithText ("A measured again");
    temp.file ("show.measured-again-AB.txt").replaceWithText ("both measured again");

    // Saved under a new name, closed before any graph was drawn again: the choices are kept for it.
    files.next = temp.file ("x");
    click (p.saveButton);
    ASSERT_TRUE (temp.file ("x.kdp").existsAsFile());
    // What was measured again goes with the settings it was measured through; B was not.
    EXPECT_EQ (temp.file ("x.measured-again-A.txt").loadFileAsString(), "A measured again");
    EXPECT_EQ (temp.file ("x.measured-again-AB.txt").loadFileAsString(), "both measured again");
    EXPECT_FALSE (temp.file ("x.measured-again-B.txt").exists());
    // A second state on the same settings, with x.kdp as its document, plays the part of the
    // editor being started again. followDocument() has to run before its channels are looked at.
    tuning::TuningState restarted { [&settings] { return &settings; }, [this] { return temp.file ("x.kdp"); } };
    restarted.followDocument();
    EXPECT_TRUE (restarted.hasMeasurement (0));
    EXPECT_EQ (restarted.channel (0).targetText, "tilt=-1.0");
    // The name saved from keeps its own.
    tuning::TuningState before { [&settings] { return &settings; }, [show] { return show; } };
    before.followDocument();
    // Saving under a new name copies the choices and does not move them.
    EXPECT_TRUE (before.hasMeasurement (0));

    // The editor's report draws what the channel is tuned against, as the command line's does.
    files.next = temp.file ("tuned.html");
    click (p.reportButton);
    const auto html = temp.file ("tuned.html").loadFileAsString();
    EXPECT_TRUE (html.contains ("Measurement, prediction and target"));
    EXPECT_TRUE (html.contains ("measured-0"));
    EXPECT_TRUE (html.contains ("measured-1"));
    EXPECT_TRUE (html.contains ("Target tilt -1.0 dB/octave"));
}

TEST_F (SetupPageVanishing, AVanishedAmplifierWarnsOnceAndGoesOffline)
{
    ASSERT_TRUE (connected());
    ASSERT_TRUE (pumpUntil ([this] { return page().isOffline(); }, 4000));
    // Keeps the loop running a little longer, so that a repeated warning would turn up in the list
    // compared next.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (dialogs.warnings, (std::vector<std::string> { "USB connection error! / Device will be disconnected" }));
    EXPECT_EQ (page().modelLabel.getText(), "- offline -");
    EXPECT_EQ (window.getName(), " Tessaro [not connected!]");
}

TEST (SetupPageLockCode, ShownByteForByteAndPackedBack)
{
    // The second code has bytes 0xfe and 0xff, outside ASCII, and the third begins with a space.
    // Each byte must become one character and survive the way back, so text conversion must
    // neither trim nor re-encode.
    const std::int32_t codes[] = { amp::packLockCode ("AB12"), static_cast<std::int32_t> (0x4241feffu), static_cast<std::int32_t> (0x20302e7eu) };
    for (const auto code : codes)
    {
        const auto text = CSetupPage::lockCodeText (code);
        EXPECT_EQ (text.length(), 4) << code;
        EXPECT_EQ (CSetupPage::lockCodeOf (text), code) << code;
    }
    EXPECT_EQ (CSetupPage::lockCodeText (0), "");
}
