// The browser remote's HTTP and WebSocket server on Boost.Beast. Everything Beast or Asio touches
// stays in this unit (they are heavy to compile). One thread runs every connection.
#include "HttpServer.h"

#include "StaticFiles.h"
#include "WebSecurity.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <thread>

namespace web
{
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace
{
/** A token bucket: bursts of up to rate, then rate a second. A connection over it is not refused
    but read later, so a flood slows only its own sender. */
struct Bucket
{
    // Starts full, so a new connection can use its whole burst at once. The rate must be above
    // zero, since take divides by it.
    explicit Bucket (double perSecond) : rate (perSecond), tokens (perSecond), at (Clock::now()) {}

    /** Zero when one more may go now, else how long to wait for it. */
    std::chrono::milliseconds take()
    {
        const auto now = Clock::now();
        tokens = std::min (rate, tokens + rate * std::chrono::duration<double> (now - at).count());
        at = now;
        // The count may go below zero, which books the caller's turn in advance: it waits and then
        // goes ahead without calling take again. At a rate of 10, the eleventh call in a burst
        // leaves -1 and returns 101 ms, 100 for the missing token and 1 against rounding down.
        tokens -= 1.0;
        if (tokens >= 0.0)
            return std::chrono::milliseconds (0);
        return std::chrono::milliseconds (1 + static_cast<long> (-tokens / rate * 1000.0));
    }

    double rate, tokens;
    Clock::time_point at;
};

constexpr const char* securityPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
/** The kernel's own buffer for a page: small, so a page that stops reading fills its queue (and is
    dropped) in seconds rather than after megabytes have piled up in the kernel. */
constexpr int pageSendBufferBytes = 64 * 1024;

template <class Body>
void addCommonFields (http::response<Body>& response)
{
    response.set (http::field::server, "Tessaro");
    response.set (http::field::cache_control, "no-store");
    response.set ("Content-Security-Policy", securityPolicy);
    response.set ("X-Content-Type-Options", "nosniff");
    response.set ("X-Frame-Options", "DENY");
    response.set ("Referrer-Policy", "no-referrer");
}
} // namespace

class WsSession;
class HttpSession;

// State shared by the sessions, which hold a plain reference to it. Once the thread runs, only
// that thread touches the maps and the connection count, so they need no lock; text from other
// threads comes in through the post in send.
struct HttpServer::Impl
{
    Impl (HttpServer& server, ServerOptions chosen, Callbacks calls)
        : owner (server), options (std::move (chosen)), callbacks (std::move (calls)) {}

    HttpServer& owner;
    ServerOptions options;
    Callbacks callbacks;
    // Io thread only. Declared before the io_context, so pending handlers (and the sessions they
    // keep) are destroyed while these still exist.
    std::map<int, std::weak_ptr<WsSession>> pages;
    int connections = 0;
    /** Connections yet to show the token, oldest first. */
    std::map<std::uint64_t, std::weak_ptr<HttpSession>> waiting;
    std::uint64_t nextWaiting = 0;
    // Ids start at 1 and count up, which leaves negative numbers free to mean every page in
    // sendTo.
    int nextClient = 1;
    bool stopping = false;

    net::io_context io { 1 };
    tcp::acceptor acceptor { io };
    std::thread thread;
    int port = -1;

    void accept();
    void makeRoomForWaiting();
    void sendTo (int client, std::shared_ptr<const std::string> text);
};

//==============================================================================
class WsSession final : public std::enable_shared_from_this<WsSession>
{
public:
    WsSession (HttpServer::Impl& s, tcp::socket&& socket, int clientId)
        : server (s), ws (std::move (socket)), id (clientId), bucket (s.options.messagesPerSecond), timer (s.io)
    {
        beast::error_code ignored;
        beast::get_lowest_layer (ws).socket().set_option (net::socket_base::send_buffer_size (pageSendBufferBytes), ignored);
    }

    // Runs when the last handler holding the session is gone. HttpSession took the place in
    // clients before this object was made, so it is given back even after a failed handshake;
    // closed is called only for a page that got as far as opened.
    ~WsSession()
    {
        if (server.stopping)
            return;
        --server.owner.clients;
        if (open)
        {
            server.pages.erase (id);
            if (server.callbacks.closed)
                server.callbacks.closed (id);
        }
    }

    void accept (http::request<http::string_body> request)
    {
        // The WebSocket layer has its own handshake and idle timeouts, set on the next line; a
        // deadline left on the stream below would cut off a long-lived page.
        beast::get_lowest_layer (ws).expires_never();
        ws.set_option (websocket::stream_base::timeout::suggested (beast::role_type::server));
        ws.set_option (websocket::stream_base::decorator ([] (websocket::response_type& r) { r.set (http::field::server, "Tessaro"); }));
        ws.read_message_max (server.options.maxMessageBytes);
        ws.async_accept (request, [self = shared_from_this()] (beast::error_code ec) { self->accepted (ec); });
    }

    void send (std::shared_ptr<const std::string> text)
    {
        if (! open)
            return;
        // Reaching the limit exactly is still accepted: with 1000 bytes allowed and 900 queued,
        // 100 more go in and 101 close the page. A single message above the limit closes it even
        // when the queue is empty.
        if (queuedBytes + text->size() > server.options.maxQueuedBytes)
        {
            // A page that reads nothing is dropped rather than holding the server's memory and a
            // page's place.
            beast::get_lowest_layer (ws).close();
            return;
        }
        queuedBytes += text->size();
        queue.push_back (std::move (text));
        // Beast allows one write at a time on a WebSocket stream. Size 1 means none is running, as
        // the message being sent stays at the front until its handler removes it.
        if (queue.size() == 1)
            write();
    }

private:
    void accepted (beast::error_code ec)
    {
        if (ec)
            return;
        open = true;
        // Entered before opened is called, so that a message sent from that callback finds the
        // page.
        server.pages[id] = weak_from_this();
        if (server.callbacks.opened)
            server.callbacks.opened (id);
        read();
    }

    void read()
    {
        ws.async_read (buffer, [self = shared_from_this()] (beast::error_code ec, std::size_t) { self->received (ec); });
    }

    void received (beast::error_code ec)
    {
        if (ec)
            return; // closed, timed out, or over the size limit (Beast has closed with 1009)
        auto text = beast::buffers_to_string (buffer.data());
        buffer.consume (buffer.size());
        ++server.owner.stats.messages;
        if (ws.got_text() && server.callbacks.message)
            server.callbacks.message (id, std::move (text));
        // The message has already been passed on; it is the next read that waits. No read is
        // pending meanwhile, so the sender's data backs up in its own connection.
        const auto wait = bucket.take();
        if (wait.count() == 0)
            return read();
        ++server.owner.stats.slowed;
        timer.expires_after (wait);
        timer.async_wait ([self = shared_from_this()] (beast::error_code) { self->read(); });
    }

    void write()
    {
        ws.text (true);
        // The buffer only points at the string, so the front must stay in the queue until the
        // handler runs. After an error nothing is removed, so the queue does not come back to size
        // 1 and later calls to send start no new write.
        ws.async_write (net::buffer (*queue.front()), [self = shared_from_this()] (beast::error_code ec, std::size_t) {
            if (ec)
                return;
            self->queuedBytes -= self->queue.front()->size();
            self->queue.pop_front();
            if (! self->queue.empty())
                self->write();
        });
    }

    HttpServer::Impl& server;
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::deque<std::shared_ptr<const std::string>> queue;
    std::size_t queuedBytes = 0;
    int id;
    Bucket bucket;
    net::steady_timer timer;
    bool open = false;
};

//==============================================================================
class HttpSession final : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession (HttpServer::Impl& s, tcp::socket&& socket)
        : server (s), stream (std::move (socket)), bucket (s.options.requestsPerSecond), timer (s.io)
    {
    }

    // The authenticated flag tells which count the connection is in, so that only that one is
    // corrected. Erasing a key that makeRoomForWaiting has already removed does nothing.
    ~HttpSession()
    {
        if (server.stopping)
            return;
        if (authenticated)
            --server.connections;
        else
            server.waiting.erase (waitingKey);
    }

    /** Starts it as one yet to show the token. */
    void wait()
    {
        waitingKey = server.nextWaiting++;
        server.waiting[waitingKey] = weak_from_this();
        read();
    }

    /** Closes a connection that has not shown the token, to make room for a newer one. */
    void evict()
    {
        // Ends whichever operation is pending, the read or the rate limit's wait; its handler then
        // lets go of the session.
        beast::error_code ignored;
        timer.cancel();
        stream.socket().shutdown (tcp::socket::shutdown_both, ignored);
        stream.cancel();
    }

    void read()
    {
        // A parser handles one message only, so each request gets a new one. The buffer is kept,
        // as it may already hold the beginning of the next request.
        parser.emplace();
        parser->header_limit (static_cast<std::uint32_t> (server.options.maxHeaderBytes));
        parser->body_limit (server.options.maxBodyBytes);
        // One without the token has a few seconds for its request: idle connections must not
        // hold the places of pages that have it.
        if (authenticated)
            stream.expires_after (std::chrono::seconds (30));
        else
            stream.expires_after (std::chrono::milliseconds (server.options.waitingRequestMs));
        http::async_read (stream, buffer, *parser, [self = shared_from_this()] (beast::error_code ec, std::size_t) { self->received (ec); });
    }

private:
    void received (beast::error_code ec)
    {
        if (ec == http::error::body_limit)
            return refuse (http::status::payload_too_large, "request body too large");
        if (ec == http::error::header_limit)
            return refuse (http::status::request_header_fields_too_large, "request headers too large");
        // A peer that has gone, run out of time or been evicted gets no reply, only the shutdown;
        // the limits above and the parse errors below are answered with a status.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted)
            return close();
        if (ec)
            return refuse (http::status::bad_request, "bad request");
        ++server.owner.stats.requests;
        // Unlike a WebSocket message, a request over the rate is held back before it is handled. A
        // wait cancelled by evict comes back with an error, and the request is dropped.
        const auto wait = bucket.take();
        if (wait.count() == 0)
            return handle();
        ++server.owner.stats.slowed;
        timer.expires_after (wait);
        timer.async_wait ([self = shared_from_this()] (beast::error_code waitEc) {
            if (! waitEc)
                self->handle();
        });
    }

    void handle()
    {
        auto request = parser->release();
        const std::string target (request.target());
        const std::string host (request[http::field::host]);
        const auto& options = server.options;

        // Two Host fields: a proxy and this server could each read a different one.
        if (request.count (http::field::host) > 1)
            return refuse (http::status::bad_request, "more than one Host field");
        if (! hostAllowed (host, options.bindAddress, server.port))
            return refuse (http::status::misdirected_request, "this server is not " + host);

        bool tokenInQuery = false;
        if (! options.token.empty())
        {
            // The token is required on each request, also on a connection that has shown it
            // before. An empty configured token turns the check off.
            tokenInQuery = sameToken (queryValue (target, "token"), options.token);
            const bool tokenInCookie = sameToken (cookieValue (std::string (request[http::field::cookie]), tokenCookie), options.token);
            if (! tokenInQuery && ! tokenInCookie)
                return refuse (http::status::unauthorized, "open the address with the token that Tessaro printed");
        }
        if (! authenticated)
        {
            // The first accepted request moves the connection from waiting to connections. The
            // limit is tested before the move, so a connection turned away stays in waiting until
            // it is evicted or destroyed.
            if (server.connections >= options.maxConnections)
                return refuse (http::status::service_unavailable, "too many connections");
            server.waiting.erase (waitingKey);
            ++server.connections;
            authenticated = true;
        }

        const auto path = targetPath (target);
        if (websocket::is_upgrade (request))
        {
            if (path != "/ws")
                return refuse (http::status::not_found, "not found");
            // Browsers let a page from one site open a WebSocket to another, so the origin has to
            // be checked here against the requested host.
            if (! originAllowed (std::string (request[http::field::origin]), host))
                return refuse (http::status::forbidden, "cross-origin WebSocket refused");
            if (server.owner.clients.load() >= options.maxClients)
                return refuse (http::status::service_unavailable, "too many pages are open");
            // Counted before the session exists, so a handshake still under way already holds its
            // place. This HttpSession ends once its handler returns, and its destructor takes it
            // out of connections.
            ++server.owner.clients;
            stream.expires_never();
            std::make_shared<WsSession> (server, stream.release_socket(), server.nextClient++)->accept (std::move (request));
            return;
        }

        if (request.method() != http::verb::get)
        {
            http::response<http::string_body> response { http::status::method_not_allowed, request.version() };
            response.set (http::field::allow, "GET");
            return reply (std::move (response), "only GET", false);
        }

        if (tokenInQuery)
        {
            // The token becomes a cookie the page's own requests and WebSocket carry; the address
            // shown afterwards no longer holds it.
            http::response<http::string_body> response { http::status::see_other, request.version() };
            response.set (http::field::location, path);
            response.set (http::field::set_cookie, std::string (tokenCookie) + "=" + options.token + "; Path=/; HttpOnly; SameSite=Strict");
            return reply (std::move (response), "", ! request.keep_alive());
        }

        const auto* file = findStaticFile (path == "/" ? options.index : path);
        if (file == nullptr)
            return refuse (http::status::not_found, "not found", ! request.keep_alive());

        // The body points at the static file's bytes without copying them, so they must stay in
        // place until the write ends. The handler holds response because async_write takes it by
        // reference.
        auto response = std::make_shared<http::response<http::span_body<const char>>> (http::status::ok, request.version());
        addCommonFields (*response);
        response->set (http::field::content_type, file->contentType);
        response->body() = { reinterpret_cast<const char*> (file->data), file->size };
        response->keep_alive (request.keep_alive());
        response->prepare_payload();
        http::async_write (stream, *response, [self = shared_from_this(), response] (beast::error_code ec, std::size_t) {
            if (ec || ! response->keep_alive())
                return self->close();
            self->read();
        });
    }

    void refuse (http::status status, const std::string& text, bool closeAfter = true)
    {
        if (status != http::status::not_found)
            ++server.owner.stats.refused;
        // 11 stands for HTTP/1.1. The request's own version is not used, as this also runs when
        // parsing failed.
        reply (http::response<http::string_body> { status, 11 }, text, closeAfter);
    }

    void reply (http::response<http::string_body>&& plain, const std::string& text, bool closeAfter)
    {
        auto response = std::make_shared<http::response<http::string_body>> (std::move (plain));
        addCommonFields (*response);
        response->set (http::field::content_type, "text/plain; charset=utf-8");
        response->body() = text.empty() ? std::string() : text + "\n";
        response->keep_alive (! closeAfter);
        response->prepare_payload();
        http::async_write (stream, *response, [self = shared_from_this(), response, closeAfter] (beast::error_code ec, std::size_t) {
            if (ec || closeAfter)
                return self->close();
            self->read();
        });
    }

    void close()
    {
        beast::error_code ignored;
        // Only the sending side is shut, so the reply just written can still reach the peer. The
        // socket itself closes when the last handler lets go of the session.
        stream.socket().shutdown (tcp::socket::shutdown_send, ignored);
    }

    HttpServer::Impl& server;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    Bucket bucket;
    net::steady_timer timer;
    bool authenticated = false;
    std::uint64_t waitingKey = 0;
};

//==============================================================================
void HttpServer::Impl::accept()
{
    acceptor.async_accept ([this] (beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (! ec)
        {
            beast::error_code ignored;
            const auto peer = socket.remote_endpoint (ignored).address().to_string();
            if (! options.allow.allows (peer))
            {
                ++owner.stats.refused;
                socket.close (ignored);
            }
            else
            {
                // Replies go out at once rather than waiting for Nagle's timer behind a busy page.
                socket.set_option (tcp::no_delay (true), ignored);
                makeRoomForWaiting();
                std::make_shared<HttpSession> (*this, std::move (socket))->wait();
            }
        }
        // Queued again whether or not this connection worked, so one failure does not end the
        // server; only an aborted accept stops the chain.
        accept();
    });
}

void HttpServer::Impl::makeRoomForWaiting()
{
    // With maxWaiting at 8 and eight waiting, the oldest is removed and the newcomer becomes the
    // eighth. A limit of zero or less counts as 1, so the newcomer still gets a place.
    while (! waiting.empty() && static_cast<int> (waiting.size()) >= std::max (1, options.maxWaiting))
    {
        // The oldest has had longest to send its request; it goes, so a newer one (perhaps a page
        // with the token) gets its turn.
        const auto oldest = waiting.begin();
        auto session = oldest->second.lock();
        waiting.erase (oldest);
        ++owner.stats.refused;
        if (session)
            session->evict();
    }
}

void HttpServer::Impl::sendTo (int client, std::shared_ptr<const std::string> text)
{
    if (client < 0)
    {
        // send may close a page in this loop, but its session is destroyed later, when its own
        // handlers have run, so pages does not change while it is walked. Each queue holds a
        // pointer to the same string.
        for (auto& page : pages)
            if (auto session = page.second.lock())
                session->send (text);
        return;
    }
    if (auto found = pages.find (client); found != pages.end())
        if (auto session = found->second.lock())
            session->send (std::move (text));
}

//==============================================================================
HttpServer::HttpServer (ServerOptions options, Callbacks callbacks)
    : impl (std::make_unique<Impl> (*this, std::move (options), std::move (callbacks)))
{
}

HttpServer::~HttpServer()
{
    if (impl->thread.joinable())
    {
        impl->io.stop();
        impl->thread.join();
    }
    // Set only after the thread has been joined, so no handler runs while it changes. Destroying
    // impl then destroys the pending handlers and their sessions, whose destructors see the flag
    // and leave the callbacks and counters alone.
    impl->stopping = true;
}

bool HttpServer::start (std::string& error)
{
    beast::error_code ec;
    // Only a numeric IPv4 address is accepted; a name such as localhost ends in the error below.
    // Each later step runs only while ec is clear, so the message gives the first failure.
    const auto address = net::ip::make_address_v4 (impl->options.bindAddress, ec);
    if (! ec)
    {
        const tcp::endpoint endpoint (address, static_cast<unsigned short> (impl->options.port));
        impl->acceptor.open (endpoint.protocol(), ec);
       #if ! defined(_WIN32)
        // A restart may bind again at once; on Windows the same option would let another program share the port.
        if (! ec)
            impl->acceptor.set_option (net::socket_base::reuse_address (true), ec);
       #endif
        if (! ec)
            impl->acceptor.bind (endpoint, ec);
        if (! ec)
            impl->acceptor.listen (net::socket_base::max_listen_connections, ec);
    }
    if (ec)
    {
        error = "cannot listen on " + impl->options.bindAddress + " port " + std::to_string (impl->options.port) + ": " + ec.message();
        return false;
    }
    // Read back from the socket, because port 0 lets the system choose one. Set before the thread
    // starts, as handle reads it there.
    impl->port = impl->acceptor.local_endpoint().port();
    // Must come before run, which returns at once when the io_context has no work.
    impl->accept();
    impl->thread = std::thread ([this] {
       #if defined(__linux__)
        pthread_setname_np (pthread_self(), "Web remote");
       #endif
        impl->io.run();
    });
    return true;
}

int HttpServer::boundPort() const noexcept
{
    return impl->port;
}

void HttpServer::send (int client, std::string text)
{
    // Other threads may call this: it only posts, and the queues are changed on the io thread. The
    // plain impl pointer holds because the io_context is part of impl, and its pending handlers
    // are destroyed with it.
    net::post (impl->io, [i = impl.get(), client, shared = std::make_shared<const std::string> (std::move (text))] { i->sendTo (client, shared); });
}

void HttpServer::broadcast (std::string text)
{
    send (-1, std::move (text));
}
} // namespace web
