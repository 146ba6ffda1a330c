// The simulated amplifier's state file.
#include "SimulatorStateFile.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::size_t maxStateBytes = 4u << 20;
}

SimulatorStateFile::SimulatorStateFile (std::string stateFile) : file (std::move (stateFile))
{
    lockHandle = ::open ((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockHandle >= 0 && ::flock (lockHandle, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (lockHandle);
        lockHandle = -1;
    }
}

SimulatorStateFile::~SimulatorStateFile()
{
    if (lockHandle >= 0)
        ::close (lockHandle); // releases the lock
}

SimulatorStateFile::ReadResult SimulatorStateFile::read (std::string& text) const
{
    struct stat status {};
    if (::stat (file.c_str(), &status) != 0)
        return ReadResult::missing;
    if (! S_ISREG (status.st_mode))
        return ReadResult::unreadable;

    std::FILE* in = std::fopen (file.c_str(), "rb");
    if (in == nullptr)
        return ReadResult::unreadable;
    text.clear();
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread (buffer, 1, sizeof (buffer), in)) > 0 && text.size() <= maxStateBytes)
        text.append (buffer, got);
    const bool failed = std::ferror (in) != 0 || text.size() > maxStateBytes;
    std::fclose (in);
    return failed ? ReadResult::unreadable : ReadResult::ok;
}

bool SimulatorStateFile::save (const std::string& text) const
{
    if (! isOwned())
        return false;

    const std::string temporary = file + ".tmp";
    const int handle = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0)
        return false;

    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();)
    {
        const ssize_t wrote = ::write (handle, text.data() + done, text.size() - done);
        ok = wrote > 0;
        done += ok ? static_cast<std::size_t> (wrote) : 0;
    }
    ok = ok && ::fsync (handle) == 0;
    ok = (::close (handle) == 0) && ok;
    if (ok && std::rename (temporary.c_str(), file.c_str()) == 0)
        return true;
    std::remove (temporary.c_str());
    return false;
}
