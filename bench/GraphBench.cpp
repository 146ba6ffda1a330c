// Graph cost per paint: the callback evaluations of each graph kind and whole EQGraph paints into an image.
#include "graph/ResponseMath.h"
#include "graph/ui/EQGraph.h"
#include "graph/ui/HandleBadge.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** A busy channel A: eight boosting and cutting bands of every type, a 24 dB high-pass, a 48 dB low-pass,
    and two dynamic bands, one cutting and one boosting. */
struct BusyTables
{
    ScopedResponseTables scoped;
    ResponseTables& t = scoped.tables();

    BusyTables()
    {
        const int types[8] = { 3, 1, 1, 2, 1, 4, 1, 5 };
        const float freqs[8] = { 40, 100, 250, 500, 1000, 2500, 6000, 12000 };
        const float gains[8] = { 6, -4, 3, -2, 5, -6, 2, 4 };
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int b = 0; b < 8; ++b)
                peq_band_design (channel, b, types[b], freqs[b], gains[b], 1.4f);
            xover_side_design (channel, false, 8, 40.0f);
            xover_side_design (channel, true, 9, 16000.0f);
            deq_band_design (channel, 0, 1, 120.0f, 2.0f, -8.0f, -30.0f, 5.0f);
            deq_band_design (channel, 1, 3, 3000.0f, 1.0f, 6.0f, -20.0f, 3.0f);
        }
        t.xover_gain[0] = 1.5f;
        t.peq_display_channel = 0;
        t.deq_display_channel = 0;
        t.peq_shows_xover = true;
    }
};

/** What one paint asks of the callback: column 0, then columns 2 .. width - 1, for each curve. */
float evaluatePaint (const ResponseCallback& callback, int curves, int width)
{
    float sum = 0.0f;
    for (int curve = 0; curve < curves; ++curve)
    {
        sum += callback (curve, EQGraph::columnFrequency (0, width));
        for (int x = 2; x < width; ++x)
            sum += callback (curve, EQGraph::columnFrequency (x, width));
    }
    return sum;
}

void evaluation (benchmark::State& state, ResponseCallback callback, int curves, int width)
{
    BusyTables tables;
    for (auto _ : state)
        benchmark::DoNotOptimize (evaluatePaint (callback, curves, width));
    state.SetItemsProcessed (state.iterations() * curves * (width - 1));
}

void PeqCurvesWithCrossover (benchmark::State& s) { evaluation (s, peq_response, 1, 660); }
void CrossoverCurves (benchmark::State& s) { evaluation (s, xover_response, 2, 660); }
void DynamicEqCurves (benchmark::State& s) { evaluation (s, deq_response_band1, 6, 320); }

/** One whole paint of a graph set up as its page sets it up, into an image of the graph's size. */
void paint (benchmark::State& state, int kind, int width, ResponseCallback callback, int handles)
{
    BusyTables tables;
    const juce::Colour amber (0xfffdbb30), blue (0xff007dc3);
    EQGraph graph (static_cast<GraphKind> (kind), nullptr);
    graph.setSize (width, 150);
    graph.setCallback (callback);
    for (int i = 0; i < EQGraph::maxCurves; ++i)
    {
        const auto colour = kind == 1 && i == 1 ? blue : amber;
        graph.setCurveColour (i, colour);
        graph.setFillColour (i, colour.withAlpha (kind == 2 ? 0.5f : 0.3f));
    }
    graph.setFillMode (kind == 0 ? EQGraph::fillToMiddle : kind == 1 ? EQGraph::fillToBottom : EQGraph::noFill);
    graph.setHandleCount (handles);
    for (int i = 0; i < handles; ++i)
    {
        graph.addHandle (i, makeHandleBadge (i + 1));
        graph.setHandleFrequency (i, 40.0f * static_cast<float> (i + 1) * static_cast<float> (i + 1));
    }

    juce::Image image (juce::Image::RGB, width, 150, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

void PaintPeqGraph (benchmark::State& s) { paint (s, 0, 660, peq_response, 8); }
void PaintCrossoverGraph (benchmark::State& s) { paint (s, 1, 660, xover_response, 4); }
void PaintDynamicEqGraph (benchmark::State& s) { paint (s, 2, 320, deq_response_band1, 1); }
} // namespace

BENCHMARK (PeqCurvesWithCrossover)->Unit (benchmark::kMicrosecond);
BENCHMARK (CrossoverCurves)->Unit (benchmark::kMicrosecond);
BENCHMARK (DynamicEqCurves)->Unit (benchmark::kMicrosecond);
BENCHMARK (PaintPeqGraph)->Unit (benchmark::kMicrosecond);
BENCHMARK (PaintCrossoverGraph)->Unit (benchmark::kMicrosecond);
BENCHMARK (PaintDynamicEqGraph)->Unit (benchmark::kMicrosecond);
