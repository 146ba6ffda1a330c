// Where a simulated amplifier keeps its settings between runs, as a real one keeps them across
// power cycles: one text file, locked against a second process, replaced atomically on save.
#pragma once

#include <cstdint>
#include <string>

class SimulatorStateFile
{
public:
    /** Takes the lock beside file ("FILE.lock"); without it the owner must not save. */
    explicit SimulatorStateFile (std::string file);
    ~SimulatorStateFile();

    const std::string& path() const noexcept { return file; }
    /** False when another process holds the file: load it if you like, but never save. */
    bool isOwned() const noexcept { return lockHandle >= 0; }
    /** Why the file is not owned ("is in use by another process", "its folder ... does not
        exist", ...), to follow the path in a message; empty when owned. */
    const std::string& whyNotOwned() const noexcept { return notOwned; }

    enum class ReadResult { ok, missing, unreadable };
    /** At most 4 MiB of a regular file. */
    ReadResult read (std::string& text) const;

    /** Writes a temporary file beside the target, syncs it and renames it over the target.
        Refused (false) when the file is not owned or any step fails; the old file then stays. */
    bool save (const std::string& text) const;

private:
    std::string file;
    std::intptr_t lockHandle = -1; // a descriptor, or a Windows handle
    std::string notOwned;
};
