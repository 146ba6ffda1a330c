// A session without a screen.
#include "LinkClient.h"

LinkClient::LinkClient (HidPort& port, Clock& clock) : com (port, clock)
{
    com.setSetupControl (this);
    com.setDialogs (this);
}

LinkClient::~LinkClient()
{
    // com is destroyed only after this body, so both pointers are cleared before the client they
    // point to is gone.
    com.setSetupControl (nullptr);
    com.setDialogs (nullptr);
}

// Must run on the message thread: the session's posted messages are dispatched inside the loop and
// change what done() tests. False means a time-out or a loss, and a loss wins even when done()
// holds.
bool LinkClient::pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done() && ! lostLink)
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return ! lostLink;
}

LinkClient::Outcome LinkClient::connect (int findTimeoutMs, int silenceTimeoutMs)
{
    auto& usb = com.transport();
    // A silent amplifier ends the wait too, so true does not yet mean connected.
    auto found = [this, &usb] { return (com.online.load() == 1 && pageOnline) || usb.amplifierSilent.load(); };
    if (! pumpUntil (found, findTimeoutMs))
    {
        // Opened but unanswered still gets the rest of its "/info" resends before we give up.
        if (! lostLink && usb.linkState.load() > 0)
            pumpUntil (found, UsbConnection::infoResendMs * UsbConnection::infoSends);
    }
    if (lostLink)
        return lossOutcome();
    if (com.online.load() == 1 && pageOnline)
        return drain (silenceTimeoutMs);
    if (usb.amplifierSilent.load() || usb.linkState.load() > 0)
        return Outcome::notAnswering;
    return usb.amplifierNotOpenable.load() ? Outcome::notOpenable : Outcome::notFound;
}

LinkClient::Outcome LinkClient::drain (int silenceTimeoutMs)
{
    for (;;)
    {
        const int before = com.queuedCount();
        if (before == 0)
            return Outcome::ok;
        // The count must fall below this round's start: from 5, one answer plus one newly queued
        // packet leaves 5, and the wait goes on.
        const bool progressed = pumpUntil ([this, before] { return com.queuedCount() < before; }, silenceTimeoutMs);
        // pumpUntil also returns false on a loss, so this comes before the time-out check.
        if (lostLink)
            return lossOutcome();
        if (! progressed)
            return Outcome::timedOut;
    }
}

void LinkClient::disconnect()
{
    goOfflineUI();
}

void LinkClient::setInfo (const std::string& name, int modelIndex)
{
    infoName = name;
    infoModel = modelIndex;
}

void LinkClient::goOfflineUI()
{
    if (pageOnline)
        com.goOffline();
    pageOnline = false;
}

void LinkClient::connectUI()
{
    if (! pageOnline && com.transport().linkState.load() > 0)
    {
        // Queues the read-back before pageOnline lets connect() start draining.
        com.goOnline();
        pageOnline = true;
    }
}

void LinkClient::warn (const std::string& title, const std::string&, const std::string&)
{
    // Never cleared: after a loss, each later connect() on this client returns the loss outcome.
    lostLink = true;
    poweredOffLink = poweredOffLink || title == osc::poweredOffTitle;
}
