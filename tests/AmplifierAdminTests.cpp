// What the editor decides about the amplifier without a page: connecting, the slot rules of store and
// recall, the lock, and what a hand-over report says about where its settings came from.
#include "FakeHid.h"
#include "TestHelpers.h"

#include "link/OscCom.h"
#include "session/AmplifierAdmin.h"

using session::AmplifierAdmin;
using testing_helpers::FactoryTree;

namespace
{
// Fixture that joins an AmplifierAdmin to an OscCom running over a fake HID port with one listed
// device, on top of the factory tree. The members refer to each other downwards: port holds hid
// and com holds port, so their order of declaration is also the order they must be built in. The
// constructor only lists the device and attaches com; the link stays closed until a test calls
// com.transport().runPass().
struct AmplifierAdminTest : FactoryTree
{
    FakeHidState hid;
    FakeHidPort port { hid };
    osc::OscCom com { port, Clock::system(), false };
    AmplifierAdmin admin;

    AmplifierAdminTest()
    {
        hid.devices = { { "/dev/amp" } };
        admin.attach (com);
    }
    /** How many packets the call queued. */
    template <typename Call>
    int queuedBy (Call call)
    {
        // Taking the difference leaves out whatever was queued before, so several calls can be
        // measured in one test.
        const int before = com.queuedCount();
        call();
        return com.queuedCount() - before;
    }
};
} // namespace

TEST_F (AmplifierAdminTest, ConnectsOnlyOverAnOpenLinkAndSendsSlotAndLockCommandsOnlyOnline)
{
    EXPECT_FALSE (admin.connect()) << "no amplifier on the link yet";
    EXPECT_EQ (admin.store (&root(), "SHOW"), AmplifierAdmin::Store::offline);
    // With a slot chosen and a lock code of valid length, only the missing connection is left to
    // explain the refusals below.
    admin.selectSlot (3);
    EXPECT_FALSE (admin.recall ("SPARE"));
    EXPECT_FALSE (admin.sendLock (true, "abcd"));
    EXPECT_FALSE (admin.rename ("HALL"));

    com.transport().runPass(); // opens the link
    ASSERT_TRUE (admin.connect());
    EXPECT_FALSE (admin.offline());
    EXPECT_EQ (com.online.load(), 1);
    EXPECT_FALSE (admin.connect()) << "already online";

    // Slot 1 (INIT_DATA) is read-only, and so is no choice at all.
    for (const int slot : { -1, 0 })
    {
        admin.selectSlot (slot);
        // The inner check tests the answer and the outer one the queue: a refused store must leave
        // no packet behind.
        EXPECT_EQ (queuedBy ([&] { EXPECT_EQ (admin.store (&root(), "SHOW"), AmplifierAdmin::Store::readOnly); }), 0);
    }
    // Slots count from 0 here, so 19 is the twentieth slot.
    admin.selectSlot (19);
    EXPECT_EQ (queuedBy ([&] { EXPECT_EQ (admin.store (&root(), "SHOW"), AmplifierAdmin::Store::sent); }), 1);
    EXPECT_EQ (queuedBy ([&] { EXPECT_FALSE (admin.sendLock (true, "abc")); }), 0) << "a code is four characters";
    // The space counts as a character, so "ab d" has the four it needs, and unlocking takes a code
    // just as locking does.
    EXPECT_EQ (queuedBy ([&] { EXPECT_TRUE (admin.sendLock (false, "ab d")); }), 1);

    EXPECT_TRUE (admin.disconnect());
    EXPECT_TRUE (admin.offline());
    EXPECT_FALSE (admin.disconnect());
}

TEST (AmplifierAdmin, TheReportIsNamedAfterWhatTheUserKnowsAndSaysWhereItsSettingsCameFrom)
{
    struct Case { const char* presetName; const char* presetTitle; const char* fileName; const char* title; };
    // The first name left after trimming wins: preset name, preset title, file name without its
    // extension, then a fixed text. "  " trims to nothing, so the second case falls through to
    // "Title".
    for (const auto& c : { Case { " SHOW ", "Title", "show.kdp", "SHOW" }, Case { "  ", "Title", "show.kdp", "Title" },
                           Case { "", "", "show.kdp", "show" }, Case { "", "", "", "Amplifier settings" } })
        EXPECT_EQ (AmplifierAdmin::reportTitle (c.presetName, c.presetTitle, c.fileName), c.title) << c.presetName;

    // Never attached to an OscCom, so building the context must also work without one.
    const AmplifierAdmin offline;
    auto context = offline.reportContext ("SHOW", "Title", {}, true, { "INIT_DATA" });
    EXPECT_EQ (context.source, "the editor (not saved to a file)");
    EXPECT_FALSE (context.amplifier.has_value()) << "offline, the amplifier tells nothing";
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("show.kdp");
    // The full path is reported, not just "show.kdp"; the test does not create the file, as only
    // its path matters.
    EXPECT_EQ (offline.reportContext ("SHOW", "", file, false, {}).source, file.getFullPathName().toStdString());
}
