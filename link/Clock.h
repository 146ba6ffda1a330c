// Time for the link threads: injectable so tests run resends and time-outs without waiting.
#pragma once

#include <cstdint>

namespace juce { class WaitableEvent; }

class Clock
{
public:
    virtual ~Clock() = default;
    /** Milliseconds from an arbitrary start, never going back. */
    virtual std::int64_t nowMs() = 0;
    virtual void sleepMs (int ms) = 0;
    /** Waits until event is signalled or ms pass; true when it was signalled. */
    virtual bool waitFor (juce::WaitableEvent& event, int ms) = 0;

    /** The real clock. */
    static Clock& system();
};

/** A clock that only moves when slept on or advanced: deterministic link tests. */
class ManualClock final : public Clock
{
public:
    std::int64_t nowMs() override { return now; }
    void sleepMs (int ms) override { now += ms; }
    /** Never blocks: the time simply passes, as if nothing was signalled. */
    bool waitFor (juce::WaitableEvent&, int ms) override { now += ms; return false; }
    void advance (int ms) { now += ms; }

private:
    std::int64_t now = 1000;
};
