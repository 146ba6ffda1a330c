// The browser remote's HTTP and WebSocket server (Boost.Beast on one thread, "Web remote"): serves
// the compiled-in page, upgrades "/ws" to a WebSocket and hands its text messages on. It enforces
// what the network side needs: the token, Host and Origin, sizes, a rate per connection, at most
// maxClients pages. What the messages mean is the caller's business (WebRemote).
#pragma once

#include "remote/SenderPolicy.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace web
{
struct ServerOptions
{
    int port = 0;                            // 0: any free port (tests)
    std::string bindAddress = "127.0.0.1";   // only this machine unless told otherwise
    remote::AllowList allow;
    /** Required on every request when not empty (any bind off the loopback has one). */
    std::string token;
    int maxClients = 16;                     // WebSocket pages at once
    /** HTTP connections at once that have shown the token (without one: made a good request);
        pages have their places above, not here. */
    int maxConnections = 64;
    /** Connections that have not shown it yet: a small share, the oldest closed to make room for
        a new one, each given waitingRequestMs for its request, so idle connections without the
        token can never hold the places of those with it. */
    int maxWaiting = 16;
    int waitingRequestMs = 5000;
    /** A page's texts not yet handed to its socket; a page that stops reading is dropped beyond it. */
    std::size_t maxQueuedBytes = 1u << 20;
    double requestsPerSecond = 50.0;         // per connection, bursts of as many
    double messagesPerSecond = 60.0;         // per page, bursts of as many
    std::size_t maxHeaderBytes = 8192;
    std::size_t maxBodyBytes = 1024;
    std::size_t maxMessageBytes = 8192;
    /** The page "/" serves. */
    std::string index = "/index.html";
};

class HttpServer final
{
public:
    /** Called on the server's thread. */
    struct Callbacks
    {
        std::function<void (int client)> opened;
        std::function<void (int client, std::string text)> message;
        std::function<void (int client)> closed;
    };

    HttpServer (ServerOptions options, Callbacks callbacks);
    ~HttpServer();

    /** Binds and starts the thread; false, with the reason, when it cannot listen. */
    bool start (std::string& error);
    int boundPort() const noexcept;

    /** Queue a text for one page or for all; any thread. */
    void send (int client, std::string text);
    void broadcast (std::string text);

    int clientCount() const noexcept { return clients.load(); }

    struct Counters
    {
        std::atomic<std::uint64_t> requests { 0 }, refused { 0 }, slowed { 0 }, messages { 0 };
    };
    const Counters& counters() const noexcept { return stats; }

    struct Impl;

private:
    friend class WsSession;
    friend class HttpSession;
    std::unique_ptr<Impl> impl;
    std::atomic<int> clients { 0 };
    Counters stats;
};
} // namespace web
