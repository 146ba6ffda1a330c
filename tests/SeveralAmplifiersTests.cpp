// Several amplifiers on one computer: the tool lists them and talks only to the one named, the
// editor asks which one, remembers it, and never falls back to another one.
#include "CommandRun.h"
#include "LiveEditor.h"
#include "TestHelpers.h"

#include "app/RemoteControl.h"
#include "link/SimulatedRack.h"
#include "pages/CSetupPage.h"
#include "presets/RecentFiles.h"
#include "presets/presetDocument.h"
#include "tools/PresetCommands.h"

#include <map>
#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;
using testing_helpers::pumpUntil;

using testing_helpers::Run;
using testing_helpers::run;

namespace
{
/** Three amplifiers as TESSARO_SIM_COUNT=3 makes them; faults per amplifier (1-based). */
std::unique_ptr<SimulatedRack> rackOfThree (const std::map<int, std::string>& faults = {})
{
    std::vector<std::unique_ptr<SimulatedAmplifier>> amplifiers;
    // Model numbers in rack order: 1 is the KDS-500, 0 the KDS-200 and 2 the KDS-900, as the
    // listing test shows. The mixed order keeps a model number from passing for a position.
    const int models[3] = { 1, 0, 2 };
    for (int k = 1; k <= 3; ++k)
    {
        // An amplifier without an entry gets an empty fault string. The map is const, so at() is
        // used after the count() check; operator[] would not compile.
        const auto f = faults.count (k) != 0 ? faults.at (k) : std::string();
        amplifiers.push_back (std::make_unique<SimulatedAmplifier> (models[k - 1], SimulatorFaults::parse (f)));
        // Gives each amplifier its own path, serial and name. For k = 2 these are simulator:kds/2,
        // SIM0002 and "KDS SIM 2".
        amplifiers.back()->setIdentity (SimulatedRack::pathOf (k), SimulatedRack::serialOf (k), "KDS SIM " + std::to_string (k));
    }
    return std::make_unique<SimulatedRack> (std::move (amplifiers));
}

// The rack is borrowed and shared by successive runs, so what one command pushes is still there
// for the next one.
Run tool (SimulatedRack& rack, const std::vector<std::string>& args)
{
    return run (args, &rack);
}
} // namespace

TEST_F (FactoryTree, ToolListsAmplifiersAndTalksOnlyToTheOneNamed)
{
    auto rack = rackOfThree();
    const auto listed = tool (*rack, { "list" });
    EXPECT_EQ (listed.code, 0);
    EXPECT_EQ (listed.out, "SIM0001\tKDS-500\tKDS SIM 1\tsimulator:kds/1\tok\n"
                           "SIM0002\tKDS-200\tKDS SIM 2\tsimulator:kds/2\tok\n"
                           "SIM0003\tKDS-900\tKDS SIM 3\tsimulator:kds/3\tok\n");

    TempFolder temp;
    const auto show = temp.file ("show.kdp");
    show.replaceWithText ("Show\r\nBEGIN_OSC_DATA\r\n/channel/1/delay fi 12.5 180\r\nEND_OSC_DATA");
    const auto showPath = show.getFullPathName().toStdString();

    const auto refused = tool (*rack, { "push", showPath });
    // With three attached and none named, push must stop with code 64 and list the candidates in
    // its error text.
    EXPECT_EQ (refused.code, 64);
    EXPECT_NE (refused.err.find ("3 amplifiers are attached; choose one with --device"), std::string::npos) << refused.err;
    EXPECT_NE (refused.err.find ("SIM0002\tKDS-200\tKDS SIM 2"), std::string::npos) << refused.err;

    // An unknown serial ends with code 4 although three other amplifiers are there to talk to. The
    // option is accepted before or after the file name.
    EXPECT_EQ (tool (*rack, { "push", showPath, "--device", "SIM0009" }).code, 4);
    EXPECT_EQ (tool (*rack, { "pull", "--device", "SIM0009", showPath }).code, 4);

    const auto pushed = tool (*rack, { "push", "--device", "SIM0002", showPath });
    ASSERT_EQ (pushed.code, 0) << pushed.err;
    // amplifier() counts from 0, so SIM0002 is amplifier (1). The body of amplifier (0) is the
    // reference for the untouched third one; the delay check on amplifier (0) then shows that the
    // reference itself did not receive the 12.5.
    const auto factory = writePresetBody (rack->amplifier (0).state());
    EXPECT_NEAR (rack->amplifier (1).state().channels[0]->delay->del->getValue(), 12.5f, 0.001f);
    EXPECT_EQ (writePresetBody (rack->amplifier (2).state()), factory);
    EXPECT_FLOAT_EQ (rack->amplifier (0).state().channels[0]->delay->del->getValue(), 0.0f);

    const auto pulled = temp.file ("pulled.kdp").getFullPathName().toStdString();
    ASSERT_EQ (tool (*rack, { "pull", pulled, "--device", "simulator:kds/2" }).code, 0); // a path names one too
    // The title line of a pulled file is the amplifier's name, not the "Show" of the preset pushed
    // before.
    EXPECT_TRUE (juce::File (pulled).loadFileAsString().startsWith ("KDS SIM 2\r\n"));
}

//==============================================================================
namespace
{
struct ChoosingDialogs final : osc::DialogService
{
    // A 0-based index into the list offered, or -1 for Cancel. It means a position and not an
    // amplifier, so the same number can pick another one once the list has changed.
    int pick = 1;
    std::vector<std::string> offered;
    int chooses = 0;
    std::vector<std::string> warnings;

    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    void warn (const std::string& title, const std::string& message, const std::string&) override
    {
        warnings.push_back (title + " / " + message);
    }
    int choose (const std::string&, const std::string&, const std::vector<std::string>& items, const std::string& okText) override
    {
        ++chooses;
        offered = items;
        okTexts.push_back (okText);
        return pick;
    }
    std::vector<std::string> okTexts;
    // No question with buttons comes up while choosing an amplifier: were one, Cancel, said so.
    int ask (const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
};

struct EditorWithARack : FactoryTree, testing_helpers::EditorWindow
{
    ChoosingDialogs dialogs;
    SimulatedRack* rack = nullptr;
    // Plays the part of the stored setting: the page reads and writes it through the two callbacks
    // given to setAmplifierMemory().
    std::string remembered;

    // Separate from construction, so that a test can first set the pick, the faults and the
    // remembered serial. The memory callbacks are installed before preferRememberedAmplifier(),
    // which needs them to know whom to prefer.
    void start (const std::map<int, std::string>& faults = {}, bool preferRemembered = false)
    {
        auto made = rackOfThree (faults);
        rack = made.get();
        open (std::move (made), dialogs);
        page().setDialogs (&dialogs);
        page().setAmplifierMemory ({ [this] { return remembered; }, [this] (const std::string& k) { remembered = k; } });
        if (preferRemembered)
            page().preferRememberedAmplifier();
    }

    CSetupPage& page() { return panel->setup(); }
    UsbConnection& usb() { return panel->session().transport(); }
    // Compares the serial of the device actually open, so a connection to a different amplifier
    // runs into the timeout and returns false.
    bool connectedTo (const std::string& serial)
    {
        return pumpUntil ([this, serial] {
            return ! page().isOffline() && usb().openDevice().serial == serial && panel->session().queuedCount() == 0;
        }, 5000);
    }
};
} // namespace

TEST_F (EditorWithARack, AsksWhichAmplifierRemembersItAndNeverFallsBackToAnother)
{
    dialogs.pick = 1;
    // Only the second amplifier has the fault, and pick 1 chooses exactly that one; the other two
    // stay attached as possible wrong fallbacks.
    start ({ { 2, "vanish=2500" } });
    ASSERT_TRUE (connectedTo ("SIM0002"));
    EXPECT_EQ (dialogs.chooses, 1);
    EXPECT_EQ (dialogs.okTexts, std::vector<std::string> { "Connect" });
    EXPECT_EQ (dialogs.offered, (std::vector<std::string> { "KDS-500  KDS SIM 1  (serial SIM0001)",
                                                             "KDS-200  KDS SIM 2  (serial SIM0002)",
                                                             "KDS-900  KDS SIM 3  (serial SIM0003)" }));
    EXPECT_EQ (remembered, "SIM0002");
    EXPECT_EQ (page().serialLabel.getText(), "serial SIM0002");
    EXPECT_EQ (page().modelLabel.getText(), "KDS-200");

    // The chosen amplifier goes away: one warning, and the editor stays with nobody.
    ASSERT_TRUE (pumpUntil ([this] { return ! dialogs.warnings.empty(); }, 5000));
    // Leaves time for a second warning or a connection to one of the remaining amplifiers to show
    // itself.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    EXPECT_EQ (dialogs.warnings, (std::vector<std::string> { "USB connection error! / Device will be disconnected" }));
    EXPECT_TRUE (page().isOffline());
    EXPECT_TRUE (usb().openDevice().path.empty());
    // The target outlives the open device: the editor still wants SIM0002 and nobody else.
    EXPECT_EQ (usb().getTarget(), "SIM0002");

    // Refresh asks again, among the two that are left.
    dialogs.pick = 1;
    page().refreshButton.triggerClick();
    // With SIM0002 gone the list is SIM0001, SIM0003, so the same pick of 1 now means SIM0003, and
    // the memory follows the new choice.
    ASSERT_TRUE (connectedTo ("SIM0003"));
    EXPECT_EQ (dialogs.offered.size(), 2u);
    EXPECT_EQ (remembered, "SIM0003");
}

TEST_F (EditorWithARack, TheRememberedAmplifierIsPreferredWithoutAsking)
{
    // Must be set before start(), where the page is told to prefer it.
    remembered = "SIM0003";
    start ({}, true);
    ASSERT_TRUE (connectedTo ("SIM0003"));
    EXPECT_EQ (dialogs.chooses, 0);
}

TEST_F (EditorWithARack, CancelChoosesNothing)
{
    dialogs.pick = -1;
    start();
    ASSERT_TRUE (pumpUntil ([this] { return dialogs.chooses == 1; }, 3000));
    // Runs on after the cancelled choice, so that a repeated question or an unwanted connection
    // would be caught below.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_TRUE (page().isOffline());
    EXPECT_TRUE (usb().openDevice().path.empty());
    EXPECT_EQ (dialogs.chooses, 1); // not asked over and over
}
