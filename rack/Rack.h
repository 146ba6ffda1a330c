// Every attached amplifier online at once: one tree, link and editing session each, and what acts
// on several of them (group moves, scenes, storing and locking on all). Amplifiers work in parallel:
// each link has its own threads, so everything is queued on every link before any is waited for.
#pragma once

#include "ChannelGroups.h"
#include "EventLog.h"
#include "SystemFile.h"

#include "link/AmplifierDirectory.h"
#include "link/LinkClient.h"
#include "session/EditSession.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rack
{
class Rack
{
public:
    static constexpr int maxAmplifiers = 8;

    struct Amplifier
    {
        AmplifierIdentity identity;
        std::unique_ptr<Croot> tree;
        std::unique_ptr<LinkClient> link;
        std::unique_ptr<session::EditSession> session;
        LinkClient::Outcome outcome = LinkClient::Outcome::notFound;
        int recalledSlot = -1;          ///< the slot last recalled through the rack (-1: none known)
        std::string recalledSettings;   ///< its settings right after, for the "changed since" mark
        std::int64_t waitingSince = 0;  ///< since when sends wait unanswered (0: none wait)

        bool online() const;
        /** "KDS-500 STAGE R (SIM0002)". */
        std::string label() const;
    };

    explicit Rack (HidPort& port, Clock& clock = Clock::system());
    ~Rack();

    /** Where connects, losses, group moves, scene results and locks are written (none: nowhere), and
        the surface the next actions come from ("window", "osc", "page", "command line"). */
    void setLog (EventLog* log) noexcept { events = log; }
    void setSource (std::string surface) { source = std::move (surface); }

    /** Finds the attached amplifiers (at most eight) and connects each, reading its settings back
        into its own tree. Returns how many are online. */
    int connectAll (int findMs, int silenceMs);
    void disconnectAll();
    /** Connects one amplifier again on a new link (it came back after a loss), reading it back into
        its tree; then a part a scene left pending for it is offered through askPending. */
    bool reconnect (const std::string& serial, int findMs, int silenceMs);

    /** A scene's part for an amplifier that was offline when the scene was recalled. */
    struct PendingPart
    {
        std::string scene;
        SystemAmplifier amplifier; ///< as the file knows it (its model is checked again)
        ScenePart part;
    };
    const std::vector<PendingPart>& pendingParts() const noexcept { return pending; }
    /** Asked when an amplifier with a pending part is online again: true gives it its part now (read
        back and compared as in the scene), false drops it. Without an answer it stays pending. */
    std::function<bool (const Amplifier&, const PendingPart&)> askPending;

    /** How long each online amplifier's sends have waited (for "stalled"). */
    void poll (std::int64_t nowMs);

    std::vector<Amplifier>& amplifiers() noexcept { return members; }
    Amplifier* find (const std::string& serial);
    /** The rack as the group rule sees it: online amplifiers' trees and their names. */
    RackLookup lookup();

    /** Waits until every online amplifier has answered what was queued. The ones that did not
        (lost, timed out) are returned by label. */
    std::vector<std::string> drainAll (int silenceMs);

    /** The group's offsets moved (gain in 0.1 dB, delay in 0.01 ms) on every member's amplifier at
        once, waited for, and kept in the group. False, with the reason naming the member, when the
        rule refuses the move (nothing is sent) or an amplifier did not answer. */
    bool moveGroup (ChannelGroup& group, int gainTenths, int delayHundredths, int silenceMs, std::string& reason);

    /** Asks the amplifier for every group again, into a tree of its own, and says which of the
        groups the editor would send differ from expected's (an empty list: it holds them). False
        when it did not answer. */
    bool verify (Amplifier& amplifier, const Croot& expected, int silenceMs, std::vector<std::string>& differing);

    /** One amplifier's outcome in a scene recall, a store or a lock. */
    struct PartResult
    {
        std::string serial;
        std::string label;
        enum class State { done, pending, failed } state = State::failed;
        std::string detail;
    };
    struct Report
    {
        std::vector<PartResult> parts;
        int done() const;
        /** "3 of 4 recalled; KDS-500 STAGE R (SIM0004) offline: pending". */
        std::string summary (const std::string& verb) const;
    };

    /** A scene, in phases: every part's amplifier checked (online, of the file's model: one offline
        is pending, one of another model fails); slots recalled and settings sent to all at once;
        each read back and compared with what was asked; the groups' offsets set to the scene's. */
    Report recallScene (SystemFile& system, const Scene& scene, int silenceMs);
    /** The file's settings sent to each of its amplifiers that is online, then verified. */
    Report sendSettings (const SystemFile& system, int silenceMs);
    /** What the user chose for each of the file's amplifiers once the differences were shown. */
    enum class Choice { sendFile, takeAmplifier, leave };
    /** system's amplifiers (serials already those of the attached ones) each as chosen: the file's
        settings sent and verified, the amplifier's taken into the file, or nothing. Nothing is sent
        for an amplifier whose choice is not sendFile. */
    Report applyChoices (SystemFile& system, const std::vector<Choice>& choices, int silenceMs);

    /** The groups whose lines differ between settings (a file's) and what tree holds, among those
        the editor sends under settings' mode: "file line" / "amplifier line" pairs. */
    static std::vector<std::pair<std::string, std::string>> differences (const std::string& settings, Croot& tree);

    /** Each online amplifier's current settings stored into slot (2..20) under name, at once. */
    Report storeAll (int slot, const std::string& name, int silenceMs);
    /** Locks (or unlocks) every online amplifier with one four-character code. */
    Report lockAll (bool lock, const std::string& code, int silenceMs);

private:
    void log (Severity severity, const std::string& amplifier, const std::string& text);
    void logReport (const Report& report, const std::string& what, const std::string& verb);

    HidPort& port;
    Clock& clock;
    EventLog* events = nullptr;
    std::string source = "window";
    std::vector<Amplifier> members;
    std::vector<PendingPart> pending;
};

/** For each of the file's amplifiers, the attached one it is: by serial, then by name, then by model
    (each attached amplifier taken once); -1 when none. how says which ("serial", "name", "model"). */
struct Match
{
    int attached = -1;
    std::string how;
};
std::vector<Match> matchAmplifiers (const std::vector<SystemAmplifier>& fileAmplifiers,
                                    const std::vector<AmplifierIdentity>& attached);

/** system with each matched amplifier's serial (in its entry, the groups and the scenes) replaced by
    the attached one's, so everything names what is attached; matches as matchAmplifiers gives them.
    Unmatched amplifiers keep their serials. */
SystemFile matchedToRack (const SystemFile& system, Rack& rack, std::vector<Match>& matches);
} // namespace rack
