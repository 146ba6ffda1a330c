// Link timing: connect read-back against the zero-latency simulated amplifier, and the CPU the
// link threads use with no amplifier and while online with meters streaming.
#include "link/LinkClient.h"
#include "link/SimulatedAmplifier.h"
#include "model/Tree.h"
#include "presets/PresetText.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
/** CPU time (ms) of this process's threads named "USB connection" or "OSC connection". */
double linkThreadsCpuMs()
{
    double total = 0.0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = task.getChildFile ("comm").loadFileAsString().trim();
        if (name == "USB connection" || name == "OSC connection")
            total += task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getDoubleValue() / 1.0e6;
    }
    return total;
}

/** CPU the link threads use over seconds of wall time, as a percentage of one core. */
double cpuPercentOver (int seconds)
{
    const double cpuStart = linkThreadsCpuMs();
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
    return 100.0 * (linkThreadsCpuMs() - cpuStart) / (juce::Time::getMillisecondCounterHiRes() - wallStart);
}
} // namespace

int main (int argc, char* argv[])
{
    const int seconds = argc > 1 ? std::atoi (argv[1]) : 10;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    ScopedTree tree;
    applyPresetText (factoryPresetText);

    std::vector<double> times;
    for (int run = 0; run < 10; ++run)
    {
        SimulatedAmplifier sim;
        LinkClient link (sim);
        // Wait for "/info" first, so the figure is the read-back alone (39 queries, 20 names, meters).
        link.session().setSetupControl (nullptr);
        const auto found = juce::Time::getMillisecondCounter() + 3000;
        while (link.session().transport().linkState.load() <= 0 && juce::Time::getMillisecondCounter() < found)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        link.session().setSetupControl (&link);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        link.session().online = 1;
        link.connectUI();
        if (link.drain (5000) != LinkClient::Outcome::ok)
        {
            std::puts ("read-back failed");
            return 1;
        }
        times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        link.disconnect();
    }
    std::sort (times.begin(), times.end());
    std::printf ("connect read-back (60 requests): median %.1f ms, min %.1f ms, max %.1f ms\n",
                 times[times.size() / 2], times.front(), times.back());

    {
        SimulatedAmplifier absent (1, SimulatorFaults::parse ("vanish=0"));
        LinkClient link (absent);
        std::printf ("CPU, no amplifier, %d s: %.2f %% of one core\n", seconds, cpuPercentOver (seconds));
    }
    {
        SimulatedAmplifier sim;
        LinkClient link (sim);
        link.connect (3000, 5000);
        std::printf ("CPU, online with meters streaming, %d s: %.2f %% of one core\n", seconds, cpuPercentOver (seconds));
        link.disconnect();
    }

    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return 0;
}
