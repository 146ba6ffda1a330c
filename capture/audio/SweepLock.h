// One sweep at a time on this computer, whoever plays it (the editor's window, a browser page, the
// command line): two sweeps into one room measure each other. A lock file in the editor's settings
// folder is held while a device is open; it also names who holds it, so a refusal can say.
#pragma once

#include <memory>
#include <string>

namespace capture
{
class SweepLock
{
public:
    /** Takes the lock for who ("the editor's window, channel A"); null when another holds it, and then
        holder says who (or "another program" when it cannot be read). */
    static std::unique_ptr<SweepLock> take (const std::string& who, std::string& holder);
    ~SweepLock();

    SweepLock (const SweepLock&) = delete;
    SweepLock& operator= (const SweepLock&) = delete;

    /** The lock file: TESSARO_SWEEP_LOCK when set (tests), else "sweep.lock" in the settings folder. */
    static std::string path();

private:
    SweepLock() = default;
    struct Handle;
    std::unique_ptr<Handle> handle;
};
} // namespace capture
