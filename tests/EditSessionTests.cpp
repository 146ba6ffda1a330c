// The editing core under every surface: one table of steps (mode changes in every order with edits
// between) run through the core and through the OSC remote, the amplifier's state compared with the tree
// after each step; and two sessions in one process, each with its own amplifier.
#include "TestHelpers.h"
#include "OscMessages.h"

#include "link/LinkClient.h"
#include "link/SimulatedAmplifier.h"
#include "model/SendRules.h"
#include "presets/PresetText.h"
#include "remote/RemoteBridge.h"
#include "session/EditSession.h"
#include "web/WebRemote.h"

#include <osc/OscReceivedElements.h>

#include <sstream>

using testing_helpers::describe;
using testing_helpers::message;
using testing_helpers::pumpUntil;

namespace
{
Cnode* groupAt (Croot& root, const std::string& address)
{
    Cnode* found = nullptr;
    root.visitGroups ([&] (Cnode& g) {
        if (address == g.getAddress())
            found = &g;
    });
    return found;
}

/** Each group's text, by address; channel B left out while it follows A (the amplifier keeps its own B
    then, the editor shows A's copy). */
std::map<std::string, std::string> state (Croot& root, bool withB)
{
    std::map<std::string, std::string> out;
    root.visitGroups ([&] (Cnode& g) {
        if (! withB && std::string (g.getAddress()).rfind ("/channel/2/", 0) == 0)
            return;
        char text[128] = {};
        g.writeText (text, sizeof (text));
        out[g.getAddress()] = juce::String (text).trim().toStdString();
    });
    return out;
}

struct Step
{
    const char* mode;    // a mode change, or
    const char* address; // an edit of this group to
    const char* values;  // these values (the group's text)
};

// Every mode after every other (as far as a KDS-500 has them), with edits of A and of B between.
const Step scenario[] = {
    { "STEREO", nullptr, nullptr },      { nullptr, "/channel/1/delay", "3.5 180" },
    { "DUAL", nullptr, nullptr },        { nullptr, "/channel/2/peq/2", "PEQ 800 4 1" },
    { "BRIDGE", nullptr, nullptr },      { nullptr, "/channel/1/xover/hp", "LR24 80" },
    { "BIAMP1", nullptr, nullptr },      { nullptr, "/channel/2/limiter", "50 100 50" },
    { "STEREO", nullptr, nullptr },      { nullptr, "/channel/1/peq/2", "LS12 120 -3 1" },
    { "BIAMP2", nullptr, nullptr },      { "BRIDGE", nullptr, nullptr },
    { nullptr, "/channel/1/delay", "1.25 0" }, { "DUAL", nullptr, nullptr },
};

/** A connected simulated amplifier and a tree of the editor's, its link a LinkClient's. */
struct Live
{
    Live()
    {
        applyPresetText (factoryPresetText);
        EXPECT_EQ (link.connect (5000, 10000), LinkClient::Outcome::ok);
        EXPECT_EQ (link.drain (10000), LinkClient::Outcome::ok);
    }
    ~Live()
    {
        link.disconnect();
        documentTitle = savedTitle;
    }

    void expectAgreement (const std::string& after)
    {
        ASSERT_EQ (link.drain (10000), LinkClient::Outcome::ok) << after;
        const bool withB = ! send_rules::channelBFollowsA (tree.root());
        EXPECT_EQ (state (tree.root(), withB), state (amplifier.state(), withB)) << "after " << after;
    }

    std::string savedTitle = documentTitle;
    ScopedTree tree;
    SimulatedAmplifier amplifier { 1 };
    LinkClient link { amplifier };
};

std::string describeStep (const Step& step)
{
    return step.mode != nullptr ? std::string ("mode ") + step.mode : std::string (step.address) + " " + step.values;
}

int modeIndex (const char* name)
{
    static const char* const names[] = { "DUAL", "STEREO", "BIAMP1", "BIAMP2", "BRIDGE" };
    for (int i = 0; i < 5; ++i)
        if (std::string (name) == names[i])
            return i;
    return -1;
}
} // namespace

TEST (EditSession, TheAmplifierHoldsWhatTheTreeShowsAfterEveryStepThroughTheCore)
{
    Live live;
    session::EditSession core (live.tree.root(), &live.link.session());
    int checked = 0;
    for (const auto& step : scenario)
    {
        if (step.mode != nullptr)
        {
            std::string reason;
            ASSERT_TRUE (core.setAmpMode (modeIndex (step.mode), 1, reason)) << reason;
        }
        else
        {
            Cnode* group = groupAt (live.tree.root(), step.address);
            ASSERT_NE (group, nullptr);
            if (core.channelBFollowsA() && std::string (step.address).rfind ("/channel/2/", 0) == 0)
                continue; // B is A's copy then: no surface offers it
            group->readText (step.values);
            group->sendChangeMessage();
            core.commit (*group);
        }
        live.expectAgreement (describeStep (step));
        ++checked;
    }
    EXPECT_EQ (checked, static_cast<int> (std::size (scenario))) << "steps refused";
}

TEST (EditSession, TheAmplifierHoldsWhatTheTreeShowsAfterEveryStepThroughTheOscRemote)
{
    // serve's bridge: its own session on its link, as the window's bridge uses the window's.
    Live live;
    remote::RemoteBridge bridge (live.link.session(), {});
    std::vector<std::string> replies;
    bridge.sendReply = [&replies] (const std::string&, int, const void* data, std::size_t size) { replies.push_back (describe (data, size)); };
    Croot scratch;
    scratch.buildAddresses();
    int checked = 0;
    for (const auto& step : scenario)
    {
        std::vector<char> packet;
        if (step.mode != nullptr)
            packet = message ("/ampmode", [&step] (auto& s) { s << step.mode; });
        else
        {
            Cnode* group = groupAt (scratch, step.address);
            ASSERT_NE (group, nullptr);
            group->readText (step.values);
            const auto built = OscPacket::build (step.address, [group] (osc::OutboundPacketStream& s) { group->appendArguments (s); });
            packet.assign (built->data, built->data + built->size);
        }
        replies.clear();
        bridge.handleDatagram (packet.data(), packet.size(), "127.0.0.1", 9000);
        pumpUntil ([&] {
            bridge.settlePendingReplies();
            return ! replies.empty();
        }, 4000);
        ASSERT_FALSE (replies.empty()) << describeStep (step);
        if (replies.back() == "/error s follows channel A")
            continue;
        EXPECT_EQ (replies.back().rfind ("/error", 0), std::string::npos) << describeStep (step) << ": " << replies.back();
        live.expectAgreement (describeStep (step));
        ++checked;
    }
    EXPECT_EQ (checked, static_cast<int> (std::size (scenario))) << "steps refused";
}

//==============================================================================
namespace
{
/** An amplifier of its own for a session: every packet the session sends is taken into its tree. */
struct AmplifierTree final : PacketSink
{
    AmplifierTree() { tree.buildAddresses(); }
    void queuePacket (std::unique_ptr<OscPacket> packet) override
    {
        const osc::ReceivedPacket received (packet->data, static_cast<osc::osc_bundle_element_size_t> (packet->size));
        const osc::ReceivedMessage m (received);
        if (Cnode* group = groupAt (tree, m.AddressPattern()); group != nullptr && packet->hasArguments())
            group->receive (m.ArgumentsBegin(), m.ArgumentsEnd());
        ++taken;
    }
    Croot tree;
    int taken = 0;
};
} // namespace

TEST (EditSession, TwoSessionsInOneProcessEachEditTheirOwnAmplifier)
{
    Croot first, second;
    first.buildAddresses();
    second.buildAddresses();
    AmplifierTree ampOne, ampTwo;
    session::EditSession one (first, nullptr, &ampOne), two (second, nullptr, &ampTwo);

    std::string reason;
    ASSERT_TRUE (one.setAmpMode (modeIndex ("STEREO"), 1, reason));
    first.channels[0]->delay->readText ("2.5 180");
    one.commit (*first.channels[0]->delay);
    second.channels[1]->peq->bands[3]->readText ("HS6 5000 -4 1");
    two.commit (*second.channels[1]->peq->bands[3]);

    EXPECT_EQ (state (ampOne.tree, true).at ("/ampmode"), "STEREO");
    EXPECT_EQ (state (ampTwo.tree, true).at ("/ampmode"), "DUAL");
    EXPECT_EQ (state (ampOne.tree, true).at ("/channel/1/delay"), state (first, true).at ("/channel/1/delay"));
    // While B follows A, the first session's B is A's copy on screen and never sent.
    EXPECT_EQ (state (first, true).at ("/channel/2/delay"), state (first, true).at ("/channel/1/delay"));
    EXPECT_NE (state (ampOne.tree, true).at ("/channel/2/delay"), state (first, true).at ("/channel/2/delay"));
    EXPECT_EQ (state (ampTwo.tree, true).at ("/channel/2/peq/4"), state (second, true).at ("/channel/2/peq/4"));
    // Neither touched the other.
    EXPECT_EQ (state (second, true).at ("/channel/1/delay"), state (ampTwo.tree, true).at ("/channel/1/delay"));
    EXPECT_EQ (ampOne.taken, 2);
    EXPECT_EQ (ampTwo.taken, 1);
    EXPECT_EQ (state (first, true).at ("/channel/2/peq/4"), state (ampOne.tree, true).at ("/channel/2/peq/4"));
}

TEST (EditSession, TwoSessionsOnTwoLinksReadAndEditEachTheirOwnAmplifierOnly)
{
    // Each session's link writes the answers of its own amplifier into its own tree: the window's tree
    // (the process's) is never touched.
    ScopedTree window;
    const std::string savedTitle = documentTitle;
    applyPresetText (factoryPresetText);
    const auto windowBefore = state (*theRoot, true);
    Croot first, second;
    first.buildAddresses();
    second.buildAddresses();
    SimulatedAmplifier ampOne { 1 }, ampTwo { 1 };
    ampOne.state().channels[1]->peq->bands[1]->readText ("PEQ 250 -5 2");
    ampTwo.state().channels[0]->delay->readText ("7 180");
    LinkClient one { ampOne }, two { ampTwo };
    one.session().setTree (&first);
    two.session().setTree (&second);
    for (auto* link : { &one, &two })
    {
        ASSERT_EQ (link->connect (5000, 10000), LinkClient::Outcome::ok);
        ASSERT_EQ (link->drain (10000), LinkClient::Outcome::ok);
    }
    EXPECT_EQ (state (first, true), state (ampOne.state(), true));
    EXPECT_EQ (state (second, true), state (ampTwo.state(), true));
    EXPECT_EQ (state (second, true).at ("/channel/1/delay"), "7.00 180");
    const auto ampOneB = state (ampOne.state(), true).at ("/channel/2/peq/2");

    // A session of its own amplifier sends to its own link.
    session::EditSession editOne (first, &one.session(), &one.session()), editTwo (second, &two.session(), &two.session());
    std::string reason;
    ASSERT_TRUE (editOne.setAmpMode (modeIndex ("STEREO"), 1, reason)) << reason;
    first.channels[0]->delay->readText ("2.5 0");
    editOne.commit (*first.channels[0]->delay);
    second.channels[1]->peq->bands[3]->readText ("HS6 5000 -4 1");
    editTwo.commit (*second.channels[1]->peq->bands[3]);
    for (auto* link : { &one, &two })
        ASSERT_EQ (link->drain (10000), LinkClient::Outcome::ok);

    EXPECT_EQ (state (first, false), state (ampOne.state(), false));
    EXPECT_EQ (state (ampOne.state(), true).at ("/channel/2/peq/2"), ampOneB) << "B is never sent while it follows A";
    EXPECT_EQ (state (second, true), state (ampTwo.state(), true));
    EXPECT_EQ (state (ampTwo.state(), true).at ("/ampmode"), "DUAL");
    EXPECT_EQ (state (ampTwo.state(), true).at ("/channel/1/delay"), "7.00 180");
    EXPECT_EQ (state (*theRoot, true), windowBefore);
    one.disconnect();
    two.disconnect();
    documentTitle = savedTitle;
}

TEST (EditSession, TheAmplifierHoldsWhatTheTreeShowsAfterEveryStepThroughTheBrowserRemote)
{
    // The browser remote's JSON reaches the same core through its bridge.
    Live live;
    web::WebRemote page (live.link.session(), {});
    std::vector<std::string> told;
    page.deliver = [&told] (int, const std::string& text) { told.push_back (text); };
    int checked = 0;
    for (const auto& step : scenario)
    {
        std::string json = R"({"t":"set","a":")";
        if (step.mode != nullptr)
            json += std::string ("/ampmode\",\"v\":[\"") + step.mode + "\"]}";
        else
        {
            json += std::string (step.address) + "\",\"v\":[";
            std::istringstream words (step.values);
            std::string word, separator;
            while (words >> word)
            {
                const bool number = word.find_first_not_of ("0123456789.+-") == std::string::npos;
                json += separator + (number ? word : "\"" + word + "\"");
                separator = ",";
            }
            json += "]}";
        }
        told.clear();
        page.handleText (7, json);
        pumpUntil ([&] {
            page.settleReplies();
            return ! told.empty();
        }, 4000);
        ASSERT_FALSE (told.empty()) << describeStep (step);
        if (told.back().find ("follows channel A") != std::string::npos)
            continue;
        EXPECT_EQ (told.back().find ("\"error\""), std::string::npos) << describeStep (step) << ": " << told.back();
        live.expectAgreement (describeStep (step));
        ++checked;
    }
    EXPECT_EQ (checked, static_cast<int> (std::size (scenario))) << "steps refused";
}
