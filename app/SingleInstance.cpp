// One editor per user.
#include "SingleInstance.h"

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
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

SingleInstance::~SingleInstance()
{
   #if ! JUCE_WINDOWS
    if (handle >= 0)
        ::close (handle);
   #endif
}
