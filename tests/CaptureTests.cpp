// Measuring: the analysis against filters known here, the gate's limit, calibration, the checks, and the
// loop closed through the simulated room (measure, fit, apply, measure again).
#include "Environment.h"

#include "capture/Analysis.h"
#include "capture/Fft.h"
#include "capture/MeasurementText.h"
#include "capture/SimulatedRoom.h"
#include "capture/audio/SimulatedRoomDevice.h"
#include "capture/audio/SweepRun.h"
#include "measure/Fit.h"
#include "model/Groups.h"
#include "model/Tree.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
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
    };
    for (const auto& system : systems)
    {
        SCOPED_TRACE (system.name);
        const auto mic = through (system, plan.signal());
        const auto reference = delayed (plan.signal(), latency);
        capture::AnalysisOptions options;
        if (system.echoGain != 0.0)
            options.gateMs = 10.0;
        const auto result = capture::analyse (plan, mic.data(), reference.data(), static_cast<int> (mic.size()), options);
        ASSERT_EQ (result.problem, capture::Problem::none) << result.message;
        EXPECT_NEAR (result.referenceSamples, latency, 0.05);
        double worstDb = 0.0, worstDegrees = 0.0;
        const auto& m = result.measurement;
        for (size_t i = 0; i < m.hz.size(); ++i)
        {
            // The swept band's last sixth of an octave at each end is where the fades lie.
            if (m.hz[i] < std::max (result.validFromHz, 25.0) || m.hz[i] > 18000.0)
                continue;
            const auto expected = system.direct (m.hz[i]);
            // Where the filter takes 40 dB or more away the measurement is down among its own leakage.
            if (std::abs (expected) < std::pow (10.0, -40.0 / 20.0))
                continue;
            worstDb = std::max (worstDb, std::fabs (m.db[i] - 20.0 * std::log10 (std::abs (expected))));
            worstDegrees = std::max (worstDegrees, std::fabs (wrapped (m.phaseDeg[i] - std::arg (expected) * 180.0 / pi)));
        }
        EXPECT_LT (worstDb, 0.2);
        EXPECT_LT (worstDegrees, 2.0);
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
    struct Case
    {
        const char* name;
        std::function<float (size_t)> sample;
        capture::Problem problem;
        const char* said;
    };
    const std::vector<Case> cases {
        { "clipped", [&] (size_t i) { return std::clamp (clean[i] * 10.0f, -1.0f, 1.0f); }, capture::Problem::clipped, "clipped" },
        { "silent", [] (size_t) { return 0.0f; }, capture::Problem::noSignal, "No signal" },
        { "noise only", [&] (size_t) { return noise (0.01); }, capture::Problem::noSignal, "No signal" },
        // The noise reaches the response first at the top, where the sweep spends least energy per hertz.
        { "noisy", [&] (size_t i) { return clean[i] + noise (0.0002); }, capture::Problem::lowSnr, "below 30 dB from" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> mic (clean.size());
        for (size_t i = 0; i < mic.size(); ++i)
            mic[i] = c.sample (i);
        const auto result = capture::analyse (plan, mic.data(), nullptr, static_cast<int> (mic.size()));
        EXPECT_EQ (result.problem, c.problem);
        EXPECT_NE (result.message.find (c.said), std::string::npos) << result.message;
        EXPECT_TRUE (result.measurement.empty());
    }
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
    SimulatorEnvironment (const std::string& speaker, const char* vanish = nullptr)
    {
        setEnvironment ("TESSARO_DEVICE", "simulator");
        setEnvironment ("TESSARO_SIM_SPEAKER_A", speaker.c_str());
        setEnvironment ("TESSARO_SIM_ROOM_NOISE", "-110");
        if (vanish != nullptr)
            setEnvironment ("TESSARO_SIM_ROOM_VANISH", vanish);
    }
    ~SimulatorEnvironment()
    {
        for (const char* name : { "TESSARO_DEVICE", "TESSARO_SIM_SPEAKER_A", "TESSARO_SIM_ROOM_NOISE", "TESSARO_SIM_ROOM_VANISH" })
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

TEST (CaptureSimulatedRoom, ADeviceThatGoesAwayMidSweepGivesNoMeasurement)
{
    SimulatorEnvironment environment (writeSpeaker(), "500");
    capture::AudioDevices devices;
    const auto result = measureOnce (devices, 2.0);
    EXPECT_EQ (result.problem, capture::Problem::deviceGone);
    EXPECT_NE (result.message.find ("went away"), std::string::npos) << result.message;
    EXPECT_TRUE (result.measurement.empty());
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
