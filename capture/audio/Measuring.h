// One sweep from the editor: the device opened when the user measures, progress polled from a timer,
// the analysis on a thread of its own so the message thread never waits for it; and the settings
// the measuring dialog remembers.
#pragma once

#include "capture/audio/SweepRun.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace capture
{
/** What the dialog remembers in the editor's settings (key "measuring"). */
struct MeasureSettings
{
    DeviceChoice device;
    double lengthSeconds = 3.0;
    double levelDbfs = -18.0;
    /** 0: the whole response; else a gate of 3..50 ms. */
    double gateMs = 0.0;
    double smoothingOctaves = 1.0 / 48.0;
    std::string calibrationPath;
    int positions = 1;

    /** The output is remembered per channel (A plays output 1, B output 2 until changed); channel 0
        also serves both ways together. */
    static MeasureSettings load (juce::PropertiesFile* settings, int channel = 0);
    void save (juce::PropertiesFile* settings, int channel = 0) const;
};

/** The first sweep of a session plays at this level at most, unless the user set the level meanwhile:
    a wrong output channel or a gain left high then costs nothing. */
constexpr double firstSweepDbfs = -30.0;
double levelToPlay (double chosenDbfs, bool firstOfSession, bool userSetLevel);

/** Whether a sweep has played since the program started: the first plays at -30 dBFS unless the user set
    the level. */
bool& sessionHasSwept();

/** The setting "Allow measuring from the browser page" (off unless the user turns it on). */
extern const char* const pageMeasuringKey;

class Measuring final : private juce::Timer
{
public:
    struct Outcome
    {
        Analysis analysis;
        double sampleRate = 48000.0;
        double playedDbfs = 0.0;
    };
    /** progress: 0..1 while the sweep plays, -1 while it is analysed (a bar that moves without a
        figure). done: once, on the message thread. */
    Measuring (AudioDevices& devices, std::function<void (double progress)> progress, std::function<void (Outcome)> done);
    ~Measuring() override;

    /** Prepares the sweep on another thread, then opens the device and starts it from the timer; false
        when busy. A refusal (calibration, device) arrives through done. */
    bool start (const MeasureSettings& settings, double levelDbfs);
    /** Silence from the next buffer; nothing is measured. */
    void stop();
    /** Named to a sweep refused elsewhere while this one plays. */
    void setWho (std::string name) { who = std::move (name); }
    bool busy() const noexcept { return run != nullptr; }

    /** The longest the message thread spent in here at once, in ms (start, a poll, the hand-over). */
    double longestMessageThreadMs() const noexcept { return longest; }

private:
    void timerCallback() override;
    void finishWith (Outcome outcome);

    AudioDevices& devices;
    std::function<void (double)> onProgress;
    std::function<void (Outcome)> onDone;
    std::unique_ptr<SweepRun> run;
    std::string who = "the editor's window";
    AnalysisOptions options;
    std::unique_ptr<measure::Measurement> calibration;
    double played = 0.0;
    std::thread analyser;
    std::atomic<bool> analysed { false };
    Analysis analysis;
    enum class Phase { preparing, playing, analysing } phase = Phase::preparing;
    std::string calibrationPath, calibrationProblem;
    bool stopAsked = false;
    double longest = 0.0;
};
/** While it lives, the longest gap between two turns of a 5-ms timer: how long the message thread was
    held, by measuring or anything else (the measuring's budget is one frame). */
struct MessageThreadGaps final : juce::Timer
{
    MessageThreadGaps() { startTimer (5); }
    ~MessageThreadGaps() override { stopTimer(); }
    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        longest = std::max (longest, now - last);
        last = now;
    }
    double last = juce::Time::getMillisecondCounterHiRes(), longest = 0.0;
};
} // namespace capture
