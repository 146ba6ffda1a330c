// Writing the whole tree as preset text and reading it back.
#include "model/Tree.h"
#include "presets/PresetText.h"

#include <benchmark/benchmark.h>

static void presetWriteAndRead (benchmark::State& state)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    for (auto _ : state)
    {
        const auto text = writePresetText();
        // The text just written is applied to the tree it came from, so one round covers both
        // directions. Taking presetWriteOnly's time from this figure leaves roughly the cost of
        // reading.
        benchmark::DoNotOptimize (applyPresetText (text));
    }
}
BENCHMARK (presetWriteAndRead)->Unit (benchmark::kMicrosecond);

static void presetWriteOnly (benchmark::State& state)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    for (auto _ : state)
        benchmark::DoNotOptimize (writePresetText());
}
BENCHMARK (presetWriteOnly)->Unit (benchmark::kMicrosecond);
