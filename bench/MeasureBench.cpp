// The prediction a graph redraws on every frame while a handle moves, the fit of one channel and the
// alignment of two ways (each to stay within 30 ms at 400 points), and an EQ file of twenty filters
// reproduced by eight bands (within 100 ms); and a whole `tessaro-preset fit` process on a 400-point
// measurement, by the CPU it takes (within 30 ms, the median of 5).
#include "import/EqCurves.h"
#include "measure/Align.h"
#include "measure/Fit.h"
#include "model/Tree.h"
#include "presets/PresetText.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#if defined(__unix__) && defined(TESSARO_PRESET_TOOL)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

/** 400 points of a woofer or tweeter: roll-offs, peaks and dips, ripple, and phase from the flight time. */
measure::Measurement way (bool tweeter)
{
    measure::Measurement m;
    for (float f : measure::logSpaced (20.0f, 20000.0f, 400))
    {
        const float corner = tweeter ? 1200.0f : 60.0f;
        float level = 88.0f + 1.5f * std::sin (9.0f * std::log (f)) + 0.4f * std::sin (41.0f * std::log (f));
        level += tweeter ? -10.0f * std::log10 (1.0f + std::pow (corner / f, 4.0f))
                         : -10.0f * std::log10 (1.0f + std::pow (corner / f, 4.0f)) - 10.0f * std::log10 (1.0f + std::pow (f / 4000.0f, 8.0f));
        level += 5.0f / (1.0f + std::pow (6.0f * std::log2 (f / (tweeter ? 3000.0f : 150.0f)), 2.0f));
        m.hz.push_back (f);
        m.db.push_back (level);
        m.phaseDeg.push_back (-360.0f * f * (tweeter ? 0.0001f : 0.0005f));
    }
    m.hasPhase = true;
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

static void crossoverOverlayFrame (benchmark::State& state)
{
    // What the crossover graph's overlay does per frame while a handle moves with both ways measured:
    // both predictions at the graph's 660 columns, and the sum there and at the levelling points.
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    Cchannel& a = *tree.root().channels[0];
    Cchannel& b = *tree.root().channels[1];
    a.xover->lp->type->readText ("LR24");
    b.xover->hp->type->readText ("LR24");
    auto m = loudspeaker();
    m.phaseDeg.assign (m.hz.size(), 0.0f);
    m.hasPhase = true;
    const auto columns = measure::logSpaced (20.0f, 20000.0f, 660);
    const auto points = measure::logSpaced (40.0f, 16000.0f, measure::rangePointCount);
    measure::PredictionCurves curvesA (m, {}, {}, columns), curvesB (m, {}, {}, columns);
    int position = 0;
    for (auto _ : state)
    {
        a.xover->lp->freq->setPosition (position = (position + 1) % 601);
        const auto dspA = measure::channelDsp (a);
        const auto dspB = measure::channelDsp (b);
        curvesA.update (dspA);
        curvesB.update (dspB);
        const auto sum = measure::acousticSumDb (m, m, dspA, dspB, columns);
        const auto levelling = measure::acousticSumDb (m, m, dspA, dspB, points);
        benchmark::DoNotOptimize (sum.data());
        benchmark::DoNotOptimize (levelling.data());
    }
}
BENCHMARK (crossoverOverlayFrame)->Unit (benchmark::kMicrosecond);

static void fitOfOneChannel (benchmark::State& state)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    const auto m = way (false);
    for (auto _ : state)
    {
        const auto result = measure::fitChannel (m, *tree.root().channels[0], {});
        benchmark::DoNotOptimize (result.after.rmsDb);
    }
}
BENCHMARK (fitOfOneChannel)->Unit (benchmark::kMillisecond);

static void alignOfTwoWays (benchmark::State& state)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    for (auto* side : { tree.root().channels[0]->xover->lp, tree.root().channels[1]->xover->hp })
    {
        side->type->readText ("LR24");
        side->freq->setValue (1800.0f);
    }
    const auto woofer = way (false), tweeter = way (true);
    for (auto _ : state)
    {
        const auto result = measure::alignWays (woofer, tweeter, tree.root());
        benchmark::DoNotOptimize (result.delayMs);
    }
}
BENCHMARK (alignOfTwoWays)->Unit (benchmark::kMillisecond);

namespace
{
/** Twenty filters as a room's automatic EQ writes them: a low and a high shelf with Q, eighteen peaks. */
std::string twentyFilters()
{
    std::string text = "Preamp: -3.5 dB\nFilter 1: ON LSC Fc 90 Hz Gain 4.0 dB Q 0.70\nFilter 2: ON HSC Fc 9000 Hz Gain -6.0 dB Q 0.80\n";
    for (int i = 0; i < 18; ++i)
        text += "Filter " + std::to_string (i + 3) + ": ON PK Fc " + std::to_string (30.0 * std::pow (2.0, i * 0.5)) + " Hz Gain "
                + std::to_string (i % 3 == 0 ? 1.5 : -2.5 - (i % 4)) + " dB Q " + std::to_string (1.0 + (i % 5) * 0.8) + "\n";
    return text;
}
} // namespace

// Reading the file (every shelf placed by its curve) and the fit of eight bands to its curve.
static void reproductionOfTwentyFilters (benchmark::State& state)
{
    const auto text = twentyFilters();
    for (auto _ : state)
    {
        const auto eq = eqimport::parse (text, false);
        const auto r = eqimport::reproduce (eq);
        benchmark::DoNotOptimize (r.rmsDb);
        state.counters["rms_dB"] = r.rmsDb;
    }
}
BENCHMARK (reproductionOfTwentyFilters)->Unit (benchmark::kMillisecond);

#if defined(__unix__) && defined(TESSARO_PRESET_TOOL)
/** The tool started afresh for each fit, as a script runs it: reading, fitting and writing, timed by the
    child's own CPU (user and system), so other work on the machine does not count. */
static void fitProcess (benchmark::State& state)
{
    char folder[] = "/tmp/tessaro-fit-bench-XXXXXX";
    if (mkdtemp (folder) == nullptr)
    {
        state.SkipWithError ("no temporary folder");
        return;
    }
    const std::string measurement = std::string (folder) + "/woofer.txt", out = std::string (folder) + "/out.kdp";
    if (FILE* f = std::fopen (measurement.c_str(), "w"))
    {
        const auto m = way (false);
        std::fprintf (f, "Freq(Hz) SPL(dB) Phase(degrees)\n");
        for (std::size_t i = 0; i < m.hz.size(); ++i)
            std::fprintf (f, "%.3f %.3f %.3f\n", static_cast<double> (m.hz[i]), static_cast<double> (m.db[i]),
                          static_cast<double> (std::remainder (m.phaseDeg[i], 360.0f)));
        std::fclose (f);
    }
    for (auto _ : state)
    {
        const pid_t child = fork();
        if (child == 0)
        {
            if (std::freopen ("/dev/null", "w", stdout) == nullptr)
                _exit (127);
            execl (TESSARO_PRESET_TOOL, "tessaro-preset", "fit", measurement.c_str(), "--channel", "A", "--out", out.c_str(),
                   static_cast<char*> (nullptr));
            _exit (127);
        }
        int status = 0;
        rusage usage {};
        if (child < 0 || wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            state.SkipWithError ("tessaro-preset fit failed");
            break;
        }
        const double cpu = static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                           + static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
        state.SetIterationTime (cpu);
    }
    std::remove (measurement.c_str());
    std::remove (out.c_str());
    rmdir (folder);
}
BENCHMARK (fitProcess)->Iterations (5)->Repetitions (5)->UseManualTime()->Unit (benchmark::kMillisecond);
#endif
