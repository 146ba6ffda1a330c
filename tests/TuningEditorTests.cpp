// Tuning in the editor: measurement and target kept per preset file, the overlay on the PEQ and crossover
// graphs against the response math, the sum of two ways, the fit as one undo step and the alignment.
#include "PageTestHelpers.h"

#include "history/EditHistory.h"
#include "measure/PredictionCheck.h"
#include "model/Tree.h"
#include "pages/CPeqPage.h"
#include "pages/CXoverPage.h"
#include "presets/PresetText.h"
#include "tuning/TuningActions.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <set>

using testing_helpers::PageFixture;
using testing_helpers::TempFolder;

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Writes a measurement of a complex pressure at 1500 points over 10 Hz - 24 kHz (phase when asked). */
juce::File writeMeasurement (const juce::File& file, const std::function<std::complex<double> (double)>& pressure,
                             bool withPhase = true)
{
    std::string text = "* made by the test\nFreq(Hz), SPL(dB)" + std::string (withPhase ? ", Phase(degrees)" : "") + "\n";
    const int n = 1500;
    for (int i = 0; i < n; ++i)
    {
        const double f = 10.0 * std::pow (2400.0, i / double (n - 1));
        const auto p = pressure (f);
        char line[96];
        if (withPhase)
            std::snprintf (line, sizeof (line), "%.6f, %.6f, %.6f\n", f, 20.0 * std::log10 (std::abs (p)), std::arg (p) * 180.0 / pi);
        else
            std::snprintf (line, sizeof (line), "%.6f, %.6f\n", f, 20.0 * std::log10 (std::abs (p)));
        text += line;
    }
    file.replaceWithText (text);
    return file;
}

/** A loudspeaker at about 85 dB with a low roll-off, a resonance and a dip. */
std::complex<double> roughSpeaker (double f)
{
    const double db = 85.0 - 10.0 * std::log10 (1.0 + std::pow (60.0 / f, 4.0)) + 5.0 * std::exp (-std::pow (std::log2 (f / 2500.0) * 3.0, 2.0))
                      - 3.0 * std::exp (-std::pow (std::log2 (f / 400.0) * 2.0, 2.0));
    return std::polar (std::pow (10.0, db / 20.0), 0.0);
}

/** Fourth-order Linkwitz-Riley low-pass or high-pass way at fc, delayed by delayMs: the halves of a
    two-way loudspeaker, which sum flat when they arrive together. */
std::complex<double> way (double f, bool lowPass, double fc, double delayMs)
{
    const std::complex<double> s (0.0, f / fc);
    const auto butterworth = s * s + std::sqrt (2.0) * s + 1.0;
    const auto h = (lowPass ? 1.0 : s * s * s * s) / (butterworth * butterworth);
    return 10.0 * h * std::polar (1.0, -2.0 * pi * f * delayMs / 1000.0);
}

/** Scripted answers: choose and ask answer from their fields; every title and message is kept. */
struct TuningDialogs final : osc::DialogService
{
    int chooseAnswer = 0, askAnswer = 1;
    std::vector<std::string> told, asked;
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    void warn (const std::string& title, const std::string& message, const std::string&) override { told.push_back (title + ": " + message); }
    int ask (const std::string& title, const std::string& message, const std::vector<std::string>&) override
    {
        asked.push_back (title + ": " + message);
        return askAnswer;
    }
    int choose (const std::string& title, const std::string&, const std::vector<std::string>&, const std::string& okText) override
    {
        chosenWith.push_back (title + ": " + okText);
        return chooseAnswer;
    }
    std::vector<std::string> chosenWith;
};

/** Hands out one file for every chooser. */
struct OneFile final : FileDialogs
{
    juce::File file;
    std::optional<juce::File> chooseFileToLoad (const juce::String&, const juce::File&, const juce::String&) override { return file; }
    std::optional<juce::File> chooseFileToSave (const juce::String&, const juce::File&, const juce::String&) override { return std::nullopt; }
};

/** Installed before the page is built, so its overlay uses a state of the test's own. */
struct TuningScope
{
    TempFolder temp;
    tuning::ScopedTuningState scope { [] { return nullptr; }, [] { return juce::File(); } };
    tuning::TuningState& state = scope.state();
    TuningDialogs dialogs;
};

void paintGraph (EQGraph& graph)
{
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    juce::Graphics g (image);
    graph.paintEntireComponent (g, false);
}

struct PeqTuning : TuningScope, PageFixture<CPeqPage>
{
    PeqTuning() { page->setDialogs (&dialogs); }
};

struct XoverTuning : TuningScope, PageFixture<CXoverPage>
{
    XoverTuning() { page->setDialogs (&dialogs); }
};
} // namespace

TEST (TuningState, KeepsTheChoicesPerPresetFileInTheSettings)
{
    TempFolder temp;
    juce::PropertiesFile settings (temp.file ("editor.settings"), {});
    juce::File document;
    auto make = [&] { return std::make_unique<tuning::TuningState> ([&] { return &settings; }, [&] { return document; }); };
    const auto measured = writeMeasurement (temp.file ("woofer.txt"), roughSpeaker);
    const auto presetX = temp.file ("x.kdp"), presetY = temp.file ("y.kdp");

    document = presetX;
    auto state = make();
    ASSERT_EQ (state->attachMeasurement (0, measured), "");
    ASSERT_EQ (state->setTarget (1, "tilt=-1.0"), "");

    // A refused file is told and changes nothing.
    const auto impedance = temp.file ("woofer.zma");
    measured.copyFileTo (impedance);
    EXPECT_NE (state->attachMeasurement (0, impedance).find ("impedance"), std::string::npos);
    EXPECT_EQ (state->channel (0).measurementPath, measured.getFullPathName().toStdString());

    document = presetY; // another preset: nothing attached there
    state->followDocument();
    EXPECT_FALSE (state->hasMeasurement (0));
    EXPECT_EQ (state->channel (1).targetText, "flat");

    document = presetX; // back, and after a restart
    const auto restarted = make();
    for (auto* s : { state.get(), restarted.get() })
    {
        s->followDocument();
        EXPECT_TRUE (s->hasMeasurement (0));
        EXPECT_FALSE (s->hasMeasurement (1));
        EXPECT_EQ (s->channel (1).target.kind, measure::Target::Kind::tilt);
        EXPECT_FLOAT_EQ (s->channel (1).target.dbPerOctave, -1.0f);
    }
    EXPECT_FALSE (presetX.exists()); // nothing is written into a preset

    // An unsaved preset saved under a new name keeps what was attached to it; one named in the
    // settings gets its own.
    document = juce::File();
    auto unsaved = make();
    ASSERT_EQ (unsaved->setTarget (0, "tilt=-0.5"), "");
    document = temp.file ("new.kdp");
    unsaved->followDocument();
    EXPECT_EQ (unsaved->channel (0).targetText, "tilt=-0.5");
    EXPECT_EQ (make()->channel (0).targetText, "flat"); // not followed yet
    auto again = make();
    again->followDocument();
    EXPECT_EQ (again->channel (0).targetText, "tilt=-0.5");
}

TEST (TuningState, ASavedPresetKeepsItsOwnMeasurementWhateverIsMeasuredLaterUnsaved)
{
    TempFolder temp;
    juce::PropertiesFile settings (temp.file ("editor.settings"), {});
    juce::File document;
    auto make = [&] { return std::make_unique<tuning::TuningState> ([&] { return &settings; }, [&] { return document; }); };
    // As the measuring dialog writes it with no preset open: beside "Untitled", with its impulse response.
    const auto untitled = temp.file ("Untitled.measured-B.txt");
    writeMeasurement (untitled, roughSpeaker);
    temp.file ("Untitled.measured-B.wav").replaceWithText ("the first loudspeaker's impulse");
    const auto firstText = untitled.loadFileAsString();
    // An earlier measurement of three positions left its WAVs where the new name's go.
    temp.file ("TwoWay.measured-B.position3.wav").replaceWithText ("stale");

    auto state = make();
    ASSERT_EQ (state->attachMeasurement (1, untitled), "");
    ASSERT_EQ (state->setTarget (1, writeMeasurement (temp.file ("house.txt"), roughSpeaker).getFullPathName().toStdString()), "");
    state->followDocument();
    document = temp.file ("TwoWay.kdp"); // Save as
    state->documentSavedAs (document);
    const auto own = temp.file ("TwoWay.measured-B.txt");
    EXPECT_EQ (state->channel (1).measurementPath, own.getFullPathName().toStdString());
    EXPECT_EQ (own.loadFileAsString(), firstText);
    EXPECT_EQ (temp.file ("TwoWay.measured-B.wav").loadFileAsString(), "the first loudspeaker's impulse");
    EXPECT_FALSE (temp.file ("TwoWay.measured-B.position3.wav").exists());
    EXPECT_EQ (state->channel (1).targetText, temp.file ("TwoWay.target-B.txt").getFullPathName().toStdString());

    // Another loudspeaker measured later with nothing loaded overwrites the untitled file only.
    writeMeasurement (untitled, [] (double hz) { return roughSpeaker (hz) / 4.0; });
    document = temp.file ("TwoWay.kdp");
    auto reopened = make();
    reopened->followDocument();
    ASSERT_TRUE (reopened->hasMeasurement (1));
    EXPECT_EQ (reopened->channel (1).measurementPath, own.getFullPathName().toStdString());
    EXPECT_NEAR (reopened->channel (1).measurement->levelAt (1000.0f), 20.0 * std::log10 (std::abs (roughSpeaker (1000.0))), 0.01);
}

// A woofer measured to 3.6 kHz (its top left out for its noise) was drawn flat from there to 20 kHz, as if
// measured; the prediction with it.
TEST_F (PeqTuning, NothingIsDrawnBeyondWhatWasMeasured)
{
    std::string text = "Freq(Hz) SPL(dB)\n";
    for (double f = 80.0; f <= 3600.0; f *= 1.02)
        text += std::to_string (f) + " 85\n";
    const auto file = temp.file ("woofer.txt");
    file.replaceWithText (text);
    ASSERT_EQ (state.attachMeasurement (0, file), "");
    paintGraph (page->graph());
    const auto* drawn = page->overlay().drawn (0);
    ASSERT_NE (drawn, nullptr);
    int inside = 0;
    for (std::size_t x = 0; x < drawn->hz.size(); ++x)
    {
        const float f = drawn->hz[x];
        if (f > 81.0f && f < 3550.0f)
        {
            EXPECT_TRUE (std::isfinite (drawn->measurement[x]) && std::isfinite (drawn->prediction[x])) << f;
            ++inside;
        }
        else if (f < 79.0f || f > 3610.0f)
        {
            EXPECT_TRUE (std::isnan (drawn->measurement[x]) && std::isnan (drawn->prediction[x])) << f;
        }
    }
    EXPECT_GT (inside, 100);
}

TEST_F (PeqTuning, PredictionIsTheMeasurementPlusTheResponseMathAndFollowsAKnobInTheSameFrame)
{
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("m.txt"), roughSpeaker)), "");
    Cchannel& a = channel (1);
    a.xover->hp->type->setPosition (4); // LR12
    a.xover->hp->freq->setValue (80.0f);
    a.xover->gain->gain->setValue (-2.0f);
    auto& graph = page->graph();

    auto check = [&] (const char* when) {
        SCOPED_TRACE (when);
        paintGraph (graph);
        const auto* drawn = page->overlay().drawn (0);
        ASSERT_NE (drawn, nullptr);
        ASSERT_EQ (drawn->hz.size(), static_cast<size_t> (graph.getWidth()));
        BiquadSection xover[XOVER_SECTION_COUNT];
        xover_side_sections (false, 4, a.xover->hp->freq->getValue(), xover);
        xover_side_sections (true, 0, 1000.0f, xover + XOVER_SIDE_SECTIONS);
        const measure::Measurement& m = *state.channel (0).measurement;
        for (std::size_t x = 0; x < drawn->hz.size(); ++x)
        {
            const float f = drawn->hz[x];
            const float processing = 10.0f * std::log10 (response_product (tables.peq_sections[0], PEQ_BAND_COUNT, f))
                                     + 10.0f * std::log10 (response_product (xover, XOVER_SECTION_COUNT, f)) + a.xover->gain->gain->getValue();
            ASSERT_NEAR (drawn->measurement[x], m.levelAt (f) + drawn->levelOffsetDb, 0.01f) << f;
            ASSERT_NEAR (drawn->prediction[x], drawn->measurement[x] + processing, 0.01f) << f;
        }
    };
    check ("as loaded");
    EXPECT_NEAR (page->overlay().drawn (0)->levelOffsetDb, -85.0f, 3.0f);

    page->editor (0).applyKnobValue (2, band_editing::KnobKind::gain, 6.0f);
    page->editor (0).commitBand (2); // no message loop between the edit and the paint
    check ("after a knob");

    const auto legend = page->overlay().legend().joinIntoString ("\n");
    EXPECT_TRUE (legend.contains ("level offset -8")) << legend;
    EXPECT_TRUE (legend.contains ("dynamic EQ and limiter left out")) << legend;
    EXPECT_EQ (page->overlay().drawn (1), nullptr); // only the channel shown
}

// The figure of a measurement made again belongs to the settings it was made through: after an edit it is
// grey and says nothing; back at those settings it holds again.
TEST_F (PeqTuning, MeasuredAgainIsOnlyAFigureForTheSettingsItWasMadeThrough)
{
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("m.txt"), roughSpeaker)), "");
    auto& graph = page->graph();
    const auto asMeasured = measure::channelDsp (channel (1));
    state.setMeasuredAgain (0, *state.channel (0).measurement, { 0.34f, 1.21f }, asMeasured);
    const auto legendNow = [&] { paintGraph (graph); return page->overlay().legend().joinIntoString ("\n"); };

    auto legend = legendNow();
    EXPECT_TRUE (legend.contains ("A: measured again (yellow): matches the prediction within 0.3 dB RMS (1.2 dB at most)")) << legend;
    EXPECT_TRUE (page->overlay().drawn (0)->againCurrent);

    const float before = channel (1).peq->bands[2]->gain->getValue();
    page->editor (0).applyKnobValue (2, band_editing::KnobKind::gain, before + 4.0f);
    page->editor (0).commitBand (2);
    legend = legendNow();
    EXPECT_TRUE (legend.contains ("A: measured with earlier settings (grey)")) << legend;
    EXPECT_FALSE (legend.contains ("prediction")) << legend;
    EXPECT_FALSE (page->overlay().drawn (0)->againCurrent);
    EXPECT_FALSE (page->overlay().drawn (0)->again.empty()); // still drawn, as what played then

    page->editor (0).applyKnobValue (2, band_editing::KnobKind::gain, before);
    page->editor (0).commitBand (2);
    EXPECT_TRUE (legendNow().contains ("matches the prediction within 0.3 dB"));

    // Beyond 1 dB RMS the prediction no longer describes what plays, and the words say so.
    EXPECT_EQ (measure::heldText ({ 0.99f, 2.0f }), "matches the prediction within 1.0 dB RMS (2.0 dB at most)");
    EXPECT_EQ (measure::heldText ({ 0.017f, 0.034f }), "matches the prediction within 0.02 dB RMS (0.03 dB at most)");
    EXPECT_EQ (measure::heldText ({ 2.5f, 7.04f }),
               "differs from the prediction by 2.5 dB RMS (7.0 dB at most): the loudspeaker, the microphone or the room changed");
}

TEST_F (PeqTuning, MeasurementAndTargetButtonsWorkOnTheChannelShown)
{
    OneFile files;
    page->setFileDialogs (&files);
    page->tabs().setCurrentTabIndex (1);

    files.file = writeMeasurement (temp.file ("woofer.zma"), roughSpeaker); // refused, told, nothing changes
    page->buttonClicked (&page->measurementButton);
    ASSERT_EQ (dialogs.told.size(), 1u);
    EXPECT_NE (dialogs.told[0].find ("impedance"), std::string::npos) << dialogs.told[0];
    EXPECT_FALSE (state.hasMeasurement (1));

    files.file = writeMeasurement (temp.file ("woofer.txt"), roughSpeaker);
    page->buttonClicked (&page->measurementButton);
    EXPECT_TRUE (state.hasMeasurement (1));
    EXPECT_FALSE (state.hasMeasurement (0));
    paintGraph (page->graph());
    EXPECT_NE (page->overlay().drawn (1), nullptr);

    dialogs.chooseAnswer = 2; // the second tilt offered
    page->buttonClicked (&page->targetButton);
    EXPECT_EQ (state.channel (1).targetText, "tilt=-1.0");
    // The list's button says what taking the pick does, not "Connect".
    EXPECT_EQ (dialogs.chosenWith, std::vector<std::string> { "Target\xe2\x80\xa6: Use this target" });

    dialogs.askAnswer = 1; // "Remove it"
    page->buttonClicked (&page->measurementButton);
    EXPECT_FALSE (state.hasMeasurement (1));
    EXPECT_TRUE (sink->sent.empty()); // none of this is an edit of the amplifier
}

TEST_F (PeqTuning, NothingIsDrawnWithoutAMeasurement)
{
    paintGraph (page->graph());
    EXPECT_EQ (page->overlay().drawn (0), nullptr);
    EXPECT_TRUE (page->overlay().legend().isEmpty());
}

TEST_F (PeqTuning, FitAsksFirstThenAppliesAsOneUndoStepSendingOnlyTheChangedBands)
{
    EditHistory history (root(), theSpeaker, [] { return true; });
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("m.txt"), roughSpeaker)), "");
    // Band 8 already holds what a fit would leave it as (off), so it must not be sent.
    history.commitNow();
    const int stepsBefore = history.steps();
    const auto before = writePresetBody (root());
    std::string bandsBefore[8];
    for (int b = 0; b < 8; ++b)
        bandsBefore[b] = groupText (*channel (1).peq->bands[b]);

    page->fitShownChannel(); // Cancel
    EXPECT_EQ (writePresetBody (root()), before);
    EXPECT_TRUE (sink->sent.empty());
    ASSERT_EQ (dialogs.asked.size(), 1u);
    EXPECT_NE (dialogs.asked[0].find ("Deviation after"), std::string::npos) << dialogs.asked[0];
    // The range and the EQ's extremes, so a whole-band cut could never hide behind a small deviation.
    EXPECT_NE (dialogs.asked[0].find ("(where the loudspeaker plays)"), std::string::npos) << dialogs.asked[0];
    EXPECT_NE (dialogs.asked[0].find ("EQ over 20 Hz-20 kHz: lowest"), std::string::npos) << dialogs.asked[0];

    dialogs.askAnswer = 0; // Apply
    page->fitShownChannel();
    history.commitNow();
    EXPECT_EQ (history.steps(), stepsBefore + 1);

    std::set<std::string> changed;
    for (int b = 0; b < 8; ++b)
        if (groupText (*channel (1).peq->bands[b]) != bandsBefore[b])
            changed.insert ("/channel/1/peq/" + std::to_string (b + 1));
    EXPECT_FALSE (changed.empty());
    EXPECT_EQ (std::set<std::string> (sink->sent.begin(), sink->sent.end()), changed);
    EXPECT_EQ (sink->sent.size(), changed.size());
    // The page shows the fitted bands.
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (page->editor (0).enableButton[b].getToggleState(), channel (1).peq->bands[b]->type->getPosition() > 0);

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (writePresetBody (root()), before);
}

TEST_F (XoverTuning, DrawsTheComplexSumOfBothWaysAndAlignsThem)
{
    // Two full-range drivers behind the DSP's crossover at 2 kHz (LR24): channel A plays the low way,
    // channel B the high way, whose sound arrives 0.30 ms later.
    auto driver = [] (double delayMs) { return [delayMs] (double f) { return std::polar (10.0, -2.0 * pi * f * delayMs / 1000.0); }; };
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("low.txt"), driver (0.0))), "");
    ASSERT_EQ (state.attachMeasurement (1, writeMeasurement (temp.file ("high.txt"), driver (0.3))), "");
    page->setSideFilter (1, 3, 4); // A low-pass LR24
    page->setSideFrequencyIndex (1, 400);
    page->setSideFilter (2, 3, 4); // B high-pass LR24
    page->setSideFrequencyIndex (2, 400);
    channel (1).delay->del->setValue (0.0f);
    channel (2).delay->del->setValue (0.1f); // the DSP's own delay counts too
    for (int c : { 1, 2 })
        channel (c).delay->pol->setPosition (0);
    sink->sent.clear();
    paintGraph (page->graph());

    const auto& sum = page->overlay().drawnSum();
    const auto* drawnA = page->overlay().drawn (0);
    ASSERT_NE (drawnA, nullptr);
    ASSERT_NE (page->overlay().drawn (1), nullptr);
    ASSERT_EQ (sum.size(), drawnA->hz.size());
    BiquadSection low[XOVER_SIDE_SECTIONS], high[XOVER_SIDE_SECTIONS];
    xover_side_sections (true, channel (1).xover->lp->type->getPosition(), channel (1).xover->lp->freq->getValue(), low);
    xover_side_sections (false, channel (2).xover->hp->type->getPosition(), channel (2).xover->hp->freq->getValue(), high);
    double offset = 0.0;
    bool first = true;
    for (std::size_t x = 0; x < sum.size(); ++x)
    {
        const double f = drawnA->hz[x];
        if (f < 20.0 || f > 20000.0)
            continue;
        const auto ways = driver (0.0) (f) * std::complex<double> (response_complex_product (low, XOVER_SIDE_SECTIONS, static_cast<float> (f)))
                          + driver (0.4) (f) * std::complex<double> (response_complex_product (high, XOVER_SIDE_SECTIONS, static_cast<float> (f)));
        const double expected = 20.0 * std::log10 (std::abs (ways));
        if (expected < 20.0 - 30.0) // deep in a cancellation the level says nothing
            continue;
        if (first)
            offset = sum[x] - expected, first = false;
        ASSERT_NEAR (sum[x] - expected, offset, 0.01) << f; // one level offset at every point
    }
    EXPECT_FALSE (first);

    dialogs.askAnswer = 1; // Cancel
    page->buttonClicked (&page->alignButton);
    EXPECT_TRUE (sink->sent.empty());
    ASSERT_EQ (dialogs.asked.size(), 1u);
    EXPECT_NE (dialogs.asked[0].find ("Sum before -> after"), std::string::npos) << dialogs.asked[0];

    dialogs.askAnswer = 0; // Apply: the way that arrives first waits for the other
    page->buttonClicked (&page->alignButton);
    EXPECT_NEAR (channel (1).delay->del->getValue(), 0.4f, 0.05f);
    EXPECT_EQ (channel (1).delay->pol->getPosition(), 0);
    EXPECT_EQ (sink->sent, (std::vector<std::string> { "/channel/1/delay" }));
}

TEST_F (XoverTuning, AlignMatchesTheLevelsOfWaysThatDifferAtTheCrossoverFirst)
{
    // The same two ways, the high one 8 dB hot and arriving 0.3 ms later.
    auto driver = [] (double gain, double delayMs) {
        return [gain, delayMs] (double f) { return std::polar (gain, -2.0 * pi * f * delayMs / 1000.0); };
    };
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("low.txt"), driver (10.0, 0.0))), "");
    ASSERT_EQ (state.attachMeasurement (1, writeMeasurement (temp.file ("high.txt"), driver (10.0 * std::pow (10.0, 8.0 / 20.0), 0.3))), "");
    page->setSideFilter (1, 3, 4);
    page->setSideFrequencyIndex (1, 400);
    page->setSideFilter (2, 3, 4);
    page->setSideFrequencyIndex (2, 400);
    for (int c : { 1, 2 })
    {
        channel (c).delay->del->setValue (0.0f);
        channel (c).xover->gain->gain->setValue (0.0f);
    }
    sink->sent.clear();

    dialogs.askAnswer = 1; // Cancel: nothing changes
    page->buttonClicked (&page->alignButton);
    ASSERT_EQ (dialogs.asked.size(), 1u);
    EXPECT_NE (dialogs.asked[0].find ("differ by 8.0 dB at the crossover"), std::string::npos) << dialogs.asked[0];
    EXPECT_TRUE (sink->sent.empty());

    dialogs.askAnswer = 0; // Match levels, then Apply
    page->buttonClicked (&page->alignButton);
    ASSERT_EQ (dialogs.asked.size(), 3u);
    EXPECT_NE (dialogs.asked[2].find ("Levels matched: output gain A 0.0 dB, B -8.0 dB"), std::string::npos) << dialogs.asked[2];
    EXPECT_NEAR (channel (2).xover->gain->gain->getValue(), -8.0f, 0.05f);
    EXPECT_NEAR (channel (1).delay->del->getValue(), 0.3f, 0.05f);
    EXPECT_EQ (sink->sent, (std::vector<std::string> { "/channel/1/delay", "/channel/2/xover/gain" }));
}

// "Match levels" on its own: the gains only, asked first, one edit per gain that changed; then nothing to do.
TEST_F (XoverTuning, MatchLevelsSetsTheOutputGainsSoTheWaysMeetAtTheCrossover)
{
    const auto driver = [] (double gain) { return [gain] (double) { return std::complex<double> (gain, 0.0); }; };
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("low.txt"), driver (10.0))), "");
    ASSERT_EQ (state.attachMeasurement (1, writeMeasurement (temp.file ("high.txt"), driver (10.0 * std::pow (10.0, 8.0 / 20.0)))), "");
    page->setSideFilter (1, 3, 4);
    page->setSideFrequencyIndex (1, 400);
    page->setSideFilter (2, 3, 4);
    page->setSideFrequencyIndex (2, 400);
    for (int c : { 1, 2 })
        channel (c).xover->gain->gain->setValue (0.0f);
    sink->sent.clear();

    dialogs.askAnswer = 1; // Cancel
    page->buttonClicked (&page->matchLevelsButton);
    ASSERT_EQ (dialogs.asked.size(), 1u);
    EXPECT_NE (dialogs.asked[0].find ("B is 8.0 dB louder than the crossover intends"), std::string::npos) << dialogs.asked[0];
    EXPECT_NE (dialogs.asked[0].find ("Output gain A 0.0 dB, B -8.0 dB?"), std::string::npos) << dialogs.asked[0];
    EXPECT_TRUE (sink->sent.empty());

    dialogs.askAnswer = 0; // Apply
    page->buttonClicked (&page->matchLevelsButton);
    EXPECT_NEAR (channel (2).xover->gain->gain->getValue(), -8.0f, 0.05f);
    EXPECT_FLOAT_EQ (channel (1).xover->gain->gain->getValue(), 0.0f);
    EXPECT_EQ (sink->sent, (std::vector<std::string> { "/channel/2/xover/gain" }));

    page->buttonClicked (&page->matchLevelsButton); // matched: said, nothing asked or sent
    ASSERT_FALSE (dialogs.told.empty());
    EXPECT_NE (dialogs.told.back().find ("the ways meet as the crossover intends"), std::string::npos) << dialogs.told.back();
    EXPECT_EQ (sink->sent.size(), 1u);
}

// Everything measured and measured again: seven legend lines, none in the lower third of the graph,
// where the slopes and the sum's dip are read; each way's "measured again" and both ways' in their words.
TEST_F (XoverTuning, TheFullLegendLeavesTheLowerThirdOfTheGraphFree)
{
    const auto driver = [] (double f) { return std::polar (10.0, -2.0 * pi * f * 0.1 / 1000.0); };
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("low.txt"), driver)), "");
    ASSERT_EQ (state.attachMeasurement (1, writeMeasurement (temp.file ("high.txt"), driver)), "");
    page->setSideFilter (1, 3, 4);
    page->setSideFrequencyIndex (1, 400);
    page->setSideFilter (2, 3, 4);
    page->setSideFrequencyIndex (2, 400);
    const auto dspA = measure::channelDsp (channel (1)), dspB = measure::channelDsp (channel (2));
    state.setMeasuredAgain (0, *state.channel (0).measurement, { 0.2f, 0.6f }, dspA);
    state.setMeasuredAgain (1, *state.channel (1).measurement, { 0.3f, 0.7f }, dspB);
    state.setSumMeasuredAgain (*state.channel (0).measurement, { 0.4f, 0.9f }, dspA, dspB);
    auto& graph = page->graph();
    paintGraph (graph);
    const auto& legend = page->overlay().legend();
    ASSERT_EQ (legend.size(), 7) << legend.joinIntoString ("\n");
    EXPECT_TRUE (legend.joinIntoString ("\n").contains ("Both ways measured again (pink): matches the prediction within 0.4 dB RMS"));
    EXPECT_LE (page->overlay().legendBottom(), graph.getHeight() * 2 / 3);
}

TEST_F (XoverTuning, SaysWhyNoSumIsDrawn)
{
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("low.txt"), [] (double f) { return way (f, true, 2000.0, 0.0); })), "");
    ASSERT_EQ (state.attachMeasurement (1, writeMeasurement (temp.file ("high.txt"), [] (double f) { return way (f, false, 2000.0, 0.0); }, false)), "");
    paintGraph (page->graph());
    EXPECT_TRUE (page->overlay().drawnSum().empty());
    EXPECT_TRUE (page->overlay().legend().joinIntoString ("\n").contains ("channel B has no phase"));

    page->buttonClicked (&page->alignButton);
    ASSERT_EQ (dialogs.told.size(), 1u);
    EXPECT_NE (dialogs.told[0].find ("no phase"), std::string::npos);
    EXPECT_TRUE (sink->sent.empty());
}

TEST_F (XoverTuning, AlignIsRefusedWhileChannelBFollowsA)
{
    ASSERT_EQ (state.attachMeasurement (0, writeMeasurement (temp.file ("low.txt"), [] (double f) { return way (f, true, 2000.0, 0.0); })), "");
    ASSERT_EQ (state.attachMeasurement (1, writeMeasurement (temp.file ("high.txt"), [] (double f) { return way (f, false, 2000.0, 0.4); })), "");
    for (const char* mode : { "STEREO", "BRIDGE" })
    {
        dialogs.told.clear();
        root().ampmode->mode->readText (mode);
        page->buttonClicked (&page->alignButton);
        ASSERT_EQ (dialogs.told.size(), 1u) << mode;
        EXPECT_NE (dialogs.told[0].find (std::string ("in ") + mode + " channel B follows channel A"), std::string::npos) << dialogs.told[0];
        EXPECT_TRUE (dialogs.asked.empty());
        EXPECT_TRUE (sink->sent.empty()) << mode;
    }
}
