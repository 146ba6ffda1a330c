// The rack on a phone: the browser page "rack.html" served by the rack window. Each page gets the
// whole rack as JSON when it opens and again whenever it changes (strips at most five times a
// second), and may move a group, recall a scene, lock or unlock all. The network rules (token off
// the loopback, Host, Origin, sizes, rates) are the web server's, as for the editor's page.
//
// From a page: {"t":"group","name":N,"gain":dB} or {"t":"group","name":N,"delay":ms},
//              {"t":"scene","name":N}, {"t":"lock","lock":true|false,"code":"abcd"}
// To pages:    {"t":"rack","strips":[...],"groups":[...],"scenes":[...]} and, to the sender,
//              {"t":"result","ok":true|false,"text":"..."}
#pragma once

#include "Rack.h"

#include "web/HttpServer.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace rack
{
class RackPage final : private juce::MessageListener, private juce::Timer
{
public:
    /** options: where it listens; off the loopback a token is made when none is given. */
    RackPage (Rack& rack, SystemFile& system, web::ServerOptions options);
    ~RackPage() override;

    bool start (std::string& error);
    int boundPort() const;
    /** The address to open, with the token when there is one. */
    std::string address() const;

    /** A page's text (message thread). */
    void handleText (int client, const std::string& text);
    /** A page opened: it is sent the rack at once. */
    void greet (int client);
    /** What pages are sent (the server by default; tests replace it). */
    std::function<void (int client, const std::string& text)> deliver;
    /** Told after a page changed something, so the window shows it. */
    std::function<void()> onChange;

    /** The rack as a page sees it. */
    std::string rackJson() const;

private:
    void handleMessage (const juce::Message&) override;
    void timerCallback() override;

    Rack& rack;
    SystemFile& system;
    web::ServerOptions options;
    std::unique_ptr<web::HttpServer> server;
    std::set<int> greeted;
    std::string lastSent;
};
} // namespace rack
