// A session without a screen.
#include "LinkClient.h"

LinkClient::LinkClient (HidPort& port, Clock& clock) : com (port, clock)
{
    com.setSetupControl (this);
    com.setDialogs (this);
}

LinkClient::~LinkClient()
{
    com.setSetupControl (nullptr);
    com.setDialogs (nullptr);
}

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

LinkClient::Outcome LinkClient::connect (int findTimeoutMs, int readBackTimeoutMs)
{
    if (! pumpUntil ([this] { return com.online.load() == 1 && pageOnline; }, findTimeoutMs))
    {
        if (lostLink)
            return Outcome::lost;
        return com.transport().amplifierNotOpenable.load() ? Outcome::notOpenable : Outcome::notFound;
    }
    return drain (readBackTimeoutMs);
}

LinkClient::Outcome LinkClient::drain (int timeoutMs)
{
    if (pumpUntil ([this] { return com.queuedCount() == 0; }, timeoutMs))
        return Outcome::ok;
    return lostLink ? Outcome::lost : Outcome::timedOut;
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
        com.goOnline();
        pageOnline = true;
    }
}

void LinkClient::warn (const std::string&, const std::string&, const std::string&)
{
    lostLink = true;
}
