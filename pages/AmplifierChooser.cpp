// Choosing one amplifier among several.
#include "AmplifierChooser.h"

#include "presets/RecentFiles.h"

#include <juce_events/juce_events.h>

namespace
{
// Decides which attached amplifier the USB link aims at and keeps the user's pick in the settings.
// At the start a remembered key becomes the target if a present amplifier matches it. Connecting
// with at most one present clears the target; with more, the link is paused, each amplifier is
// probed and the user picks from the reachable ones. The target is set before the reconnect is
// requested, so the new connection uses it.
constexpr const char* settingsKey = "amplifierSerial";
}

AmplifierChooser::Memory AmplifierChooser::settingsMemory()
{
    return { [] { return RecentFiles::instance().settings().getValue (settingsKey).toStdString(); },
             [] (const std::string& key) {
                 auto& settings = RecentFiles::instance().settings();
                 settings.setValue (settingsKey, juce::String::fromUTF8 (key.c_str()));
                 // Writes the file now, so the pick does not depend on a later save.
                 settings.saveIfNeeded();
             } };
}

// The dialog service is held as a reference to the caller's pointer, so one installed or cleared
// later is seen here. Both that pointer and the session must outlive this object.
AmplifierChooser::AmplifierChooser (osc::OscCom& session, osc::DialogService*& dialogService, Memory store)
    : com (session), dialogs (dialogService), memory (std::move (store))
{
}

void AmplifierChooser::preferRemembered()
{
    const auto remembered = memory.recall ? memory.recall() : std::string();
    auto& usb = com.transport();
    if (! remembered.empty() && ! amplifiers::matching (amplifiers::present (usb.hidPort()), remembered).empty())
        usb.setTarget (remembered);
}

std::vector<AmplifierIdentity> AmplifierChooser::probeWithLinkPaused()
{
    // The transport lets go of its amplifier while each one is asked who it is.
    auto& usb = com.transport();
    usb.pauseRequested = true;
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    // Waits for the link thread to confirm the pause, for about 2 seconds at most. A thread that
    // is not running cannot confirm, so it ends the wait at once.
    while (! usb.paused.load() && usb.isThreadRunning() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (2);
    auto list = amplifiers::probe (usb.hidPort());
    // Must follow the probe on every path, or the link would stay asked to pause.
    usb.pauseRequested = false;
    return list;
}

void AmplifierChooser::connectOrChoose()
{
    auto& usb = com.transport();
    if (amplifiers::present (usb.hidPort()).size() <= 1)
    {
        // One amplifier (or none yet): whichever is attached is the one the user means.
        usb.setTarget ({});
        com.requestReconnect();
        return;
    }
    chooseNow();
}

void AmplifierChooser::chooseNow()
{
    auto& usb = com.transport();
    std::vector<AmplifierIdentity> reachable;
    for (auto& amplifier : probeWithLinkPaused())
        if (amplifier.access != AmplifierIdentity::Access::noAccess)
            reachable.push_back (amplifier);

    // Several may be present but just one reachable; it is taken without a question and is not
    // stored as the remembered pick.
    if (reachable.size() == 1)
    {
        usb.setTarget (reachable.front().key());
        com.requestReconnect();
        return;
    }

    std::vector<std::string> items;
    // Stays -1 unless the present target is among the reachable ones; it decides below whether a
    // cancel reconnects.
    int current = -1;
    const auto target = usb.getTarget();
    for (const auto& amplifier : reachable)
    {
        if (amplifier.key() == target)
            current = static_cast<int> (items.size());
        items.push_back (amplifiers::describe (amplifier));
    }
    // Nothing reachable or no dialog service counts as a cancel.
    const int picked = reachable.empty() || dialogs == nullptr ? -1 : dialogs->choose (chooserTitle, chooserMessage, items, "Connect");
    if (picked < 0 || picked >= static_cast<int> (reachable.size()))
    {
        // Cancel: the link goes back to what it had, if it had one.
        if (current >= 0)
            com.requestReconnect();
        return;
    }
    const auto key = reachable[static_cast<std::size_t> (picked)].key();
    usb.setTarget (key);
    if (memory.remember)
        memory.remember (key);
    com.requestReconnect();
}
