// Analysis of a recorded sweep: deconvolution, arrival, window, spectrum, checks. The bar: a 10-s sweep
// at 48 kHz in 50 ms.
#include "capture/Analysis.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void analyseSweep (benchmark::State& state)
{
    capture::SweepSettings settings;
    settings.lengthSeconds = static_cast<double> (state.range (0));
    const capture::SweepPlan plan (settings);
    // A loudspeaker-like recording: the sweep late by 300 samples, an echo, a little noise.
    std::vector<float> mic (plan.signal().size(), 0.0f), reference (mic.size(), 0.0f);
    std::uint32_t seed = 1;
    for (size_t i = 0; i < mic.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = 1e-5f * (static_cast<float> (seed) / 4294967296.0f - 0.5f);
        mic[i] = (i >= 300 ? 0.5f * plan.signal()[i - 300] : 0.0f) + (i >= 900 ? 0.2f * plan.signal()[i - 900] : 0.0f) + noise;
        reference[i] = i >= 100 ? plan.signal()[i - 100] : 0.0f;
    }
    const bool withReference = state.range (1) != 0;
    for (auto _ : state)
    {
        auto result = capture::analyse (plan, mic.data(), withReference ? reference.data() : nullptr,
                                        static_cast<int> (mic.size()));
        benchmark::DoNotOptimize (result);
    }
}
} // namespace

BENCHMARK (analyseSweep)->Args ({ 3, 0 })->Args ({ 10, 0 })->Args ({ 10, 1 })->Unit (benchmark::kMillisecond);
