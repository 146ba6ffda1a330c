/*
 * Keeps sweeps apart with an exclusive system lock on a file, held for the life of a SweepLock
 * object. take() never waits: it either gets the lock and writes the holder's name into the file,
 * or reads the name found there and returns null. The file stays on disk afterwards; the lock
 * decides, not the file's existence, so one left by a program that ended does not block the next.
 * Windows locks a byte range, other systems use flock.
 */
#include "SweepLock.h"

#include <juce_core/juce_core.h>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>

namespace capture
{
namespace
{
// Limits both writing and reading, so a name written here fits the read buffer whole.
constexpr std::size_t longestName = 400;
const char* const unknownHolder = "another program";

std::string cleaned (std::string text)
{
    // What another process wrote: one line of printable text at most, for a message.
    std::string out;
    // Control characters are dropped and a line break ends the name: "A", tab, "B", newline, "C"
    // gives "AB". Bytes from 0x80 up pass, so UTF-8 names survive.
    for (char c : text.substr (0, longestName))
        if (c == '\n' || c == '\r')
            break;
        else if (static_cast<unsigned char> (c) >= 0x20)
            out += c;
    return out.empty() ? unknownHolder : out;
}
} // namespace

std::string SweepLock::path()
{
    if (const char* chosen = std::getenv ("TESSARO_SWEEP_LOCK"); chosen != nullptr && *chosen != '\0')
        return chosen;
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tessaro").getChildFile ("sweep.lock").getFullPathName().toStdString();
}

#if defined(_WIN32)
struct SweepLock::Handle
{
    HANDLE file = INVALID_HANDLE_VALUE;
};

namespace
{
// The lock covers a byte far past the name, so others can still read the name.
constexpr DWORD lockedOffset = 1u << 30;

std::string readName (HANDLE file)
{
    // got stays 0 when the read fails, and cleaned() then turns the empty text into the unknown
    // holder.
    char text[longestName + 1] = {};
    DWORD got = 0;
    SetFilePointer (file, 0, nullptr, FILE_BEGIN);
    ReadFile (file, text, static_cast<DWORD> (longestName), &got, nullptr);
    return cleaned (std::string (text, got));
}
} // namespace

std::unique_ptr<SweepLock> SweepLock::take (const std::string& who, std::string& holder)
{
    const juce::File file (juce::String::fromUTF8 (path().c_str()));
    file.getParentDirectory().createDirectory();
    // Sharing for reading and writing lets a second program open the file and reach the lock test,
    // where it can read the name. Without it the open itself would fail and the holder stay
    // unknown.
    HANDLE h = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        holder = unknownHolder;
        return nullptr;
    }
    OVERLAPPED at {};
    at.Offset = lockedOffset;
    if (! LockFileEx (h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    {
        holder = readName (h);
        CloseHandle (h);
        return nullptr;
    }
    // The file is emptied only once the lock is held; earlier, a refused caller would wipe the
    // holder's name.
    SetFilePointer (h, 0, nullptr, FILE_BEGIN);
    SetEndOfFile (h);
    DWORD written = 0;
    WriteFile (h, who.data(), static_cast<DWORD> (std::min (who.size(), longestName)), &written, nullptr);
    std::unique_ptr<SweepLock> lock (new SweepLock());
    lock->handle = std::make_unique<Handle>();
    lock->handle->file = h;
    return lock;
}

SweepLock::~SweepLock()
{
    if (handle == nullptr || handle->file == INVALID_HANDLE_VALUE)
        return;
    // The name goes while the lock is still held. After unlocking, this could erase the name the
    // next holder has just written.
    SetFilePointer (handle->file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile (handle->file);
    OVERLAPPED at {};
    at.Offset = lockedOffset;
    UnlockFileEx (handle->file, 0, 1, 0, &at);
    CloseHandle (handle->file);
}
#else
struct SweepLock::Handle
{
    int fd = -1;
};

std::unique_ptr<SweepLock> SweepLock::take (const std::string& who, std::string& holder)
{
    const juce::File file (juce::String::fromUTF8 (path().c_str()));
    file.getParentDirectory().createDirectory();
    // flock belongs to the open file, so a second take in this process is refused as another's is.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        holder = unknownHolder;
        return nullptr;
    }
    // LOCK_NB makes a held lock fail at once instead of blocking the caller.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        char text[longestName + 1] = {};
        const auto got = ::pread (fd, text, longestName, 0);
        holder = cleaned (std::string (text, got > 0 ? static_cast<std::size_t> (got) : 0u));
        ::close (fd);
        return nullptr;
    }
    const std::string name = who.substr (0, longestName);
    if (::ftruncate (fd, 0) != 0 || ::pwrite (fd, name.data(), name.size(), 0) != static_cast<ssize_t> (name.size()))
    {
        // The lock holds without the name: another is told "another program".
    }
    std::unique_ptr<SweepLock> lock (new SweepLock());
    lock->handle = std::make_unique<Handle>();
    lock->handle->fd = fd;
    return lock;
}

SweepLock::~SweepLock()
{
    if (handle == nullptr || handle->fd < 0)
        return;
    // Emptied before the close releases the lock, so the next holder's name cannot be hit.
    [[maybe_unused]] const int emptied = ::ftruncate (handle->fd, 0);
    ::close (handle->fd);   // and the lock with it
}
#endif
} // namespace capture
