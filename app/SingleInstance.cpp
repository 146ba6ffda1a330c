// One editor per user.
#include "SingleInstance.h"

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/file.h>
 #include <sys/socket.h>
 #include <sys/stat.h>
 #include <sys/un.h>
 #include <unistd.h>
 #include <cstring>
#endif

#if ! JUCE_WINDOWS
namespace
{
// Beside the lock, in the user's own settings folder: only this user's later starts reach it.
juce::File socketFile()
{
    return SingleInstance::lockFile().getSiblingFile ("instance.socket");
}

bool socketAddress (sockaddr_un& address)
{
    const auto path = socketFile().getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

/** One line (up to the newline), waiting at most timeoutMs in all. */
juce::String readLine (int fd, int timeoutMs)
{
    std::string line;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    char c = 0;
    while (line.size() < 4096)
    {
        const auto now = juce::Time::getMillisecondCounter();
        pollfd p { fd, POLLIN, 0 };
        if (now >= end || ::poll (&p, 1, static_cast<int> (end - now)) <= 0 || ::read (fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return juce::String::fromUTF8 (line.c_str());
}

void writeLine (int fd, const juce::String& text)
{
    const auto line = text.toStdString() + "\n";
    (void) ! ::write (fd, line.data(), line.size());
}
} // namespace

struct SingleInstance::Listener final : juce::Timer
{
    int fd = -1;
    std::function<juce::String (const juce::String&)> answer;

    ~Listener() override
    {
        stopTimer();
        if (fd >= 0)
        {
            ::close (fd);
            socketFile().deleteFile();
        }
    }
    void timerCallback() override
    {
        // A later start waits for its answer, so each is served whole; none waits long.
        for (int client; (client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        {
            const auto request = readLine (client, 1000);
            writeLine (client, answer != nullptr ? answer (request) : juce::String ("not understood"));
            ::close (client);
        }
    }
};
#endif

juce::File SingleInstance::lockFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tessaro")
        .getChildFile ("instance.lock");
}

SingleInstance::SingleInstance()
{
   #if JUCE_WINDOWS
    // Windows names this lock per session, which is per user already.
    lock = std::make_unique<juce::InterProcessLock> ("Tessaro editor");
    owned = lock->enter (0);
   #else
    const auto file = lockFile();
    file.getParentDirectory().createDirectory();
    handle = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A lock that cannot even be made must not keep the editor from starting.
    owned = handle < 0 || ::flock (handle, LOCK_EX | LOCK_NB) == 0;
   #endif
}

void SingleInstance::listen (std::function<juce::String (const juce::String&)> answer)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (answer);
   #else
    sockaddr_un address;
    if (! owned || ! socketAddress (address))
        return;
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // A socket left by an editor that ended without cleaning up; the lock says none runs now.
    socketFile().deleteFile();
    const auto oldMask = ::umask (0077);
    const bool bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (oldMask);
    if (! bound || ::listen (fd, 4) != 0)
    {
        ::close (fd);
        return;
    }
    listener = std::make_unique<Listener>();
    listener->fd = fd;
    listener->answer = std::move (answer);
    listener->startTimer (100);
   #endif
}

bool SingleInstance::ask (const juce::String& request, juce::String& answer)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (request, answer);
    return false;
   #else
    sockaddr_un address;
    if (! socketAddress (address))
        return false;
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        writeLine (fd, request);
        answer = readLine (fd, 5000);
        answered = answer.isNotEmpty();
    }
    ::close (fd);
    return answered;
   #endif
}

SingleInstance::~SingleInstance()
{
   #if ! JUCE_WINDOWS
    listener.reset();
    if (handle >= 0)
        ::close (handle);
   #endif
}
