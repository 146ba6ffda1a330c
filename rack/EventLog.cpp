/*
 * Keeps events as tab-separated text lines with a UTC time stamp, and parses them back. add()
 * makes the line, rotates the files if the line would not fit, and then opens the log just for
 * this write. One mutex covers writing, reading and the rate-limit windows. It is not recursive,
 * so addRateLimited lets go of it before calling add(). read() looks at the current file and not
 * at the rotated ones.
 */
#include "EventLog.h"

#include <cstdio>
#include <sstream>

namespace rack
{
namespace
{
std::string clean (std::string text)
{
    // Tabs separate fields and newlines end events, so either one inside a text would make parse()
    // reject or split the line.
    for (auto& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}
// Calendar days from 1970-01-01 and back (proleptic Gregorian, UTC): no time zone is involved.
std::int64_t daysFromCivil (std::int64_t y, int m, int d)
{
    // January and February count as the end of the year before, which puts the leap day last in
    // the counted year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days since 1 March: 1 March gives 0 and 1 January gives (153 * 10 + 2) / 5 = 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays (std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    // Division rounds towards zero, so negative days are shifted first to land in the era below.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The leap days are taken out before dividing by 365. The last term is for the final day of an
    // era: 146096 gives 145999 / 365 = 399, where 400 would be a year too many.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int> (doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int> (mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int> (yoe + era * 400 + (m <= 2));
}
} // namespace

EventLog::EventLog (juce::File f, std::size_t max, int k, std::function<std::int64_t()> clock)
    : file (std::move (f)), maxBytes (max), keep (k), now (std::move (clock))
{
}

const char* EventLog::severityName (Severity severity)
{
    return severity == Severity::error ? "error" : severity == Severity::warning ? "warning" : "info";
}

std::string EventLog::line (const Event& event)
{
    // Times before 1970 round down to the earlier day: -1 ms gives day -1 and 86399999 ms within
    // it, which is 23:59:59.999.
    const std::int64_t ms = event.timeMs, days = (ms >= 0 ? ms : ms - 86399999) / 86400000, inDay = ms - days * 86400000;
    int y, m, d;
    civilFromDays (days, y, m, d);
    char stamp[40];
    std::snprintf (stamp, sizeof (stamp), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, m, d, static_cast<int> (inDay / 3600000),
                   static_cast<int> (inDay / 60000 % 60), static_cast<int> (inDay / 1000 % 60), static_cast<int> (inDay % 1000));
    return std::string (stamp) + "\t" + severityName (event.severity) + "\t" + clean (event.amplifier) + "\t"
           + clean (event.source) + "\t" + clean (event.text);
}

bool EventLog::parse (const std::string& text, Event& event)
{
    std::vector<std::string> fields;
    std::istringstream in (text);
    for (std::string field; std::getline (in, field, '\t');)
        fields.push_back (field);
    // An event with empty text ends in a tab, after which getline finds no further field, so four
    // fields are valid too. The stamp has 24 characters for a four-digit year.
    if (fields.size() < 4 || fields.size() > 5 || fields[0].size() != 24)
        return false;
    int y, mo, d, h, mi, s, ms;
    if (std::sscanf (fields[0].c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &y, &mo, &d, &h, &mi, &s, &ms) != 7)
        return false;
    event.timeMs = ((daysFromCivil (y, mo, d) * 24 + h) * 60 + mi) * 60000 + s * 1000 + ms;
    if (fields[1] == "error")
        event.severity = Severity::error;
    else if (fields[1] == "warning")
        event.severity = Severity::warning;
    else if (fields[1] == "info")
        event.severity = Severity::info;
    else
        return false;
    event.amplifier = fields[2];
    event.source = fields[3];
    event.text = fields.size() == 5 ? fields[4] : std::string();
    return true;
}

void EventLog::rotateIfFull (std::size_t adding)
{
    // The new line is counted in. With a limit of 1048576, a file of 1048570 bytes is rotated
    // before a line of 10.
    if (static_cast<std::size_t> (file.getSize()) + adding <= maxBytes)
        return;
    const auto numbered = [this] (int n) { return file.getSiblingFile (file.getFileName() + "." + juce::String (n)); };
    numbered (keep).deleteFile();
    // From the oldest down, so that each target name is free: with keep at 3, .3 is deleted, .2
    // becomes .3, .1 becomes .2, and the log becomes .1.
    for (int n = keep - 1; n >= 1; --n)
        if (numbered (n).existsAsFile())
            numbered (n).moveFileTo (numbered (n + 1));
    if (keep >= 1)
        file.moveFileTo (numbered (1));
    else
        file.deleteFile();
}

void EventLog::add (Severity severity, const std::string& amplifier, const std::string& source, const std::string& text)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto entry = line ({ now(), severity, amplifier, source, text }) + "\n";
    rotateIfFull (entry.size());
    file.getParentDirectory().createDirectory();
    // A log that cannot be written must never stop the editor: the event is dropped.
    if (juce::FileOutputStream out (file); out.openedOk())
    {
        // The stream starts at the end of an existing file, so this appends.
        out.write (entry.data(), entry.size());
    }
    // Raised after the write and under the lock, so a view that sees the new count and calls
    // read() finds the line.
    ++count;
}

void EventLog::addRateLimited (Severity severity, const std::string& amplifier, const std::string& kind, const std::string& text, int intervalMs)
{
    std::string folded;
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto& window = windows[amplifier + "\t" + kind];
        const auto t = now();
        // A since of 0 means nothing was logged yet for this key. With 10000 ms, events at 1000,
        // 4000, 9000 and 12000 give two lines: the first, and the last with "(and 2 more since the
        // last)".
        if (window.since != 0 && t - window.since < intervalMs)
        {
            ++window.folded;
            return;
        }
        if (window.folded > 0)
            folded = " (and " + std::to_string (window.folded) + " more since the last)";
        window = { t, 0 };
    }
    add (severity, amplifier, "amplifier", text + folded);
}

std::vector<Event> EventLog::read (Severity minimum, const std::string& amplifier) const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<Event> events;
    std::istringstream in (file.loadFileAsString().toStdString());
    for (std::string text; std::getline (in, text);)
    {
        Event event;
        // The comparison relies on Severity being declared from mild to severe. Lines that do not
        // parse are passed over. With an amplifier given, events of the whole rack are left out,
        // as their amplifier is empty.
        if (parse (text, event) && static_cast<int> (event.severity) >= static_cast<int> (minimum)
            && (amplifier.empty() || event.amplifier == amplifier))
            events.push_back (event);
    }
    return events;
}
} // namespace rack
