// Measuring: the analysis against filters known here, the gate's limit, calibration, the checks, and the
// loop closed through the simulated room (measure, fit, apply, measure again).
#include "CommandRun.h"
#include "Environment.h"
#include "TestHelpers.h"

#include "capture/Analysis.h"
#include "capture/Fft.h"
#include "capture/Loop.h"
#include "capture/MeasurementText.h"
#include "capture/SimulatedRoom.h"
#include "capture/audio/SimulatedRoomDevice.h"
#include "capture/audio/SweepRecorder.h"
#include "capture/audio/SweepRun.h"
#include "tools/ServeMeasuring.h"
#include "session/EditSession.h"
#include "measure/Fit.h"
#include "model/Groups.h"
#include "model/Tree.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr int latency = 300;

struct Section
{
    double b0, b1, b2, a1, a2;
    std::complex<double> at (double hz) const
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * hz / rate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    }
};

Section peaking (double hz, double db, double q)
{
    const double A = std::pow (10.0, db / 40.0), w = 2.0 * pi * hz / rate, alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    return { (1.0 + alpha * A) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * A) / a0, -2.0 * std::cos (w) / a0,
             (1.0 - alpha / A) / a0 };
}

Section butterworthLowPass (double hz)
{
    const double w = 2.0 * pi * hz / rate, alpha = std::sin (w) / std::sqrt (2.0), c = std::cos (w);
    const double a0 = 1.0 + alpha;
    return { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

Section butterworthHighPass (double hz)
{
    const double w = 2.0 * pi * hz / rate, alpha = std::sin (w) / std::sqrt (2.0), c = std::cos (w);
    const double a0 = 1.0 + alpha;
    return { (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

/** A system known in closed form: sections, a gain (negative flips polarity), a delay in samples (any
    fraction), and optionally an echo. */
struct System
{
    const char* name;
    std::vector<Section> sections;
    double gain = 1.0, delay = 0.0;
    double echoGain = 0.0, echoMs = 0.0;

    std::complex<double> direct (double hz) const
    {
        std::complex<double> h = gain;
        for (const auto& s : sections)
            h *= s.at (hz);
        return h * std::polar (1.0, -2.0 * pi * hz * delay / rate);
    }
};

/** The played signal through the system and the interface's latency, exactly: in the frequency domain over
    a length far beyond the signal, so the fraction of a sample is a true delay. */
std::vector<float> through (const System& s, const std::vector<float>& played)
{
    const int n = capture::RealFft::nextPowerOfTwo (static_cast<int> (played.size()) * 2);
    capture::RealFft fft (n);
    std::vector<double> buffer (static_cast<size_t> (n), 0.0);
    std::copy (played.begin(), played.end(), buffer.begin());
    std::vector<std::complex<double>> bins (static_cast<size_t> (n / 2 + 1));
    fft.forward (buffer.data(), bins.data());
    for (size_t k = 0; k < bins.size(); ++k)
    {
        const double hz = k * rate / n;
        auto h = s.direct (hz);
        if (s.echoGain != 0.0)
            h += s.echoGain * s.direct (hz) * std::polar (1.0, -2.0 * pi * hz * s.echoMs / 1000.0);
        bins[k] *= h * std::polar (1.0, -2.0 * pi * hz * latency / rate);
    }
    fft.inverse (bins.data(), buffer.data());
    return { buffer.begin(), buffer.begin() + static_cast<long> (played.size()) };
}

std::vector<float> delayed (const std::vector<float>& x, int by)
{
    std::vector<float> out (x.size(), 0.0f);
    std::copy (x.begin(), x.end() - by, out.begin() + by);
    return out;
}

double wrapped (double degrees)
{
    return degrees - 360.0 * std::round (degrees / 360.0);
}

capture::SweepSettings shortSweep()
{
    capture::SweepSettings s;
    s.sampleRate = rate;
    s.lengthSeconds = 2.0;
    return s;
}
} // namespace

TEST (CaptureAnalysis, KnownFiltersComeBackWithinAFifthOfADecibelAndTwoDegrees)
{
    const capture::SweepPlan plan (shortSweep());
    const std::vector<System> systems {
        { "peaks", { peaking (1000.0, 6.0, 2.0), peaking (5000.0, -8.0, 4.0), peaking (60.0, 4.0, 1.0) } },
        { "crossover", { butterworthLowPass (2000.0), butterworthLowPass (2000.0) } },
        { "fractional delay", {}, 1.0, 10.37 },
        { "polarity", { peaking (300.0, -5.0, 1.5) }, -1.0 },
        { "reflection after the gate", { peaking (2000.0, 5.0, 2.0) }, 1.0, 0.0, 0.5, 12.0 },
        // A sub behind a 25 Hz high-pass and LR24 at 100 Hz, 3 ms away: its slow build-up was cut off by a
        // window from just before its onset (90 Hz read 16.9 dB low).
        { "sub through its low-pass", { butterworthHighPass (25.0), butterworthLowPass (100.0), butterworthLowPass (100.0) },
          1.0, 144.0 },
    };
    for (const auto& system : systems)
        for (const bool withReference : { true, false })
        {
            SCOPED_TRACE (std::string (system.name) + (withReference ? ", timed by the reference" : ", no reference"));
            const auto mic = through (system, plan.signal());
            const auto reference = delayed (plan.signal(), latency);
            capture::AnalysisOptions options;
            if (system.echoGain != 0.0)
                options.gateMs = 10.0;
            const auto result = capture::analyse (plan, mic.data(), withReference ? reference.data() : nullptr,
                                                  static_cast<int> (mic.size()), options);
            ASSERT_EQ (result.problem, capture::Problem::none) << result.message;
            if (withReference)
            {
                EXPECT_NEAR (result.referenceSamples, latency, 0.05);
            }
            double worstDb = 0.0, worstDegrees = 0.0;
            const auto& m = result.measurement;
            for (size_t i = 0; i < m.hz.size(); ++i)
            {
                // The swept band's first sixth of an octave is where its fade-in lies; the top is read to
                // 20 kHz (the sweep's fade-out lies above it: 20 kHz read 3.35 dB low).
                if (m.hz[i] < std::max (result.validFromHz, 25.0))
                    continue;
                const auto expected = system.direct (m.hz[i]);
                // Where the filter takes 40 dB or more away the measurement is down among its own leakage.
                if (std::abs (expected) < std::pow (10.0, -40.0 / 20.0))
                    continue;
                worstDb = std::max (worstDb, std::fabs (m.db[i] - 20.0 * std::log10 (std::abs (expected))));
                worstDegrees = std::max (worstDegrees, std::fabs (wrapped (m.phaseDeg[i] - std::arg (expected) * 180.0 / pi)));
            }
            EXPECT_LT (worstDb, 0.2);
            if (withReference) // without, the phase is referred to the onset the analysis found
            {
                EXPECT_LT (worstDegrees, 2.0);
            }
        }
}

TEST (CaptureAnalysis, TheGateSaysWhereItStopsBeingValidAndTheMeasurementStartsThere)
{
    const capture::SweepPlan plan (shortSweep());
    const System echo { "echo", {}, 1.0, 0.0, 0.7, 6.0 };
    const auto mic = through (echo, plan.signal());
    for (double gate : { 3.0, 5.0, 20.0 })
    {
        capture::AnalysisOptions options;
        options.gateMs = gate;
        const auto result = capture::analyse (plan, mic.data(), nullptr, static_cast<int> (mic.size()), options);
        ASSERT_EQ (result.problem, capture::Problem::none) << result.message;
        EXPECT_DOUBLE_EQ (result.validFromHz, 3000.0 / gate);
        EXPECT_FLOAT_EQ (result.measurement.lowestHz(), static_cast<float> (3000.0 / gate));
        // Gated before the echo the response is flat; the gate that lets it in shows its comb (+4.6/-10 dB).
        float spread = 0.0f;
        for (size_t i = 0; i < result.measurement.hz.size(); ++i)
            if (result.measurement.hz[i] <= 18000.0f)
                spread = std::max (spread, std::fabs (result.measurement.db[i] - result.measurement.db.front()));
        if (gate < 6.0)
            EXPECT_LT (spread, 0.2f);
        else
            EXPECT_GT (spread, 6.0f);
    }
}

TEST (CaptureAnalysis, TheMicrophonesCalibrationIsTakenAway)
{
    const std::string path = testing::TempDir() + "capture-calibration.txt";
    {
        std::ofstream file (path);
        file << "\"Sens Factor =-1.2dB, SERNO: 7001\"\n";
        for (double hz = 10.0; hz < 25000.0; hz *= 1.25)
            file << hz << " " << (hz > 4000.0 ? 3.0 * std::log2 (hz / 4000.0) : 0.0) << "\n";
    }
    const auto calibration = capture::readCalibrationFile (path);
    ASSERT_TRUE (calibration.ok) << calibration.error;
    const capture::SweepPlan plan (shortSweep());
    const auto mic = through ({ "flat", {} }, plan.signal());
    capture::AnalysisOptions options;
    options.calibration = &calibration.measurement;
    const auto result = capture::analyse (plan, mic.data(), nullptr, static_cast<int> (mic.size()), options);
    ASSERT_EQ (result.problem, capture::Problem::none);
    const auto& m = result.measurement;
    EXPECT_NEAR (m.levelAt (1000.0f), 0.0f, 0.05f);
    EXPECT_NEAR (m.levelAt (16000.0f), -calibration.measurement.levelAt (16000.0f), 0.1f);
    EXPECT_NEAR (m.levelAt (16000.0f), -6.0f, 0.3f);
}

TEST (CaptureAnalysis, EachCheckRefusesInWordsAndKeepsNothing)
{
    const capture::SweepPlan plan (shortSweep());
    const auto clean = through ({ "flat", {} }, plan.signal());
    std::uint32_t seed = 7;
    auto noise = [&seed] (double rms)
    {
        double sum = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            sum += seed / 4294967296.0;
        }
        return static_cast<float> ((sum - 6.0) * rms);
    };
    // The sound arriving later than the recording's tail leaves room for (the room's window after it).
    System late { "late", {} };
    late.delay = plan.tailLength() - 0.2 * rate;
    const auto tooLate = through (late, plan.signal());
    struct Case
    {
        const char* name;
        std::function<float (size_t)> sample;
        capture::Problem problem;
        const char* said;
        std::function<float (size_t)> reference = nullptr;
    };
    const std::vector<Case> cases {
        { "clipped", [&] (size_t i) { return std::clamp (clean[i] * 10.0f, -1.0f, 1.0f); }, capture::Problem::clipped, "clipped" },
        { "silent", [] (size_t) { return 0.0f; }, capture::Problem::noSignal, "No signal" },
        { "noise only", [&] (size_t) { return noise (0.01); }, capture::Problem::noSignal, "No signal" },
        // Noise over the whole band the loudspeaker plays.
        { "noisy", [&] (size_t i) { return clean[i] + noise (0.005); }, capture::Problem::lowSnr, "below 30 dB from" },
        // One sample that is no number passed every level check and was written as "nan nan".
        { "a NaN sample", [&] (size_t i) { return i == 30000 ? std::nanf ("") : clean[i]; }, capture::Problem::unusable, "not numbers" },
        { "an infinite sample", [&] (size_t i) { return i == 30000 ? INFINITY : clean[i]; }, capture::Problem::unusable, "not numbers" },
        { "a NaN in the reference", [&] (size_t i) { return clean[i]; }, capture::Problem::unusable, "reference input delivered",
          [&] (size_t i) { return i == 5 ? std::nanf ("") : clean[i]; } },
        // Timed from a silent loop-back, the phase carried the interface's whole latency.
        { "a silent reference", [&] (size_t i) { return clean[i]; }, capture::Problem::unusable,
          "No signal on the loop-back reference input (input 2)", [] (size_t) { return 0.0f; } },
        // The round trip and the room after it longer than the recording: 26 dB wrong, written as measured.
        { "later than the tail", [&] (size_t i) { return tooLate[i]; }, capture::Problem::unusable, "more than the recording's" },
    };
    capture::AnalysisOptions options;
    options.referenceInput = 2;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> mic (clean.size()), reference;
        for (size_t i = 0; i < mic.size(); ++i)
            mic[i] = c.sample (i);
        if (c.reference)
            for (size_t i = 0; i < mic.size(); ++i)
                reference.push_back (c.reference (i));
        const auto result = capture::analyse (plan, mic.data(), c.reference ? reference.data() : nullptr,
                                              static_cast<int> (mic.size()), options);
        EXPECT_EQ (result.problem, c.problem);
        EXPECT_NE (result.message.find (c.said), std::string::npos) << result.message;
        EXPECT_TRUE (result.measurement.empty());
    }
    // Just inside what the tail holds, the same loudspeaker is measured.
    System inTime { "in time", {} };
    inTime.delay = plan.tailLength() - 0.35 * rate;
    const auto ok = through (inTime, plan.signal());
    EXPECT_EQ (capture::analyse (plan, ok.data(), nullptr, static_cast<int> (ok.size()), options).problem, capture::Problem::none);
}

TEST (CaptureAnalysis, WhereTheNoiseWinsOutsideThePlayingBandTheFrequenciesAreLeftOut)
{
    // A woofer behind LR24 2 kHz in a room with some noise: its top is noise, which dividing out the
    // crossover turned into +45 dB at 20 kHz. The band it plays is kept, and no refusal for 18-20 kHz.
    const capture::SweepPlan plan (shortSweep());
    const System woofer { "woofer", { butterworthLowPass (2000.0), butterworthLowPass (2000.0) } };
    auto mic = through (woofer, plan.signal());
    std::uint32_t seed = 11;
    for (auto& x : mic)
    {
        seed = seed * 1664525u + 1013904223u;
        x += static_cast<float> ((seed / 4294967296.0 - 0.5) * 2e-5);
    }
    const auto result = capture::analyse (plan, mic.data(), nullptr, static_cast<int> (mic.size()));
    ASSERT_EQ (result.problem, capture::Problem::none) << result.message;
    const auto& m = result.measurement;
    EXPECT_LT (m.highestHz(), 12000.0f);
    EXPECT_GT (m.highestHz(), 3000.0f);
    ASSERT_FALSE (result.invalidBands.empty());
    EXPECT_NEAR (result.invalidBands.back().second, 20000.0, 1.0);
    for (float hz : { 100.0f, 1000.0f, 2000.0f })
        EXPECT_NEAR (m.levelAt (hz), 20.0 * std::log10 (std::abs (woofer.direct (hz))), 0.3) << hz;
    const auto said = capture::leftOutComment ({ result }, 30.0);
    EXPECT_NE (said.find ("left out, signal-to-noise below 30 dB:"), std::string::npos) << said;
    EXPECT_NE (said.find ("- 20 kHz"), std::string::npos) << said;
}

TEST (CaptureAnalysis, PositionsAverageInPowerAndTheFileReadsBack)
{
    measure::Measurement a, b;
    for (float hz : { 20.0f, 100.0f, 1000.0f, 5000.0f, 10000.0f, 12000.0f, 14000.0f, 16000.0f, 18000.0f, 20000.0f })
    {
        a.hz.push_back (hz); a.db.push_back (0.0f); a.phaseDeg.push_back (-10.0f);
        b.hz.push_back (hz); b.db.push_back (-100.0f); b.phaseDeg.push_back (-10.0f);
    }
    a.hasPhase = b.hasPhase = true;
    const auto average = capture::averagePositions ({ a, b });
    EXPECT_NEAR (average.db[2], 10.0 * std::log10 (0.5), 1e-3);
    EXPECT_NEAR (average.phaseDeg[2], -10.0f, 1e-3f);
    const auto read = measure::readMeasurementText (capture::measurementText (average, { "two positions" }));
    ASSERT_TRUE (read.ok) << read.error;
    EXPECT_TRUE (read.measurement.hasPhase);
    EXPECT_NEAR (read.measurement.levelAt (1000.0f), average.db[2], 1e-3f);
    EXPECT_EQ (capture::impulsePathFor ("/x/y.z/m.txt", 1, 1), "/x/y.z/m.wav");
    EXPECT_EQ (capture::impulsePathFor ("m", 2, 3), "m.position2.wav");
}

//==============================================================================
namespace
{
/** A loudspeaker file made here: a rise at the bottom, a broad bump, a dip and a roll-off at the top. */
std::string writeSpeaker()
{
    const std::string path = testing::TempDir() + "capture-speaker.txt";
    std::ofstream file (path);
    file << "Freq(Hz) SPL(dB)\n";
    for (double hz = 10.0; hz <= 24000.0; hz *= 1.02)
    {
        const double lows = -12.0 * std::log2 (1.0 + std::pow (60.0 / hz, 4.0)) / 4.0;
        const double bump = 5.0 * std::exp (-std::pow (std::log2 (hz / 900.0) / 0.5, 2.0));
        const double dip = -4.0 * std::exp (-std::pow (std::log2 (hz / 3500.0) / 0.3, 2.0));
        const double top = -3.0 * std::log2 (1.0 + std::pow (hz / 15000.0, 4.0)) / 4.0;
        file << hz << " " << 88.0 + lows + bump + dip + top << "\n";
    }
    return path;
}

capture::Analysis measureOnce (capture::AudioDevices& devices, double lengthSeconds)
{
    capture::DeviceChoice choice;
    choice.type = capture::simulatedRoomType;
    choice.reference = 2;
    capture::SweepSettings sweep;
    sweep.lengthSeconds = lengthSeconds;
    capture::SweepRun run (devices, choice, sweep);
    if (! run.start())
        return run.finish ({});
    while (run.running())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return run.finish ({});
}

using testing_helpers::setEnvironment;

struct SimulatorEnvironment
{
    SimulatorEnvironment (const std::string& speaker, const char* fault = nullptr, const char* value = nullptr)
    {
        setEnvironment ("TESSARO_DEVICE", "simulator");
        setEnvironment ("TESSARO_SIM_SPEAKER_A", speaker.c_str());
        setEnvironment ("TESSARO_SIM_ROOM_NOISE", "-110");
        if (fault != nullptr)
            setEnvironment (fault, value);
    }
    ~SimulatorEnvironment()
    {
        for (const char* name : { "TESSARO_DEVICE", "TESSARO_SIM_SPEAKER_A", "TESSARO_SIM_ROOM_NOISE", "TESSARO_SIM_ROOM_VANISH",
                                 "TESSARO_SIM_ROOM_FREEZE", "TESSARO_SIM_ROOM_XRUNS" })
            setEnvironment (name, nullptr);
        capture::setAmplifierSource (nullptr);
    }
};
} // namespace

TEST (CaptureSimulatedRoom, MeasureFitApplyMeasureAgainMeetsThePrediction)
{
    ScopedTree tree;
    Cchannel& channel = *tree.root().channels[0];
    SimulatorEnvironment environment (writeSpeaker());
    capture::setAmplifierSource ([&channel] (std::array<capture::AmplifierChannel, 2>& out, std::string&)
    {
        out[0] = out[1] = capture::amplifierChannel (channel);
        out[1].gainDb = -200.0f; // channel B's loudspeaker stays silent
        return true;
    });
    capture::AudioDevices devices;

    const auto first = measureOnce (devices, 1.0);
    ASSERT_EQ (first.problem, capture::Problem::none) << first.message;
    const measure::ChannelDsp before = measure::channelDsp (channel);
    measure::FitOptions options;
    const auto fit = measure::fitChannel (first.measurement, channel, options);
    ASSERT_TRUE (fit.ok) << fit.error;
    ASSERT_FALSE (measure::applyFit (fit, channel).empty());
    const measure::ChannelDsp after = measure::channelDsp (channel);

    const auto second = measureOnce (devices, 1.0);
    ASSERT_EQ (second.problem, capture::Problem::none) << second.message;
    // The prediction: the first measurement with the processing's change.
    double sum = 0.0, largest = 0.0, change = 0.0;
    const auto points = measure::logSpaced (fit.range.lowHz, fit.range.highHz, measure::rangePointCount);
    for (float hz : points)
    {
        const UnitPhase phase (hz);
        const double moved = measure::dspLevelDb (after, phase) - measure::dspLevelDb (before, phase);
        const double predicted = first.measurement.levelAt (hz) + moved;
        const double error = second.measurement.levelAt (hz) - predicted;
        sum += error * error;
        largest = std::max (largest, std::fabs (error));
        change = std::max (change, std::fabs (moved));
    }
    const double rms = std::sqrt (sum / points.size());
    RecordProperty ("closedLoopRmsDb", std::to_string (rms));
    std::printf ("closed loop over %.0f Hz - %.0f Hz: %.3f dB RMS, %.3f dB at most, the EQ moving up to %.1f dB\n",
                 fit.range.lowHz, fit.range.highHz, rms, largest, change);
    EXPECT_GT (change, 2.0); // the fit did something worth checking
    EXPECT_LT (rms, 0.5);
}

// A page measures through serve (no window): two positions, attach, fit, Apply only when confirmed, measure
// again in the editor's words, each file where the editor keeps an unsaved preset's.
TEST (ServeMeasuring, APageMeasuresAttachesFitsAppliesAndMeasuresAgainWithoutAWindow)
{
    ScopedTree tree;
    Cchannel& channel = *tree.root().channels[0];
    SimulatorEnvironment environment (writeSpeaker());
    capture::setAmplifierSource ([&channel] (std::array<capture::AmplifierChannel, 2>& out, std::string&)
    {
        out[0] = out[1] = capture::amplifierChannel (channel);
        out[1].gainDb = -200.0f;
        return true;
    });
    testing_helpers::TempFolder temp;
    capture::DeviceChoice device;
    device.type = capture::simulatedRoomType;
    device.reference = 2;
    ServeMeasuring loop (device);
    loop.folder = temp.file ("settings");
    loop.sweep().lengthSeconds = 1.0;
    const auto ask = [&loop] (const char* json) { return loop.command (juce::JSON::parse (json)); };
    const auto sweepEnds = [&loop] { EXPECT_TRUE (testing_helpers::pumpUntil ([&loop] { return ! loop.progress().busy; }, 20000)); };
    const auto shown = [&loop] (const char* field) { return loop.state()[field]; };

    EXPECT_EQ (loop.whyNot(), "");
    EXPECT_EQ (ask (R"({"do":"measure","ch":0,"positions":2})"), "");
    EXPECT_NE (ask (R"({"do":"measure","ch":0})").find ("is being measured from a browser page"), std::string::npos);
    sweepEnds();
    EXPECT_EQ (ask (R"({"do":"measure","ch":0})"), "");
    sweepEnds();
    EXPECT_TRUE (static_cast<bool> (shown ("review"))) << shown ("status").toString();
    EXPECT_EQ (shown ("curves")["positions"].size(), 2);
    EXPECT_EQ (ask (R"({"do":"attach"})"), "");
    EXPECT_TRUE (static_cast<bool> (shown ("measured"))) << shown ("status").toString();
    EXPECT_TRUE (temp.file ("settings/Untitled.measured-A.txt").loadFileAsString().contains ("2 position(s)"));
    EXPECT_TRUE (temp.file ("settings/Untitled.measured-A.position2.wav").existsAsFile());

    EXPECT_EQ (ask (R"({"do":"fit","ch":0})"), "");
    ASSERT_TRUE (shown ("fit").isArray());
    const auto before = measure::channelDsp (channel);
    EXPECT_NE (ask (R"({"do":"apply"})").find ("confirm it on the page"), std::string::npos);
    EXPECT_EQ (std::memcmp (before.peq, measure::channelDsp (channel).peq, sizeof (before.peq)), 0);
    EXPECT_EQ (ask (R"({"do":"apply","confirm":true})"), "");
    EXPECT_NE (std::memcmp (before.peq, measure::channelDsp (channel).peq, sizeof (before.peq)), 0);

    for (int p = 0; p < 2; ++p)
    {
        EXPECT_EQ (ask (R"({"do":"again","ch":0})"), "");
        sweepEnds();
    }
    EXPECT_EQ (ask (R"({"do":"attach"})"), "");
    const auto again = shown ("againText").toString();
    EXPECT_TRUE (again.startsWith ("Measured again: matches the prediction within")) << again << " / " << shown ("status").toString();
    EXPECT_TRUE (temp.file ("settings/Untitled.measured-again-A.txt").loadFileAsString().contains ("deviation from the prediction: "));
    capture::setAmplifierSource (nullptr);
}

// serve lets pages measure only with the sound card and both channels named, never half of it.
TEST (ServeMeasuring, ItsOptionsComeTogetherOrNotAtAll)
{
    const testing_helpers::ScopedEnvironment simulator { { "TESSARO_DEVICE", "simulator" } };
    struct Case { std::vector<std::string> args; const char* said; };
    const std::vector<Case> cases {
        { { "--http-port", "0", "--measure-output", "1" }, "needs --http-port, --measure-device, --measure-output and --measure-input" },
        { { "--osc-port", "0", "--measure-device", "Simulated room", "--measure-output", "1", "--measure-input", "1" }, "needs --http-port" },
        { { "--http-port", "0", "--measure-device", "Simulated room", "--measure-output", "1", "--measure-input", "2", "--measure-reference", "2" },
          "must be different inputs" },
        { { "--http-port", "0", "--measure-device", "Simulated room", "--measure-output", "0", "--measure-input", "1" }, "a channel from 1 to 256" },
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args { "serve" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto result = testing_helpers::run (args);
        EXPECT_EQ (result.code, 64) << result.err;
        EXPECT_NE (result.err.find (c.said), std::string::npos) << result.err;
    }
}

TEST (CaptureSimulatedRoom, ADeviceThatFailsMidSweepGivesNoMeasurement)
{
    struct Case { const char* fault; const char* value; capture::Problem problem; const char* said; };
    const Case cases[] = {
        { "TESSARO_SIM_ROOM_VANISH", "500", capture::Problem::deviceGone, "went away" },
        // A stopped sound server hands over nothing and says nothing: the sweep waited for ever.
        { "TESSARO_SIM_ROOM_FREEZE", "500", capture::Problem::deviceGone, "handed over no sound for 2 s" },
        // A lost buffer is a gap in the recording: levels 12 dB wrong, reported as measured.
        { "TESSARO_SIM_ROOM_XRUNS", "1", capture::Problem::dropouts, "lost 1 buffer" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        SimulatorEnvironment environment (writeSpeaker(), c.fault, c.value);
        capture::AudioDevices devices;
        const auto result = measureOnce (devices, 2.0);
        EXPECT_EQ (result.problem, c.problem);
        EXPECT_NE (result.message.find (c.said), std::string::npos) << result.message;
        EXPECT_TRUE (result.measurement.empty());
        if (c.problem == capture::Problem::dropouts) // the one more sweep a dropout earns measures
        {
            EXPECT_EQ (measureOnce (devices, 1.0).problem, capture::Problem::none);
        }
    }
}

namespace
{
/** Just enough of a device for the recorder to find its channels: one output, one input. */
struct OneChannelDevice final : juce::AudioIODevice
{
    OneChannelDevice() : juce::AudioIODevice ("one", "test") {}
    juce::StringArray getOutputChannelNames() override { return { "out" }; }
    juce::StringArray getInputChannelNames() override { return { "in" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64 }; }
    int getDefaultBufferSize() override { return 64; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 64; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 1; }
    juce::BigInteger getActiveInputChannels() const override { return 1; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};
} // namespace

TEST (CaptureRecorder, StopFadesTheSweepOutWithinTenMilliseconds)
{
    const std::vector<float> played (48000, 0.5f); // the sweep at its full size when Stop comes
    capture::SweepRecorder recorder (played, 1, 1, 0);
    OneChannelDevice device;
    recorder.audioDeviceAboutToStart (&device);
    std::vector<float> in (64, 0.0f), out (64, 0.0f), heard;
    const float* inputs[] = { in.data() };
    float* outputs[] = { out.data() };
    auto buffer = [&]
    {
        recorder.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 1, 64, {});
        heard.insert (heard.end(), out.begin(), out.end());
    };
    for (int i = 0; i < 10; ++i)
        buffer();
    recorder.stop();
    EXPECT_FALSE (recorder.stopped()); // still fading
    const size_t stoppedAt = heard.size();
    while (! recorder.stopped() && heard.size() < 48000)
        buffer();
    buffer();
    float largestStep = 0.0f;
    for (size_t i = stoppedAt; i < heard.size(); ++i)
        largestStep = std::max (largestStep, std::fabs (heard[i] - heard[i - 1]));
    EXPECT_LT (largestStep, 0.01f); // no step: a cut was one of 0.5
    EXPECT_LE (heard.size() - stoppedAt, 480u + 128u); // silent within 10 ms (and the buffer after)
    EXPECT_EQ (heard.back(), 0.0f);
}

TEST (CaptureSimulatedRoom, ARefusedRateIsSaid)
{
    SimulatorEnvironment environment (writeSpeaker());
    capture::AudioDevices devices;
    capture::DeviceChoice choice;
    choice.type = capture::simulatedRoomType;
    choice.rate = 22050.0;
    capture::SweepRun run (devices, choice, {});
    EXPECT_FALSE (run.start());
    EXPECT_EQ (run.problem(), capture::Problem::refused);
    EXPECT_NE (run.message().find ("refused the sample rate of 22050 Hz"), std::string::npos) << run.message();
}

//==============================================================================
TEST (CaptureCommand, WhatCannotBeWrittenOrIsAmbiguousIsRefusedBeforeTheSweepPlays)
{
    testing_helpers::TempFolder temp;
    const auto path = [&temp] (const char* name) { return temp.file (name).getFullPathName().toStdString(); };
    const auto calibration = [] (double low, double high)
    {
        std::string text = "Freq(Hz) SPL(dB)\n";
        for (double hz = low; hz <= high * 1.001; hz *= std::pow (high / low, 1.0 / 15.0))
            text += std::to_string (hz) + " 0.5\n";
        return text;
    };
    const auto whole = calibration (10.0, 24000.0);
    std::ofstream (path ("cal.txt"), std::ios::binary) << whole;
    std::ofstream (path ("partial-cal.txt")) << calibration (100.0, 10000.0);
    temp.file ("folder.txt").createDirectory();
    const testing_helpers::ScopedEnvironment simulator { { "TESSARO_DEVICE", "simulator" } };
    struct Case { std::vector<std::string> args; int code; const char* said; };
    const std::vector<Case> cases {
        // The last of two values won: a level or an output the user may not have meant.
        { { "--out", path ("m.txt"), "--level", "-20", "--level", "-10" }, 64, "--level given twice" },
        // The microphone's calibration was overwritten by the measurement.
        { { "--out", path ("cal.txt"), "--calibration", path ("cal.txt") }, 2, "is the calibration" },
        // The WAV was written over the text it belongs to.
        { { "--out", path ("m.wav") }, 64, "its own impulse response" },
        // A folder was found out only after every position had played.
        { { "--out", path ("folder.txt") }, 2, "It is a folder" },
        { { "--out", path ("missing/m.txt") }, 2, "cannot write" },
        // A calibration of 100 Hz - 10 kHz was applied below and above as its end values.
        { { "--out", path ("m.txt"), "--calibration", path ("partial-cal.txt") }, 2, "the calibration covers 100 Hz to 10 kHz" },
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args { "measure" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto result = testing_helpers::run (args);
        SCOPED_TRACE (result.err);
        EXPECT_EQ (result.code, c.code);
        EXPECT_NE (result.err.find (c.said), std::string::npos);
        EXPECT_EQ (result.err.find ("sweeping"), std::string::npos); // refused before anything played
    }
    EXPECT_FALSE (temp.file ("m.txt").exists());
    EXPECT_FALSE (temp.file ("m.wav").exists());
    EXPECT_EQ (temp.file ("cal.txt").loadFileAsString().toStdString(), whole);
}

// Two sweeps into one room measure each other: the window held one while the command line started another.
TEST (CaptureCommand, OneSweepAtATimeOnThisComputerAndTheRefusalSaysWhoPlays)
{
    SimulatorEnvironment environment (writeSpeaker());
    testing_helpers::TempFolder temp;
    const auto lockFile = temp.file ("sweep.lock").getFullPathName().toStdString();
    const testing_helpers::ScopedEnvironment lockHere { { "TESSARO_SWEEP_LOCK", lockFile.c_str() } };
    const auto out = temp.file ("m.txt").getFullPathName().toStdString();
    std::string holder;
    {
        const auto window = capture::SweepLock::take ("the editor's window, channel A", holder);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (capture::SweepLock::take ("a browser page", holder), nullptr);
        EXPECT_EQ (holder, "the editor's window, channel A");
        const auto result = testing_helpers::run ({ "measure", "--out", out, "--length", "1" });
        EXPECT_EQ (result.code, 13);
        EXPECT_NE (result.err.find ("Another sweep is playing (the editor's window, channel A): one at a time"), std::string::npos)
            << result.err;
        EXPECT_FALSE (temp.file ("m.txt").exists());
    }
    // Once it has ended the next one plays, and lets go when done.
    const auto result = testing_helpers::run ({ "measure", "--out", out, "--length", "1" });
    EXPECT_EQ (result.code, 0) << result.err;
    EXPECT_NE (capture::SweepLock::take ("the editor's window, channel B", holder), nullptr);
}

TEST (CaptureCommand, TheImpulseResponseCarriesTheDevicesRate)
{
    SimulatorEnvironment environment (writeSpeaker());
    testing_helpers::TempFolder temp;
    const auto out = temp.file ("m.txt").getFullPathName().toStdString();
    const auto result = testing_helpers::run ({ "measure", "--out", out, "--rate", "44100", "--length", "1" });
    ASSERT_EQ (result.code, 0) << result.err;
    juce::MemoryBlock bytes;
    temp.file ("m.wav").loadFileAsData (bytes);
    ASSERT_GT (bytes.getSize(), 28u);
    std::uint32_t rate = 0;
    std::memcpy (&rate, static_cast<const char*> (bytes.getData()) + 24, 4);
    EXPECT_EQ (rate, 44100u); // it said 48000 on a 44.1-kHz device
    EXPECT_NE (temp.file ("m.txt").loadFileAsString().indexOf ("arrival"), -1); // the header says where the phase is referred to
}

TEST (CaptureSimulatedRoom, TheWaysKeepTheirLevelsRelativeToEachOther)
{
    // A woofer file at 88 dB and a tweeter file 8 dB hotter: each was normalised to its own peak, so
    // both measured alike and a hot tweeter could not be seen (nor matched).
    measure::Measurement woofer, tweeter;
    for (double hz = 10.0; hz <= 24000.0; hz *= 1.05)
    {
        woofer.hz.push_back (static_cast<float> (hz));
        woofer.db.push_back (88.0f);
        tweeter.hz.push_back (static_cast<float> (hz));
        tweeter.db.push_back (96.0f);
    }
    const std::array<capture::AmplifierChannel, 2> amplifier {};
    capture::RoomSettings settings;
    settings.noiseDbfs = -140.0;
    const capture::SweepPlan plan (shortSweep());
    std::array<double, 2> level {};
    for (int way = 0; way < 2; ++way)
    {
        capture::SimulatedRoom room (amplifier, { &woofer, &tweeter }, settings);
        const auto& played = plan.signal();
        std::vector<float> silent (played.size(), 0.0f), mic (played.size()), reference (played.size());
        const float* inputs[2] = { way == 0 ? played.data() : silent.data(), way == 1 ? played.data() : silent.data() };
        room.process (inputs, mic.data(), reference.data(), static_cast<int> (played.size()));
        const auto result = capture::analyse (plan, mic.data(), reference.data(), static_cast<int> (mic.size()));
        ASSERT_EQ (result.problem, capture::Problem::none) << result.message;
        level[static_cast<size_t> (way)] = result.measurement.levelAt (1000.0f);
    }
    EXPECT_NEAR (level[1] - level[0], 8.0, 0.1);
}

TEST (CaptureSimulatedRoom, ARoomsHighQModesMeasureAtTheirLevel)
{
    // A sub's file with room modes that ring for a few hundred milliseconds: the room's loudspeaker was cut
    // to one 85 ms block, so the 42 Hz mode (Q 10) measured 2.2 dB low with nothing processing it.
    measure::Measurement sub;
    const std::vector<Section> modes { peaking (42.0, 9.0, 10.0), peaking (63.0, 6.0, 16.0), peaking (95.0, -8.0, 8.0) };
    for (double hz = 10.0; hz <= 24000.0; hz *= std::pow (2.0, 1.0 / 96.0))
    {
        double db = 90.0;
        for (const auto& mode : modes)
            db += 20.0 * std::log10 (std::abs (mode.at (hz)));
        sub.hz.push_back (static_cast<float> (hz));
        sub.db.push_back (static_cast<float> (db));
    }
    const std::array<capture::AmplifierChannel, 2> amplifier {};
    capture::RoomSettings settings;
    settings.noiseDbfs = -140.0;
    capture::SweepSettings sweep = shortSweep();
    sweep.lengthSeconds = 4.0;
    const capture::SweepPlan plan (sweep);
    capture::SimulatedRoom room (amplifier, { &sub, nullptr }, settings);
    const auto& played = plan.signal();
    std::vector<float> silent (played.size(), 0.0f), mic (played.size()), reference (played.size());
    const float* inputs[2] = { played.data(), silent.data() };
    room.process (inputs, mic.data(), reference.data(), static_cast<int> (played.size()));
    const auto result = capture::analyse (plan, mic.data(), reference.data(), static_cast<int> (mic.size()));
    ASSERT_EQ (result.problem, capture::Problem::none) << result.message;
    // The same modes exactly, through the same analysis (its room window is the measurement's, not the room's).
    const auto exact = through ({ "modes", modes }, played);
    const auto truth = capture::analyse (plan, exact.data(), nullptr, static_cast<int> (exact.size()));
    ASSERT_EQ (truth.problem, capture::Problem::none) << truth.message;
    // The flat part sets the level the file is measured at; each mode is heard at its height above it.
    const double flat = result.measurement.levelAt (300.0f) - truth.measurement.levelAt (300.0f);
    for (const float hz : { 42.0f, 63.0f, 95.0f, 30.0f, 50.0f })
        EXPECT_NEAR (result.measurement.levelAt (hz) - flat, truth.measurement.levelAt (hz), 0.2) << hz << " Hz";
}

TEST (CaptureLoop, AMeasurementThatDidNotPlayThroughItsChannelIsToldAndItsFitRefused)
{
    // Channel A: a woofer under LR24 2 kHz; channel B: a tweeter over LR24 2 kHz. Measured through
    // output 1 (A), the woofer was attached to B and B's high-pass divided out of it (+107 dB at 50 Hz).
    ScopedTree tree;
    auto& a = *tree.root().channels[0];
    auto& b = *tree.root().channels[1];
    a.xover->lp->type->setPosition (8);
    a.xover->lp->freq->setValue (2000.0f);
    b.xover->hp->type->setPosition (8);
    b.xover->hp->freq->setValue (2000.0f);
    b.xover->gain->gain->setValue (-6.0f); // the output gain moves the level, not the crossover's shape
    const auto dspA = measure::channelDsp (a), dspB = measure::channelDsp (b);
    measure::Measurement woofer; // as it played through A: 88 dB with A's low-pass
    for (double hz = 20.0; hz <= 20000.0; hz *= 1.02)
    {
        woofer.hz.push_back (static_cast<float> (hz));
        woofer.db.push_back (88.0f + measure::xoverShapeDb (dspA, UnitPhase (static_cast<float> (hz))));
    }
    const auto said = capture::processingMismatch (woofer, dspB);
    EXPECT_NE (said.find ("energy where this channel's crossover takes 20 dB or more away"), std::string::npos) << said;
    EXPECT_EQ (capture::processingMismatch (woofer, dspA), "");
    ScopedTree fullRange; // no crossover: nothing to tell a channel by
    EXPECT_EQ (capture::processingMismatch (woofer, measure::channelDsp (*fullRange.root().channels[1])), "");

    // Attached anyway, it is marked in its file, and the fit refuses it.
    testing_helpers::TempFolder temp;
    const auto path = temp.file ("Untitled.measured-B.txt").getFullPathName().toStdString();
    std::ofstream (path, std::ios::binary) << capture::measurementText (woofer, { std::string (capture::mismatchMark) + " " + said });
    EXPECT_EQ (capture::markedMismatch (path), said);
    const auto fit = testing_helpers::run ({ "fit", path, "--channel", "A", "--out", temp.file ("out.kdp").getFullPathName().toStdString() });
    EXPECT_EQ (fit.code, 1);
    EXPECT_NE (fit.err.find ("does not fit its channel's processing"), std::string::npos) << fit.err;
    EXPECT_FALSE (temp.file ("out.kdp").exists());
}
