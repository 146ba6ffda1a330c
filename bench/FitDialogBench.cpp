// "Fit to target…" from the click to its question's first frame: the fit of a 400-point measurement, its
// summary, and the question's text and buttons laid out and painted. The bar: 150 ms.
#include "measure/Fit.h"
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "tuning/TuningActions.h"
#include "tuning/TuningState.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
/** Shows the question as the editor's alert does, then answers Cancel; counts what it was asked. */
struct ShowingDialogs final : osc::DialogService
{
    int asked = 0;
    std::string lastMessage;
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return false; }
    void warn (const std::string&, const std::string& message, const std::string&) override { lastMessage = message; }
    int ask (const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override
    {
        // The alert's first frame: its title, message and buttons laid out and drawn as its look draws them.
        // (JUCE's AlertWindow itself asks the X server about always-on-top windows on construction, which
        // fails in a process without an application window; the text is what costs.)
        juce::Image frame (juce::Image::ARGB, 480, 420, true);
        juce::Graphics g (frame);
        g.fillAll (juce::Colours::darkgrey);
        juce::AttributedString text;
        text.append (juce::String::fromUTF8 (title.c_str()) + "\n\n", juce::Font (17.0f, juce::Font::bold), juce::Colours::white);
        text.append (juce::String::fromUTF8 (message.c_str()), juce::Font (15.0f), juce::Colours::white);
        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (text, 440.0f);
        layout.draw (g, { 20.0f, 20.0f, 440.0f, layout.getHeight() });
        juce::TextButton button;
        for (const auto& b : buttons)
        {
            button.setButtonText (juce::String::fromUTF8 (b.c_str()));
            button.setSize (100, 28);
            button.paintEntireComponent (g, false);
        }
        benchmark::DoNotOptimize (frame);
        ++asked;
        lastMessage = message;
        return 1; // Cancel
    }
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
};

bool lastLacksBands (const std::string& message)
{
    return message.find ("Band 1:") == std::string::npos;
}

void fitDialogOpens (benchmark::State& state)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    tuning::ScopedTuningState tuning ([] { return nullptr; }, [] { return juce::File(); });
    measure::Measurement m;
    for (float hz : measure::logSpaced (20.0f, 20000.0f, 400))
    {
        const double f = hz;
        m.hz.push_back (hz);
        m.db.push_back (static_cast<float> (88.0 - 3.0 * std::log2 (1.0 + std::pow (50.0 / f, 4.0))
                                            + 5.0 * std::exp (-std::pow (std::log2 (f / 900.0) / 0.3, 2.0))
                                            - 4.0 * std::exp (-std::pow (std::log2 (f / 3000.0) / 0.5, 2.0))));
    }
    tuning.state().attachMeasurement (0, juce::File ("/nonexistent/bench.txt"), m);
    ShowingDialogs dialogs;
    for (auto _ : state)
    {
        const auto result = tuning::proposeFit (0, tuning.state(), &dialogs);
        benchmark::DoNotOptimize (result);
    }
    // Nothing measured unless every click reached the question with the bands in it.
    if (dialogs.asked != static_cast<int> (state.iterations()) || lastLacksBands (dialogs.lastMessage))
        state.SkipWithError (("the fit's question was not shown: " + dialogs.lastMessage).c_str());
}
} // namespace

BENCHMARK (fitDialogOpens)->Unit (benchmark::kMillisecond)->MinTime (1.0)->UseRealTime();
