// One log of what happened across the rack: connects and losses, locks, clip and limit events
// (rate-limited), scene recalls with each amplifier's result, and edits with the surface they came
// from. Kept as text lines in a file beside the settings, bounded in size by rotation.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rack
{
enum class Severity { info, warning, error };

struct Event
{
    std::int64_t timeMs = 0;   ///< milliseconds since 1970 (UTC)
    Severity severity = Severity::info;
    std::string amplifier;     ///< serial, or empty for the whole rack
    std::string source;        ///< "window", "osc", "page", "command line", "amplifier"
    std::string text;
};

class EventLog
{
public:
    /** file: where the lines go; when it passes maxBytes it becomes file.1 (file.1 becomes file.2 ...,
        keeping `keep` old files). now: the clock (injectable). */
    EventLog (juce::File file, std::size_t maxBytes = 1024 * 1024, int keep = 3,
              std::function<std::int64_t()> now = [] { return juce::Time::currentTimeMillis(); });

    void add (Severity severity, const std::string& amplifier, const std::string& source, const std::string& text);
    /** Clip and limit lamps light many times a second: one event per amplifier and kind per
        intervalMs, the next one saying how many were folded in. */
    void addRateLimited (Severity severity, const std::string& amplifier, const std::string& kind, const std::string& text,
                         int intervalMs = 10000);

    /** The events of the current file, oldest first, at least as severe as minimum and of amplifier
        (empty: all). */
    std::vector<Event> read (Severity minimum = Severity::info, const std::string& amplifier = {}) const;

    /** "2026-12-18T13:50:01.250Z\twarning\tSIM0002\twindow\ttext". */
    static std::string line (const Event& event);
    static bool parse (const std::string& line, Event& event);
    static const char* severityName (Severity severity);
    /** How many events this log has written: a view reads the file again only when it grew. */
    int written() const noexcept { return count.load(); }

private:
    void rotateIfFull (std::size_t adding);

    juce::File file;
    std::size_t maxBytes;
    int keep;
    std::function<std::int64_t()> now;
    mutable std::mutex lock;
    struct Window
    {
        std::int64_t since = 0;
        int folded = 0;
    };
    std::map<std::string, Window> windows;
    std::atomic<int> count { 0 };
};
} // namespace rack
