// The simulated amplifier's state file.
#include "SimulatorStateFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
 #include <fstream>
 #include <windows.h>
#else
 #include <sys/file.h>
 #include <unistd.h>
#endif

namespace
{
// Keeps one text file on disk for one process at a time. The constructor takes a lock on a
// neighbouring ".lock" file and holds it until destruction; if that fails, it stores the reason.
// Reading works without the lock, but save checks ownership first, then writes a ".tmp" file and
// moves it over the target, so the old text stays in place until the new text is complete. The
// limit below applies to reading only.
constexpr std::size_t maxStateBytes = 4u << 20;

#if defined(_WIN32)
std::wstring widePath (const std::string& utf8)
{
    return std::filesystem::u8path (utf8).wstring();
}
#endif
} // namespace

SimulatorStateFile::SimulatorStateFile (std::string stateFile) : file (std::move (stateFile))
{
   #if defined(_WIN32)
    // Opened without sharing: a second process cannot open it while this one holds it.
    const HANDLE handle = ::CreateFileW (widePath (file + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    lockHandle = handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t> (handle);
    const auto failure = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    const bool inUse = failure == ERROR_SHARING_VIOLATION || failure == ERROR_LOCK_VIOLATION;
    const bool noFolder = failure == ERROR_PATH_NOT_FOUND;
    const bool denied = failure == ERROR_ACCESS_DENIED;
   #else
    // The lock sits on its own file because save replaces the state file: a lock on the old file
    // would not guard the new one. O_CLOEXEC keeps a program started by exec from inheriting the
    // descriptor and with it the lock.
    lockHandle = ::open ((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int failure = lockHandle < 0 ? errno : 0;
    bool inUse = false;
    // LOCK_NB makes a held lock fail at once instead of blocking the constructor.
    if (lockHandle >= 0 && ::flock (static_cast<int> (lockHandle), LOCK_EX | LOCK_NB) != 0)
    {
        // Read errno before close, which may overwrite it.
        inUse = errno == EWOULDBLOCK;
        ::close (static_cast<int> (lockHandle));
        lockHandle = -1;
    }
    // failure comes from open alone, so after a refused flock both tests are false and the message
    // is chosen by inUse.
    const bool noFolder = failure == ENOENT || failure == ENOTDIR;
    const bool denied = failure == EACCES || failure == EROFS || failure == EPERM;
   #endif
    if (lockHandle >= 0)
        return;
    // Told apart: a missing folder or a read-only place is no other process, and is mended otherwise.
    const auto folder = std::filesystem::u8path (file).parent_path().u8string();
    // A bare name such as "state.txt" has an empty parent path, shown as ".".
    notOwned = noFolder ? "cannot be kept: its folder " + (folder.empty() ? std::string (".") : folder) + " does not exist"
             : denied ? "cannot be kept: no permission to create " + file + ".lock"
             : inUse  ? "is in use by another process"
                      : "cannot be locked (" + file + ".lock)";
}

SimulatorStateFile::~SimulatorStateFile()
{
    if (lockHandle < 0)
        return;
   #if defined(_WIN32)
    ::CloseHandle (reinterpret_cast<HANDLE> (lockHandle));
   #else
    ::close (static_cast<int> (lockHandle)); // releases the lock
   #endif
}

SimulatorStateFile::ReadResult SimulatorStateFile::read (std::string& text) const
{
   #if defined(_WIN32)
    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::u8path (file), error);
    if (! std::filesystem::exists (status))
        return ReadResult::missing;
    if (! std::filesystem::is_regular_file (status))
        return ReadResult::unreadable;
    std::FILE* in = ::_wfopen (widePath (file).c_str(), L"rb");
   #else
    struct stat status {};
    if (::stat (file.c_str(), &status) != 0)
        return ReadResult::missing;
    // A folder or a pipe is turned away before fopen, which could block on a pipe.
    if (! S_ISREG (status.st_mode))
        return ReadResult::unreadable;

    std::FILE* in = std::fopen (file.c_str(), "rb");
   #endif
    if (in == nullptr)
        return ReadResult::unreadable;
    text.clear();
    char buffer[8192];
    std::size_t got = 0;
    // The size is tested after each read, so text passes the limit by less than one buffer. A file
    // of exactly 4 MiB is accepted; one more byte is appended, ends the loop and makes the result
    // unreadable.
    while ((got = std::fread (buffer, 1, sizeof (buffer), in)) > 0 && text.size() <= maxStateBytes)
        text.append (buffer, got);
    // On unreadable, text may hold part of the file, so callers must go by the result.
    const bool failed = std::ferror (in) != 0 || text.size() > maxStateBytes;
    std::fclose (in);
    return failed ? ReadResult::unreadable : ReadResult::ok;
}

bool SimulatorStateFile::save (const std::string& text) const
{
    if (! isOwned())
        return false;

    // Being in the same folder keeps the rename within one file system. The fixed name suffices
    // because only the lock's owner gets here.
    const std::string temporary = file + ".tmp";
   #if defined(_WIN32)
    bool ok = false;
    {
        // The inner block closes the stream before the move, since Windows will not move a file
        // the stream still holds open.
        std::ofstream out (std::filesystem::u8path (temporary), std::ios::binary | std::ios::trunc);
        out.write (text.data(), static_cast<std::streamsize> (text.size()));
        out.flush();
        ok = static_cast<bool> (out);
    }
    // MoveFileEx replaces the target in one step, as rename does on POSIX.
    if (ok && ::MoveFileExW (widePath (temporary).c_str(), widePath (file).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileW (widePath (temporary).c_str());
    return false;
   #else
    const int handle = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0)
        return false;

    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();)
    {
        // write may take fewer bytes than asked: if 4096 of 10000 are taken, the next call starts
        // at 4096 with 5904 left.
        const ssize_t wrote = ::write (handle, text.data() + done, text.size() - done);
        ok = wrote > 0;
        done += ok ? static_cast<std::size_t> (wrote) : 0;
    }
    // Synced before the rename, so that a crash cannot leave the final name on data that never
    // reached the disk.
    ok = ok && ::fsync (handle) == 0;
    // close stands first so that it runs even after a failed write.
    ok = (::close (handle) == 0) && ok;
    if (ok && std::rename (temporary.c_str(), file.c_str()) == 0)
        return true;
    std::remove (temporary.c_str());
    return false;
   #endif
}
