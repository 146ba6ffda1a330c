// The rack view on eight simulated amplifiers: a strip each, a file opened with a choice per
// amplifier that differs, a group's step buttons moving exactly its members, a refusal named.
#include "TestHelpers.h"

#include "link/SessionInterfaces.h"
#include "link/SimulatedRack.h"
#include "pages/FileDialogs.h"
#include "presets/PresetText.h"
#include "rack/AmplifierTrees.h"
#include "rack/EventLog.h"
#include "rack/ui/RackView.h"

#include <gtest/gtest.h>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;

namespace
{
/** Answers each "Open system file" question from a list (0 send, 1 take, 2 leave) and keeps them. */
struct PerAmplifierAnswers final : osc::DialogService
{
    // Consumed from the front, one entry per question, while `asked` grows by one each time, so a
    // test can check both how many questions came and their wording.
    std::vector<int> answers;
    std::vector<std::string> asked;
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return false; }
    void warn (const std::string&, const std::string&, const std::string&) override {}
    int ask (const std::string&, const std::string& message, const std::vector<std::string>&) override
    {
        asked.push_back (message);
        // An empty list answers 2, leave, so a question the test did not plan for gets a harmless
        // reply and still shows up in `asked`.
        const int answer = answers.empty() ? 2 : answers.front();
        if (! answers.empty())
            answers.erase (answers.begin());
        return answer;
    }
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
};

// Both choosers return an empty optional, as if the user had cancelled, so a test has to hand its
// file straight to the view.
struct NoFiles final : FileDialogs
{
    std::optional<juce::File> chooseFileToLoad (const juce::String&, const juce::File&, const juce::String&) override { return {}; }
    std::optional<juce::File> chooseFileToSave (const juce::String&, const juce::File&, const juce::String&) override { return {}; }
};

// Looks at direct children only and compares the component name, not the button's text; nullptr
// when none matches, so callers check before clicking.
juce::TextButton* buttonNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == name)
            return button;
    return nullptr;
}

// `k` counts amplifiers from 1, as the serials do, while `channel` counts from 0. The value is
// read from the simulated amplifier's own state, so it shows what arrived there rather than what
// the view displays.
float gainOf (SimulatedRack& port, int k, int channel)
{
    return port.amplifier (k - 1).state().channels[channel]->xover->gain->gain->getValue();
}
} // namespace

TEST_F (FactoryTree, TheRackViewShowsEightStripsAndAGroupStepMovesExactlyItsMembers)
{
    std::vector<std::unique_ptr<SimulatedAmplifier>> list;
    for (int k = 1; k <= 8; ++k)
    {
        list.push_back (std::make_unique<SimulatedAmplifier> (1));
        list.back()->setIdentity (SimulatedRack::pathOf (k), SimulatedRack::serialOf (k), "KDS SIM " + std::to_string (k));
    }
    // The list is moved into the port, so from here on the amplifiers are reached through
    // `port.amplifier`, which counts from 0.
    SimulatedRack port (std::move (list));
    // Amplifier 3 holds something the file does not: the view asks about it alone.
    port.amplifier (2).state().channels[0]->delay->del->setValue (9.0f);
    rack::Rack rack (port);
    ASSERT_EQ (rack.connectAll (5000, 4000), 8);
    // Declared before the view, which is given references to them, so they are destroyed after it.
    PerAmplifierAnswers dialogs;
    NoFiles files;
    rack::RackView view (rack, dialogs, files);
    ASSERT_EQ (view.stripCount(), 8);
    EXPECT_EQ (view.strip (7).shown().serial, "SIM0008");
    EXPECT_EQ (view.strip (2).shown().link, rack::LinkState::online);

    rack::SystemFile system;
    // Every entry carries the factory settings, so the delay of 9.0 set on amplifier 3 is the one
    // difference between file and rack.
    for (int k = 1; k <= 8; ++k)
        system.amplifiers.push_back ({ SimulatedRack::serialOf (k), "KDS SIM " + std::to_string (k), 1, rack::settingsOf (*rack::factoryTree()) });
    rack::ChannelGroup mains;
    mains.name = "Mains";
    // Each member is a serial and a channel counted from 0: four channels on two amplifiers.
    mains.members = { { "SIM0001", 0 }, { "SIM0001", 1 }, { "SIM0002", 0 }, { "SIM0002", 1 } };
    system.groups.push_back (mains);
    TempFolder temp;
    const auto file = temp.file ("venue.kdr");
    ASSERT_TRUE (file.replaceWithText (rack::writeSystem (system)));

    dialogs.answers = { 1 }; // take the amplifier's
    // Taken before the file is opened, because it serves twice below: the amplifier must still
    // hold this text, and the view's system must have adopted it in place of the file's.
    const auto before = writePresetBody (port.amplifier (2).state());
    ASSERT_TRUE (view.openSystem (file)) << view.statusText();
    // One question for eight amplifiers: the seven that match the file are not asked about.
    ASSERT_EQ (dialogs.asked.size(), 1u);
    EXPECT_NE (dialogs.asked[0].find ("KDS SIM 3 (SIM0003): 1 settings differ"), std::string::npos) << dialogs.asked[0];
    EXPECT_EQ (writePresetBody (port.amplifier (2).state()), before) << "taking the amplifier's sends nothing";
    EXPECT_EQ (view.system().amplifier ("SIM0003")->settings, before);

    // The group's "+1 dB" button: amplifiers 1 and 2 both channels, no other.
    auto* plusOne = buttonNamed (view, "Mains +1 dB");
    ASSERT_NE (plusOne, nullptr);
    // `triggerClick` only posts the click, so nothing has moved until the message loop runs in the
    // wait below.
    plusOne->triggerClick();
    // Waits for the last member in the group's list; 0.5 lies between the old gain of 0 and the
    // new one of 1. A timeout is not checked here but fails the gain comparisons that follow.
    testing_helpers::pumpUntil ([&] { return gainOf (port, 2, 1) > 0.5f; }, 4000);
    for (int k = 1; k <= 8; ++k)
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ (gainOf (port, k, c), k <= 2 ? 1.0f : 0.0f) << "amplifier " << k << " channel " << c;
    EXPECT_EQ (view.strip (0).shown().gain[0], "+0.0 (+1.0)");

    // Up to +12 and one more step: refused for all, the member named, nothing moved.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE (view.stepGroup ("Mains", 10, 0)) << view.statusText();
    // Steps are in tenths of a dB: the button's 1.0 and eleven steps of 10 make 12.0, so a step of
    // 1 would reach 12.1.
    EXPECT_FALSE (view.stepGroup ("Mains", 1, 0));
    EXPECT_EQ (view.statusText(), "Group \"Mains\": +12.1 dB would take SIM0001 A (KDS SIM 1) to +12.1 dB, past +12.0 dB; nothing was changed");
    EXPECT_FLOAT_EQ (gainOf (port, 2, 1), 12.0f);

    view.strip (2).onClick();
    EXPECT_EQ (view.selected(), "SIM0003");

    // Stored on all, a scene of what they hold now, and the log filtered to one amplifier's warnings.
    EXPECT_TRUE (view.storeOnAll (7, "EVENING"));
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ (port.amplifier (k - 1).slotName (7), "EVENING") << k;
    EXPECT_FALSE (view.storeOnAll (1, "INIT"));
    ASSERT_TRUE (view.saveScene ("Loud"));
    const auto* loud = view.system().scene ("Loud");
    ASSERT_NE (loud, nullptr);
    EXPECT_EQ (loud->parts.size(), 8u);
    // 120 tenths is the 12.0 dB reached above; the refused step left no trace in the group's
    // offset.
    EXPECT_EQ (loud->offsets.at (0).gainTenths, 120);
    EXPECT_NE (buttonNamed (view, "Recall Loud"), nullptr);
    EXPECT_TRUE (view.recallScene ("Loud")) << view.statusText();
}

TEST_F (FactoryTree, TheRackViewsLogIsFilteredBySeverityAndAmplifier)
{
    std::vector<std::unique_ptr<SimulatedAmplifier>> list;
    for (int k = 1; k <= 2; ++k)
    {
        list.push_back (std::make_unique<SimulatedAmplifier> (1));
        list.back()->setIdentity (SimulatedRack::pathOf (k), SimulatedRack::serialOf (k), "KDS SIM " + std::to_string (k));
    }
    SimulatedRack port (std::move (list));
    TempFolder temp;
    rack::EventLog log (temp.file ("events.log"));
    rack::Rack rack (port);
    // Set before `connectAll`, so that the connections are logged and the "connected" lines
    // expected below exist.
    rack.setLog (&log);
    ASSERT_EQ (rack.connectAll (5000, 4000), 2);
    // Added before the view exists, so the view has to show entries older than itself.
    log.add (rack::Severity::warning, "SIM0002", "amplifier", "output B limits");
    PerAmplifierAnswers dialogs;
    NoFiles files;
    rack::RackView view (rack, dialogs, files);
    view.setLog (&log);
    EXPECT_TRUE (view.logShown().contains ("SIM0001  connected"));
    // The synchronous notification runs the filter's handler before the next line reads the text.
    view.severityBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (view.logShown().contains ("connected"));
    EXPECT_TRUE (view.logShown().contains ("SIM0002  warning: output B limits"));
    // Back to the first severity choice, since the "connected" line looked for next is hidden
    // under the second.
    view.severityBox.setSelectedId (1, juce::sendNotificationSync);
    view.amplifierBox.setSelectedItemIndex (1, juce::sendNotificationSync); // SIM0001
    EXPECT_TRUE (view.logShown().contains ("SIM0001  connected"));
    EXPECT_FALSE (view.logShown().contains ("SIM0002"));
}
