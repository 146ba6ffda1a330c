// One editor per user: a lock file in the user's own settings folder, so another user's editor
// on the same machine never blocks this one (a machine-wide lock in /var/tmp would).
#pragma once

#include <juce_core/juce_core.h>

class SingleInstance
{
public:
    /** Tries to take the lock beside the settings ("~/.config/Tessaro/instance.lock"). */
    SingleInstance();
    ~SingleInstance();

    /** False when another editor of this user holds the lock. */
    bool isOnlyInstance() const noexcept { return owned; }

    static juce::File lockFile();

private:
    bool owned = false;
   #if JUCE_WINDOWS
    std::unique_ptr<juce::InterProcessLock> lock;
   #else
    int handle = -1;
   #endif

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};
