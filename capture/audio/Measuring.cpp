/*
 * Runs one measurement without holding up the message thread, and keeps its settings as a JSON
 * object in the properties file. start hands preparation to a worker thread and starts a timer;
 * the timer callback then moves through the phases preparing, playing and analysing, opening and
 * closing the device itself and giving the analysis to a second worker. Both workers use the same
 * thread object, so the first is joined before the next is made, and the analysed flag tells the
 * callback when their results may be read. The outcome, good or refused, leaves through onDone.
 */
#include "Measuring.h"

#include "capture/audio/SimulatedRoomDevice.h"

namespace capture
{
namespace
{
const char* const settingsKey = "measuring";

/** Times a stay on the message thread. */
struct Stay
{
    // Keeps the longest stay in milliseconds, not the last or the sum. Writing it in the
    // destructor makes early returns count as well.
    explicit Stay (double& longestMs) : longest (longestMs) {}
    ~Stay() { longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - began); }
    double& longest;
    const double began = juce::Time::getMillisecondCounterHiRes();
};
} // namespace

// Without a file, or when the stored text is no JSON object, the defaults stand: output 2 for
// channel 1, output 1 otherwise. A stored type replaces the simulator chosen above it.
MeasureSettings MeasureSettings::load (juce::PropertiesFile* settings, int channel)
{
    MeasureSettings s;
    s.device.output = channel == 1 ? 2 : 1;
    if (simulatorChosen())
        s.device.type = simulatedRoomType;
    if (settings == nullptr)
        return s;
    const juce::var v = juce::JSON::parse (settings->getValue (settingsKey));
    if (! v.isObject())
        return s;
    auto number = [&v] (const char* name, double fallback, double low, double high)
    {
        const juce::var x = v.getProperty (name, {});
        // Values that are not numbers give the fallback, and numbers out of range are pulled to
        // the nearest limit: a stored length of 30 becomes 10 s.
        return x.isDouble() || x.isInt() || x.isInt64() ? juce::jlimit (low, high, static_cast<double> (x)) : fallback;
    };
    if (const auto type = v.getProperty ("type", {}).toString(); type.isNotEmpty())
        s.device.type = type.toStdString();
    s.device.name = v.getProperty ("device", "").toString().toStdString();
    s.device.output = static_cast<int> (number (channel == 1 ? "outputB" : "output", channel == 1 ? 2 : 1, 1, 64));
    s.device.input = static_cast<int> (number ("input", 1, 1, 64));
    s.device.reference = static_cast<int> (number ("reference", 0, 0, 64));
    s.device.rate = number ("rate", 0, 0, 384000);
    s.device.buffer = static_cast<int> (number ("buffer", 0, 0, 8192));
    s.lengthSeconds = number ("length", 3.0, shortestSweepSeconds, longestSweepSeconds);
    s.levelDbfs = number ("level", -18.0, -60.0, 0.0);
    s.gateMs = number ("gate", 0.0, 0.0, longestGateMs);
    // 0 stays 0, while a gate above 0 but under the shortest is raised to it.
    if (s.gateMs > 0.0)
        s.gateMs = std::max (s.gateMs, shortestGateMs);
    s.smoothingOctaves = number ("smoothing", 1.0 / 48.0, 1.0 / 48.0, 1.0);
    s.calibrationPath = v.getProperty ("calibration", "").toString().toStdString();
    s.positions = static_cast<int> (number ("positions", 1, 1, 16));
    return s;
}

// Writes one object for both channels: everything but the output number is shared, so saving for
// one channel changes those values for the other too.
void MeasureSettings::save (juce::PropertiesFile* settings, int channel) const
{
    if (settings == nullptr)
        return;
    // The other channel's output is kept as it was.
    const juce::var before = juce::JSON::parse (settings->getValue (settingsKey));
    auto* o = new juce::DynamicObject();
    // Both stored outputs are carried over first; the line for this channel's key further down
    // then replaces its own.
    for (const char* key : { "output", "outputB" })
        if (before.isObject() && before.hasProperty (key))
            o->setProperty (key, before.getProperty (key, {}));
    o->setProperty ("type", juce::String (device.type));
    o->setProperty ("device", juce::String (device.name));
    o->setProperty (channel == 1 ? "outputB" : "output", device.output);
    o->setProperty ("input", device.input);
    o->setProperty ("reference", device.reference);
    o->setProperty ("rate", device.rate);
    o->setProperty ("buffer", device.buffer);
    o->setProperty ("length", lengthSeconds);
    o->setProperty ("level", levelDbfs);
    o->setProperty ("gate", gateMs);
    o->setProperty ("smoothing", smoothingOctaves);
    o->setProperty ("calibration", juce::String::fromUTF8 (calibrationPath.c_str()));
    o->setProperty ("positions", positions);
    // The var made here takes over the reference-counted object, so it needs no delete.
    settings->setValue (settingsKey, juce::JSON::toString (juce::var (o), true));
    settings->saveIfNeeded();
}

const char* const pageMeasuringKey = "pageMeasuring";

// Returned by reference so that callers can both ask and set it; it lasts as long as the process
// and starts false.
bool& sessionHasSwept()
{
    static bool swept = false;
    return swept;
}

double levelToPlay (double chosenDbfs, bool firstOfSession, bool userSetLevel)
{
    // Lowers the level just for a first sweep whose level the user has not set; a chosen level
    // already below firstSweepDbfs is kept.
    return firstOfSession && ! userSetLevel ? std::min (chosenDbfs, firstSweepDbfs) : chosenDbfs;
}

Measuring::Measuring (AudioDevices& d, std::function<void (double)> progress, std::function<void (Outcome)> done)
    : devices (d), onProgress (std::move (progress)), onDone (std::move (done))
{
}

// The timer goes first, so no poll can begin another phase. The worker uses this object's members
// and must be joined before they go; a thread destroyed while joinable would end the program.
Measuring::~Measuring()
{
    stopTimer();
    if (run != nullptr)
        run->stop();
    if (analyser.joinable())
        analyser.join();
}

// Returns false and changes no measuring state while a measurement is busy. True means that
// preparation has begun; problems found later arrive through onDone.
bool Measuring::start (const MeasureSettings& settings, double levelDbfs)
{
    Stay stay (longest);
    if (busy())
        return false;
    options = {};
    options.gateMs = settings.gateMs;
    options.smoothingOctaves = settings.smoothingOctaves;
    options.referenceInput = settings.device.reference;
    calibration.reset();
    calibrationPath = settings.calibrationPath;
    calibrationProblem.clear();
    SweepSettings sweep;
    sweep.lengthSeconds = settings.lengthSeconds;
    sweep.levelDbfs = levelDbfs;
    played = levelDbfs;
    stopAsked = false;
    run = std::make_unique<SweepRun> (devices, settings.device, sweep, who);
    run->gather();
    // The sweep's inverse, the calibration and the simulated room take longer than a frame: made here,
    // while the message thread goes on; the device opens on the next poll after.
    phase = Phase::preparing;
    // Cleared before the thread exists; clearing it afterwards could wipe out the worker's own
    // signal and leave the timer waiting for good.
    analysed = false;
    analyser = std::thread ([this]
    {
        if (! calibrationPath.empty())
        {
            auto read = readCalibrationFile (calibrationPath);
            // calibrationProblem is set for an unreadable file or one that calibrationGap objects
            // to, judged against the default sweep settings. Otherwise calibration owns the curve.
            if (! read.ok)
                calibrationProblem = "The calibration file " + calibrationPath + " cannot be read: " + read.error + ".";
            else if (const auto gap = calibrationGap (read.measurement, SweepSettings {}); ! gap.empty())
                calibrationProblem = "The calibration file " + calibrationPath + " " + gap + ": choose one that does, "
                                     "or measure without it.";
            else
                calibration = std::make_unique<measure::Measurement> (std::move (read.measurement));
        }
        if (calibrationProblem.empty())
            run->prepare();
        // Release here pairs with the acquire in timerCallback: once the flag is seen, the
        // calibration and the prepared run written before it are visible there too.
        analysed.store (true, std::memory_order_release);
    });
    startTimerHz (60);
    return true;
}

// Asks and returns without waiting. The timer goes on and delivers the outcome: after preparation
// it finds stopAsked, and during playing it waits for running to turn false, then analyses as
// usual.
void Measuring::stop()
{
    Stay stay (longest);
    stopAsked = true;
    if (run != nullptr)
        run->stop();
}

void Measuring::timerCallback()
{
    Stay stay (longest);
    if (run == nullptr)
        return stopTimer();
    // Ends a measurement that has nothing to analyse. The problem and message are copied into the
    // outcome before run is released, so text belonging to the run may be passed in.
    auto refuse = [this] (Problem problem, const std::string& message)
    {
        stopTimer();
        Outcome refused;
        refused.analysis.problem = problem;
        refused.analysis.message = message;
        run.reset();
        finishWith (std::move (refused));
    };
    if (phase == Phase::preparing)
    {
        if (! analysed.load (std::memory_order_acquire))
            return;
        analyser.join();
        // A calibration problem is reported ahead of a stop, as the run was not prepared in that
        // case.
        if (! calibrationProblem.empty())
            return refuse (Problem::refused, calibrationProblem);
        if (stopAsked)
            return refuse (Problem::stopped, "Stopped: nothing was measured.");
        // A plain pointer: calibration keeps the curve and must not be reset before the analysis
        // has finished with it.
        options.calibration = calibration.get();
        if (! run->start())
            return refuse (run->problem(), run->message());
        phase = Phase::playing;
        // Cleared again for the second worker, long before it starts; otherwise the flag left by
        // preparation would pass for a finished analysis.
        analysed = false;
        return;
    }
    if (phase == Phase::playing)
    {
        if (run->running())
        {
            if (onProgress)
                onProgress (run->progress());
            return;
        }
        // Played (or stopped, or gone): the device is closed here, the analysis runs elsewhere.
        run->close();
        phase = Phase::analysing;
        // Real progress ends here; -1 tells the listener that the analysis has begun.
        if (onProgress)
            onProgress (-1.0);
        analyser = std::thread ([this]
        {
            // The worker alone touches analysis until the flag is set; the callback moves it out
            // after the join.
            analysis = run->finish (options);
            analysed.store (true, std::memory_order_release);
        });
        return;
    }
    if (! analysed.load (std::memory_order_acquire))
        return;
    analyser.join();
    stopTimer();
    Outcome outcome;
    outcome.analysis = std::move (analysis);
    // Has to be read before run is released; a run without a plan reports 48000.
    outcome.sampleRate = run->plan() != nullptr ? run->plan()->rate() : 48000.0;
    outcome.playedDbfs = played;
    run.reset();
    finishWith (std::move (outcome));
}

// Called with the timer stopped and run already released. onDone is a member and is still
// executing here, so this object must outlive the call.
void Measuring::finishWith (Outcome outcome)
{
    if (onDone)
        onDone (std::move (outcome));
}
} // namespace capture
