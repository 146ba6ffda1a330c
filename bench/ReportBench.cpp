// The hand-over report of a preset with every block in use: plots, tables and the whole document.
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "report/HandOverReport.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

static void reportOfAFullPreset (benchmark::State& state)
{
    std::ifstream in (TESSARO_BENCH_DATA "/every-block.kdp", std::ios::binary);
    std::stringstream preset;
    preset << in.rdbuf();

    ScopedTree tree;
    applyPresetText (factoryPresetText);
    if (applyPresetText (preset.str()) != 0)
        state.SkipWithError ("every-block.kdp did not load");

    ReportContext context;
    context.title = "Bench";
    context.date = "2024-01-01 00:00";
    context.source = "every-block.kdp";
    context.model = 1;
    context.loadId[0] = context.loadId[1] = 4;
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const auto html = HandOverReport (tree.root(), context).html();
        bytes = html.size();
        benchmark::DoNotOptimize (html.data());
    }
    state.counters["bytes"] = static_cast<double> (bytes);
}
BENCHMARK (reportOfAFullPreset)->Unit (benchmark::kMillisecond);
