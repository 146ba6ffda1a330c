/*
 * Turns messages from browser pages into rack actions and sends the rack's state back as JSON. The
 * web server's callbacks post each opening, text and closing as a PageEvent, so handleMessage and
 * all that follows from it run on the message thread, where the rack is used. A page enters
 * greeted with its own copy of the state, and a timer compares fresh JSON with lastSent to decide
 * whether the greeted pages need another. An action answers its sender first, then forces that
 * refresh.
 */
#include "RackPage.h"

#include "Strip.h"

#include "web/PageEvents.h"
#include "web/WebSecurity.h"

#include <cmath>

namespace rack
{
namespace
{
constexpr int waitMs = 4000;

using web::PageEvent;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    return web::jsonObject (fields);
}

// Written on a single line, which also makes two states comparable as plain strings in
// timerCallback.
std::string text (const juce::var& v)
{
    return juce::JSON::toString (v, true).toStdString();
}

std::string result (bool ok, const std::string& what)
{
    return text (object ({ { "t", "result" }, { "ok", ok }, { "text", juce::String (what) } }));
}
} // namespace

RackPage::RackPage (Rack& r, SystemFile& s, web::ServerOptions chosen) : rack (r), system (s), options (std::move (chosen))
{
    // Set before start copies the options into the server; a token made here is the one address()
    // later shows.
    options.index = "/rack.html";
    if (options.token.empty() && ! web::isLoopbackAddress (options.bindAddress))
        options.token = web::makeToken();
    // Does nothing while there is no server: before start, and after a start that failed.
    deliver = [this] (int client, const std::string& message) {
        if (server != nullptr)
            server->send (client, message);
    };
}

RackPage::~RackPage()
{
    stopTimer();
    server.reset(); // its thread ends here: no page event comes after
}

bool RackPage::start (std::string& error)
{
    web::HttpServer::Callbacks callbacks;
    // These are called by the server, so they touch no member and just post; the message queue
    // takes ownership of each PageEvent.
    callbacks.opened = [this] (int client) { postMessage (new PageEvent (PageEvent::opened, client)); };
    callbacks.message = [this] (int client, std::string body) { postMessage (new PageEvent (PageEvent::text, client, std::move (body))); };
    callbacks.closed = [this] (int client) { postMessage (new PageEvent (PageEvent::closed, client)); };
    server = std::make_unique<web::HttpServer> (options, std::move (callbacks));
    if (! server->start (error))
    {
        // Dropped on failure, so boundPort gives -1 and deliver goes quiet; the timer has not been
        // started yet.
        server.reset();
        return false;
    }
    // 200 ms is the five times a second that pages are refreshed at most by the timer.
    startTimer (200);
    return true;
}

int RackPage::boundPort() const
{
    return server != nullptr ? server->boundPort() : -1;
}

std::string RackPage::address() const
{
    std::string url = "http://" + (options.bindAddress == "0.0.0.0" ? std::string ("ADDRESS-OF-THIS-COMPUTER") : options.bindAddress)
                    + ":" + std::to_string (boundPort()) + "/";
    return options.token.empty() ? url : url + "?token=" + options.token;
}

void RackPage::handleMessage (const juce::Message& message)
{
    const auto* event = dynamic_cast<const PageEvent*> (&message);
    if (event == nullptr)
        return;
    if (event->kind == PageEvent::opened)
        greet (event->client);
    else if (event->kind == PageEvent::closed)
        greeted.erase (event->client);
    else
        handleText (event->client, event->body);
}

// lastSent stays as it is, so a new page does not make the others receive the state again.
void RackPage::greet (int client)
{
    greeted.insert (client);
    deliver (client, rackJson());
}

std::string RackPage::rackJson() const
{
    // One time for all strips, so they are judged at the same instant.
    const auto now = juce::Time::currentTimeMillis();
    juce::Array<juce::var> strips, groups, scenes;
    for (auto& a : rack.amplifiers())
    {
        const auto s = stripOf (a, system.groups, now);
        juce::Array<juce::var> meters, gains, delays;
        for (int m : s.metersDb)
            meters.add (m);
        for (int c = 0; c < 2; ++c)
            gains.add (juce::String (s.gain[c])), delays.add (juce::String (s.delay[c]));
        strips.add (object ({ { "serial", juce::String (s.serial) }, { "model", juce::String (s.model) }, { "name", juce::String (s.name) },
                              { "link", linkStateText (s.link) }, { "alarm", alarmText (s.alarm) }, { "slot", s.recalledSlot },
                              { "changed", s.changedSince }, { "meters", meters },
                              { "clip", juce::Array<juce::var> { s.clip[0], s.clip[1] } },
                              { "limit", juce::Array<juce::var> { s.limit[0], s.limit[1] } }, { "gain", gains }, { "delay", delays } }));
    }
    for (const auto& g : system.groups)
        groups.add (object ({ { "name", juce::String (g.name) }, { "gain", juce::String (tenthsText (g.gainTenths)) },
                              { "delay", juce::String (hundredthsText (g.delayHundredths)) },
                              { "members", static_cast<int> (g.members.size()) } }));
    for (const auto& s : system.scenes)
        scenes.add (juce::String (s.name));
    return text (object ({ { "t", "rack" }, { "strips", strips }, { "groups", groups }, { "scenes", scenes } }));
}

// With no page open the JSON is not even built; a page that opens later gets the current state
// from greet.
void RackPage::timerCallback()
{
    if (greeted.empty())
        return;
    // Sent again only when something a page shows changed.
    auto now = rackJson();
    if (now == lastSent)
        return;
    lastSent = now;
    for (int client : greeted)
        deliver (client, now);
}

void RackPage::handleText (int client, const std::string& body)
{
    // Text that is not JSON parses to an empty value, whose properties take their defaults; type
    // is then empty and the message ends at "unknown message".
    const auto message = juce::JSON::parse (juce::String::fromUTF8 (body.c_str()));
    const auto type = message.getProperty ("t", {}).toString();
    const std::string name = message.getProperty ("name", {}).toString().toStdString();
    // Clearing lastSent makes the refresh go out even when the JSON is the same as before. It runs
    // after refused or partly failed actions too, as some amplifiers may have changed.
    const auto changed = [this] {
        lastSent.clear();
        timerCallback();
        if (onChange)
            onChange();
    };
    if (type == "group")
    {
        auto* group = system.group (name);
        if (group == nullptr)
            return deliver (client, result (false, "no group \"" + name + "\""));
        const auto gain = message.getProperty ("gain", {}), delay = message.getProperty ("delay", {});
        // A whole number parses as int and one with a fraction as double, so both are accepted.
        // When a message has both fields, gain wins and delay is ignored.
        const bool isGain = gain.isDouble() || gain.isInt();
        const auto value = static_cast<double> (isGain ? gain : delay);
        // NaN passes the range comparison, hence the separate finite test. The limit also keeps
        // the conversion to int in range: 1000 ms becomes 100000 hundredths.
        if ((! isGain && ! (delay.isDouble() || delay.isInt())) || ! std::isfinite (value) || std::abs (value) > 1000.0)
            return deliver (client, result (false, "a group move needs a gain in dB or a delay in ms"));
        std::string reason;
        // The value is the group's new offset, not a step: a gain of -3.5 gives -35 tenths. The
        // other offset is passed as it stands, so it does not move.
        const bool moved = rack.moveGroup (*group, isGain ? static_cast<int> (std::lround (value * 10.0)) : group->gainTenths,
                                           isGain ? group->delayHundredths : static_cast<int> (std::lround (value * 100.0)), waitMs, reason);
        deliver (client, result (moved, moved ? "Group \"" + name + "\": gain " + tenthsText (group->gainTenths) + " dB, delay "
                                                    + hundredthsText (group->delayHundredths) + " ms"
                                              : reason));
        return changed();
    }
    if (type == "scene")
    {
        const auto* scene = system.scene (name);
        if (scene == nullptr)
            return deliver (client, result (false, "no scene \"" + name + "\""));
        const auto report = rack.recallScene (system, *scene, waitMs);
        // ok needs each part done; a part left pending for an offline amplifier makes it false,
        // and the summary says why.
        deliver (client, result (report.done() == static_cast<int> (report.parts.size()), report.summary ("recalled")));
        return changed();
    }
    if (type == "lock")
    {
        // A message without "lock" locks; unlocking has to be asked for with false.
        const bool lock = static_cast<bool> (message.getProperty ("lock", true));
        const auto report = rack.lockAll (lock, message.getProperty ("code", {}).toString().toStdString(), waitMs);
        deliver (client, result (report.done() == static_cast<int> (report.parts.size()), report.summary (lock ? "locked" : "unlocked")));
        return changed();
    }
    deliver (client, result (false, "unknown message"));
}
} // namespace rack
