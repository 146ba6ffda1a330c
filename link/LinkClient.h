// Drives a session without a screen: connects as the editor does after "Connect", waits for the
// read-back, and reports losses. Used by the command-line tool and by tests.
#pragma once

#include "OscCom.h"

#include <functional>
#include <string>

class LinkClient final : public osc::SetupControl, public osc::DialogService
{
public:
    enum class Outcome { ok, lost, notFound, notOpenable, timedOut };

    LinkClient (HidPort& port, Clock& clock = Clock::system());
    ~LinkClient() override;

    /** Waits for the amplifier's "/info", goes online and waits until every query is answered. */
    Outcome connect (int findTimeoutMs, int readBackTimeoutMs);
    /** Waits until the queue has drained. */
    Outcome drain (int timeoutMs);
    void disconnect();

    osc::OscCom& session() noexcept { return com; }
    const std::string& amplifierName() const noexcept { return infoName; }
    int model() const noexcept { return infoModel; }

    // SetupControl
    void setInfo (const std::string& name, int modelIndex) override;
    void showOfflineLabel() override {}
    void setPresetName (int, const std::string&) override {}
    void presetLoaded (const std::string&) override {}
    void presetSaved (int, const std::string&) override {}
    void setAmpName (const std::string&) override {}
    void setLockState (std::int32_t) override {}
    void goOfflineUI() override;
    void connectUI() override;

    // DialogService: connects without asking; a warning means the link was lost.
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    void warn (const std::string& title, const std::string&, const std::string&) override;

    bool lost() const noexcept { return lostLink; }

private:
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs);

    osc::OscCom com;
    bool pageOnline = false;
    bool lostLink = false;
    std::string infoName;
    int infoModel = 3;
};
