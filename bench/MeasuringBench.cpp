// A measurement from the editor through the simulated room, timed on the message thread: the longest
// stay inside the measuring code (counter longestStayMs) and the longest gap between two turns of a
// 5-ms timer (longestGapMs, everything the message thread did). The bar: 16 ms, one frame.
#include "capture/audio/Measuring.h"
#include "capture/audio/SimulatedRoomDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace
{
/** A loudspeaker file with a roll-off, a bump and a dip, so the room has a minimum phase to make. */
juce::File speakerFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tessaro-bench-speaker.txt");
        std::ofstream out (f.getFullPathName().toStdString());
        out << "Freq(Hz) SPL(dB)\n";
        for (double hz = 10.0; hz <= 24000.0; hz *= 1.02)
            out << hz << " " << 88.0 - 3.0 * std::log2 (1.0 + std::pow (60.0 / hz, 4.0))
                       + 5.0 * std::exp (-std::pow (std::log2 (hz / 900.0) / 0.5, 2.0)) << "\n";
        return f;
    }();
    return file;
}

void measureThroughTheRoom (benchmark::State& state)
{
    setenv ("TESSARO_DEVICE", "simulator", 1);
    setenv ("TESSARO_SIM_SPEAKER_A", speakerFile().getFullPathName().toRawUTF8(), 1);
    capture::AudioDevices devices;
    capture::MeasureSettings settings;
    settings.device.type = capture::simulatedRoomType;
    settings.device.reference = 2;
    settings.lengthSeconds = static_cast<double> (state.range (0));
    double longestStay = 0.0, longestGap = 0.0;
    bool measured = true;
    for (auto _ : state)
    {
        bool finished = false;
        capture::Measuring measuring (devices, {}, [&] (capture::Measuring::Outcome o)
        {
            finished = true;
            measured = measured && o.analysis.problem == capture::Problem::none;
        });
        capture::MessageThreadGaps gaps;
        measuring.start (settings, -18.0);
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        longestStay = std::max (longestStay, measuring.longestMessageThreadMs());
        longestGap = std::max (longestGap, gaps.longest);
    }
    if (! measured)
        state.SkipWithError ("the simulated room gave no measurement");
    state.counters["longestStayMs"] = longestStay;
    state.counters["longestGapMs"] = longestGap;
}
} // namespace

BENCHMARK (measureThroughTheRoom)->Arg (1)->Arg (10)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();
