// The real clock.
#include "Clock.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace
{
// Implements the link's time on the steady clock, so changing the computer's date or time cannot
// disturb time-outs.
class SystemClock final : public Clock
{
public:
    std::int64_t nowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }

    void sleepMs (int ms) override { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }
    bool waitFor (juce::WaitableEvent& event, int ms) override { return event.wait (ms); }
};
} // namespace

Clock& Clock::system()
{
    // Built on the first call, which C++ makes thread-safe, and shared by all callers.
    static SystemClock clock;
    return clock;
}
