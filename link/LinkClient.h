// Drives a session without a screen: connects as the editor does after "Connect", waits for the
// read-back, and reports losses. Used by the command-line tool and by tests.
#pragma once

#include "OscCom.h"

#include <functional>
#include <string>

class LinkClient final : public osc::SetupControl, public osc::DialogService
{
public:
    enum class Outcome { ok, lost, poweredOff, notFound, notOpenable, notAnswering, timedOut };

    LinkClient (HidPort& port, Clock& clock = Clock::system());
    ~LinkClient() override;

    /** Waits for the amplifier's "/info", goes online and waits until every query is answered. */
    Outcome connect (int findTimeoutMs, int silenceTimeoutMs);
    /** Waits until the queue has drained. A slow amplifier is waited for as long as answers keep
        coming: only silenceTimeoutMs without one queued packet being answered is a time-out. */
    Outcome drain (int silenceTimeoutMs);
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
    /** A command has no one to ask and makes no offline edits, so no connect asks which settings
        to keep; were one asked, Cancel. The amplifier is picked before connecting (--device). */
    int ask (const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }

    bool lost() const noexcept { return lostLink; }

private:
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs);
    Outcome lossOutcome() const noexcept { return poweredOffLink ? Outcome::poweredOff : Outcome::lost; }

    osc::OscCom com;
    bool pageOnline = false;
    bool lostLink = false;
    bool poweredOffLink = false;
    std::string infoName;
    int infoModel = 3;
};
