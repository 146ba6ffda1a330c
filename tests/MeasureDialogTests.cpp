// The measuring dialog through the simulated room: measure, fit, apply, measure again, and the new
// measurement held against the prediction; the settings remembered; a refused sweep attaches nothing.
#include "Environment.h"
#include "TestHelpers.h"

#include "capture/Loop.h"
#include "measure/PredictionCheck.h"
#include "capture/audio/SimulatedRoomDevice.h"
#include "capture/ui/MeasureDialog.h"
#include "capture/ui/PageMeasuringLoop.h"
#include "measure/Align.h"
#include "model/Tree.h"
#include "session/EditSession.h"
#include "tuning/TuningActions.h"
#include "web/WebRemote.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

using testing_helpers::TempFolder;
using testing_helpers::pumpUntil;

namespace
{
struct RoomAndEditor
{
    TempFolder temp;
    ScopedTree tree;
    juce::PropertiesFile settings { temp.file ("Tessaro.settings"), {} };
    juce::File preset = temp.file ("Stage.kdp");
    tuning::ScopedTuningState tuning { [this] { return &settings; }, [this] { return preset; } };

    RoomAndEditor()
    {
        const auto speaker = temp.file ("speaker.txt");
        std::ofstream file (speaker.getFullPathName().toStdString());
        file << "Freq(Hz) SPL(dB)\n";
        for (double hz = 10.0; hz <= 24000.0; hz *= 1.02)
        {
            const double lows = -12.0 * std::log2 (1.0 + std::pow (60.0 / hz, 4.0)) / 4.0;
            const double bump = 5.0 * std::exp (-std::pow (std::log2 (hz / 900.0) / 0.5, 2.0));
            const double dip = -4.0 * std::exp (-std::pow (std::log2 (hz / 3500.0) / 0.3, 2.0));
            file << hz << " " << 88.0 + lows + bump + dip << "\n";
        }
        testing_helpers::setEnvironment ("TESSARO_DEVICE", "simulator");
        testing_helpers::setEnvironment ("TESSARO_SIM_SPEAKER_A", speaker.getFullPathName().toRawUTF8());
        testing_helpers::setEnvironment ("TESSARO_SIM_ROOM_NOISE", "-130"); // the first sweep plays at -30 dBFS
        // The amplifier holds what the editor's tree holds (as the window's simulated amplifier does once
        // the edits are sent).
        capture::setAmplifierSource ([this] (std::array<capture::AmplifierChannel, 2>& out, std::string&)
        {
            out[0] = out[1] = capture::amplifierChannel (*tree.root().channels[0]);
            out[1].gainDb = -200.0f;
            return true;
        });
    }
    ~RoomAndEditor()
    {
        capture::setAmplifierSource (nullptr);
        for (const char* name : { "TESSARO_DEVICE", "TESSARO_SIM_SPEAKER_A", "TESSARO_SIM_ROOM_NOISE" })
            testing_helpers::setEnvironment (name, nullptr);
    }
};

/** Runs the message loop until the dialog's sweep is over, noting the longest gap between two turns of a
    5-ms timer: how long the message thread was held. */
double runUntilDone (capture::MeasureDialog& dialog)
{
    capture::MessageThreadGaps gaps;
    EXPECT_TRUE (pumpUntil ([&] { return ! dialog.busy(); }, 30000));
    return gaps.longest;
}

/** One-second sweeps, with what else the test changes. */
void useShortSweeps (capture::MeasureDialog& dialog, const std::function<void (capture::MeasureSettings&)>& change = {})
{
    auto settings = dialog.settings();
    settings.lengthSeconds = 1.0;
    if (change)
        change (settings);
    dialog.setSettings (settings);
}
} // namespace

// A session's first sweep plays at -30 dBFS and the level box says so; the level chosen before is kept
// for the sweeps after it. The measurement's header says what it was measured with.
TEST (MeasureDialog, TheFirstSweepOfASessionPlaysQuietlyAndTheHeaderSaysHow)
{
    RoomAndEditor room;
    capture::AudioDevices devices;
    capture::sessionHasSwept() = false;
    {
        capture::MeasureDialog dialog (devices, room.tuning.state(), 0, nullptr, {});
        useShortSweeps (dialog, [] (capture::MeasureSettings& s) { s.levelDbfs = -12.0; });
        EXPECT_DOUBLE_EQ (dialog.levelShown(), -30.0);
        dialog.measure();
        runUntilDone (dialog);
        ASSERT_TRUE (room.tuning.state().hasMeasurement (0)) << dialog.status();
        EXPECT_DOUBLE_EQ (dialog.levelShown(), -12.0); // the next sweep's
        // The device closed after the sweep: the boxes still say what the next sweep opens.
        EXPECT_EQ (dialog.deviceShown(), juce::String (capture::simulatedRoomType) + ":Default");
    }
    const auto header = room.temp.file ("Stage.measured-A.txt").loadFileAsString();
    EXPECT_TRUE (header.contains ("* level -30.0 dBFS")) << header.substring (0, 600);
    EXPECT_TRUE (header.contains ("* device Simulated room")) << header.substring (0, 600);
    EXPECT_TRUE (header.contains ("* no microphone calibration")) << header.substring (0, 600);
}

// Several positions: after the last nothing is attached until the user has looked at them; one removed
// is measured again, then Attach averages them.
TEST (MeasureDialog, SeveralPositionsAreReviewedBeforeTheyAreAttached)
{
    RoomAndEditor room;
    capture::AudioDevices devices;
    capture::MeasureDialog dialog (devices, room.tuning.state(), 0, nullptr, {});
    useShortSweeps (dialog, [] (capture::MeasureSettings& s) { s.positions = 2; });
    for (int p = 0; p < 2; ++p)
    {
        dialog.measure();
        runUntilDone (dialog);
    }
    EXPECT_EQ (dialog.positionsKept(), 2) << dialog.status();
    EXPECT_FALSE (room.tuning.state().hasMeasurement (0)) << "attached before it could be looked at";
    EXPECT_NE (dialog.status().indexOf ("then Attach"), -1) << dialog.status();

    dialog.removePosition (1);
    dialog.measure(); // position 2 once more
    runUntilDone (dialog);
    EXPECT_EQ (dialog.positionsKept(), 2);
    EXPECT_FALSE (room.tuning.state().hasMeasurement (0));
    dialog.measure(); // Attach
    EXPECT_TRUE (room.tuning.state().hasMeasurement (0)) << dialog.status();
    EXPECT_EQ (dialog.positionsKept(), 0);
}

TEST (MeasureDialog, MeasureFitApplyMeasureAgainHoldsThePrediction)
{
    RoomAndEditor room;
    capture::AudioDevices devices;
    capture::MeasureDialog dialog (devices, room.tuning.state(), 0, nullptr, {});
    auto settings = dialog.settings();
    EXPECT_EQ (settings.device.type, capture::simulatedRoomType);
    settings.lengthSeconds = 1.0;
    settings.device.reference = 2;
    dialog.setSettings (settings);

    dialog.measure();
    const double firstGap = runUntilDone (dialog);
    ASSERT_TRUE (room.tuning.state().hasMeasurement (0)) << dialog.status();
    // Beside the preset, named after it, with the impulse response.
    EXPECT_TRUE (room.temp.file ("Stage.measured-A.txt").existsAsFile());
    EXPECT_TRUE (room.temp.file ("Stage.measured-A.wav").existsAsFile());
    {
        // Attached as written, not read back: the file must read as what is attached.
        const auto back = measure::readMeasurementFile (room.temp.file ("Stage.measured-A.txt").getFullPathName().toStdString());
        ASSERT_TRUE (back.ok) << back.error;
        const auto& attached = *room.tuning.state().channel (0).measurement;
        EXPECT_EQ (back.measurement.hasPhase, attached.hasPhase);
        for (float hz : { 30.0f, 200.0f, 1000.0f, 3500.0f, 15000.0f })
        {
            EXPECT_NEAR (back.measurement.levelAt (hz), attached.levelAt (hz), 0.01f) << hz;
            EXPECT_NEAR (back.measurement.phaseAt (hz), attached.phaseAt (hz), 0.1f) << hz;
        }
    }
    // The first sweep of the session plays at -30 dBFS.
    EXPECT_NE (dialog.status().indexOf ("Attached"), -1) << dialog.status();

    measure::FitOptions options;
    const auto fit = measure::fitChannel (*room.tuning.state().channel (0).measurement, *room.tree.root().channels[0], options);
    ASSERT_TRUE (fit.ok) << fit.error;
    ASSERT_FALSE (session::current().applyFit (fit, 0).empty());

    dialog.measureAgain();
    const double secondGap = runUntilDone (dialog);
    const auto& tuned = room.tuning.state().channel (0);
    ASSERT_TRUE (tuned.measuredAgain.has_value()) << dialog.status();
    EXPECT_NE (dialog.status().indexOf ("matches the prediction within"), -1) << dialog.status();
    EXPECT_NE (room.temp.file ("Stage.measured-again-A.txt").loadFileAsString().indexOf ("deviation from the prediction: "), -1);
    std::printf ("measured again: %.3f dB RMS from the prediction (%.2f dB at most); longest message-thread stall %.1f ms "
                 "(timer gaps %.1f ms, %.1f ms)\n",
                 static_cast<double> (tuned.againDeviation.rmsDb), static_cast<double> (tuned.againDeviation.maxDb),
                 dialog.longestMessageThreadMs(), firstGap, secondGap);
    RecordProperty ("againRmsDb", std::to_string (tuned.againDeviation.rmsDb));
    RecordProperty ("longestStallMs", std::to_string (std::max (firstGap, secondGap)));
    EXPECT_LT (tuned.againDeviation.rmsDb, 0.5f);

    // The same check against a prediction the amplifier did not play fails: the bands undone in the tree only.
    const auto held = tuned.againDeviation.rmsDb;
    auto speaker = *tuned.measurement;
    for (auto& db : speaker.db)
        db += 2.0f;
    const auto dsp = measure::channelDsp (*room.tree.root().channels[0]);
    EXPECT_GT (measure::predictionDeviation (*tuned.measuredAgain, speaker, dsp, fit.range).rmsDb, held + 1.5f);

    // TESSARO_SHOTS=folder: the dialog as it stands after the check, for the docs.
    if (const char* shots = std::getenv ("TESSARO_SHOTS"))
    {
        juce::FileOutputStream out (juce::File (shots).getChildFile ("measure-dialog.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (dialog.createComponentSnapshot (dialog.getLocalBounds()), out);
    }
}

TEST (MeasureDialog, ARefusedSweepAttachesNothingAndSaysWhy)
{
    RoomAndEditor room;
    capture::AudioDevices devices;
    capture::MeasureDialog dialog (devices, room.tuning.state(), 0, nullptr, {});
    auto settings = dialog.settings();
    settings.device.rate = 22050.0;
    settings.lengthSeconds = 1.0;
    dialog.setSettings (settings);
    dialog.measure();
    runUntilDone (dialog);
    EXPECT_FALSE (room.tuning.state().hasMeasurement (0));
    EXPECT_NE (dialog.status().indexOf ("refused the sample rate"), -1) << dialog.status();
    EXPECT_FALSE (room.temp.file ("Stage.measured-A.txt").exists());
}

// A sweep of the command line (or a page) is playing: the window's is refused, naming it, and plays nothing.
TEST (MeasureDialog, ASweepPlayingElsewhereIsNamedAndNothingPlays)
{
    RoomAndEditor room;
    const auto lockFile = room.temp.file ("sweep.lock").getFullPathName().toStdString();
    const testing_helpers::ScopedEnvironment lockHere { { "TESSARO_SWEEP_LOCK", lockFile.c_str() } };
    std::string holder;
    const auto other = capture::SweepLock::take ("tessaro-preset measure", holder);
    ASSERT_NE (other, nullptr);
    capture::AudioDevices devices;
    capture::MeasureDialog dialog (devices, room.tuning.state(), 0, nullptr, {});
    useShortSweeps (dialog);
    dialog.measure();
    runUntilDone (dialog);
    EXPECT_NE (dialog.status().indexOf ("Another sweep is playing (tessaro-preset measure)"), -1) << dialog.status();
    EXPECT_FALSE (room.tuning.state().hasMeasurement (0));
}

// The command line refuses one input as both microphone and loop-back; so does the dialog, saying why.
TEST (MeasureDialog, TheSameInputForMicrophoneAndReferenceIsRefused)
{
    RoomAndEditor room;
    capture::AudioDevices devices;
    capture::MeasureDialog dialog (devices, room.tuning.state(), 0, nullptr, {});
    useShortSweeps (dialog, [] (capture::MeasureSettings& s) { s.device.input = s.device.reference = 2; });
    dialog.measure();
    EXPECT_FALSE (dialog.busy());
    runUntilDone (dialog);
    EXPECT_EQ (dialog.status(), "The microphone and the reference must be different inputs.");
    EXPECT_FALSE (room.tuning.state().hasMeasurement (0));
}

TEST (MeasureDialog, SettingsAreRememberedAndTheFirstSweepIsQuiet)
{
    TempFolder temp;
    juce::PropertiesFile file (temp.file ("s.settings"), {});
    capture::MeasureSettings s;
    s.device = capture::parseDevice ("JACK:room");
    s.device.output = 2;
    s.device.reference = 3;
    s.lengthSeconds = 7.5;
    s.levelDbfs = -12.0;
    s.gateMs = 1.0; // below the shortest gate: read back as the shortest
    s.smoothingOctaves = 1.0 / 6.0;
    s.positions = 5;
    s.save (&file);
    const auto back = capture::MeasureSettings::load (&file);
    EXPECT_EQ (back.device.type, "JACK");
    EXPECT_EQ (back.device.name, "room");
    EXPECT_EQ (back.device.output, 2);
    EXPECT_EQ (back.device.reference, 3);
    EXPECT_DOUBLE_EQ (back.lengthSeconds, 7.5);
    EXPECT_DOUBLE_EQ (back.gateMs, capture::shortestGateMs);
    EXPECT_DOUBLE_EQ (back.smoothingOctaves, 1.0 / 6.0);
    EXPECT_EQ (back.positions, 5);

    EXPECT_DOUBLE_EQ (capture::levelToPlay (-12.0, true, false), capture::firstSweepDbfs);
    EXPECT_DOUBLE_EQ (capture::levelToPlay (-12.0, true, true), -12.0);
    EXPECT_DOUBLE_EQ (capture::levelToPlay (-40.0, true, false), -40.0);
    EXPECT_DOUBLE_EQ (capture::levelToPlay (-12.0, false, false), -12.0);
    EXPECT_EQ (capture::measuredPathFor ("/a/b.c/Stage.kdp", 1), "/a/b.c/Stage.measured-B.txt");
    EXPECT_EQ (capture::measuredPathFor ("/a/b.c/Stage", 0), "/a/b.c/Stage.measured-A.txt");
    EXPECT_EQ (capture::measuredAgainPathFor ("/a/b.c/Stage.kdp", 1), "/a/b.c/Stage.measured-again-B.txt");
}

TEST (MeasureDialog, BothWaysMeasuredAgainTogetherHoldTheirPredictedSum)
{
    // Two ways on one microphone: A a woofer below 2 kHz, B a tweeter above, each measured alone through
    // its own output, aligned, then both played together and held against the predicted acoustic sum.
    RoomAndEditor room;
    auto& root = room.tree.root();
    for (int c = 0; c < 2; ++c)
    {
        auto& xover = *root.channels[c]->xover;
        (c == 0 ? xover.lp : xover.hp)->type->readText ("LR24");
        (c == 0 ? xover.lp : xover.hp)->freq->setValue (2000.0f);
    }
    const auto tweeter = room.temp.file ("tweeter.txt");
    {
        std::ofstream file (tweeter.getFullPathName().toStdString());
        file << "Freq(Hz) SPL(dB)\n";
        for (double hz = 10.0; hz <= 24000.0; hz *= 1.02)
            file << hz << " " << 86.0 - 12.0 * std::log2 (1.0 + std::pow (900.0 / hz, 4.0)) / 4.0 << "\n";
    }
    testing_helpers::setEnvironment ("TESSARO_SIM_SPEAKER_B", tweeter.getFullPathName().toRawUTF8());
    capture::setAmplifierSource ([&root] (std::array<capture::AmplifierChannel, 2>& out, std::string&)
    {
        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t> (c)] = capture::amplifierChannel (*root.channels[c]);
        return true;
    });
    capture::AudioDevices devices;
    for (int c = 0; c < 2; ++c)
    {
        capture::MeasureDialog way (devices, room.tuning.state(), c, nullptr, {});
        auto settings = way.settings();
        settings.lengthSeconds = 1.0;
        settings.device.output = c + 1;
        settings.device.reference = 2;
        way.setSettings (settings);
        way.measure();
        runUntilDone (way);
        ASSERT_TRUE (room.tuning.state().hasMeasurement (c)) << way.status();
    }
    // The simulated room's ways differ at the crossover: their levels matched first, then aligned.
    const auto aligned = measure::alignWays (*room.tuning.state().channel (0).measurement,
                                             *room.tuning.state().channel (1).measurement, root, 10.0f, true);
    EXPECT_TRUE (aligned.levelsMatched);
    ASSERT_TRUE (aligned.ok) << aligned.error;
    tuning::applyAlignment (aligned);

    capture::MeasureDialog both (devices, room.tuning.state(), capture::bothWays, nullptr, {});
    auto settings = both.settings();
    settings.device.output = 1;
    both.setSettings (settings);
    both.measure(); // both ways are only measured again
    EXPECT_FALSE (both.busy());
    both.measureAgain();
    runUntilDone (both);
    const auto& again = room.tuning.state().sumMeasuredAgain();
    ASSERT_TRUE (again.has_value()) << both.status();
    const auto held = room.tuning.state().sumAgainDeviation();
    std::printf ("both ways measured again: %.3f dB RMS from the predicted sum (%.2f dB at most)\n",
                 static_cast<double> (held.rmsDb), static_cast<double> (held.maxDb));
    EXPECT_LT (held.rmsDb, 0.5f) << both.status();
    EXPECT_NE (both.status().indexOf ("matches the prediction within"), -1) << both.status();
    EXPECT_TRUE (room.temp.file ("Stage.measured-again-AB.txt").existsAsFile());

    // One way alone is far from the sum: the check sees which ways played.
    const measure::FrequencyRange range { 40.0f, 16000.0f };
    const auto dspA = measure::channelDsp (*root.channels[0]), dspB = measure::channelDsp (*root.channels[1]);
    const auto& a = *room.tuning.state().channel (0).measurement;
    const auto& b = *room.tuning.state().channel (1).measurement;
    auto woofer = a;
    for (std::size_t i = 0; i < woofer.hz.size(); ++i)
        woofer.db[i] += measure::dspLevelDb (dspA, UnitPhase (woofer.hz[i]));
    EXPECT_GT (measure::sumPredictionDeviation (woofer, a, b, dspA, dspB, range).rmsDb, 3.0f);
    testing_helpers::setEnvironment ("TESSARO_SIM_SPEAKER_B", nullptr);
}

// The loop a browser page runs, through the window's own dialog: off until allowed; three positions, one
// removed and measured again, attached; fit, Apply only when confirmed, measure again with the window's words.
TEST (PageMeasuring, APageMeasuresPositionsAttachesFitsAppliesAndMeasuresAgainThroughTheWindow)
{
    RoomAndEditor room;
    capture::AudioDevices devices;
    std::unique_ptr<capture::MeasureDialog> dialog;
    capture::PageMeasuringLoop loop (room.tuning.state(), [&] (int channel) {
        dialog = std::make_unique<capture::MeasureDialog> (devices, room.tuning.state(), channel, nullptr, capture::MeasureDialog::ChooseFile());
        useShortSweeps (*dialog);
        return dialog.get();
    });
    std::vector<int> applied;
    loop.onApplied = [&applied] (int, const std::vector<int>& bands) { applied = bands; };
    const auto ask = [&loop] (const char* json) { return loop.command (juce::JSON::parse (json)); };
    const auto waitForSweep = [&] { EXPECT_TRUE (pumpUntil ([&] { return dialog != nullptr && ! dialog->busy(); }, 30000)); };
    const auto shown = [&loop] (const char* field) { return loop.state()[field]; };

    EXPECT_NE (loop.whyNot().find ("Allow measuring from the browser page"), std::string::npos) << loop.whyNot();
    room.settings.setValue (capture::pageMeasuringKey, true);
    EXPECT_EQ (loop.whyNot(), "");

    EXPECT_EQ (ask (R"({"do":"measure","ch":0,"positions":3})"), "");
    EXPECT_TRUE (dialog->busy());
    EXPECT_NE (ask (R"({"do":"measure","ch":0,"positions":3})").find ("is being measured from a browser page"), std::string::npos);
    waitForSweep();
    for (int p = 2; p <= 3; ++p)
    {
        EXPECT_EQ (ask (R"({"do":"measure","ch":0})"), "");
        waitForSweep();
    }
    EXPECT_TRUE (static_cast<bool> (shown ("review")));
    EXPECT_EQ (static_cast<int> (shown ("kept")), 3);
    EXPECT_EQ (shown ("curves")["positions"].size(), 3);
    EXPECT_EQ (shown ("curves")["average"].size(), web::WebRemote::curvePoints);
    EXPECT_EQ (ask (R"({"do":"remove","position":1})"), "");
    EXPECT_EQ (static_cast<int> (shown ("kept")), 2);
    EXPECT_EQ (ask (R"({"do":"measure","ch":0})"), "");
    waitForSweep();
    EXPECT_EQ (ask (R"({"do":"attach"})"), "");
    ASSERT_TRUE (room.tuning.state().hasMeasurement (0)) << dialog->status();
    EXPECT_TRUE (room.temp.file ("Stage.measured-A.txt").loadFileAsString().contains ("3 position(s)"));
    EXPECT_EQ (shown ("curves")["prediction"].size(), web::WebRemote::curvePoints);

    EXPECT_EQ (ask (R"({"do":"fit","ch":0})"), "");
    ASSERT_TRUE (shown ("fit").isArray());
    EXPECT_TRUE (shown ("fit")[0].toString().startsWith ("Channel A, range")) << shown ("fit")[0].toString();
    EXPECT_EQ (shown ("curves")["proposal"].size(), web::WebRemote::curvePoints);
    const auto before = measure::channelDsp (*room.tree.root().channels[0]);
    EXPECT_NE (ask (R"({"do":"apply"})").find ("confirm it on the page"), std::string::npos);
    EXPECT_TRUE (std::memcmp (before.peq, measure::channelDsp (*room.tree.root().channels[0]).peq, sizeof (before.peq)) == 0);
    EXPECT_EQ (ask (R"({"do":"apply","confirm":true})"), "");
    EXPECT_FALSE (applied.empty());
    EXPECT_FALSE (shown ("fit").isArray());

    EXPECT_EQ (ask (R"({"do":"again","ch":0})"), "");
    waitForSweep();
    for (int p = 2; p <= 3; ++p)
    {
        EXPECT_EQ (ask (R"({"do":"again","ch":0})"), "");
        waitForSweep();
    }
    EXPECT_EQ (ask (R"({"do":"attach"})"), "");   // "Check against the prediction"
    const auto& tuned = room.tuning.state().channel (0);
    ASSERT_TRUE (tuned.measuredAgain.has_value()) << dialog->status();
    const auto held = juce::String::fromUTF8 (measure::heldText (tuned.againDeviation).c_str());
    EXPECT_EQ (shown ("againText").toString(), "Measured again: " + held);
    EXPECT_TRUE (dialog->status().contains (held)) << dialog->status();
    EXPECT_TRUE (static_cast<bool> (shown ("againCurrent")));
}

// JACK in the window, as a user chooses it: its clients are offered in the device box, and a sweep through
// the one chosen is measured and attached. Needs a JACK server with the test's room client: tests/capture_jack.sh
// starts both and runs this test with TESSARO_JACK_ROOM set; elsewhere it is skipped.
TEST (MeasureDialogJack, AJackClientIsChosenInTheBoxesAndMeasuredThrough)
{
    if (std::getenv ("TESSARO_JACK_ROOM") == nullptr)
        GTEST_SKIP() << "no JACK server with the room client (tests/capture_jack.sh runs this)";
    TempFolder temp;
    ScopedTree tree;
    juce::PropertiesFile settings { temp.file ("Tessaro.settings"), {} };
    const auto preset = temp.file ("Stage.kdp");
    tuning::ScopedTuningState tuning { [&] { return &settings; }, [&] { return preset; } };
    capture::AudioDevices devices;
    capture::MeasureDialog dialog (devices, tuning.state(), 0, nullptr, {});
    auto boxOffering = [&] (const juce::String& item) -> juce::ComboBox*
    {
        for (auto* child : dialog.getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                for (int i = 0; i < box->getNumItems(); ++i)
                    if (box->getItemText (i) == item)
                        return box;
        return nullptr;
    };
    auto choose = [] (juce::ComboBox& box, const juce::String& item)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == item)
                box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
    };
    auto* systems = boxOffering ("JACK");
    ASSERT_NE (systems, nullptr) << "JACK is not among the audio systems";
    choose (*systems, "JACK");
    auto* clients = boxOffering ("room");
    ASSERT_NE (clients, nullptr) << "the room client is not offered";
    choose (*clients, "room");
    EXPECT_EQ (dialog.deviceShown(), "JACK:room");
    useShortSweeps (dialog, [] (capture::MeasureSettings& s) { s.device.output = 1; s.device.input = 1; s.device.reference = 2; });
    EXPECT_EQ (dialog.settings().device.type + ":" + dialog.settings().device.name, "JACK:room");
    dialog.measure();
    runUntilDone (dialog);
    ASSERT_TRUE (tuning.state().hasMeasurement (0)) << dialog.status();
    // The room client's +6 dB peak at 1 kHz (the level itself is referred to the channel's processing).
    const auto& measured = *tuning.state().channel (0).measurement;
    EXPECT_NEAR (measured.levelAt (1000.0f) - measured.levelAt (100.0f), 6.0, 0.3);
    EXPECT_TRUE (temp.file ("Stage.measured-A.txt").loadFileAsString().contains ("* device JACK:room"));
}
