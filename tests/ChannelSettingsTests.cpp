// The output stage's editing rules without a page: Channel Link, typed delays, volts and dBFS, the
// threshold knob's text, loads, and the order of what a mode change sends.
#include "model/AmpModes.h"
#include "model/ConfigTables.h"
#include "model/OscPacket.h"
#include "session/ChannelSettings.h"
#include "session/EditSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using session::LimiterItem;
using Strings = std::vector<std::string>;

namespace
{
constexpr int dual = 0, stereo = 1, bridge = 4;

struct Addresses final : PacketSink
{
    Strings sent;
    void queuePacket (std::unique_ptr<OscPacket> packet) override { sent.emplace_back (packet->address()); }
};

struct ChannelSettingsTest : ::testing::Test
{
    Croot tree;
    Ciospeaker speaker;
    Addresses sink;
    session::EditSession session { tree, nullptr, &sink };
    session::ChannelSettings settings { tree, speaker };

    ChannelSettingsTest() { tree.buildAddresses(); }

    /** Model and mode as the page sets them, with nothing recorded. */
    void shape (int model, int mode)
    {
        settings.setModel (model);
        tree.ampmode->mode->setPosition (mode);
        settings.showMode (mode);
        sink.sent.clear();
    }
    Strings sent()
    {
        auto out = sink.sent;
        sink.sent.clear();
        return out;
    }
    Cdelay& delay (int c) { return *tree.channels[c]->delay; }
    Climiter& limiter (int c) { return *tree.channels[c]->limiter; }
};
} // namespace

TEST_F (ChannelSettingsTest, TheLinkCopiesAIntoBAndEveryEditReachesBothChannels)
{
    shape (1, dual);
    delay (0).readText (" 5.00 180");
    limiter (0).readText (" 30.0 200.0 50.0");
    settings.chooseLoad (session, 0, 4);
    sent();

    settings.setLink (session, true);
    EXPECT_EQ (sent(), (Strings { "/channel/2/delay", "/channel/2/limiter" }));
    EXPECT_EQ (delay (1).del->getRawPosition(), delay (0).del->getRawPosition());
    EXPECT_EQ (delay (1).pol->getPosition(), 180);
    EXPECT_NEAR (limiter (1).thres->getValue(), 30.0f, 0.01f);
    EXPECT_FLOAT_EQ (limiter (1).rel->getValue(), limiter (0).rel->getValue());
    EXPECT_EQ (settings.loadId (1), 4);

    // The delay's other channel is sent first, every other edit's after.
    EXPECT_FLOAT_EQ (settings.editDelay (session, 1, 7.0f), 7.0f);
    EXPECT_EQ (sent(), (Strings { "/channel/1/delay", "/channel/2/delay" }));
    EXPECT_NEAR (delay (0).del->getValue(), 7.0f, 0.001f);
    settings.editLimiter (session, 1, LimiterItem::hold, 100.0f);
    EXPECT_EQ (sent(), (Strings { "/channel/2/limiter", "/channel/1/limiter" }));
    EXPECT_FLOAT_EQ (limiter (0).hold->getValue(), 100.0f);
    settings.setPolarity (session, 1, false);
    EXPECT_EQ (delay (0).pol->getPosition(), 0);
    EXPECT_EQ (settings.typeThresholdDbfs (session, 1, " -6.0", "-6.0", -36.0f), std::nullopt) << "reads what is shown";
    sent();
    EXPECT_EQ (settings.typeThresholdDbfs (session, 1, "-6", "0.0", -36.0f), -6.0f);
    EXPECT_EQ (sent(), (Strings { "/channel/1/limiter", "/channel/2/limiter" }));

    // Following A, the link reaches nothing: B is A's unsent copy.
    shape (1, stereo);
    EXPECT_FALSE (settings.linked());
    settings.editDelay (session, 0, 3.0f);
    EXPECT_EQ (sent(), Strings { "/channel/1/delay" });
    EXPECT_EQ (delay (1).del->getRawPosition(), delay (0).del->getRawPosition());
}

TEST_F (ChannelSettingsTest, TypedDelaysVoltsAndDbfs)
{
    struct Delay { int unit; const char* typed; bool taken; float ms; };
    for (const auto& c : { Delay { 1, "1", true, 2.92f }, Delay { 0, "400", true, 300.0f }, Delay { 0, "abc", false, 300.0f },
                           Delay { 0, " 300.00", false, 300.0f } })
    {
        EXPECT_EQ (settings.typeDelay (session, 0, c.unit, c.typed), c.taken) << c.typed;
        EXPECT_NEAR (delay (0).del->getValue(), c.ms, 0.001f) << c.typed;
    }

    // Bridged volts are halved before the model's maximum limits them.
    struct Volts { int model; int mode; const char* typed; bool taken; float held; };
    for (const auto& c : { Volts { 0, dual, "200", true, 50.0f }, Volts { 1, bridge, "170", true, 85.0f },
                           Volts { 1, bridge, "100", true, 50.0f }, Volts { 2, dual, "0", true, 0.1f },
                           Volts { 2, dual, "lots", false, 0.1f }, Volts { 2, dual, "0.1", false, 0.1f } })
    {
        shape (c.model, c.mode);
        EXPECT_EQ (settings.typeVolts (session, 0, c.typed), c.taken) << c.typed;
        EXPECT_NEAR (limiter (0).thres->getValue(), c.held, 0.006f) << c.typed;
        EXPECT_EQ (sent().size(), c.taken ? 1u : 0u) << c.typed;
    }

    // Below the knob's stop a typed dBFS is kept as typed, down to the lowest threshold (0.1 V of 85 V).
    struct Dbfs { float typed, held; };
    for (const auto& c : { Dbfs { -44.64f, -44.64f }, Dbfs { -36.04f, -36.04f }, Dbfs { -35.96f, -36.0f },
                           Dbfs { -20.04f, -20.0f }, Dbfs { -90.0f, -58.588f }, Dbfs { 3.0f, 0.0f } })
        EXPECT_NEAR (session::ChannelSettings::typedDbfs (c.typed, 1, -36.0f), c.held, 0.001f) << c.typed;

    // The knob's text: where it rests (its range's end at most), the threshold held; moved, its own value.
    struct Text { double knob; float held; const char* shown; };
    for (const auto& c : { Text { -36.0, -44.64f, "-44.6" }, Text { -20.0, -44.64f, "-20.0" }, Text { -6.0, -5.998f, "-6.0" },
                           Text { -0.02, -0.02f, "0.0" } })
        EXPECT_EQ (session::ChannelSettings::knobDbfsText (c.knob, c.held, { -36.0, 0.0 }), c.shown) << c.knob;
}

TEST_F (ChannelSettingsTest, LoadsKeepWhatTheModelAndModeTake)
{
    // The channel's limiter goes with the choice (B's not while it follows A).
    struct Case { int model; int mode; int c; int chosen; int kept; int ohms; Strings sends; };
    for (const auto& c : { Case { 2, dual, 0, 2, 3, 4, { "/channel/1/limiter" } }, Case { 0, bridge, 0, 2, 1, 0, { "/channel/1/limiter" } },
                           Case { 0, bridge, 1, 2, 2, 0, {} }, Case { 0, dual, 1, 5, 5, 0, { "/channel/2/limiter" } } })
    {
        shape (c.model, c.mode);
        EXPECT_EQ (settings.chooseLoad (session, c.c, c.chosen), c.kept) << c.model << " " << c.mode;
        EXPECT_EQ (speaker.value->getPosition(), c.ohms) << "the speaker takes channel A's";
        EXPECT_EQ (sent(), c.sends);
    }

    // A reported 2 ohm, bridged: channel A's list cannot show it.
    shape (0, bridge);
    speaker.readText (" 70");
    settings.speakerReported();
    EXPECT_EQ (settings.loadId (0), 1);
    EXPECT_EQ (settings.loadId (1), 2);
    EXPECT_EQ (settings.wattsText (0), " - ");
    // Entering DUAL, the held choice stands; a model change drops it.
    settings.showMode (dual);
    EXPECT_EQ (settings.loadId (1), 2);
    settings.setModel (0);
    EXPECT_EQ (settings.loadId (1), 0);
}

TEST_F (ChannelSettingsTest, AModeChangeReshapesBeforeItSendsAndAModelThatLacksTheModeChangesNothing)
{
    shape (2, dual);
    int reshaped = 0;
    auto reshape = [this, &reshaped] {
        ++reshaped;
        EXPECT_TRUE (sink.sent.empty()) << "the views follow before anything is sent";
        settings.showMode (tree.ampmode->mode->getPosition());
    };
    EXPECT_FALSE (settings.changeMode (session, bridge, reshape));
    EXPECT_FALSE (settings.followReceivedMode (session, bridge, reshape));
    EXPECT_EQ (reshaped, 0);
    EXPECT_EQ (tree.ampmode->mode->getPosition(), dual);
    EXPECT_TRUE (sink.sent.empty());

    ASSERT_TRUE (settings.changeMode (session, stereo, reshape));
    EXPECT_EQ (reshaped, 1);
    EXPECT_TRUE (settings.singleChannel());
    EXPECT_EQ (sent(), (Strings { "/channel/1/limiter", "/ampmode" }));

    // A KDS-900 holding BRIDGE (a preset, the amplifier) leaves it for DUAL; while connecting, silently.
    tree.ampmode->mode->setPosition (bridge);
    settings.leaveToDual (session, false, reshape);
    EXPECT_EQ (tree.ampmode->mode->getPosition(), dual);
    EXPECT_TRUE (sink.sent.empty());
    settings.leaveToDual (session, true, reshape);
    EXPECT_EQ (sent(), (Strings { "/channel/1/limiter", "/ampmode" }));
}
