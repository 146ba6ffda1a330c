// A/B switching on the message thread with all 39 groups different: restore and queue them.
#include "history/ABCompare.h"
#include "link/OscCom.h"
#include "link/SimulatedAmplifier.h"
#include "model/Tree.h"
#include "presets/PresetText.h"

#include <benchmark/benchmark.h>

static void abSwitchAllGroupsDiffer (benchmark::State& state)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    ManualClock clock;
    SimulatedAmplifier sim;
    osc::OscCom com (sim, clock, false); // the queue only fills: what is timed is the switch itself
    com.sessionActive = true;
    com.online = 1;

    ABCompare ab (tree.root(), theSpeaker, nullptr, [] { return true; });
    ab.toggle(); // B, a copy of A
    tree.root().visitGroups ([] (Cnode& group) {
        for (auto* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child))
        {
            auto* param = static_cast<Cparam*> (child);
            param->setPosition (param->getPosition() == 1 ? 2 : 1);
        }
    });
    for (auto _ : state)
    {
        const int sent = ab.toggle();
        benchmark::DoNotOptimize (sent);
        state.PauseTiming();
        if (sent != 39)
            state.SkipWithError ("not every group was sent");
        com.goOffline(); // empty the queue for the next round
        com.sessionActive = true;
        com.online = 1;
        state.ResumeTiming();
    }
}
BENCHMARK (abSwitchAllGroupsDiffer)->Unit (benchmark::kMicrosecond);
