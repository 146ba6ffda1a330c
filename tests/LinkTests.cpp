// The whole link with its threads against the simulated amplifier: connect, read-back, push, pull.
#include "TestHelpers.h"

#include "link/LinkClient.h"
#include "link/SimulatedAmplifier.h"
#include "tools/PresetCommands.h"

#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;

TEST_F (FactoryTree, LinkReadsTheAmplifierBack)
{
    SimulatedAmplifier sim (2);
    sim.state().channels[0]->delay->del->setValue (7.5f);
    sim.state().ampmode->mode->setPosition (4);
    {
        LinkClient link (sim);
        ASSERT_EQ (link.connect (3000, 5000), LinkClient::Outcome::ok);
        EXPECT_EQ (link.amplifierName(), "KDS SIM");
        EXPECT_EQ (link.model(), 2);
        link.disconnect();
        EXPECT_FALSE (link.session().sessionActive.load());
    }
    EXPECT_EQ (writePresetBody (root()), writePresetBody (sim.state()));
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 7.5f);
}

TEST_F (FactoryTree, LinkSurvivesAGarbageSpewingAmplifier)
{
    SimulatedAmplifier sim (1, SimulatorFaults::parse ("garbage=0.3"), 7);
    LinkClient link (sim);
    ASSERT_EQ (link.connect (3000, 10000), LinkClient::Outcome::ok);
    link.disconnect();
    root().visitGroups ([] (Cnode& group) {
        char text[64];
        group.writeText (text, sizeof (text));
        EXPECT_EQ (std::string (text).find ('?'), std::string::npos) << group.getAddress() << text;
    });
}

TEST (PresetToolLink, PushAndPullThroughTheSimulator)
{
    TempFolder temp;
    SimulatedAmplifier sim;
    const auto file = temp.file ("show.kdp");
    file.replaceWithText ("Show\r\nBEGIN_OSC_DATA\r\n/channel/2/limiter fff 50 200 100\r\nEND_OSC_DATA");

    std::ostringstream out, err;
    ASSERT_EQ (presetcli::run ({ "push", file.getFullPathName().toStdString() }, out, err, &sim), 0) << err.str();
    EXPECT_EQ (out.str().rfind ("pushed 39 groups in ", 0), 0u) << out.str();
    EXPECT_NEAR (sim.state().channels[1]->limiter->thres->getValue(), 50.0f, 0.01f);

    out.str ("");
    const auto pulled = temp.file ("pulled.kdp");
    ASSERT_EQ (presetcli::run ({ "pull", pulled.getFullPathName().toStdString() }, out, err, &sim), 0) << err.str();
    const auto text = pulled.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("KDS SIM\r\nBEGIN_OSC_DATA\r\n"));
    EXPECT_TRUE (text.contains ("/channel/2/limiter fff 50.0 200.0 100.0")) << text;
}

TEST (PresetToolLink, AnAbsentAmplifierIsNotFound)
{
    SimulatedAmplifier gone (1, SimulatorFaults::parse ("vanish=0"));
    // A short search keeps the test fast; the tool itself waits 5 s.
    LinkClient link (gone);
    EXPECT_EQ (link.connect (300, 300), LinkClient::Outcome::notFound);
}
