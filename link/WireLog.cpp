// The wire log.
#include "WireLog.h"

#include "OscWire.h"

#include "model/NumberText.h"
#include "model/Tree.h"

#include <osc/OscReceivedElements.h>

#include <filesystem>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <vector>

namespace
{
/** What the decoder needs of one parameter: its type and number format. */
struct ParameterFormat
{
    int kind;
    std::string format;
};

/** Every group address with its parameters' formats, taken once from a tree of our own, so
    decoding never touches the editor's tree from the writer thread. */
const std::map<std::string, std::vector<ParameterFormat>>& groupFormats()
{
    // The lambda runs once, on the first call, and the language makes other threads wait until it
    // finishes. After that the table is only read, so the writer thread and callers of
    // decodeReport share it without a lock.
    static const auto table = [] {
        std::map<std::string, std::vector<ParameterFormat>> formats;
        Croot root;
        root.buildAddresses();
        Ciospeaker speaker; // lives outside the tree, so it has no address of its own
        auto add = [&formats] (const std::string& address, Cnode& group) {
            auto& list = formats[address];
            // Only direct children that are parameters are listed, in child order. decodeReport
            // pairs the nth entry with the nth argument, so that order must match the messages.
            for (auto* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child))
                if (auto* param = dynamic_cast<Cparam*> (child))
                    list.push_back ({ param->getKind(), param->getFormat() != nullptr ? param->getFormat() : "" });
        };
        root.visitGroups ([&add] (Cnode& group) { add (group.getAddress(), group); });
        add ("/speaker", speaker);
        return formats;
    }();
    return table;
}

std::string printable (const char* text)
{
    std::string shown (text);
    for (auto& c : shown)
        if (static_cast<unsigned char> (c) < 0x20 || static_cast<unsigned char> (c) >= 0x7f)
            c = '?';
    return shown;
}

std::int64_t utcNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

// Splits the time into whole seconds and a millisecond remainder: 1500 gives 1 s and 500 ms, shown
// as 1970-01-01T00:00:01.500Z.
std::string isoTime (std::int64_t utcMs)
{
    const std::time_t seconds = static_cast<std::time_t> (utcMs / 1000);
    std::tm parts {};
   #if defined(_WIN32)
    // The two platform calls take their arguments in opposite order. Both fill our own struct, so
    // threads formatting at the same time do not share a buffer.
    gmtime_s (&parts, &seconds);
   #else
    gmtime_r (&seconds, &parts);
   #endif
    char text[64];
    std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                   parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int> (utcMs % 1000));
    return text;
}
} // namespace

//==============================================================================
WireLog::WireLog (const std::string& file) : cells (new Cell[queueCapacity])
{
    // A cell is free for position p when its sequence equals p, so cell i starts at i. Without
    // this, push would find no free cell beyond the first. Relaxed is enough because no other
    // thread knows the object yet.
    for (std::size_t i = 0; i < queueCapacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);

    // Binary, so a log reads the same from every platform; the name is UTF-8 everywhere.
   #if defined(_WIN32)
    out = ::_wfopen (std::filesystem::u8path (file).wstring().c_str(), L"ab");
   #else
    out = std::fopen (file.c_str(), "ab");
   #endif
    // Without a file no writer starts, and record and remark queue nothing.
    if (out == nullptr)
        return;
    groupFormats(); // built here, not on the first report
    writer = std::thread ([this] { writerLoop(); });
}

WireLog::~WireLog()
{
    if (writer.joinable())
    {
        {
            const std::lock_guard<std::mutex> guard (writerLock);
            // Set under the lock so the writer cannot test it, miss the notification and then
            // sleep out its interval.
            stopping = true;
        }
        writerWake.notify_all();
        writer.join();
    }
    if (out != nullptr)
    {
        // Runs after the join, to write what was queued since the writer's last pass.
        drain();
        std::fclose (out);
    }
}

WireLog* WireLog::shared()
{
    // The outcome is kept for the whole process, nullptr included, so a failed open is neither
    // retried nor warned about again.
    static const std::unique_ptr<WireLog> log = [] () -> std::unique_ptr<WireLog> {
        const char* file = std::getenv ("TESSARO_OSC_LOG");
        if (file == nullptr || *file == 0)
            return nullptr;
        auto opened = std::make_unique<WireLog> (file);
        if (! opened->isOpen())
        {
            std::cerr << "Warning: cannot open the wire log " << file << " (" << std::strerror (errno)
                      << "); going on without it.\n";
            return nullptr;
        }
        return opened;
    }();
    return log.get();
}

//==============================================================================
// A bounded multi-producer queue (sequence numbers per cell): producers claim a cell with one
// compare-and-swap and never wait for the writer.
bool WireLog::push (Direction direction, const std::uint8_t* bytes, bool isRemark) noexcept
{
    // Positions only count up; the remainder by queueCapacity picks the cell, so position 4101
    // lands in cell 5.
    std::size_t position = enqueuePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        Cell& cell = cells[position % queueCapacity];
        // Acquire pairs with the release at the end of pop: the reader has finished copying the
        // old contents before they are overwritten here.
        const std::size_t sequence = cell.sequence.load (std::memory_order_acquire);
        // Zero means free, negative means still occupied one lap later, positive means another
        // producer was faster. With cell 5 filled at position 5 its sequence is 6, so position
        // 4101 gives -4095 and the queue is full; once popped, the sequence is 4101 and the
        // difference 0.
        const auto difference = static_cast<std::ptrdiff_t> (sequence) - static_cast<std::ptrdiff_t> (position);
        if (difference == 0)
        {
            // A failed exchange, which the weak form may also report without a rival, reloads
            // position, and the loop tries again.
            if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                // The exchange made this cell ours alone until its sequence is stored. The time is
                // taken after the claim, so neighbouring lines from two producers can carry
                // slightly swapped times.
                cell.utcMs = utcNowMs();
                cell.direction = direction;
                cell.isRemark = isRemark;
                // Copies 64 bytes whatever the packet's own length, so the caller must supply that
                // many.
                std::memcpy (cell.bytes.data(), bytes, cell.bytes.size());
                // Must come last: the release makes the filled cell visible to pop, which would
                // otherwise read a half-written one.
                cell.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            ++dropped;
            return false;
        }
        else
        {
            position = enqueuePosition.load (std::memory_order_relaxed);
        }
    }
}

bool WireLog::pop (Cell& into) noexcept
{
    std::size_t position = dequeuePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        Cell& cell = cells[position % queueCapacity];
        const std::size_t sequence = cell.sequence.load (std::memory_order_acquire);
        // A filled cell carries its position plus one, so that is the value to expect. Negative
        // means empty, or claimed by a producer that has not finished; pop then stops there even
        // if later cells are ready, which keeps the order.
        const auto difference = static_cast<std::ptrdiff_t> (sequence) - static_cast<std::ptrdiff_t> (position + 1);
        if (difference == 0)
        {
            // An exchange rather than a plain store, because flush can pop on its caller's thread
            // beside the writer.
            if (dequeuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                into.utcMs = cell.utcMs;
                into.direction = cell.direction;
                into.isRemark = cell.isRemark;
                into.bytes = cell.bytes;
                // Frees the cell for the producer one lap on: position 5 leaves 4101.
                cell.sequence.store (position + queueCapacity, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            return false;
        }
        else
        {
            position = dequeuePosition.load (std::memory_order_relaxed);
        }
    }
}

void WireLog::record (Direction direction, const std::uint8_t* report) noexcept
{
    if (out != nullptr && report != nullptr)
        push (direction, report, false);
}

void WireLog::remark (const std::string& text) noexcept
{
    if (out == nullptr)
        return;
    // At most 63 bytes are copied into a zeroed array, so the last byte stays zero and printable
    // finds the end. Longer text is cut.
    std::uint8_t bytes[64] = {};
    std::memcpy (bytes, text.data(), std::min<std::size_t> (text.size(), sizeof (bytes) - 1));
    // The direction is only a filler here; drain does not print it for remarks.
    push (Direction::toAmplifier, bytes, true);
}

//==============================================================================
void WireLog::writerLoop()
{
    std::unique_lock<std::mutex> guard (writerLock);
    while (! stopping)
    {
        // Producers do not notify, so this interval sets how long a line waits to be written. Only
        // the destructor ends the wait early.
        writerWake.wait_for (guard, std::chrono::milliseconds (flushIntervalMs), [this] { return stopping; });
        // The lock is released during the file writes, so a slow disk does not keep the destructor
        // from setting stopping.
        guard.unlock();
        drain();
        guard.lock();
    }
}

void WireLog::flush()
{
    const std::lock_guard<std::mutex> guard (writerLock);
    drain();
}

void WireLog::drain()
{
    Cell cell;
    bool wrote = false;
    while (pop (cell))
    {
        const std::string line = cell.isRemark
            ? isoTime (cell.utcMs) + " # " + printable (reinterpret_cast<const char*> (cell.bytes.data()))
            : formatLine (cell.utcMs, cell.direction, cell.bytes.data());
        std::fputs ((line + "\n").c_str(), out);
        wrote = true;
    }
    // Read once, so the number reported and the number remembered agree; drops that happen
    // meanwhile are counted in the next pass. With 12 dropped and 5 already reported, the line
    // says 7.
    const std::uint64_t droppedNow = dropped.load();
    if (droppedNow != droppedReported)
    {
        std::fprintf (out, "%s # %llu reports not logged: the log queue was full\n", isoTime (utcNowMs()).c_str(),
                      static_cast<unsigned long long> (droppedNow - droppedReported));
        droppedReported = droppedNow;
        wrote = true;
    }
    // An idle pass leaves the file alone.
    if (wrote)
        std::fflush (out);
}

//==============================================================================
std::string WireLog::formatLine (std::int64_t utcMs, Direction direction, const std::uint8_t* report)
{
    static const char digits[] = "0123456789abcdef";
    std::string line = isoTime (utcMs);
    line += direction == Direction::toAmplifier ? " > " : " < ";
    for (int i = 0; i < 64; ++i)
    {
        // High half first, so 0xa5 becomes "a5".
        line += digits[report[i] >> 4];
        line += digits[report[i] & 15];
    }
    return line + " " + decodeReport (report);
}

std::string WireLog::decodeReport (const std::uint8_t* report)
{
    // Byte 0 is the report ID, byte 1 the packet's length, and the packet starts at byte 2. Its
    // form is checked before the OSC parser sees it.
    const std::size_t length = report[1];
    const char* packet = reinterpret_cast<const char*> (report + 2);
    if (! isWellFormedPacket (packet, length))
        return "?";

    try
    {
        const osc::ReceivedPacket received (packet, static_cast<osc::osc_bundle_element_size_t> (length));
        const osc::ReceivedMessage message (received);
        const std::string address = message.AddressPattern();
        const char* tags = message.TypeTags();
        std::string text = printable (address.c_str());
        if (tags == nullptr || *tags == 0)
            return text;
        text += " ";
        text += tags;

        const auto& formats = groupFormats();
        const auto group = formats.find (address);
        // The formats are used only when the counts agree, which also keeps index inside the list.
        // A message with two arguments for a group of three parameters still decodes, with plain
        // number forms.
        const bool asGroup = group != formats.end() && group->second.size() == message.ArgumentCount();

        std::size_t index = 0;
        char value[64];
        for (auto argument = message.ArgumentsBegin(); argument != message.ArgumentsEnd(); ++argument, ++index)
        {
            // A parameter's format applies only to float arguments of linear or log parameters;
            // other floats print with %g.
            const ParameterFormat* format = asGroup ? &group->second[index] : nullptr;
            if (argument->IsString())
                std::snprintf (value, sizeof (value), "%s", printable (argument->AsStringUnchecked()).c_str());
            else if (argument->IsInt32())
                kprintf (value, sizeof (value), "%d", static_cast<int> (argument->AsInt32Unchecked()));
            else if (format != nullptr && (format->kind == paramLinear || format->kind == paramLog))
                kprintf (value, sizeof (value), format->format.c_str(), static_cast<double> (argument->AsFloatUnchecked()));
            else
                std::snprintf (value, sizeof (value), "%g", static_cast<double> (argument->AsFloatUnchecked()));
            text += " ";
            text += value;
        }
        return text;
    }
    catch (const osc::Exception&)
    {
        return "?";
    }
}
