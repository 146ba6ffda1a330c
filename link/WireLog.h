// The wire log: one text line per HID report written to or read from the amplifier, for support
// engineers and tests. The transport thread only copies the report into a bounded lock-free queue;
// a writer thread formats, appends and flushes, so logging never stalls device I/O.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Croot;

class WireLog
{
public:
    enum class Direction : std::uint8_t { toAmplifier, fromAmplifier };

    static constexpr std::size_t queueCapacity = 4096;
    static constexpr int flushIntervalMs = 50;

    /** Opens file for appending; isOpen() tells whether that worked. */
    explicit WireLog (const std::string& file);
    /** Writes what is queued, flushes and closes. */
    ~WireLog();

    /** The process's log from TESSARO_OSC_LOG, made on first use; nullptr when unset or when the
        file cannot be opened (then one warning goes to stderr). Lives until the process exits. */
    static WireLog* shared();

    bool isOpen() const noexcept { return out != nullptr; }

    /** Queues one 64-byte report (byte 0 the report ID). Never blocks: a full queue drops the line. */
    void record (Direction direction, const std::uint8_t* report) noexcept;
    /** Queues a free-text remark (written as "<time> # text"); dropped like a report when full. */
    void remark (const std::string& text) noexcept;

    /** Reports dropped because the queue was full. */
    std::uint64_t droppedLines() const noexcept { return dropped.load(); }

    /** Writes everything queued so far and flushes (tests; the writer does this on its own). */
    void flush();

    /** One line, without the newline: "<ISO-8601 UTC ms> <dir> <128 hex digits> <decoded or ?>". */
    static std::string formatLine (std::int64_t utcMs, Direction direction, const std::uint8_t* report);
    /** "address tags arguments" as the preset text writes them, or "?" when the report holds no
        readable OSC message. */
    static std::string decodeReport (const std::uint8_t* report);

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        std::int64_t utcMs = 0;
        Direction direction = Direction::toAmplifier;
        bool isRemark = false;
        std::array<std::uint8_t, 64> bytes {};
    };

    bool push (Direction direction, const std::uint8_t* bytes, bool isRemark) noexcept;
    bool pop (Cell& into) noexcept;
    void writerLoop();
    void drain();

    std::FILE* out = nullptr;
    std::unique_ptr<Cell[]> cells;
    std::atomic<std::size_t> enqueuePosition { 0 }, dequeuePosition { 0 };
    std::atomic<std::uint64_t> dropped { 0 };
    std::uint64_t droppedReported = 0;

    std::mutex writerLock; // the writer's own: producers never take it
    std::condition_variable writerWake;
    bool stopping = false;
    std::thread writer;
};
