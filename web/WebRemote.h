// The browser remote: a page on phones and tablets that shows the amplifier and edits what is
// tuned by ear. Its JSON messages become OSC messages for a RemoteBridge of its own (never bound
// to a socket), so they meet exactly the OSC remote's rules: the same groups and refusals,
// clamping with the value set echoed, offline and locked. Every change of the tree, whoever made
// it, reaches every page; curves come from the graphs' own response math.
#pragma once

#include "HttpServer.h"
#include "PageMeasuring.h"

#include "remote/RemoteBridge.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace web
{
class WebRemote final : private juce::MessageListener,
                        private juce::ChangeListener,
                        private juce::Timer
{
public:
    /** A token is made when options hold none and the bind address is not a loopback one. */
    WebRemote (osc::OscCom& session, ServerOptions options);
    ~WebRemote() override;

    /** Listens and starts streaming (message thread); false with the reason when it cannot. */
    bool start (std::string& error);
    int boundPort() const noexcept { return server != nullptr ? server->boundPort() : -1; }
    /** The address to open, with the token when one is needed. */
    std::string address() const;
    const std::string& token() const noexcept { return options.token; }
    const HttpServer* httpServer() const noexcept { return server.get(); }

    /** A/B of the editor: the snapshot shown (0 A, 1 B) and the switch. Empty: no A/B (serve). */
    std::function<int()> abShown;
    std::function<void()> abToggle;

    /** The measuring loop pages may run (the editor's window gives one); none: a page's "measure" is
        refused. Set before start. */
    void setMeasuring (PageMeasuring* loop) { measuring = loop; }

    /** Where texts for pages go: the server unless a test captures them (client -1: every page). */
    std::function<void (int client, const std::string& text)> deliver;

    /** One page's message, handled at once (message thread). */
    void handleText (int client, const std::string& text);
    /** Echoes the edits the amplifier has answered since (the timer calls it; tests drive it). */
    void settleReplies();
    /** What a page receives when it connects. */
    void greet (int client);
    /** The measuring panel to every page when it changed, its progress while a sweep plays (the timer
        calls it; tests drive it). */
    void updateMeasuring();

    static constexpr int curvePoints = 121;
    static constexpr int updatesPerSecond = 20;

private:
    void handleMessage (const juce::Message&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    void listenToTree (bool listen);
    void toBridge (int client, const std::vector<char>& datagram, bool jumpConfirmed);
    void reply (int client, const juce::var& message);
    juce::var stateMessage() const;
    juce::var curveMessage (int channel) const;
    juce::var metersMessage() const;
    juce::var measuringMessage();
    void handleMeasure (int client, const juce::var& message);
    static bool shownOnPages (const Cnode& group);

    osc::OscCom& com;
    ServerOptions options;
    remote::RemoteBridge bridge;
    std::unique_ptr<HttpServer> server;
    Croot* boundRoot = nullptr;
    bool curveStale[2] = { true, true };
    juce::String lastState, lastMeters;
    int quietTicks = 0;
    int answering = -1;   // the page whose message the bridge is answering
    std::set<int> greeted;   // pages that have had their greeting (message thread)
    PageMeasuring* measuring = nullptr;
    int measuringSent = -1;
    juce::String lastMeasuringWhy;
    double progressSentMs = 0.0;
};
} // namespace web
