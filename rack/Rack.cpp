/*
 * Drives several amplifiers through one port, each with its own link, edit session and settings
 * tree. connectAll finds them and reads them in. Later operations first check which amplifiers can
 * take part, queue messages to all of those, and then wait for the links one by one. A recall also
 * reads the values back into a fresh tree, since an emptied queue says nothing about what the
 * amplifier holds. An amplifier that stops answering stays in the list as offline, and its scene
 * parts can wait in pending until reconnect() offers them again.
 */
#include "Rack.h"

#include "AmplifierTrees.h"

#include "link/AmpCommands.h"
#include "model/SendRules.h"

#include <algorithm>
#include <sstream>

namespace rack
{
bool Rack::Amplifier::online() const
{
    // outcome holds the result of the last connect or failed drain, while lost() asks the link
    // itself; either one can take the amplifier offline.
    return link != nullptr && outcome == LinkClient::Outcome::ok && ! link->lost();
}

std::string Rack::Amplifier::label() const
{
    // A model number outside the table falls back to noModel, which keeps the index below within
    // modelLabels.
    const int model = identity.model >= 0 && identity.model < amp::modelCount ? identity.model : amp::noModel;
    return std::string (amp::modelLabels[model]) + " " + identity.name + " (" + identity.key() + ")";
}

namespace
{
/** The group lines of held that differ from wanted's, among those the editor sends under wanted's
    mode (while B follows A, B is never sent): (wanted's line, held's line). */
std::vector<std::pair<std::string, std::string>> differingLines (Croot& wanted, Croot& held)
{
    std::istringstream want (settingsOf (wanted)), got (settingsOf (held));
    std::vector<std::pair<std::string, std::string>> lines;
    // Both texts come from settingsOf, so their lines have the same order and can be compared in
    // pairs.
    for (std::string w, h; std::getline (want, w) && std::getline (got, h);)
        if (w != h && send_rules::editorSends (wanted, w.substr (0, w.find (' ')).c_str()))
            lines.emplace_back (w, h);
    return lines;
}
} // namespace

Rack::Rack (HidPort& p, Clock& c) : port (p), clock (c) {}

void Rack::log (Severity severity, const std::string& amplifier, const std::string& text)
{
    if (events != nullptr)
        events->add (severity, amplifier, source, text);
}

void Rack::logReport (const Report& report, const std::string& what, const std::string& verb)
{
    for (const auto& p : report.parts)
        log (p.state == PartResult::State::done ? Severity::info : Severity::warning, p.serial,
             what + (p.state == PartResult::State::done ? ": done" : ": " + p.detail));
    // The closing line for the whole rack has an empty serial. It is a warning as soon as one part
    // is not done.
    log (report.done() == static_cast<int> (report.parts.size()) ? Severity::info : Severity::warning, {},
         what + ": " + report.summary (verb));
}

Rack::~Rack()
{
    disconnectAll();
}

namespace
{
/** A new link aimed at the amplifier, writing into its tree, and a session on it. */
void attachLink (Rack::Amplifier& a, HidPort& port, Clock& clock)
{
    // The old session points into the old link, so it has to go before the link is replaced.
    a.session.reset();
    a.link = std::make_unique<LinkClient> (port, clock);
    a.link->session().setTree (a.tree.get());
    a.link->session().transport().setTarget (a.identity.key());
    a.session = std::make_unique<session::EditSession> (*a.tree, &a.link->session(), &a.link->session());
}
} // namespace

int Rack::connectAll (int findMs, int silenceMs)
{
    // The old links are closed before the probe uses the same port. Clearing the members also ends
    // all pointers that find() gave out.
    disconnectAll();
    members.clear();
    auto found = amplifiers::probe (port, clock);
    if (found.size() > static_cast<std::size_t> (maxAmplifiers))
        found.resize (static_cast<std::size_t> (maxAmplifiers));
    for (auto& identity : found)
    {
        Amplifier a;
        a.identity = identity;
        a.tree = factoryTree();
        attachLink (a, port, clock);
        // The tree and the link are held by pointer, so the addresses that attachLink passed
        // around stay right when the Amplifier is moved.
        members.push_back (std::move (a));
    }
    // Each connect reads its amplifier back; the others' links are idle meanwhile.
    int online = 0;
    for (auto& a : members)
    {
        a.outcome = a.link->connect (findMs, silenceMs);
        log (a.outcome == LinkClient::Outcome::ok ? Severity::info : Severity::error, a.identity.key(),
             a.outcome == LinkClient::Outcome::ok ? "connected" : "did not connect");
        // What the amplifier says of itself replaces the probe's name and model; an empty name
        // leaves the probe's in place. One that did not connect stays a member, so reconnect() can
        // find it.
        if (a.outcome == LinkClient::Outcome::ok)
        {
            ++online;
            if (! a.link->amplifierName().empty())
                a.identity.name = a.link->amplifierName();
            a.identity.model = a.link->model();
        }
    }
    return online;
}

bool Rack::reconnect (const std::string& serial, int findMs, int silenceMs)
{
    auto* a = find (serial);
    if (a == nullptr)
        return false;
    if (a->link != nullptr)
        a->link->disconnect();
    // The link and session are new, but the tree is the same object, so pointers to it stay valid.
    attachLink (*a, port, clock);
    a->outcome = a->link->connect (findMs, silenceMs);
    a->waitingSince = 0;
    log (a->online() ? Severity::info : Severity::error, serial, a->online() ? "connected again" : "did not connect");
    if (! a->online())
        return false;
    const auto it = std::find_if (pending.begin(), pending.end(), [&] (const PendingPart& p) { return p.amplifier.serial == serial; });
    if (it == pending.end() || ! askPending)
        return true;
    const PendingPart part = *it;
    // Copied and erased before the recall, because recallScene changes pending itself. It takes
    // nothing out for an amplifier that is online, so a part left here would be offered again at
    // the next reconnect.
    pending.erase (it);
    if (askPending (*a, part))
    {
        // Recalled as in the scene: checked, sent, read back; pending again only if it went away again.
        SystemFile one;
        // The entry saved with the part gives recallScene the model to check against. The scene
        // made below has no offsets, so no group is changed.
        one.amplifiers.push_back (part.amplifier);
        recallScene (one, Scene { part.scene, { part.part }, {} }, silenceMs);
    }
    else
        log (Severity::info, serial, "pending part of scene \"" + part.scene + "\" dropped");
    // True means that the amplifier connected, whatever became of its pending part.
    return true;
}

void Rack::poll (std::int64_t nowMs)
{
    for (auto& a : members)
    {
        if (! a.online())
        {
            a.waitingSince = 0;
            continue;
        }
        // The link keeps the meters streaming by itself (a request brings a run of them), so a
        // queue that stays full for a second is a stalled amplifier.
        const bool waiting = a.link->session().queuedCount() > 0;
        // Keeps the time at which the queue was first seen filled: filled at 5000 and still so at
        // 6200, it stays 5000, which makes a wait of 1200 ms. An empty queue sets it back to 0,
        // meaning not waiting.
        a.waitingSince = ! waiting ? 0 : a.waitingSince == 0 ? nowMs : a.waitingSince;
    }
}

void Rack::disconnectAll()
{
    for (auto& a : members)
        if (a.link != nullptr)
            a.link->disconnect();
}

Rack::Amplifier* Rack::find (const std::string& serial)
{
    // The pointer is into members and holds until the next connectAll().
    for (auto& a : members)
        if (a.identity.key() == serial)
            return &a;
    return nullptr;
}

RackLookup Rack::lookup()
{
    // An offline amplifier has no tree here but still has a name below, so a refusal can say which
    // one it is. Both functions hold this rack and must not outlive it.
    return { [this] (const std::string& serial) -> Croot* {
                auto* a = find (serial);
                return a != nullptr && a->online() ? a->tree.get() : nullptr;
            },
             [this] (const std::string& serial) {
                 auto* a = find (serial);
                 return a != nullptr ? a->identity.name : std::string();
             } };
}

std::vector<std::string> Rack::drainAll (int silenceMs)
{
    std::vector<std::string> failed;
    for (auto& a : members)
    {
        if (! a.online())
            continue;
        if (const auto outcome = a.link->drain (silenceMs); outcome != LinkClient::Outcome::ok)
        {
            // Storing the outcome makes online() false, so later calls pass this amplifier over.
            // The loop goes on, and the others still get their wait.
            a.outcome = outcome;
            failed.push_back (a.label());
        }
    }
    return failed;
}

bool Rack::moveGroup (ChannelGroup& group, int gainTenths, int delayHundredths, int silenceMs, std::string& reason)
{
    const auto plan = planMove (group, gainTenths, delayHundredths, lookup());
    if (plan.refused)
    {
        reason = plan.reason;
        log (Severity::warning, {}, reason);
        return false;
    }
    for (const auto& move : plan.moves)
    {
        // Not null here: planMove refuses the whole group if a member's tree cannot be found, and
        // the members have not changed since.
        auto* a = find (move.channel.serial);
        auto& channel = *a->tree->channels[move.channel.channel];
        // Compared before the new positions are set, as afterwards both would look unchanged. A
        // move of the gain alone then sends no delay.
        const bool gainMoves = channel.xover->gain->gain->getPosition() != move.gainPosition;
        const bool delayMoves = channel.delay->del->getPosition() != move.delayPosition;
        channel.xover->gain->gain->setPosition (move.gainPosition);
        channel.delay->del->setPosition (move.delayPosition);
        if (gainMoves)
            a->session->commit (*channel.xover->gain);
        if (delayMoves)
            a->session->commit (*channel.delay);
    }
    // The offsets are stored before the wait. A false for a missing answer therefore leaves trees
    // and offsets at the new values, while a false for a refusal has changed nothing.
    group.gainTenths = gainTenths;
    group.delayHundredths = delayHundredths;
    log (Severity::info, {}, "Group \"" + group.name + "\" set to " + tenthsText (gainTenths) + " dB, " + hundredthsText (delayHundredths) + " ms");
    if (const auto failed = drainAll (silenceMs); ! failed.empty())
    {
        reason = "Group \"" + group.name + "\": no answer from " + failed.front();
        log (Severity::error, {}, reason);
        return false;
    }
    return true;
}

bool Rack::verify (Amplifier& amplifier, const Croot& expected, int silenceMs, std::vector<std::string>& differing)
{
    // An empty list with a false result means no answer; with a true result it means that the
    // values agree.
    differing.clear();
    if (! amplifier.online())
        return false;
    // The answers go into a tree of their own, so an answer that never comes cannot pass for one.
    auto readBack = std::make_unique<Croot>();
    readBack->buildAddresses();
    auto& com = amplifier.link->session();
    com.setTree (readBack.get());
    // One packet per group, holding just the address, asks for the group's values.
    readBack->visitGroups ([&com] (Cnode& group) { com.queuePacket (OscPacket::build (group.getAddress())); });
    const auto outcome = amplifier.link->drain (silenceMs);
    // The amplifier's own tree goes back in before any return, since readBack is deleted at the
    // end and a late answer would otherwise be written into it.
    com.setTree (amplifier.tree.get());
    if (outcome != LinkClient::Outcome::ok)
    {
        amplifier.outcome = outcome;
        return false;
    }
    // The cast is there because settingsOf takes a non-const tree. The part of the line before the
    // first space is the group's address.
    for (const auto& [wanted, held] : differingLines (const_cast<Croot&> (expected), *readBack))
        differing.push_back (wanted.substr (0, wanted.find (' ')));
    return true;
}

int Rack::Report::done() const
{
    return static_cast<int> (std::count_if (parts.begin(), parts.end(), [] (const PartResult& p) { return p.state == PartResult::State::done; }));
}

std::string Rack::Report::summary (const std::string& verb) const
{
    // Two of three done reads as "2 of 3 recalled", followed by the label and detail of the third.
    std::string text = std::to_string (done()) + " of " + std::to_string (parts.size()) + " " + verb;
    for (const auto& p : parts)
        if (p.state != PartResult::State::done)
            text += "; " + p.label + " " + p.detail;
    return text;
}

namespace
{
void settle (Rack::Report& report, const std::vector<Rack::Amplifier*>& asked, int silenceMs)
{
    // Every amplifier was asked before any is waited for: they work in parallel.
    for (std::size_t i = 0; i < asked.size(); ++i)
    {
        // parts and asked share their index; a null entry was not asked anything and keeps the
        // result it has.
        auto& part = report.parts[i];
        if (asked[i] == nullptr || part.state != Rack::PartResult::State::done)
            continue;
        if (asked[i]->link->drain (silenceMs) != LinkClient::Outcome::ok)
        {
            // Marks the amplifier offline for the calls that follow as well, not just for this
            // report.
            asked[i]->outcome = LinkClient::Outcome::lost;
            part.state = Rack::PartResult::State::failed;
            part.detail = "stopped answering";
        }
    }
}

std::string firstOf (const std::vector<std::string>& addresses)
{
    // The list must not be empty. Three addresses give the first "and 2 more".
    return addresses.size() == 1 ? addresses[0] : addresses[0] + " and " + std::to_string (addresses.size() - 1) + " more";
}
} // namespace

Rack::Report Rack::recallScene (SystemFile& system, const Scene& scene, int silenceMs)
{
    // The report's parts, asked and wanted all run parallel to scene.parts, so each loop must add
    // one entry per part, also for a part it skips.
    Report report;
    std::vector<Amplifier*> asked;
    std::vector<std::unique_ptr<Croot>> wanted;
    // Phase 1: every part's amplifier is here, online and of the file's model.
    for (const auto& part : scene.parts)
    {
        PartResult result;
        result.serial = part.serial;
        // The scene can name a serial that the file has no entry for. The label then has no name
        // and the model check is skipped.
        const auto* inFile = system.amplifier (part.serial);
        auto* a = find (part.serial);
        result.label = a != nullptr ? a->label()
                                    : std::string (amp::modelLabels[inFile != nullptr ? inFile->model : amp::noModel]) + " "
                                          + (inFile != nullptr ? inFile->name : std::string()) + " (" + part.serial + ")";
        if (a == nullptr || ! a->online())
        {
            result.state = PartResult::State::pending;
            result.detail = "offline: pending";
            // A null entry in asked keeps the later phases away from this part.
            a = nullptr;
            // The latest scene's part is what it gets when it is back.
            pending.erase (std::remove_if (pending.begin(), pending.end(),
                                           [&] (const PendingPart& p) { return p.amplifier.serial == part.serial; }),
                           pending.end());
            // The file's entry and the part are copied, so they can be recalled later without this
            // system or scene.
            pending.push_back ({ scene.name, inFile != nullptr ? *inFile : SystemAmplifier { part.serial, {}, amp::noModel, {} }, part });
        }
        else if (inFile != nullptr && inFile->model != amp::noModel && a->identity.model != inFile->model)
        {
            // Unlike an offline amplifier, one of the wrong model is not put into pending, and
            // neither is a locked one below.
            result.detail = std::string ("is a ") + amp::modelLabels[a->identity.model] + ", not the scene's "
                            + amp::modelLabels[inFile->model];
            a = nullptr;
        }
        else if (a->link->session().lockCode() != 0)
        {
            result.detail = "is locked";
            a = nullptr;
        }
        else
            result.state = PartResult::State::done;
        report.parts.push_back (result);
        asked.push_back (a);
    }
    // Phase 2: to all at once.
    for (std::size_t i = 0; i < asked.size(); ++i)
    {
        auto* a = asked[i];
        // An empty entry keeps the index in step, also for slot recalls and skipped parts.
        wanted.emplace_back();
        if (a == nullptr)
            continue;
        const auto& part = scene.parts[i];
        // A slot other than 0 makes the amplifier load its own stored preset; slot 0 means that
        // the part carries its settings as text.
        if (part.slot != 0)
            a->link->session().sendPresetMessage ("/preset/load", part.slot, 0, a->link->session().slotName (part.slot));
        else
        {
            std::size_t line = 0;
            std::string reason;
            // Applied over the present tree, so groups missing from the text keep the values they
            // have.
            applySettings (*a->tree, part.settings, line, reason);
            a->session->sendAll();
            // A copy is needed for the comparison because answers arriving during the wait are
            // written into a->tree.
            wanted.back() = factoryTree();
            applySettings (*wanted.back(), settingsOf (*a->tree), line, reason);
        }
    }
    settle (report, asked, silenceMs);
    // Phase 3: read back and compared with what was asked.
    for (std::size_t i = 0; i < asked.size(); ++i)
    {
        auto* a = asked[i];
        auto& result = report.parts[i];
        if (a == nullptr || result.state != PartResult::State::done)
            continue;
        const auto& part = scene.parts[i];
        std::vector<std::string> differing;
        // A recall's own read-back has already filled the tree: the amplifier is asked again for it.
        if (! verify (*a, part.slot != 0 ? *a->tree : *wanted[i], silenceMs, differing))
        {
            result.state = PartResult::State::failed;
            result.detail = "stopped answering";
        }
        else if (part.slot != 0 && a->link->session().recalledSlot() != part.slot)
        {
            // Equal values cannot show a refusal, since an amplifier that stayed as it was also
            // agrees with its tree. The slot it reports decides.
            result.state = PartResult::State::failed;
            result.detail = "refused the recall of slot " + std::to_string (part.slot);
        }
        else if (! differing.empty())
        {
            result.state = PartResult::State::failed;
            result.detail = "holds other values for " + firstOf (differing);
        }
        if (result.state == PartResult::State::done)
        {
            // -1 stands for settings sent as text rather than from a slot.
            a->recalledSlot = part.slot != 0 ? part.slot : -1;
            a->recalledSettings = settingsOf (*a->tree);
        }
    }
    // Just the stored numbers are set; unlike moveGroup, nothing is sent to an amplifier here.
    // Offsets for a group the file does not know are passed over.
    for (const auto& o : scene.offsets)
        if (auto* g = system.group (o.group))
            g->gainTenths = o.gainTenths, g->delayHundredths = o.delayHundredths;
    // Scenes without a name come from sendSettings and applyChoices, or from a pending part of
    // theirs, and are logged as settings sent.
    logReport (report, scene.name.empty() ? std::string ("settings") : "scene \"" + scene.name + "\"", scene.name.empty() ? "sent" : "recalled");
    return report;
}

Rack::Report Rack::sendSettings (const SystemFile& system, int silenceMs)
{
    Scene whole;
    // Going through recallScene gives plain settings the same checks, read-back and pending
    // handling as a scene. The scene has no offsets, so the groups of the copy below stay as they
    // are.
    for (const auto& a : system.amplifiers)
        whole.parts.push_back ({ a.serial, 0, a.settings });
    SystemFile copy = system;
    return recallScene (copy, whole, silenceMs);
}

std::vector<std::pair<std::string, std::string>> Rack::differences (const std::string& settings, Croot& tree)
{
    // Groups missing from settings count as factory values here, whereas recallScene leaves them
    // as the amplifier has them. Each pair is the settings' line first and the tree's line second.
    auto wanted = factoryTree();
    std::size_t line = 0;
    std::string reason;
    applySettings (*wanted, settings, line, reason);
    return differingLines (*wanted, tree);
}

Rack::Report Rack::applyChoices (SystemFile& system, const std::vector<Choice>& choices, int silenceMs)
{
    Scene sends;
    // choices goes by position in the file; amplifiers without a choice are left alone.
    for (std::size_t f = 0; f < system.amplifiers.size() && f < choices.size(); ++f)
    {
        auto& inFile = system.amplifiers[f];
        // Sends are collected and go out together after the loop, while taking an amplifier's
        // settings changes the file at once.
        if (choices[f] == Choice::sendFile)
            sends.parts.push_back ({ inFile.serial, 0, inFile.settings });
        else if (auto* a = find (inFile.serial); choices[f] == Choice::takeAmplifier && a != nullptr && a->online())
        {
            inFile.settings = settingsOf (*a->tree);
            inFile.name = a->identity.name;
            log (Severity::info, inFile.serial, "the file took the amplifier's settings");
        }
    }
    // Without this an empty recall would be logged as "0 of 0 sent".
    if (sends.parts.empty())
        return {};
    return recallScene (system, sends, silenceMs);
}

Rack::Report Rack::storeAll (int slot, const std::string& name, int silenceMs)
{
    Report report;
    std::vector<Amplifier*> asked;
    for (auto& a : members)
    {
        PartResult result;
        result.serial = a.identity.key();
        result.label = a.label();
        const bool can = a.online() && slot >= 2 && slot <= 20 && a.link->session().lockCode() == 0;
        result.state = can ? PartResult::State::done : PartResult::State::failed;
        // Filled in for every amplifier, but the summary shows it just for those that are not
        // done.
        result.detail = ! a.online() ? "offline" : a.link->session().lockCode() != 0 ? "is locked" : "cannot store in that slot";
        if (can)
            a.link->session().sendPresetMessage ("/preset/save", slot, a.tree->ampmode->mode->getPosition(), name);
        report.parts.push_back (result);
        asked.push_back (can ? &a : nullptr);
    }
    // All saves are queued by now, so the amplifiers can store at the same time.
    settle (report, asked, silenceMs);
    // An emptied queue does not prove the save, so the slot must now show the name. It is compared
    // with the name cut to maxNameLength, so that a longer name does not count as a failure.
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (asked[i] != nullptr && report.parts[i].state == PartResult::State::done
            && asked[i]->link->session().slotName (slot) != name.substr (0, amp::maxNameLength))
            report.parts[i].state = PartResult::State::failed, report.parts[i].detail = "did not store it";
    return report;
}

Rack::Report Rack::lockAll (bool lock, const std::string& code, int silenceMs)
{
    Report report;
    std::vector<Amplifier*> asked;
    const auto packed = amp::packLockCode (code);
    for (auto& a : members)
    {
        PartResult result;
        result.serial = a.identity.key();
        result.label = a.label();
        // The code is packed above whatever its length, but a code without exactly four characters
        // is not sent to any amplifier.
        const bool can = a.online() && code.size() == 4;
        result.state = can ? PartResult::State::done : PartResult::State::failed;
        result.detail = a.online() ? "a lock code has four characters" : "offline";
        if (can)
            a.link->session().sendIntMessage (lock ? "/lock" : "/unlock", packed);
        report.parts.push_back (result);
        asked.push_back (can ? &a : nullptr);
    }
    settle (report, asked, silenceMs);
    for (std::size_t i = 0; i < asked.size(); ++i)
    {
        if (asked[i] == nullptr || report.parts[i].state != PartResult::State::done)
            continue;
        const auto held = asked[i]->link->session().lockCode();
        // A lock code of 0 means unlocked. Locking has failed if it is still 0, and unlocking has
        // failed if it is not.
        if (lock ? held == 0 : held != 0)
            report.parts[i].state = PartResult::State::failed,
            report.parts[i].detail = lock ? "did not lock" : "kept its lock (another code?)";
    }
    logReport (report, lock ? "lock" : "unlock", lock ? "locked" : "unlocked");
    return report;
}

std::vector<Match> matchAmplifiers (const std::vector<SystemAmplifier>& fileAmplifiers, const std::vector<AmplifierIdentity>& attached)
{
    std::vector<Match> matches (fileAmplifiers.size());
    // Marks attached amplifiers already given away, so that none is matched twice.
    std::vector<bool> taken (attached.size(), false);
    // Serials first for every amplifier, so a name or model never takes one a serial claims.
    const auto pass = [&] (const char* how, auto same) {
        for (std::size_t f = 0; f < fileAmplifiers.size(); ++f)
            for (std::size_t a = 0; matches[f].attached < 0 && a < attached.size(); ++a)
                if (! taken[a] && same (fileAmplifiers[f], attached[a]))
                {
                    matches[f] = { static_cast<int> (a), how };
                    taken[a] = true;
                }
    };
    pass ("serial", [] (const SystemAmplifier& f, const AmplifierIdentity& a) { return ! f.serial.empty() && f.serial == a.key(); });
    pass ("name", [] (const SystemAmplifier& f, const AmplifierIdentity& a) { return ! f.name.empty() && f.name == a.name && f.model == a.model; });
    // Take file amplifiers S1 and S2 of one model with S2 and S3 attached. The serial pass gives
    // S2 to S2, and this pass then gives S3 to S1. Matching S1 through all rules first would have
    // taken S2 from its owner.
    pass ("model", [] (const SystemAmplifier& f, const AmplifierIdentity& a) { return f.model != amp::noModel && f.model == a.model; });
    return matches;
}

SystemFile matchedToRack (const SystemFile& system, Rack& rack, std::vector<Match>& matches)
{
    std::vector<AmplifierIdentity> attached;
    // The positions in matches refer to this list, which follows the order of the rack's
    // amplifiers.
    for (auto& a : rack.amplifiers())
        attached.push_back (a.identity);
    matches = matchAmplifiers (system.amplifiers, attached);
    const auto renamed = [&] (const std::string& serial) {
        // Looks in the original system and not in the copy, whose serials are being changed. A
        // serial that is unknown or has no match comes back as it was.
        for (std::size_t f = 0; f < system.amplifiers.size(); ++f)
            if (system.amplifiers[f].serial == serial && matches[f].attached >= 0)
                return attached[static_cast<std::size_t> (matches[f].attached)].key();
        return serial;
    };
    auto copy = system;
    for (auto& a : copy.amplifiers)
        a.serial = renamed (a.serial);
    // Groups and scenes refer to amplifiers by serial, so they need the same renaming or they
    // would point at amplifiers that the copy no longer has.
    for (auto& g : copy.groups)
        for (auto& m : g.members)
            m.serial = renamed (m.serial);
    for (auto& s : copy.scenes)
        for (auto& p : s.parts)
            p.serial = renamed (p.serial);
    return copy;
}
} // namespace rack
