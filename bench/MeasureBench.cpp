// The prediction a graph redraws on every frame while a handle moves, and the fit of one channel.
#include "measure/Fit.h"
#include "model/Tree.h"
#include "presets/PresetText.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
measure::Measurement loudspeaker()
{
    measure::Measurement m;
    for (float f : measure::logSpaced (20.0f, 20000.0f, 600))
    {
        m.hz.push_back (f);
        m.db.push_back (88.0f + 4.0f * std::sin (3.0f * std::log (f)) - 10.0f * std::log10 (1.0f + std::pow (60.0f / f, 4.0f)));
    }
    return m;
}
} // namespace

static void predictionOf400Points (benchmark::State& state)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    Cchannel& a = *tree.root().channels[0];
    a.xover->hp->type->readText ("LR24");
    const auto m = loudspeaker();
    measure::PredictionCurves curves (m, {}, {}, measure::logSpaced (20.0f, 20000.0f, 400));
    int gain = 0;
    for (auto _ : state)
    {
        // A knob move: the band is redesigned, then the curve follows.
        a.peq->bands[2]->gain->setPosition (gain = (gain + 1) % 61);
        curves.update (measure::channelDsp (a));
        benchmark::DoNotOptimize (curves.prediction().data());
    }
}
BENCHMARK (predictionOf400Points)->Unit (benchmark::kMicrosecond);

static void fitOfOneChannel (benchmark::State& state)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    const auto m = loudspeaker();
    for (auto _ : state)
    {
        const auto result = measure::fitChannel (m, *tree.root().channels[0], {});
        benchmark::DoNotOptimize (result.after.rmsDb);
    }
}
BENCHMARK (fitOfOneChannel)->Unit (benchmark::kMillisecond);
