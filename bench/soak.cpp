// Soak: the editor's main panel (Setup page, session, both link threads) against simulated
// amplifiers whose faults change from run to run, with random edits, pushes and recalls, for
// a given number of minutes. It stops with a message on the first of these:
//  - the message loop stalls (a watchdog thread aborts the process);
//  - memory grows: resident size more than 20 % above its size after the warm-up;
//  - a loss is not reported exactly once (one warning per time the editor fell offline unasked);
//  - after a connect and after each run's edits have drained, the editor's tree differs from the
//    amplifier's, or the queue stops draining while the amplifier is there;
//  - a connect after offline work (edits in flight at a loss) does not do what its question was
//    answered (the answers alternate between sending the editor's settings and using the
//    amplifier's);
//  - a run without faults cannot connect, or at most half the runs reach a comparison;
//  - after mode changes raced by channel-B edits from the OSC and browser remotes (sent back to
//    back), any surface (the window's tree, the OSC remote's answers, the page's JSON) differs from
//    what the amplifier plays (in STEREO and BRIDGE channel B plays A's settings).
// Usage: tessaro_soak MINUTES [SEED]
#include "app/RemoteControl.h"
#include "link/SimulatedAmplifier.h"
#include "model/Tree.h"
#include "pages/CConfigPage.h"
#include "pages/CSetupPage.h"
#include "model/SendRules.h"
#include "presets/PresetText.h"
#include "remote/RemoteBridge.h"
#include "web/WebRemote.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace
{
using Steady = std::chrono::steady_clock;

constexpr int watchdogSeconds = 15, runSeconds = 6, silenceTimeoutMs = 5000, settleMs = 2000;
/** Memory may grow by this share after the first fifth of the run (the warm-up). */
constexpr double warmUpShare = 0.2, allowedGrowth = 0.2;

//==============================================================================
/** An amplifier that can be unplugged and another plugged in: a device keeps its amplifier alive
    until the transport lets go of it. */
class SwappablePort final : public HidPort
{
public:
    void plugIn (std::shared_ptr<SimulatedAmplifier> amplifier)
    {
        const std::lock_guard<std::mutex> guard (lock);
        current = std::move (amplifier);
    }

    std::vector<HidInterfaceInfo> enumerate() override
    {
        const auto amplifier = get();
        return amplifier != nullptr ? amplifier->enumerate() : std::vector<HidInterfaceInfo>();
    }

    std::unique_ptr<HidDevice> open (const std::string& path) override
    {
        const auto amplifier = get();
        auto device = amplifier != nullptr ? amplifier->open (path) : nullptr;
        return device != nullptr ? std::make_unique<HeldDevice> (amplifier, std::move (device)) : nullptr;
    }

    void wakeReader() override
    {
        if (const auto amplifier = get())
            amplifier->wakeReader();
    }

private:
    struct HeldDevice final : HidDevice
    {
        HeldDevice (std::shared_ptr<SimulatedAmplifier> a, std::unique_ptr<HidDevice> d)
            : amplifier (std::move (a)), device (std::move (d)) {}

        bool readAttributes (std::uint16_t& v, std::uint16_t& p) override { return device->readAttributes (v, p); }
        bool readIndexedString (int i, std::u16string& t, int n) override { return device->readIndexedString (i, t, n); }
        HidIo writeReport (const std::uint8_t* r, int t) override { return device->writeReport (r, t); }
        HidIo readReport (std::uint8_t* r, int t) override { return device->readReport (r, t); }
        void cancelIo() override { device->cancelIo(); }

        std::shared_ptr<SimulatedAmplifier> amplifier; // declared first: outlives the device
        std::unique_ptr<HidDevice> device;
    };

    std::shared_ptr<SimulatedAmplifier> get()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return current;
    }

    std::mutex lock;
    std::shared_ptr<SimulatedAmplifier> current;
};

/** The editor's questions answered "Connect"; the question after offline work answered in turn
    with each of its choices (never Cancel), so both are exercised and checked; its warnings counted. */
struct Dialogs final : osc::DialogService
{
    int warnings = 0, poweredOffWarnings = 0;
    std::string lastWarning;
    int questions = 0, sentEditors = 0, usedAmplifiers = 0;
    /** The answer to the last question (0 send the editor's, 1 use the amplifier's), -1 none since reset. */
    int lastAnswer = -1;

    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    int ask (const std::string&, const std::string&, const std::vector<std::string>& buttons) override
    {
        if (buttons.size() < 2 || buttons[0] != osc::OscCom::sendEditorChoice || buttons[1] != osc::OscCom::useAmplifierChoice)
        {
            unknownQuestions.push_back (buttons.empty() ? std::string ("(no buttons)") : buttons[0]);
            return -1;
        }
        lastAnswer = questions++ % 2;
        (lastAnswer == 0 ? sentEditors : usedAmplifiers)++;
        return lastAnswer;
    }
    // The editor offers no list without several amplifiers; the soak plugs in one at a time.
    int choose (const std::string& title, const std::string&, const std::vector<std::string>&, const std::string&) override
    {
        unknownQuestions.push_back (title);
        return -1;
    }
    std::vector<std::string> unknownQuestions;
    void warn (const std::string& title, const std::string& message, const std::string&) override
    {
        ++warnings;
        poweredOffWarnings += title == osc::poweredOffTitle ? 1 : 0;
        lastWarning = title + " / " + message;
    }
};

long residentKb()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return 0;
}

/** The preset body of an amplifier's state: its tree as the editor would write it. */
std::string amplifierBody (SimulatedAmplifier& amplifier)
{
    const std::string state = amplifier.stateText();
    const auto begin = state.find ("BEGIN_OSC_DATA\n") + std::strlen ("BEGIN_OSC_DATA\n");
    return state.substr (begin, state.find ("END_OSC_DATA\n") - begin);
}

/** A preset body without channel B's lines: in STEREO and BRIDGE the pages copy channel A into
    channel B silently (on the mode change, and the crossover types whenever A's change) and the
    amplifier never gets that copy, so channel B can differ until the next connect reads it back. */
std::string comparable (const std::string& body, bool withoutChannelB)
{
    if (! withoutChannelB)
        return body;
    std::istringstream lines (body);
    std::string kept;
    for (std::string line; std::getline (lines, line);)
        if (line.rfind ("/channel/2/", 0) != 0)
            kept += line + "\n";
    return kept;
}

/** The first line where two bodies differ, for the failure message. */
std::string firstDifference (const std::string& editor, const std::string& amplifier)
{
    std::istringstream a (editor), b (amplifier);
    for (std::string x, y; std::getline (a, x) && std::getline (b, y);)
        if (x != y)
            return "editor \"" + x + "\", amplifier \"" + y + "\"";
    return "different lengths";
}

struct Figures
{
    int runs = 0, edits = 0, pushes = 0, recalls = 0, disconnects = 0;
    int connects = 0, connectFailures = 0, losses = 0, comparisons = 0, channelAOnly = 0, settledLate = 0;
    int dropConnects = 0, dropConnectsOk = 0, notFoundClaims = 0;
    int runsCompared = 0, answersChecked = 0, races = 0, racesChecked = 0;
    long warmRssKb = 0, maxRssKb = 0;
};

//==============================================================================
class Soak
{
public:
    Soak (int minutesToRun, std::uint32_t seed) : minutes (minutesToRun), random (seed)
    {
        applyPresetText (factoryPresetText);
        auto swappable = std::make_unique<SwappablePort>();
        port = swappable.get();
        panel = std::make_unique<RemoteControl> (&window, std::move (swappable));
        panel->session().setDialogs (&dialogs);
        panel->setup().setDialogs (&dialogs);
        panel->config().setDialogs (&dialogs);
        theRoot->visitGroups ([this] (Cnode& group) { groups.push_back (&group); });
        // The remotes on the window's session, as RemoteControl starts them, their replies kept here.
        oscRemote = std::make_unique<remote::RemoteBridge> (panel->session(), remote::Options {});
        oscRemote->sendReply = [this] (const std::string&, int, const void* data, std::size_t size) {
            oscReplies.emplace_back (static_cast<const char*> (data), size);
        };
        pageRemote = std::make_unique<web::WebRemote> (panel->session(), web::ServerOptions {});
        pageRemote->deliver = [this] (int, const std::string& text) { pageTexts.push_back (text); };
    }

    ~Soak()
    {
        pageRemote.reset();
        oscRemote.reset();
        panel.reset();
        port = nullptr;
    }

    /** Runs until the time is up; returns 0, or 1 after printing the first failure. */
    int run()
    {
        startWatchdog();
        const auto start = Steady::now();
        const auto end = start + std::chrono::minutes (minutes);
        const auto warmUpEnd = start + std::chrono::milliseconds (static_cast<long> (minutes * 60000 * warmUpShare));

        while (failure.empty() && Steady::now() < end)
        {
            oneRun();
            const long rss = residentKb();
            if (Steady::now() < warmUpEnd || figures.warmRssKb == 0)
                figures.warmRssKb = rss;
            else
            {
                figures.maxRssKb = std::max (figures.maxRssKb, rss);
                if (rss > figures.warmRssKb * (1.0 + allowedGrowth))
                    fail ("resident size " + std::to_string (rss) + " kB, " + std::to_string (figures.warmRssKb)
                          + " kB after the warm-up");
            }
        }
        if (failure.empty())
            disconnect();
        stopWatchdog();
        // A soak that stopped reaching the amplifier tests nothing: that is a failure, not a pass.
        if (failure.empty() && figures.runsCompared * 2 <= figures.runs)
            fail ("only " + std::to_string (figures.runsCompared) + " of " + std::to_string (figures.runs)
                  + " runs reached an editor == amplifier check");
        if (failure.empty() && ! dialogs.unknownQuestions.empty())
            fail ("a question the soak cannot answer: " + dialogs.unknownQuestions.front());

        std::printf ("soak: %d min, %d runs, %d edits, %d pushes, %d recalls, %d disconnects\n", minutes, figures.runs,
                     figures.edits, figures.pushes, figures.recalls, figures.disconnects);
        std::printf ("soak: %d connects (%d failed), %d losses each reported once (%d switched off)\n", figures.connects,
                     figures.connectFailures, figures.losses, dialogs.poweredOffWarnings);
        std::printf ("soak: %d editor == amplifier checks (%d of channel A only, in or after STEREO or BRIDGE; "
                     "%d equal only after the link settled)\n", figures.comparisons, figures.channelAOnly, figures.settledLate);
        std::printf ("soak: %d of %d runs reached a check; %d questions after offline work: %d sent the editor's "
                     "settings, %d used the amplifier's, %d results checked against the amplifier\n",
                     figures.runsCompared, figures.runs, dialogs.questions, dialogs.sentEditors, dialogs.usedAmplifiers,
                     figures.answersChecked);
        std::printf ("soak: %d races of mode changes and channel-B edits from the remotes, %d checked on every surface\n",
                     figures.races, figures.racesChecked);
        std::printf ("soak: with 20 %% of answers dropped %d of %d connects read everything back; "
                     "%d claimed no amplifier\n", figures.dropConnectsOk, figures.dropConnects, figures.notFoundClaims);
        std::printf ("soak: resident size %ld kB after the warm-up, at most %ld kB after it (%+.1f %%)\n",
                     figures.warmRssKb, figures.maxRssKb,
                     figures.warmRssKb > 0 && figures.maxRssKb > 0 ? 100.0 * (figures.maxRssKb - figures.warmRssKb) / figures.warmRssKb : 0.0);
        if (! failure.empty())
        {
            std::printf ("soak FAILED in run %d (faults \"%s\", seed %u): %s\n", figures.runs, faults.c_str(), amplifierSeed,
                         failure.c_str());
            return 1;
        }
        std::puts ("soak: passed");
        return 0;
    }

private:
    //==============================================================================
    void oneRun()
    {
        ++figures.runs;
        if (! page().isOffline())
            disconnect();
        plugInNextAmplifier();
        const int connectsBefore = figures.connects, failuresBefore = figures.connectFailures;
        const int comparisonsBefore = figures.comparisons;

        const auto runEnd = Steady::now() + std::chrono::seconds (runSeconds);
        connect();
        while (failure.empty() && Steady::now() < runEnd)
        {
            if (page().isOffline())
            {
                // Lost: an amplifier that vanished stays gone; any other is asked for again.
                if (amplifier->isGone())
                    break;
                pump (200);
                connect();
                continue;
            }
            act();
            pump (std::uniform_int_distribution<int> (20, 300) (random));
        }

        if (failure.empty() && ! page().isOffline() && drain())
            compare ("after the run's edits");
        figures.runsCompared += figures.comparisons > comparisonsBefore ? 1 : 0;
        if (failure.empty() && faults.empty() && figures.connectFailures > failuresBefore)
            fail ("a run without faults could not connect (" + std::to_string (figures.connectFailures - failuresBefore)
                  + " of " + std::to_string (figures.connects - connectsBefore) + " connects failed)");
        std::printf ("run %d: faults \"%s\": %d connects (%d failed), %d losses so far, %ld kB\n", figures.runs,
                     faults.c_str(), figures.connects - connectsBefore, figures.connectFailures - failuresBefore,
                     figures.losses, residentKb());
        std::fflush (stdout);
        if (failure.empty() && amplifier->isGone())
        {
            pump (3000);
            if (! page().isOffline())
                fail ("the amplifier is gone but the editor is still online");
        }
    }

    void plugInNextAmplifier()
    {
        static const char* const rotation[] = {
            "", "drop=0.2", "delay=%d", "garbage=0.3", "vanish=%d", "poweroff=%d", "dropinfo=%d",
            "drop=0.1,garbage=0.2", "delay=40,vanish=%d", "garbage=0.2,poweroff=%d", "drop=0.2,delay=30",
            "dropinfo=2,drop=0.1,garbage=0.1",
        };
        const char* pattern = rotation[(figures.runs - 1) % static_cast<int> (std::size (rotation))];
        const bool isDelay = std::strncmp (pattern, "delay=%", 7) == 0, isDropInfo = std::strncmp (pattern, "dropinfo=%", 10) == 0;
        const int parameter = isDelay ? std::uniform_int_distribution<int> (20, 150) (random)
                            : isDropInfo ? std::uniform_int_distribution<int> (1, 3) (random)
                                         : std::uniform_int_distribution<int> (1500, 6000) (random);
        char text[96];
        std::snprintf (text, sizeof (text), pattern, parameter);
        faults = text;
        amplifierSeed = random();

        auto next = std::make_shared<SimulatedAmplifier> (1, SimulatorFaults::parse (faults), amplifierSeed);
        if (amplifier != nullptr)
        {
            // The same amplifier's settings, as after a power cycle.
            std::string error;
            if (! next->applyStateText (amplifier->stateText(), error))
                fail ("the amplifier's state does not carry over: " + error);
        }
        amplifier = next;
        port->plugIn (next);
    }

    /** "Refresh", then waits for the question, "Connect" and the whole read-back. */
    void connect()
    {
        ++figures.connects;
        const bool dropping = faults.find ("drop=0.2") != std::string::npos;
        figures.dropConnects += dropping ? 1 : 0;

        // What each answer to the question after offline work must give, taken before it is asked.
        const std::string editorBefore = writePresetBody (*theRoot), amplifierBefore = amplifierBody (*amplifier);
        dialogs.lastAnswer = -1;
        click (page().refreshButton);
        // Five "/info" sends 500 ms apart, then the amplifier counts as silent.
        pumpUntil ([this] { return ! page().isOffline() || amplifier->isGone(); }, 4000);
        if (page().isOffline())
        {
            ++figures.connectFailures;
            if (dropping && ! amplifier->isGone())
                ++figures.notFoundClaims;
            return;
        }
        if (drain())
        {
            figures.dropConnectsOk += dropping ? 1 : 0;
            checkAnswer (editorBefore, amplifierBefore);
            channelBMirrored = false;
            compare ("after a connect");
        }
        else
            ++figures.connectFailures;
    }

    void disconnect()
    {
        if (page().isOffline())
            return;
        ++figures.disconnects;
        const int before = dialogs.warnings;
        userDisconnect = true;
        click (page().connectButton); // "Connect" while online disconnects
        userDisconnect = false;
        if (! page().isOffline())
            fail ("still online after a disconnect");
        // A loss that raced the click is still one loss, reported once.
        lossesSeen += dialogs.warnings - before;
        figures.losses += dialogs.warnings - before;
        wasOnline = false;
    }

    /** After a connect that asked which settings to keep: "send the editor's" leaves the editor as it
        was and the amplifier holding it; "use the amplifier's" leaves both as the amplifier was.
        Channel B is left out while it follows A (the editor never sends its copy). */
    void checkAnswer (const std::string& editorBefore, const std::string& amplifierBefore)
    {
        if (dialogs.lastAnswer < 0)
            return;
        const int mode = theRoot->ampmode->mode->getPosition();
        const bool withoutB = mode == 1 || mode == 4 || channelBMirrored;
        const auto wanted = comparable (dialogs.lastAnswer == 0 ? editorBefore : amplifierBefore, withoutB);
        const auto until = Steady::now() + std::chrono::milliseconds (settleMs);
        for (;;)
        {
            const auto editor = comparable (writePresetBody (*theRoot), withoutB);
            const auto amp = comparable (amplifierBody (*amplifier), withoutB);
            if (editor == wanted && amp == wanted)
            {
                ++figures.answersChecked;
                return;
            }
            if (page().isOffline())
                return; // lost meanwhile: nothing to judge
            if (Steady::now() >= until)
            {
                const char* answer = dialogs.lastAnswer == 0 ? "sending the editor's settings" : "using the amplifier's settings";
                fail (std::string ("after ") + answer + ": "
                      + (editor != wanted ? "editor " + firstDifference (editor, wanted) : "amplifier " + firstDifference (amp, wanted)));
                return;
            }
            pump (50);
        }
    }

    /** Waits until the queue is empty while answers keep coming; false after a loss. */
    bool drain()
    {
        for (;;)
        {
            const int before = session().queuedCount();
            if (before == 0)
                return true;
            const bool progressed = pumpUntil ([this, before] { return session().queuedCount() < before || page().isOffline(); },
                                               silenceTimeoutMs);
            if (page().isOffline())
                return false;
            if (! progressed)
            {
                fail ("the queue stopped draining at " + std::to_string (before) + " packets, head "
                      + session().headAddress());
                return false;
            }
        }
    }

    /** Editor and amplifier agree once the link has settled. Answers are matched by address
        only, so an answer to a resent packet can release a later packet of the same group that
        the transport has still to write; a difference gets two seconds to go before it counts. */
    void compare (const char* when)
    {
        ++figures.comparisons;
        figures.channelAOnly += channelBMirrored ? 1 : 0;
        const auto until = Steady::now() + std::chrono::milliseconds (settleMs);
        for (bool first = true;; first = false)
        {
            const std::string editor = comparable (writePresetBody (*theRoot), channelBMirrored);
            const std::string amp = comparable (amplifierBody (*amplifier), channelBMirrored);
            if (editor == amp)
            {
                figures.settledLate += first ? 0 : 1;
                return;
            }
            if (page().isOffline())
                return; // lost meanwhile: the next connect compares again
            if (Steady::now() >= until)
            {
                fail (std::string ("editor != amplifier ") + when + ": " + firstDifference (editor, amp));
                return;
            }
            pump (50);
        }
    }

    /** One random user action while online. */
    void act()
    {
        const int roll = std::uniform_int_distribution<int> (0, 99) (random);
        if (roll < 76)
        {
            Cnode& group = *groups[std::uniform_int_distribution<std::size_t> (0, groups.size() - 1) (random)];
            for (Cnode* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child))
                randomise (static_cast<Cparam&> (*child));
            group.send (group.getAddress());
            ++figures.edits;
        }
        else if (roll < 90)
        {
            // As after loading a file while online: every group, in preset order.
            theRoot->visitGroups ([] (Cnode& group) { group.send (group.getAddress()); });
            ++figures.pushes;
        }
        else if (roll < 94)
            race();
        else if (roll < 97)
        {
            const int slot = std::uniform_int_distribution<int> (1, 20) (random);
            session().sendPresetMessage ("/preset/load", slot, 0, amplifier->slotName (slot));
            ++figures.recalls;
        }
        else if (drain())
        {
            compare ("before a disconnect");
            disconnect();
            pump (100);
            // Half the time an edit made while disconnected, so the connect asks which settings to
            // keep and both answers are checked in every soak, not only after a loss mid-edit.
            if (std::uniform_int_distribution<int> (0, 1) (random) == 1)
            {
                Cnode& group = *groups[std::uniform_int_distribution<std::size_t> (0, groups.size() - 1) (random)];
                for (Cnode* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child))
                    randomise (static_cast<Cparam&> (*child));
                group.send (group.getAddress());
                pump (50);
            }
            connect();
        }
    }

    /** Mode changes and channel-B edits from the OSC and browser remotes, sent back to back so the
        amplifier's answers to the edits (and to a read-back of B) arrive after the mode changed; then,
        once drained, every surface against what the amplifier plays. */
    void race()
    {
        static const char* const modes[] = { "DUAL", "STEREO", "BIAMP1", "BIAMP2", "BRIDGE" };
        std::vector<Cnode*> groupsOfB;
        theRoot->channels[1]->visitGroups ([&groupsOfB] (Cnode& group) { groupsOfB.push_back (&group); });
        const int count = std::uniform_int_distribution<int> (2, 5) (random);
        for (int i = 0; i < count; ++i)
        {
            const int kind = std::uniform_int_distribution<int> (0, 2) (random);
            if (kind == 0)
            {
                const char* mode = modes[std::uniform_int_distribution<int> (0, 4) (random)];
                const auto packet = oscMessage ("/ampmode", [mode] (osc::OutboundPacketStream& m) { m << mode; });
                oscRemote->handleDatagram (packet.data(), packet.size(), "127.0.0.1", 9000);
            }
            else if (kind == 1)
            {
                // A B group with random values, the tree's own left as it was: the remote's message.
                Cnode& group = *groupsOfB[std::uniform_int_distribution<std::size_t> (0, groupsOfB.size() - 1) (random)];
                const auto kept = groupStateText (group);
                for (Cnode* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child))
                    randomise (static_cast<Cparam&> (*child));
                const auto packet = oscMessage (group.getAddress(), [&group] (osc::OutboundPacketStream& m) { group.appendArguments (m); });
                readGroupState (group, kept);
                oscRemote->handleDatagram (packet.data(), packet.size(), "127.0.0.1", 9000);
            }
            else
            {
                const int band = std::uniform_int_distribution<int> (1, 8) (random);
                const int gain = std::uniform_int_distribution<int> (-12, 12) (random);
                pageRemote->handleText (1, "{\"t\":\"set\",\"a\":\"/channel/2/peq/" + std::to_string (band)
                                               + "\",\"v\":[\"PEQ\"," + std::to_string (100 * band) + "," + std::to_string (gain) + ",2]}");
            }
        }
        ++figures.races;
        if (! drain())
            return;
        const auto until = Steady::now() + std::chrono::milliseconds (settleMs);
        for (;;)
        {
            pump (20);
            const auto wrong = surfaceDisagreement();
            if (wrong.empty())
            {
                ++figures.racesChecked;
                return;
            }
            if (page().isOffline())
                return;
            if (Steady::now() >= until)
                return fail ("after racing mode changes and channel-B edits: " + wrong);
        }
    }

    template <typename Build>
    static std::vector<char> oscMessage (const char* address, Build&& arguments)
    {
        char buffer[256];
        osc::OutboundPacketStream m (buffer, sizeof (buffer));
        m << osc::BeginMessage (address);
        arguments (m);
        m << osc::EndMessage;
        return std::vector<char> (buffer, buffer + m.Size());
    }

    /** The first group a surface shows otherwise than the amplifier plays it, or empty. Compared as
        preset text, as the amplifier's state is kept. */
    std::string surfaceDisagreement()
    {
        // What the amplifier plays: its groups, channel B as A while B follows A.
        Croot plays, shown;
        plays.buildAddresses();
        shown.buildAddresses();
        std::istringstream lines (amplifierBody (*amplifier));
        for (std::string line; std::getline (lines, line);)
            applyPresetLineChecked ((line + "\n").c_str(), &plays);
        if (send_rules::channelBFollowsA (plays))
            plays.channels[0]->visitGroups ([&plays] (Cnode& a) {
                if (Cnode* b = channelBTwin (plays, a))
                    copyPositions (a, *b);
            });
        if (const auto window = writePresetBody (*theRoot), wanted = writePresetBody (plays); window != wanted)
            return "window: " + firstDifference (window, wanted);

        // A surface's values for a group, read as the amplifier's answer would be.
        auto differs = [&shown, &plays] (const std::string& address, const std::vector<char>& packet) {
            Cnode* group = shown.find (address.c_str() + 1);
            try
            {
                const osc::ReceivedPacket p (packet.data(), static_cast<osc::osc_bundle_element_size_t> (packet.size()));
                const osc::ReceivedMessage m (p);
                if (group == nullptr || address != m.AddressPattern())
                    return true;
                group->receive (m.ArgumentsBegin(), m.ArgumentsEnd());
            }
            catch (const osc::Exception&)
            {
                return true;
            }
            return groupText (*group) != groupText (*plays.find (address.c_str() + 1));
        };
        std::string wrong;
        plays.visitGroups ([&] (Cnode& group) {
            oscReplies.clear();
            const auto query = oscMessage (group.getAddress(), [] (osc::OutboundPacketStream&) {});
            oscRemote->handleDatagram (query.data(), query.size(), "127.0.0.1", 9000);
            if (wrong.empty() && (oscReplies.empty() || differs (group.getAddress(), std::vector<char> (oscReplies.back().begin(), oscReplies.back().end()))))
                wrong = std::string ("OSC remote: ") + group.getAddress() + " " + groupText (group);
        });
        pageTexts.clear();
        pageRemote->handleText (1, R"({"t":"get"})");
        for (const auto& text : pageTexts)
        {
            const auto message = juce::JSON::parse (juce::String (text));
            if (! wrong.empty() || message["t"].toString() != "group" || ! message["v"].isArray())
                continue;
            const auto address = message["a"].toString().toStdString();
            const auto packet = oscMessage (address.c_str(), [&message] (osc::OutboundPacketStream& m) {
                for (const auto& v : *message["v"].getArray())
                    if (v.isString())
                        m << v.toString().toRawUTF8();
                    else
                        m << static_cast<float> (static_cast<double> (v));
            });
            if (differs (address, packet))
                wrong = "page: " + address;
        }
        return wrong;
    }

    void randomise (Cparam& param)
    {
        if (param.getKind() == paramLog)
        {
            // A fine position, as typed values give: the value of a random raw position.
            const int raw = std::uniform_int_distribution<int> (0, param.getMaxPosition()) (random);
            param.setPosition (raw / 1000);
            const float low = param.getValue();
            param.setPosition (raw / 1000 + 1);
            const float high = param.getValue();
            param.setValue (low + (high - low) * static_cast<float> (raw % 1000) / 1000.0f);
        }
        else
        {
            param.setPosition (std::uniform_int_distribution<int> (0, param.getMaxPosition()) (random));
        }
    }

    //==============================================================================
    /** Pumps the message loop; notices every time the editor falls offline by itself. */
    void pump (int ms)
    {
        const auto until = Steady::now() + std::chrono::milliseconds (ms);
        do
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            heartbeat = Steady::now().time_since_epoch().count();
            checkLosses();
        } while (failure.empty() && Steady::now() < until);
    }

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto until = Steady::now() + std::chrono::milliseconds (timeoutMs);
        while (! done())
        {
            if (! failure.empty() || Steady::now() >= until)
                return false;
            pump (10);
        }
        return true;
    }

    void checkLosses()
    {
        const int mode = theRoot->ampmode->mode->getPosition();
        channelBMirrored = channelBMirrored || mode == 1 || mode == 4;

        const bool online = ! page().isOffline();
        if (userDisconnect)
            return;
        if (wasOnline && ! online)
        {
            ++lossesSeen;
            ++figures.losses;
        }
        wasOnline = online;
        if (dialogs.poweredOffWarnings > poweredOffSeen && faults.find ("poweroff") == std::string::npos)
            fail ("\"" + std::string (osc::poweredOffTitle) + "\" for an amplifier that was not switched off");
        poweredOffSeen = dialogs.poweredOffWarnings;
        if (dialogs.warnings != lossesSeen)
            fail (std::to_string (dialogs.warnings) + " warnings for " + std::to_string (lossesSeen)
                  + " losses (last: " + dialogs.lastWarning + ")");
    }

    void click (juce::Button& button)
    {
        button.triggerClick();
        pump (20);
    }

    void fail (const std::string& what)
    {
        if (failure.empty())
            failure = what;
    }

    CSetupPage& page() { return panel->setup(); }
    osc::OscCom& session() { return panel->session(); }

    //==============================================================================
    void startWatchdog()
    {
        heartbeat = Steady::now().time_since_epoch().count();
        watchdog = std::thread ([this] {
            while (! stopping.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                const auto quiet = Steady::now().time_since_epoch() - Steady::duration (heartbeat.load());
                if (quiet > std::chrono::seconds (watchdogSeconds))
                {
                    std::fprintf (stderr, "soak FAILED: the message loop has not come back for %d s (run %d, faults \"%s\")\n",
                                  watchdogSeconds, figures.runs, faults.c_str());
                    std::abort();
                }
            }
        });
    }

    void stopWatchdog()
    {
        stopping = true;
        watchdog.join();
    }

    const int minutes;
    std::mt19937 random;
    juce::DocumentWindow window { "", juce::Colours::black, 0, false };
    Dialogs dialogs;
    SwappablePort* port = nullptr;
    std::unique_ptr<RemoteControl> panel;
    std::unique_ptr<remote::RemoteBridge> oscRemote;
    std::unique_ptr<web::WebRemote> pageRemote;
    std::vector<std::string> oscReplies, pageTexts;
    std::shared_ptr<SimulatedAmplifier> amplifier;
    std::vector<Cnode*> groups;

    std::string faults, failure;
    std::uint32_t amplifierSeed = 0;
    Figures figures;
    bool wasOnline = false, userDisconnect = false, channelBMirrored = false;
    int lossesSeen = 0, poweredOffSeen = 0;

    std::thread watchdog;
    std::atomic<bool> stopping { false };
    std::atomic<Steady::rep> heartbeat { 0 };
};
} // namespace

int main (int argc, char* argv[])
{
    const int minutes = argc > 1 ? std::atoi (argv[1]) : 2;
    const auto seed = argc > 2 ? static_cast<std::uint32_t> (std::strtoul (argv[2], nullptr, 10)) : 1u;
    if (minutes < 1)
    {
        std::fputs ("usage: tessaro_soak MINUTES [SEED]\n", stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ScopedTree tree;
    int result = 0;
    {
        Soak soak (minutes, seed);
        result = soak.run();
    }
    return result;
}
