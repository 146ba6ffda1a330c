// Messages that race a mode change: sent back to back through the core, the OSC remote and the
// browser remote's JSON, against a simulated amplifier. After each step every surface (the tree the
// window shows, the OSC remote's answers, the page's JSON) must show what the amplifier plays: in
// STEREO and BRIDGE channel B plays A's settings, whatever the amplifier keeps for B meanwhile.
#include "TestHelpers.h"
#include "OscMessages.h"

#include "link/LinkClient.h"
#include "link/SimulatedAmplifier.h"
#include "model/SendRules.h"
#include "remote/RemoteBridge.h"
#include "session/EditSession.h"
#include "web/WebRemote.h"

#include <functional>

using testing_helpers::describe;
using testing_helpers::message;
using testing_helpers::pumpUntil;
using testing_helpers::query;

namespace
{
/** The amplifier's own channel B, unlike A everywhere a read-back could show. */
void ownChannelB (Croot& amp)
{
    for (const char* line : { "/channel/2/peq/3 sfff PEQ 3k00 +4.5 2.00", "/channel/2/xover/hp sf BUT24 2k50",
                              "/channel/2/xover/gain f -6.0", "/channel/2/delay fi 7.00 180", "/channel/2/limiter fff 20.0 300.0 10.0" })
        ASSERT_EQ (applyPresetLineChecked ((std::string (line) + "\n").c_str(), &amp).kind, LineOutcome::applied) << line;
}

/** What the amplifier plays: its tree (fine positions included), with channel B as A while B follows A.
    Read once the link is quiet: only meters go over it then, which change no group. */
std::unique_ptr<Croot> playing (SimulatedAmplifier& amplifier)
{
    auto tree = std::make_unique<Croot>();
    tree->buildAddresses();
    std::vector<Cnode*> mine, its;
    tree->visitGroups ([&mine] (Cnode& group) { mine.push_back (&group); });
    amplifier.state().visitGroups ([&its] (Cnode& group) { its.push_back (&group); });
    for (std::size_t i = 0; i < mine.size(); ++i)
        copyPositions (*its.at (i), *mine[i]);
    if (send_rules::channelBFollowsA (*tree))
        tree->channels[0]->visitGroups ([&tree] (Cnode& a) {
            if (Cnode* b = channelBTwin (*tree, a))
                copyPositions (a, *b);
        });
    return tree;
}

/** A group's values as text: texts as they are, integers whole, other numbers to two decimals (as
    describe writes them). */
std::string valuesOf (const Cnode& group)
{
    std::string text;
    const auto tags = group.typeTags();
    std::size_t i = 0;
    for (auto* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child), ++i)
    {
        const auto& p = static_cast<const Cparam&> (*child);
        text += " " + (tags[i] == 's' ? std::string (p.getText())
                       : tags[i] == 'i' ? std::to_string (static_cast<int> (p.getValue()))
                                        : juce::String (p.getValue(), 2).toStdString());
    }
    return text;
}

/** A page's values (texts and numbers: the page is sent no integer group). */
std::string valuesOf (const juce::var& values)
{
    std::string text;
    for (const auto& v : *values.getArray())
        text += " " + (v.isString() ? v.toString().toStdString() : juce::String (static_cast<double> (v), 2).toStdString());
    return text;
}

/** serve on a simulated amplifier: the OSC remote and the browser remote on one link and tree, and
    the core's own session there as the window's pages use theirs. */
struct Served
{
    explicit Served (const std::function<void (SimulatedAmplifier&)>& prepare)
    {
        applyPresetText (factoryPresetText);
        prepare (amplifier);
        EXPECT_EQ (link.connect (5000, 10000), LinkClient::Outcome::ok);
        EXPECT_EQ (link.drain (10000), LinkClient::Outcome::ok);
        osc.sendReply = [this] (const std::string&, int, const void* data, std::size_t size) { replies.push_back (describe (data, size)); };
        page.deliver = [this] (int, const std::string& text) { pageTexts.push_back (juce::JSON::parse (juce::String (text))); };
    }
    ~Served() { link.disconnect(); documentTitle = savedTitle; }

    void toOsc (const std::vector<char>& packet) { osc.handleDatagram (packet.data(), packet.size(), "127.0.0.1", 9000); }
    void toPage (const std::string& json) { page.handleText (7, json); }

    /** Everything sent has been answered and told. */
    bool settle()
    {
        const bool drained = link.drain (10000) == LinkClient::Outcome::ok;
        pumpUntil ([this] {
            osc.settlePendingReplies();
            page.settleReplies();
            return osc.pendingReplyCount() == 0;
        }, 4000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return drained;
    }

    /** Each surface's groups that differ from what the amplifier plays. */
    std::vector<std::string> disagreements()
    {
        const auto plays = playing (amplifier);
        std::vector<std::string> wrong;
        const auto expected = writePresetBody (*plays);
        if (const auto shown = writePresetBody (tree.root()); shown != expected)
            wrong.push_back ("tree:\n" + shown + "plays:\n" + expected);
        plays->visitGroups ([&] (Cnode& group) {
            const std::string address = group.getAddress();
            replies.clear();
            toOsc (query (address.c_str()));
            const auto want = address + " " + group.typeTags() + valuesOf (group);
            std::string got = replies.empty() ? "no answer" : replies.back();
            // describe writes numbers with two decimals as valuesOf does.
            if (got != want)
                wrong.push_back ("OSC " + got + ", plays " + want);
        });
        pageTexts.clear();
        toPage (R"({"t":"get"})");
        for (const auto& text : pageTexts)
            if (text["t"].toString() == "group")
            {
                const auto address = text["a"].toString().toStdString();
                Cnode* group = plays->find (address.c_str() + 1);
                if (group == nullptr || valuesOf (text["v"]) != valuesOf (*group))
                    wrong.push_back ("page " + address + valuesOf (text["v"]) + ", plays"
                                     + (group != nullptr ? valuesOf (*group) : std::string (" nothing")));
            }
            else if (text["t"].toString() == "state" && text["mode"].toString() != plays->ampmode->mode->getText())
                wrong.push_back ("page mode " + text["mode"].toString().toStdString());
        return wrong;
    }

    std::string savedTitle = documentTitle;
    ScopedTree tree;
    SimulatedAmplifier amplifier { 1 };
    LinkClient link { amplifier };
    remote::RemoteBridge osc { link.session(), {} };
    web::WebRemote page { link.session(), {} };
    session::EditSession core { tree.root(), &link.session() };
    std::vector<std::string> replies;
    std::vector<juce::var> pageTexts;
};

std::vector<char> modeMessage (const char* mode)
{
    return message ("/ampmode", [mode] (auto& s) { s << mode; });
}

using Step = std::function<void (Served&)>;

Step osc (std::vector<char> packet)
{
    return [packet] (Served& s) { s.toOsc (packet); };
}

Step page (std::string json)
{
    return [json] (Served& s) { s.toPage (json); };
}

/** Steps sent back to back: none is answered before the last is sent. */
Step together (std::vector<Step> steps)
{
    return [steps] (Served& s) {
        for (const auto& step : steps)
            step (s);
    };
}

struct Race
{
    const char* name;
    std::function<void (SimulatedAmplifier&)> amplifier;
    std::vector<Step> steps;
};

void PrintTo (const Race& race, std::ostream* out)
{
    *out << race.name;
}

const auto bBand4 = message ("/channel/2/peq/4", [] (auto& s) { s << "LS6" << 125.0f << 2.5f << 4.0f; });

/** Slot 4 of the amplifier holds STEREO (and a 3 ms delay on A, as the simulator's slots do). */
void slotFourInStereo (SimulatedAmplifier& amplifier)
{
    ownChannelB (amplifier.state());
    std::string text = amplifier.stateText(), error;
    const auto slot = text.find ("[slot 4]");
    text.insert (text.find ("END_OSC_DATA", slot), "/ampmode s STEREO\n");
    ASSERT_TRUE (amplifier.applyStateText (text, error)) << error;
}

const Race races[] = {
    { "a B edit and STEREO over OSC", [] (SimulatedAmplifier& a) { ownChannelB (a.state()); },
      { together ({ osc (bBand4), osc (modeMessage ("STEREO")) }), osc (modeMessage ("DUAL")) } },
    { "STEREO, then DUAL and BRIDGE over OSC", [] (SimulatedAmplifier& a) { ownChannelB (a.state()); },
      { osc (modeMessage ("STEREO")), together ({ osc (modeMessage ("DUAL")), osc (modeMessage ("BRIDGE")) }) } },
    { "a recall, a B edit and STEREO over OSC", [] (SimulatedAmplifier& a) { ownChannelB (a.state()); },
      { together ({ osc (message ("/preset/load", [] (auto& s) { s << osc::int32 (3); })), osc (bBand4), osc (modeMessage ("STEREO")) }) } },
    { "a page's B edit beside an OSC BRIDGE", [] (SimulatedAmplifier& a) { ownChannelB (a.state()); },
      { together ({ page (R"({"t":"set","a":"/channel/2/peq/4","v":["LS6",125,2.5,4]})"), osc (modeMessage ("BRIDGE")) }),
        page (R"({"t":"set","a":"/ampmode","v":["BIAMP1"]})") } },
    { "the core's B edit in flight when the core enters STEREO", [] (SimulatedAmplifier& a) { ownChannelB (a.state()); },
      { together ({ [] (Served& s) {
                        auto& band = *s.tree.root().channels[1]->peq->bands[3];
                        band.readText (" LS6 125 +2.5 4.0");
                        s.core.commit (band);
                    },
                    [] (Served& s) {
                        std::string reason;
                        EXPECT_TRUE (s.core.setAmpMode (1, 1, reason)) << reason;
                    } }) } },
    { "a recall that enters STEREO", slotFourInStereo,
      { osc (message ("/preset/load", [] (auto& s) { s << osc::int32 (4); })),
        osc (message ("/preset/load", [] (auto& s) { s << osc::int32 (2); })) } },
};

class RemoteRaces : public ::testing::TestWithParam<Race>
{
};
} // namespace

TEST_P (RemoteRaces, EverySurfaceShowsWhatTheAmplifierPlays)
{
    const Race& race = GetParam();
    Served served (race.amplifier);
    const auto before = served.disagreements();
    ASSERT_TRUE (before.empty()) << ::testing::PrintToString (before);
    int n = 0;
    for (const auto& step : race.steps)
    {
        ++n;
        step (served);
        ASSERT_TRUE (served.settle()) << "step " << n;
        const auto wrong = served.disagreements();
        EXPECT_TRUE (wrong.empty()) << "after step " << n << ":\n" << ::testing::PrintToString (wrong);
    }
}

INSTANTIATE_TEST_SUITE_P (BackToBack, RemoteRaces, ::testing::ValuesIn (races));
