// The rack's timings on simulated amplifiers (TESSARO_SIM_COUNT, default 8):
//  - a group move over both channels of every amplifier: when each amplifier has answered, the
//    last one (target: within 60 ms) and the spread between the first and the last;
//  - a scene recalling one slot on every amplifier, verified by read-back (target: 1.5 s);
//  - the same with the last amplifier vanishing as the recall starts: the report must name it and
//    verify the others (the program fails otherwise).
// usage: tessaro_rack_bench [ROUNDS]
#include "link/SimulatedRack.h"
#include "rack/AmplifierTrees.h"
#include "rack/Rack.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// A clock whose time stands still until now is assigned, while sleeps and waits still take real
// time. Code running on it keeps its normal pace, but anything that depends on elapsed time
// happens only when main moves the clock.
class SwitchedClock final : public Clock
{
public:
    std::int64_t nowMs() override { return now.load(); }
    void sleepMs (int ms) override { Clock::system().sleepMs (ms); }
    bool waitFor (juce::WaitableEvent& event, int ms) override { return Clock::system().waitFor (event, ms); }
    std::atomic<std::int64_t> now { 0 };
};

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Numbers the amplifiers from 1 to count. With a null clock none of them vanishes; otherwise only
// the last one does, and it alone runs on that clock. The clock is passed on by reference, so it
// has to outlive the returned rack.
std::unique_ptr<SimulatedRack> makeRack (int count, SwitchedClock* vanishingClock)
{
    std::vector<std::unique_ptr<SimulatedAmplifier>> amplifiers;
    for (int k = 1; k <= count; ++k)
    {
        SimulatorFaults faults;
        const bool vanishes = vanishingClock != nullptr && k == count;
        // Measured on the switched clock, which starts at 0, this delay cannot run out while the
        // rack connects, however long that takes.
        if (vanishes)
            faults.vanishAfterMs = 1000;
        amplifiers.push_back (std::make_unique<SimulatedAmplifier> (1, faults, 1, vanishes ? static_cast<Clock&> (*vanishingClock) : Clock::system()));
        amplifiers.back()->setIdentity (SimulatedRack::pathOf (k), SimulatedRack::serialOf (k), "KDS SIM " + std::to_string (k));
    }
    return std::make_unique<SimulatedRack> (std::move (amplifiers));
}

// Sorts its own copy, so the caller's order is kept. The index is p times the size, rounded down
// and held to the last element: of 20 values, p = 0.5 gives index 10 and p = 1.0 gives 20, cut to
// 19, the maximum. The list must not be empty.
double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, static_cast<std::size_t> (p * static_cast<double> (values.size())))];
}
} // namespace

int main (int argc, char* argv[])
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const char* countText = std::getenv ("TESSARO_SIM_COUNT");
    // atoi gives 0 for text that is not a number, which the clamp turns into one amplifier; a
    // request for 20 becomes 8.
    const int count = std::clamp (countText != nullptr ? std::atoi (countText) : 8, 1, 8);
    // At least one round, so that percentile has a value to return.
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;
    // Used as bits: 1 for a failed check, 2 for a missed time target, 3 for both.
    int status = 0;
    {
        // Declared before the rack that refers to it, so the rack is destroyed first.
        auto port = makeRack (count, nullptr);
        rack::Rack rack (*port);
        if (rack.connectAll (5000, 10000) != count)
        {
            std::printf ("FAIL: not every amplifier connected\n");
            return 1;
        }
        rack::ChannelGroup all;
        all.name = "All";
        for (int k = 1; k <= count; ++k)
            all.members.push_back ({ SimulatedRack::serialOf (k), 0 }), all.members.push_back ({ SimulatedRack::serialOf (k), 1 });

        // Group moves: every member's commit queued on its own link, then each amplifier's last answer timed.
        std::vector<double> lastAnswers, spreads;
        for (int round = 0; round < rounds; ++round)
        {
            // The target alternates between 10 and 0, so successive rounds ask for different gains
            // instead of repeating a move already made.
            const auto plan = rack::planMove (all, round % 2 == 0 ? 10 : 0, 0, rack.lookup());
            const auto start = std::chrono::steady_clock::now();
            for (const auto& move : plan.moves)
            {
                auto* a = rack.find (move.channel.serial);
                auto& gain = *a->tree->channels[move.channel.channel]->xover->gain;
                gain.gain->setPosition (move.gainPosition);
                a->session->commit (gain);
            }
            // Keeps the group's own gain in step with what was just sent, since the next plan is
            // made from this group.
            all.gainTenths = round % 2 == 0 ? 10 : 0;
            // -1 marks an amplifier that has not answered yet.
            std::vector<double> answered (rack.amplifiers().size(), -1.0);
            while (std::any_of (answered.begin(), answered.end(), [] (double t) { return t < 0; }) && msSince (start) < 5000)
            {
                // The link's work needs the message loop to turn. Polling after each 1-ms turn
                // also limits how finely the answer times are resolved.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                // An amplifier counts as having answered when its session's queue is first seen
                // empty; that time is kept and later turns skip it.
                for (std::size_t i = 0; i < answered.size(); ++i)
                    if (answered[i] < 0 && rack.amplifiers()[i].link->session().queuedCount() == 0)
                        answered[i] = msSince (start);
            }
            const auto [first, last] = std::minmax_element (answered.begin(), answered.end());
            lastAnswers.push_back (*last);
            spreads.push_back (*last - *first);
        }
        std::printf ("group move over %d channels on %d amplifiers (%d rounds): every amplifier answered within "
                     "%.1f ms median, %.1f ms at most (target 60); spread first-last %.1f ms median, %.1f at most\n",
                     2 * count, count, rounds, percentile (lastAnswers, 0.5), percentile (lastAnswers, 1.0), percentile (spreads, 0.5),
                     percentile (spreads, 1.0));
        // The median decides, so one slow round shows in the printed maximum without failing the
        // run.
        status |= percentile (lastAnswers, 0.5) > 60.0 ? 2 : 0;

        // A scene: slot 2 recalled on every amplifier, then read back.
        rack::SystemFile system;
        rack::Scene scene;
        scene.name = "Show";
        for (auto& a : rack.amplifiers())
        {
            // The system entry and the scene part below carry the same identity key, which ties
            // each slot recall to its amplifier.
            system.amplifiers.push_back ({ a.identity.key(), a.identity.name, a.identity.model, rack::settingsOf (*a.tree) });
            scene.parts.push_back ({ a.identity.key(), 2, {} });
        }
        std::vector<double> recalls;
        // A quarter of the group-move rounds, 5 for the default 20, but at least one: 3 / 4 would
        // be 0 and leave percentile nothing to sort.
        for (int round = 0; round < std::max (1, rounds / 4); ++round)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto report = rack.recallScene (system, scene, 10000);
            recalls.push_back (msSince (start));
            if (report.done() != count)
            {
                std::printf ("FAIL: %s\n", report.summary ("recalled").c_str());
                status |= 1;
            }
        }
        std::printf ("scene recall of %d slots, verified by read-back: %.0f ms median, %.0f ms at most (target 1500)\n", count,
                     percentile (recalls, 0.5), percentile (recalls, 1.0));
        status |= percentile (recalls, 0.5) > 1500.0 ? 2 : 0;
    }
    {
        // The last amplifier vanishes as the recall starts.
        SwitchedClock clock;
        // The clock, the port and the rack are declared in this order so that they are destroyed
        // in reverse, each after what uses it.
        auto port = makeRack (count, &clock);
        rack::Rack rack (*port);
        rack.connectAll (5000, 10000);
        rack::SystemFile system;
        rack::Scene scene;
        for (auto& a : rack.amplifiers())
        {
            system.amplifiers.push_back ({ a.identity.key(), a.identity.name, a.identity.model, rack::settingsOf (*a.tree) });
            scene.parts.push_back ({ a.identity.key(), 2, {} });
        }
        // The jump from 0 to 5000 passes the 1000 ms of vanishAfterMs at once. It has to come
        // after connecting and after the settings are taken, as both need the last amplifier
        // present.
        clock.now = 5000;
        const auto start = std::chrono::steady_clock::now();
        const auto report = rack.recallScene (system, scene, 1500);
        const auto summary = report.summary ("recalled");
        std::printf ("with %s vanishing: %s (%.0f ms)\n", SimulatedRack::serialOf (count).c_str(), summary.c_str(), msSince (start));
        // Both halves matter: with 8 amplifiers exactly 7 must be done, and the summary must
        // contain the serial of the eighth, so a correct count without the name still fails.
        if (report.done() != count - 1 || summary.find (SimulatedRack::serialOf (count)) == std::string::npos)
        {
            std::printf ("FAIL: the report should verify %d and name %s\n", count - 1, SimulatedRack::serialOf (count).c_str());
            status |= 1;
        }
    }
    // The racks and their links are gone by now, destroyed at the end of the blocks above, so none
    // of them outlives the message manager.
    juce::MessageManager::deleteInstance();
    return status;
}
