// One editor per user: a lock file in the user's own settings folder, so another user's editor
// on the same machine never blocks this one (a machine-wide lock in /var/tmp would).
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class SingleInstance
{
public:
    /** Tries to take the lock beside the settings ("~/.config/Tessaro/instance.lock"). */
    SingleInstance();
    ~SingleInstance();

    /** False when another editor of this user holds the lock. */
    bool isOnlyInstance() const noexcept { return owned; }

    static juce::File lockFile();

    /** The editor that holds the lock answers requests from later starts ("open PATH") with
        answer's text; on Windows files come as the framework's broadcasts instead. */
    void listen (std::function<juce::String (const juce::String& request)> answer);
    /** From a later start: the running editor's answer to request, or false when none came. */
    static bool ask (const juce::String& request, juce::String& answer);

private:
    bool owned = false;
   #if JUCE_WINDOWS
    std::unique_ptr<juce::InterProcessLock> lock;
   #else
    int handle = -1;
    struct Listener;
    std::unique_ptr<Listener> listener;
   #endif

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};
