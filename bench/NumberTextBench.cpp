// kprintf against snprintf on the editor's two most common formats.
#include "model/NumberText.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
const double values[] = { 40.0, 999.96, 1234.5, 15001.0, -15.0, 0.0, 7.25, 19999.0 };

// The format call is a template parameter, so each lambda is called directly and no function
// pointer or std::function adds to the measured time.
template <typename Format>
void runFormat (benchmark::State& state, Format format)
{
    char buffer[32];
    std::size_t i = 0;
    for (auto _ : state)
    {
        // The mask wraps the index over the eight values: i = 8 reads values[0] again. A table of
        // another length needs another mask, and a power of two.
        benchmark::DoNotOptimize (format (buffer, values[i++ & 7]));
        benchmark::ClobberMemory();
    }
}
} // namespace

// Standard snprintf has no "%k1f", so its partner below uses plain "%.1f"; only the "%+5.1f" pair
// gives both functions the same format string.
static void kprintf_k1f (benchmark::State& s)   { runFormat (s, [] (char* b, double v) { return kprintf (b, 32, "%k1f", v); }); }
static void snprintf_k1f (benchmark::State& s)  { runFormat (s, [] (char* b, double v) { return std::snprintf (b, 32, "%.1f", v); }); }
static void kprintf_p51f (benchmark::State& s)  { runFormat (s, [] (char* b, double v) { return kprintf (b, 32, "%+5.1f", v); }); }
static void snprintf_p51f (benchmark::State& s) { runFormat (s, [] (char* b, double v) { return std::snprintf (b, 32, "%+5.1f", v); }); }

BENCHMARK (kprintf_k1f);
BENCHMARK (snprintf_k1f);
BENCHMARK (kprintf_p51f);
BENCHMARK (snprintf_p51f);
