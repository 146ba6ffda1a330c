// The browser remote: the network checks as pure functions, the JSON protocol over the OSC
// remote's rules, and real loopback HTTP and WebSocket exchanges (a Beast client), including
// what a hostile or careless client meets.
#include "FakeLink.h"
#include "TestHelpers.h"

#include <algorithm>

#include "graph/ResponseMath.h"
#include "web/HttpServer.h"
#include "web/WebRemote.h"
#include "web/WebSecurity.h"

#include <osc/OscOutboundPacketStream.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#if defined(__linux__)
 #include <netinet/in.h>
 #include <netinet/tcp.h>
 #include <sys/socket.h>
#endif

using testing_helpers::FactoryTree;
using testing_helpers::pumpUntil;

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

//==============================================================================
TEST (WebSecurity, HostMustNameThisServer)
{
    // One row is a Host header, the address the server is bound to, its port, and whether the
    // request may pass.
    struct Case { const char* host; const char* bind; int port; bool allowed; };
    const Case cases[] = {
        { "127.0.0.1:8080", "127.0.0.1", 8080, true },
        { "localhost:8080", "127.0.0.1", 8080, true },
        { "LocalHost:8080", "127.0.0.1", 8080, true },
        { "127.0.0.1:8081", "127.0.0.1", 8080, false },         // another port
        { "127.0.0.1", "127.0.0.1", 8080, false },              // no port means 80
        { "127.0.0.1", "127.0.0.1", 80, true },
        { "attacker.example:8080", "127.0.0.1", 8080, false },  // a rebound name
        { "tessaro.local:8080", "0.0.0.0", 8080, false },
        { "192.168.1.20:8080", "0.0.0.0", 8080, true },         // any literal address of this computer
        { "192.168.1.20:8080", "192.168.1.20", 8080, true },
        { "192.168.1.21:8080", "192.168.1.20", 8080, false },
        { "127.0.0.2:8080", "192.168.1.20", 8080, false },
        { "127.0.0.1:8080x", "127.0.0.1", 8080, false },
        { ":8080", "127.0.0.1", 8080, false },
        { "", "127.0.0.1", 8080, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (web::hostAllowed (c.host, c.bind, c.port), c.allowed) << c.host << " bound to " << c.bind;
}

TEST (WebSecurity, OriginTokenQueryAndCookie)
{
    EXPECT_TRUE (web::originAllowed ("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE (web::originAllowed ("http://evil.example", "127.0.0.1:8080"));
    EXPECT_FALSE (web::originAllowed ("", "127.0.0.1:8080"));
    EXPECT_FALSE (web::originAllowed ("null", "127.0.0.1:8080"));

    const auto a = web::makeToken(), b = web::makeToken();
    // 32 lowercase hexadecimal digits, which is 128 bits. Two calls must not give the same token.
    EXPECT_EQ (a.size(), 32u);
    EXPECT_EQ (a.find_first_not_of ("0123456789abcdef"), std::string::npos);
    EXPECT_NE (a, b);
    EXPECT_TRUE (web::sameToken (a, a));
    EXPECT_FALSE (web::sameToken (a, b));
    EXPECT_FALSE (web::sameToken ("", ""));   // no token is never the right one

    // The key must match in full and stand in the query part. "xtoken" is another key, and
    // "token=abc" without a question mark belongs to the path. Each miss gives an empty string,
    // which sameToken never accepts.
    EXPECT_EQ (web::queryValue ("/?token=abc&x=1", "token"), "abc");
    EXPECT_EQ (web::queryValue ("/?x=1&token=abc", "token"), "abc");
    EXPECT_EQ (web::queryValue ("/?xtoken=abc", "token"), "");
    EXPECT_EQ (web::queryValue ("/token=abc", "token"), "");
    EXPECT_EQ (web::cookieValue ("a=1; tessaro_token=abc; b=2", "tessaro_token"), "abc");
    EXPECT_EQ (web::cookieValue ("xtessaro_token=abc", "tessaro_token"), "");
    EXPECT_EQ (web::targetPath ("/app.js?v=1"), "/app.js");
}

//==============================================================================
namespace
{
// One message the remote handed over for delivery, already parsed.
struct Sent
{
    // The page's number, or -1 when the message goes to every page.
    int client;
    juce::var message;
    juce::String type() const { return message["t"].toString(); }
};

// Tests the JSON protocol without sockets. Text goes in through handleText, the amplifier's side
// is a fake link, and whatever the remote would send is collected in `sent`.
struct WebProtocolTest : FactoryTree, FakeLink
{
    web::WebRemote page { com, {} };
    std::vector<Sent> sent;

    WebProtocolTest()
    {
        // Takes the place of the network: each outgoing text is parsed at once, so tests look at
        // fields and do not depend on the order of keys.
        page.deliver = [this] (int client, const std::string& text) { sent.push_back ({ client, juce::JSON::parse (juce::String (text)) }); };
    }
    void goOnline()
    {
        // The tests set both flags together. Without them an edit is refused as "offline" before
        // the other rules are reached.
        com.sessionActive = true;
        com.online = 1;
    }
    /** The last answer to text sent by page 7. */
    juce::var ask (const std::string& text)
    {
        // Cleared first, so an older message cannot pass for the answer. A void result means that
        // nothing was sent, which some tests check for.
        sent.clear();
        page.handleText (7, text);
        return sent.empty() ? juce::var() : sent.back().message;
    }
    // Gives copies in sending order, so the result stays valid when `sent` is cleared afterwards.
    std::vector<Sent> ofType (const char* type) const
    {
        std::vector<Sent> found;
        for (const auto& s : sent)
            if (s.type() == type)
                found.push_back (s);
        return found;
    }
};
} // namespace

TEST_F (WebProtocolTest, ASetIsClampedAndEchoedToItsPageAndQueuedForTheAmplifier)
{
    goOnline();
    // A set is not answered straight away. It is queued, and the echo waits for the amplifier, so
    // the page is told what was really taken.
    EXPECT_TRUE (ask (R"({"t":"set","a":"/channel/1/peq/2","v":["LS12",120,40,0.7]})").isVoid()) << "told before the amplifier answered";
    EXPECT_EQ (com.queuedCount(), 1);
    com.acknowledge ("channel/1/peq/2"); // the amplifier's answer
    // Sends the echoes whose groups the amplifier has answered. Here the test calls it itself,
    // right after the acknowledgement.
    page.settleReplies();
    ASSERT_FALSE (sent.empty());
    const auto echo = sent.back().message;
    EXPECT_EQ (echo["t"].toString(), "echo");
    EXPECT_EQ (echo["a"].toString(), "/channel/1/peq/2");
    EXPECT_EQ (echo["v"][0].toString(), "LS12");
    // The frequency is compared with a tolerance because the value held may differ slightly from
    // the 120 that was sent.
    EXPECT_NEAR (static_cast<double> (echo["v"][1]), 120.0, 0.5);
    EXPECT_EQ (static_cast<double> (echo["v"][2]), 15.0);   // +40 dB clamped, and the page is told
    EXPECT_EQ (sent.back().client, 7);
    // Address /peq/2 is bands[1], as addresses count from 1.
    EXPECT_EQ (channel (1).peq->bands[1]->type->getText(), std::string ("LS12"));
}

TEST_F (WebProtocolTest, RefusalsAreTheOscRemotesAndChangeNothing)
{
    struct Case { const char* text; const char* reason; bool online; };
    // The rows cover the link state, addresses the remote may not set, wrong types or shapes, slot
    // numbers and text that is no usable JSON. 1e400 is beyond the range of a double, 2.7 is no
    // whole number, and the row of \xb9 bytes has continuation bytes without a lead byte, so it is
    // refused as text before being read as JSON.
    const Case cases[] = {
        { R"({"t":"set","a":"/channel/1/peq/1","v":["PEQ",1000,3,1]})", "offline", false },
        { R"({"t":"set","a":"/lock","v":[1]})", "not allowed: /lock", true },
        { R"({"t":"set","a":"/ampname","v":["X"]})", "not allowed: /ampname", true },
        { R"({"t":"set","a":"/preset/save","v":[2,0,"X"]})", "not allowed: /preset/save", true },
        { R"({"t":"set","a":"/nothing","v":[1]})", "unknown address: /nothing", true },
        { R"({"t":"set","a":"/channel/1/peq/1","v":[1,1000,3,1]})", "wrong type tags for /channel/1/peq/1: expected ,sfff", true },
        { R"({"t":"set","a":"/channel/1/peq/1","v":["peq",1000,3,1]})", "unknown type \"peq\" for /channel/1/peq/1", true },
        { R"({"t":"set","a":"/channel/1/peq/1","v":"PEQ"})", "a set needs an address and a list of values", true },
        { R"({"t":"set","a":"/channel/1/peq/1","v":["PEQ",{},3,1]})", "a set needs an address and a list of values", true },
        { R"({"t":"recall","slot":21})", "slot out of range: 21 (1 to 20)", true },
        { R"({"t":"recall"})", "a recall needs a slot number", true },
        { R"({"t":"recall","slot":2.7})", "a recall needs a whole slot number", true },
        { R"({"t":"recall","slot":1e400})", "a recall needs a whole slot number", true },
        { R"({"t":"recall","slot":88888888888888888888})", "a number with more than 18 digits", true },
        { "{\"t\":\"recall\",\"slot\":-\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9\xb9}",
          "not UTF-8 text", true },
        { R"({"t":"ab"})", "A/B needs the editor", true },
        { R"({"t":"rename","name":"X"})", "unknown message type \"rename\"", true },
        { R"(["set"])", "not a JSON object", true },
        { "{\"t\":", "not a JSON object", true },
    };
    // Taken once for all rows: a single comparison at the end shows that no refused message left a
    // trace in the settings.
    const auto before = writePresetText();
    for (const auto& c : cases)
    {
        // Set for each row, because the first has to run offline and the rest online. An offline
        // link would hide their own reasons behind "offline".
        com.online = c.online ? 1 : 0;
        com.sessionActive = c.online;
        const auto answer = ask (c.text);
        EXPECT_EQ (answer["t"].toString(), "error") << c.text;
        EXPECT_EQ (answer["reason"].toString(), c.reason) << c.text;
    }
    EXPECT_EQ (writePresetText(), before);
    EXPECT_EQ (com.queuedCount(), 0);
}

TEST_F (WebProtocolTest, ALockedAmplifierRefusesEditsRecallsAndABAsTheOscRemoteDoes)
{
    goOnline();
    int toggles = 0;
    // With a toggle in place, "ab" can no longer be refused for want of an editor. The refusal
    // below therefore comes from the lock.
    page.abToggle = [&toggles] { ++toggles; };
    // Room to spare: the padded address takes 8 bytes, the type tag 4 and the integer 4, so the
    // message is 16 bytes long.
    char buffer[64];
    osc::OutboundPacketStream lock (buffer, sizeof buffer);
    lock << osc::BeginMessage ("/lock") << osc::int32 (0x44434241) << osc::EndMessage;
    // Handed in as if the amplifier had sent it, so the lock takes the path a received message
    // takes.
    com.dispatch (osc::packetMessageKind, lock.Data(), lock.Size());
    for (const char* text : { R"({"t":"set","a":"/channel/1/xover/gain","v":[3]})", R"({"t":"recall","slot":2})", R"({"t":"ab"})" })
        EXPECT_EQ (ask (text)["reason"].toString(), "locked") << text;
    EXPECT_EQ (toggles, 0);
    EXPECT_EQ (com.queuedCount(), 0);
}

TEST_F (WebProtocolTest, APageIsGreetedWithEverythingItShowsAndCurvesFromTheResponseMath)
{
    goOnline();
    // These writes send no change message. The curve in the greeting therefore has to be computed
    // from the tree as it is at that moment.
    channel (1).peq->bands[4]->type->setPosition (1);   // PEQ
    channel (1).peq->bands[4]->freq->setValue (1000.0f);
    channel (1).peq->bands[4]->gain->setValue (6.0f);
    channel (1).peq->bands[4]->qual->setValue (2.0f);
    page.greet (3);
    ASSERT_FALSE (sent.empty());
    // The hello has to come first, since it carries the ranges a page needs to draw the rest.
    EXPECT_EQ (sent.front().type(), "hello");
    EXPECT_EQ (static_cast<double> (sent.front().message["meta"]["gain"][0]), -15.0);
    EXPECT_EQ (ofType ("state").size(), 1u);
    EXPECT_EQ (ofType ("state")[0].message["slots"].size(), 20);
    // 1 + 16 + 2 = 19 groups. The 16 are the eight bands of both channels.
    EXPECT_EQ (ofType ("group").size(), 1u + 2u * 8u + 2u);
    ASSERT_EQ (ofType ("curve").size(), 2u);
    EXPECT_EQ (ofType ("meters").size(), 1u);

    // Channel A's curve peaks at the band: +6 dB at 1 kHz, flat two decades away; B is flat.
    const auto curveA = ofType ("curve")[0].message["db"], curveB = ofType ("curve")[1].message["db"];
    ASSERT_EQ (curveA.size(), web::WebRemote::curvePoints);
    double peak = -100.0;
    int peakAt = 0;
    for (int i = 0; i < curveA.size(); ++i)
        if (static_cast<double> (curveA[i]) > peak)
        {
            peak = curveA[i];
            peakAt = i;
        }
    // The points are spaced logarithmically from 20 Hz to 20 kHz: index 0 gives 20 Hz, and the
    // last index gives 20 times 1000.
    const double peakHz = 20.0 * std::pow (1000.0, peakAt / static_cast<double> (web::WebRemote::curvePoints - 1));
    EXPECT_NEAR (peak, 6.0, 0.1);
    // 0.03 of a decade is about 7 percent, so a peak between roughly 933 and 1072 Hz passes. The
    // tolerance allows for 1 kHz falling between two points.
    EXPECT_NEAR (std::log10 (peakHz), 3.0, 0.03);
    EXPECT_NEAR (static_cast<double> (curveA[0]), 0.0, 0.1);
    for (int i = 0; i < curveB.size(); ++i)
        EXPECT_NEAR (static_cast<double> (curveB[i]), 0.0, 0.01);
}

namespace
{
/** The window's measuring loop as the remote sees it: what it was asked, and what it shows. */
struct FakeMeasuring final : web::PageMeasuring
{
    // Empty text means yes in both: an empty `why` allows measuring, and an empty `refusal`
    // accepts the command. Filled text is passed on to the page as the reason.
    std::string why, refusal;
    std::vector<std::string> asked;
    Progress now;
    // Read through generation(). The remote sends the panel again when this number has moved, so a
    // test raises it to announce a change.
    int changes = 0;
    std::string whyNot() const override { return why; }
    std::string command (const juce::var& message) override
    {
        // Records a command before answering it, so a refused one is counted too. A command that
        // the remote itself stops never gets here.
        asked.push_back (message["do"].toString().toStdString());
        return refusal;
    }
    Progress progress() const override { return now; }
    int generation() override { return changes; }
    juce::var state() override
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("kept", static_cast<int> (asked.size()));
        return o;
    }
};
} // namespace

// Measuring plays sound through the computer: a page may only when the window allows it, and the program
// refuses a crafted message as it refuses the page's button.
TEST_F (WebProtocolTest, MeasuringFromAPageIsRefusedUntilAllowedAndAnApplyMeetsTheEditRules)
{
    goOnline();
    // Returns the last error's reason, or an empty string if there was none. It looks for errors
    // by type because a measuring message may be sent in the same call.
    const auto refusedWith = [this] (const std::string& text)
    {
        ask (text);
        const auto errors = ofType ("error");
        return errors.empty() ? juce::String() : errors.back().message["reason"].toString();
    };
    const char* measure = R"({"t":"measure","do":"measure","ch":0,"positions":3})";
    // No measuring object has been set yet, so the page is told which option would provide one.
    EXPECT_TRUE (refusedWith (measure).contains ("serve with --measure-device"));

    FakeMeasuring loop;
    loop.why = "Measuring from the page is off";
    // The remote is given a plain pointer to a local object. It is taken back with nullptr at the
    // end, because `loop` is destroyed before the fixture's page.
    page.setMeasuring (&loop);
    EXPECT_EQ (refusedWith (measure), "Measuring from the page is off");
    // The remote asks whyNot() first and does not pass the command on, even though the message was
    // well formed.
    EXPECT_TRUE (loop.asked.empty());
    // The greeting tells a page why it cannot measure.
    sent.clear();
    page.greet (3);
    ASSERT_EQ (ofType ("measuring").size(), 1u);
    EXPECT_FALSE (static_cast<bool> (ofType ("measuring")[0].message["allowed"]));
    EXPECT_EQ (ofType ("measuring")[0].message["why"].toString(), "Measuring from the page is off");

    // Allowed: the request reaches the loop, and every page is sent the panel when it changed.
    loop.why.clear();
    // Raised so that the remote sees a changed panel once the command has been handled.
    loop.changes = 1;
    sent.clear();
    page.handleText (7, measure);
    EXPECT_EQ (loop.asked, std::vector<std::string> { "measure" });
    ASSERT_EQ (ofType ("measuring").size(), 1u);
    EXPECT_EQ (ofType ("measuring")[0].client, -1);
    EXPECT_TRUE (static_cast<bool> (ofType ("measuring")[0].message["allowed"]));
    // The loop may also refuse by itself. Its wording reaches the page unaltered.
    loop.refusal = "Channel A is being measured from a browser page: wait for the sweep to end or stop it.";
    EXPECT_EQ (refusedWith (measure).toStdString(), loop.refusal);
    loop.refusal.clear();

    // An Apply is an edit: offline or locked it is refused before the loop sees it.
    com.online = 0;
    EXPECT_EQ (refusedWith (R"({"t":"measure","do":"apply","confirm":true})"), "offline");
    goOnline();
    char buffer[64];
    osc::OutboundPacketStream lock (buffer, sizeof buffer);
    lock << osc::BeginMessage ("/lock") << osc::int32 (0x44434241) << osc::EndMessage;
    com.dispatch (osc::packetMessageKind, lock.Data(), lock.Size());
    EXPECT_EQ (refusedWith (R"({"t":"measure","do":"apply","confirm":true})"), "locked");
    // The two entries are the accepted measure and the one that the loop refused. Neither Apply
    // arrived, as the link state and the lock are checked first.
    EXPECT_EQ (loop.asked.size(), 2u);
    page.setMeasuring (nullptr);
}

// While a sweep plays only its progress goes out (a few bytes), at least every 250 ms; the panel with its
// curves only when it changed.
TEST_F (WebProtocolTest, ASweepsProgressReachesThePagesAndTheCurvesOnlyWhenTheyChange)
{
    FakeMeasuring loop;
    page.setMeasuring (&loop);
    loop.now = { true, 0.25, "Measuring at -30.0 dBFS... (Esc stops)" };
    sent.clear();
    page.updateMeasuring();
    // The second call comes at once and with nothing changed, so it sends neither the panel nor
    // the progress again.
    page.updateMeasuring();
    EXPECT_EQ (ofType ("measuring").size(), 1u);
    ASSERT_EQ (ofType ("measureProgress").size(), 1u);
    EXPECT_DOUBLE_EQ (static_cast<double> (ofType ("measureProgress")[0].message["p"]), 0.25);
    // Leaves time between two progress messages. After it the new figure, 0.5, goes out while the
    // panel stays at one.
    std::this_thread::sleep_for (std::chrono::milliseconds (110));
    loop.now.progress = 0.5;
    page.updateMeasuring();
    EXPECT_EQ (ofType ("measureProgress").size(), 2u);
    EXPECT_EQ (ofType ("measuring").size(), 1u);
    loop.now.busy = false;
    // The sweep's end brings a new panel. Progress stops with `busy`, so its count stays at two.
    ++loop.changes;
    page.updateMeasuring();
    EXPECT_EQ (ofType ("measuring").size(), 2u);
    EXPECT_EQ (ofType ("measureProgress").size(), 2u);
    page.setMeasuring (nullptr);
}

TEST_F (WebProtocolTest, AChangeFromAnywhereReachesEveryPage)
{
    // As a received answer or the editor would: the tree changes and broadcasts.
    auto& gain = *channel (2).xover->gain;
    gain.gain->setValue (-3.5f);
    // setValue alone tells nobody. The change message is delivered later by the message loop,
    // which is why the test pumps before it looks.
    gain.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([this] { return ! ofType ("group").empty(); }));
    const auto group = ofType ("group").front();
    EXPECT_EQ (group.client, -1);
    EXPECT_EQ (group.message["a"].toString(), "/channel/2/xover/gain");
    EXPECT_EQ (static_cast<double> (group.message["v"][0]), -3.5);

    // Groups no page shows (the limiter, say) are not sent.
    sent.clear();
    channel (1).limiter->sendChangeMessage();
    // The condition is never true, so this runs the loop for its full 50 ms. An unwanted message
    // would have had time to arrive.
    pumpUntil ([] { return false; }, 50);
    EXPECT_TRUE (ofType ("group").empty());
}

//==============================================================================
namespace
{
struct HttpReply
{
    // Stays 0 when no answer could be read. As no HTTP status is 0, a failed exchange cannot pass
    // a comparison.
    int status = 0;
    std::string body, setCookie, location;
};

// One blocking exchange on a connection of its own. It runs on the calling thread without pumping
// messages, so the server has to answer from a thread of its own.
HttpReply request (int port, const std::string& target, const std::vector<std::pair<std::string, std::string>>& fields = {},
                   http::verb method = http::verb::get, std::string body = {})
{
    net::io_context io;
    tcp::socket socket (io);
    socket.connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) });
    http::request<http::string_body> req { method, target, 11 };
    // Set before the caller's fields, and set() replaces. A test that passes its own "Host"
    // therefore overrides this one instead of adding a second.
    req.set (http::field::host, "127.0.0.1:" + std::to_string (port));
    for (const auto& f : fields)
        req.set (f.first, f.second);
    if (! body.empty())
    {
        req.body() = std::move (body);
        // Adds the Content-Length, without which the server could not tell where the body ends.
        req.prepare_payload();
    }
    beast::error_code ec;
    // An error here is not looked at, and the read below overwrites it. A server that refuses a
    // large request may answer before it has taken all of it, and that answer is what the test
    // wants.
    http::write (socket, req, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read (socket, buffer, res, ec);
    if (ec)
        return {};
    return { static_cast<int> (res.result_int()), res.body(), std::string (res[http::field::set_cookie]), std::string (res[http::field::location]) };
}

// A browser page's side of the WebSocket: the constructor connects and attempts the upgrade, and
// `status` says how it went. A refusal is thus a value to compare, not an exception.
struct Page
{
    net::io_context io;
    // Built on `io`, which is declared before it and so outlives it.
    websocket::stream<tcp::socket> ws { io };
    int status = 0;

    Page (int port, const std::string& origin, const std::string& cookie = {}, const std::string& target = "/ws")
    {
        ws.next_layer().connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) });
        // The headers have to be part of the upgrade request itself. An empty string leaves its
        // header out, which is how a test plays a client without an origin or cookie.
        ws.set_option (websocket::stream_base::decorator ([origin, cookie] (websocket::request_type& r) {
            if (! origin.empty())
                r.set (http::field::origin, origin);
            if (! cookie.empty())
                r.set (http::field::cookie, cookie);
        }));
        websocket::response_type response;
        beast::error_code ec;
        ws.handshake (response, "127.0.0.1:" + std::to_string (port), target, ec);
        status = static_cast<int> (response.result_int());
        if (ec)
        {
            // A declined upgrade: ask once more as plain HTTP to learn the status.
            std::vector<std::pair<std::string, std::string>> fields { { "Upgrade", "websocket" }, { "Connection", "Upgrade" },
                { "Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==" }, { "Sec-WebSocket-Version", "13" } };
            if (! origin.empty())
                fields.push_back ({ "Origin", origin });
            if (! cookie.empty())
                fields.push_back ({ "Cookie", cookie });
            // A second connection, carrying the same origin and cookie so that it meets the same
            // refusal. Its status replaces the first.
            status = request (port, target, fields).status;
        }
    }
    // 101 is HTTP's "Switching Protocols", the answer that completes an upgrade.
    bool open() const { return status == 101; }
    std::string read (beast::error_code& ec)
    {
        // A fresh buffer for each call, so one read returns one whole message. When the page has
        // been closed, `ec` is set and the text is of no use.
        beast::flat_buffer buffer;
        ws.read (buffer, ec);
        return beast::buffers_to_string (buffer.data());
    }
};

/** A bare server whose pages get their own texts back. */
struct EchoServer
{
    std::unique_ptr<web::HttpServer> server;
    // Atomic because the server calls back on its own thread while the test's thread is blocked in
    // a client call.
    std::atomic<int> opened { 0 };

    explicit EchoServer (web::ServerOptions options = {})
    {
        web::HttpServer::Callbacks calls;
        calls.opened = [this] (int) { ++opened; };
        // Goes through the member at call time. `server` is assigned before start() is called, so
        // it is set by the time a message can arrive.
        calls.message = [this] (int client, std::string text) { server->send (client, "echo " + text); };
        server = std::make_unique<web::HttpServer> (options, calls);
        std::string error;
        EXPECT_TRUE (server->start (error)) << error;
    }
    int port() const { return server->boundPort(); }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string (port()); }
};
} // namespace

TEST (WebServer, ServesOnlyItsOwnFiles)
{
    EchoServer s;
    const auto page = request (s.port(), "/");
    EXPECT_EQ (page.status, 200);
    EXPECT_NE (page.body.find ("<!doctype html>"), std::string::npos);
    EXPECT_EQ (request (s.port(), "/app.js").status, 200);
    EXPECT_EQ (request (s.port(), "/app.css?v=2").status, 200);
    // Parent paths, plain and percent-encoded, and near misses of a real name: a doubled slash, a
    // trailing slash and a folder in front. Only an exact known path is served.
    for (const char* target : { "/../CMakeLists.txt", "/%2e%2e/etc/passwd", "/etc/passwd", "//app.js", "/app.js/", "/site/app.js" })
        EXPECT_EQ (request (s.port(), target).status, 404) << target;
    // The same method with two bodies: one byte is refused for the method (405), 4096 bytes for
    // the size (413). The size is therefore judged first.
    EXPECT_EQ (request (s.port(), "/", {}, http::verb::post, "x").status, 405);
    EXPECT_EQ (request (s.port(), "/", {}, http::verb::post, std::string (4096, 'x')).status, 413);
    EXPECT_EQ (request (s.port(), "/", { { "X-Padding", std::string (16384, 'x') } }).status, 431);
    // 421 means "Misdirected Request": the port is right, but the name is not this server's.
    EXPECT_EQ (request (s.port(), "/", { { "Host", "attacker.example:" + std::to_string (s.port()) } }).status, 421);

    // A second Host: a proxy in front could route by the other one.
    for (const char* second : { "evil.example", "127.0.0.1:1" })
    {
        net::io_context io;
        tcp::socket socket (io);
        socket.connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (s.port()) });
        // Written by hand, since request() sets its fields with set() and could not produce two
        // Host lines. The first is the right one, so the 400 is due to the second.
        net::write (socket, net::buffer ("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (s.port()) + "\r\nHost: " + second + "\r\n\r\n"));
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        beast::error_code ec;
        http::read (socket, buffer, res, ec);
        EXPECT_EQ (res.result_int(), 400u) << second;
    }
}

TEST (WebServer, APageTalksOverAWebSocketFromItsOwnOriginOnly)
{
    EchoServer s;
    Page page (s.port(), s.origin());
    ASSERT_TRUE (page.open());
    page.ws.write (net::buffer (std::string ("hello")));
    beast::error_code ec;
    EXPECT_EQ (page.read (ec), "echo hello");

    // A foreign origin and a missing one both give 403. The third attempt has the right origin and
    // fails for its path alone.
    EXPECT_EQ (Page (s.port(), "http://evil.example").status, 403);
    EXPECT_EQ (Page (s.port(), "").status, 403);
    EXPECT_EQ (Page (s.port(), s.origin(), {}, "/other").status, 404);

    // A message over the limit closes the page ("message too big"); the server carries on.
    page.ws.write (net::buffer (std::string (64 * 1024, 'x')), ec);
    if (! ec)
        page.read (ec);
    EXPECT_TRUE (ec);
    // A new page still gets in, so the oversized message cost just the connection that sent it.
    EXPECT_TRUE (Page (s.port(), s.origin()).open());
}

TEST (WebServer, ATokenIsNeededForEveryRequestAndBecomesACookie)
{
    web::ServerOptions options;
    options.token = "0123456789abcdef0123456789abcdef";
    EchoServer s (options);
    // Three ways of coming without the token: none at all, a wrong one, and an upgrade with the
    // right origin. The origin does not replace the token.
    EXPECT_EQ (request (s.port(), "/").status, 401);
    EXPECT_EQ (request (s.port(), "/?token=wrong").status, 401);
    EXPECT_EQ (Page (s.port(), s.origin()).status, 401);

    const auto first = request (s.port(), "/?token=" + options.token);
    // 303 sends the browser on to "/" with the token in a cookie, so it no longer stands in the
    // address.
    EXPECT_EQ (first.status, 303);
    EXPECT_EQ (first.location, "/");
    EXPECT_NE (first.setCookie.find ("tessaro_token=" + options.token), std::string::npos);
    // HttpOnly keeps the cookie from the page's scripts, and SameSite=Strict keeps a browser from
    // sending it with requests that other sites start.
    EXPECT_NE (first.setCookie.find ("HttpOnly"), std::string::npos);
    EXPECT_NE (first.setCookie.find ("SameSite=Strict"), std::string::npos);

    const std::string cookie = "tessaro_token=" + options.token;
    EXPECT_EQ (request (s.port(), "/app.js", { { "Cookie", cookie } }).status, 200);
    EXPECT_TRUE (Page (s.port(), s.origin(), cookie).open());
    // The same length and 31 equal digits, with only the last one different, so a comparison that
    // stopped early would accept it.
    EXPECT_EQ (Page (s.port(), s.origin(), "tessaro_token=0123456789abcdef0123456789abcdee").status, 401);
}

TEST (WebServer, AtMostSixteenPages)
{
    EchoServer s;
    std::vector<std::unique_ptr<Page>> pages;
    // Each page stays in the vector and so keeps its place while the next one connects.
    for (int i = 0; i < 16; ++i)
    {
        pages.push_back (std::make_unique<Page> (s.port(), s.origin()));
        ASSERT_TRUE (pages.back()->open()) << i;
    }
    // The seventeenth is told that there is no room (503) and the open ones are left alone.
    EXPECT_EQ (Page (s.port(), s.origin()).status, 503);
    // Destroying the page closes its socket without a WebSocket goodbye. The server notices a
    // little later on its own thread, hence the wait for the count, limited to 2 seconds.
    pages.pop_back();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (s.server->clientCount() > 15 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (Page (s.port(), s.origin()).open());
}

TEST (WebServer, IdleConnectionsWithoutTheTokenNeverLockOutAPageWithIt)
{
    web::ServerOptions options;
    options.token = "0123456789abcdef0123456789abcdef";
    EchoServer s (options);
    const std::string cookie = "tessaro_token=" + options.token;
    // 64 connections that send the start of a request and nothing more, and stay.
    net::io_context io;
    // Kept until the end of the test; a destroyed socket would close and free its place.
    std::vector<std::unique_ptr<tcp::socket>> idle;
    for (int i = 0; i < 64; ++i)
    {
        idle.push_back (std::make_unique<tcp::socket> (io));
        beast::error_code ec;
        // Errors are collected and ignored: the server may turn some of these connections away,
        // and that must not end the test.
        idle.back()->connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (s.port()) }, ec);
        net::write (*idle.back(), net::buffer (std::string ("GET / HTTP/1.1\r\n")), ec);
    }
    // The request with the cookie has to be answered while the 64 unfinished ones are still there.
    EXPECT_EQ (request (s.port(), "/app.js", { { "Cookie", cookie } }).status, 200);
    Page page (s.port(), s.origin(), cookie);
    EXPECT_TRUE (page.open());
    // Pages keep places of their own: sixteen of them fill no connection place.
    std::vector<std::unique_ptr<Page>> pages;
    // Starts at 1 because `page` above is the first. With fifteen more, all sixteen places for
    // pages are taken.
    for (int i = 1; i < 16; ++i)
        pages.push_back (std::make_unique<Page> (s.port(), s.origin(), cookie));
    EXPECT_EQ (request (s.port(), "/app.js", { { "Cookie", cookie } }).status, 200);
}

TEST (WebServer, AnIdleConnectionWithoutTheTokenHasSecondsForItsRequest)
{
    web::ServerOptions options;
    options.token = "0123456789abcdef0123456789abcdef";
    // Shortened so that the test need not sit out the ordinary waiting time.
    options.waitingRequestMs = 300;
    EchoServer s (options);
    net::io_context io;
    tcp::socket socket (io);
    socket.connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (s.port()) });
    // A request line without the blank line that ends the headers, so the server keeps waiting for
    // more.
    net::write (socket, net::buffer (std::string ("GET / HTTP/1.1\r\n")));
    const auto start = std::chrono::steady_clock::now();
    char byte = 0;
    beast::error_code ec;
    socket.read_some (net::buffer (&byte, 1), ec);   // ends when the server closes
    EXPECT_TRUE (ec);
    // Far longer than the 300 ms allowed, to leave room for a busy machine, yet short enough to
    // show that the server did close.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
}

#if defined(__linux__)
// Linux only: under Wine a socket takes every write into a buffer of its own, so no queue builds up
// for the server to count there.
TEST (WebServer, APageThatStopsReadingIsDroppedOnceItsQueueIsFull)
{
    EchoServer s;
    net::io_context io;
    websocket::stream<tcp::socket> ws { io };
    // Opened by hand instead of by connect(), because the receive buffer has to be set before the
    // connection is made to shape the window offered to the server.
    ws.next_layer().open (tcp::v4());
    // A small buffer fills soon, so the texts pile up on the server's side, where they are
    // counted.
    ws.next_layer().set_option (net::socket_base::receive_buffer_size (16 * 1024));
    ws.next_layer().connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (s.port()) });
    ws.set_option (websocket::stream_base::decorator ([origin = s.origin()] (websocket::request_type& r) { r.set (http::field::origin, origin); }));
    ws.handshake ("127.0.0.1:" + std::to_string (s.port()), "/ws");
    // The client's handshake can finish before the server has counted the page. Without this wait
    // the loop below might see 0 and end at once.
    ASSERT_TRUE (pumpUntil ([&] { return s.server->clientCount() == 1; }, 2000));
    // The page reads nothing; 64 KiB texts are queued for it, at most 8 MiB in all.
    const std::string text (64 * 1024, 'x');
    int sent = 0;
    // At most 128 texts of 64 KiB, which makes 8 MiB. The loop stops earlier when the page has
    // been dropped.
    for (; sent < 128 && s.server->clientCount() == 1; ++sent)
    {
        s.server->broadcast (text);
        // Gives the server's thread time to take up each text and to drop the page while the loop
        // is still running.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_TRUE (pumpUntil ([&] { return s.server->clientCount() == 0; }, 2000)) << sent << " texts queued and still held";
}
#endif

#if defined(__linux__)
// Nagle's timer held a page's reply behind another's unacknowledged text (tens of ms); what that
// costs is bench/WebBench.cpp's BM_WebPingWhileEightPagesEdit. Here: the option on every socket.
TEST (WebServer, EverySocketOfThePageServerSendsWithoutDelay)
{
    EchoServer s;
    // One upgraded connection here and one plain HTTP connection below, so both kinds of socket
    // are covered. Both stay open until the sockets have been counted.
    Page page (s.port(), s.origin());
    ASSERT_TRUE (page.open());
    net::io_context io;
    tcp::socket plain (io);
    plain.connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (s.port()) });
    // Uses its own socket because request() closes the connection when it returns, which would
    // leave nothing to inspect.
    net::write (plain, net::buffer ("GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (s.port()) + "\r\n\r\n"));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read (plain, buffer, res);
    ASSERT_EQ (res.result_int(), 200u);

    // The server's ends are this process's sockets whose own port is the server's.
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
    {
        // The entries in this folder are named after the descriptor numbers.
        const int fd = std::atoi (entry.path().filename().c_str());
        sockaddr_in local {};
        socklen_t size = sizeof (local);
        int listening = 0;
        socklen_t flagSize = sizeof (listening);
        // Skips what is no IPv4 socket, what has another local port and the listening socket
        // itself. The clients' ends are in this process too, but their own port is a different
        // one.
        if (::getsockname (fd, reinterpret_cast<sockaddr*> (&local), &size) != 0 || local.sin_family != AF_INET
            || ntohs (local.sin_port) != s.port() || ::getsockopt (fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) != 0
            || listening != 0)
            continue;
        int noDelay = 0;
        flagSize = sizeof (noDelay);
        ASSERT_EQ (::getsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &flagSize), 0);
        EXPECT_NE (noDelay, 0) << "socket " << fd;
        ++checked;
    }
    // Exactly the page and the plain connection. Without this count the loop would also pass if it
    // had found no socket at all.
    EXPECT_EQ (checked, 2);
}
#endif

TEST (WebServer, AFloodFromOneClientLeavesAnotherAnswered)
{
    EchoServer s;
    // 2,000 requests within a second on one connection, written without waiting for answers.
    std::atomic<bool> flooding { true };
    std::thread flood ([&] {
        net::io_context io;
        tcp::socket socket (io);
        socket.connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (s.port()) });
        // Lets the flood go on when no answer has come yet: the read then returns an error instead
        // of waiting, and the error is ignored.
        socket.non_blocking (true);
        const std::string one = "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (s.port()) + "\r\n\r\n";
        const auto start = std::chrono::steady_clock::now();
        std::vector<char> sink (65536);
        // Ends after 2000 requests or 2 seconds, whichever comes first, so a slowed connection
        // cannot keep the test running.
        for (int i = 0; i < 2000 && std::chrono::steady_clock::now() - start < std::chrono::seconds (2); ++i)
        {
            beast::error_code ec;
            net::write (socket, net::buffer (one), ec);
            socket.read_some (net::buffer (sink), ec);   // whatever has come, without waiting
            // Paced against the start time and not the previous pass: request i is due by (i + 1)
            // times 0.5 ms, so 2000 of them take one second and a delay is caught up.
            std::this_thread::sleep_until (start + std::chrono::microseconds (500 * (i + 1)));
        }
        flooding = false;
    });
    std::vector<double> ms;
    while (flooding)
    {
        const auto t0 = std::chrono::steady_clock::now();
        // Each of these opens a new connection, as another browser would, and is timed from
        // connecting to the complete answer.
        EXPECT_EQ (request (s.port(), "/app.css").status, 200);
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    flood.join();
    // Makes sure that enough answers fell within the flood for the slowest of them to mean
    // something.
    ASSERT_GE (ms.size(), 10u);
    std::sort (ms.begin(), ms.end());
    // Answered during the flood (which lasts a second or two), not after it: how fast is the web bench's
    // (BM_WebPingWhileEightPagesEdit); under the sanitizers on a busy machine one answer took 114 ms.
    EXPECT_LT (ms.back(), 500.0) << "slowest of " << ms.size() << " answers";
    // Shows that the server did hold the flood back; otherwise the quick answers might only mean
    // that the load was too light.
    EXPECT_GT (s.server->counters().slowed.load(), 0u);
}

TEST_F (WebProtocolTest, ALoopbackPageIsGreetedAndItsEditReachesTheTree)
{
    goOnline();
    // A second remote over the same fake link, this time with a real server. The fixture's own
    // `page` has no part in the exchange.
    web::WebRemote live (com, {});
    std::string error;
    ASSERT_TRUE (live.start (error)) << error;
    EXPECT_EQ (live.address(), "http://127.0.0.1:" + std::to_string (live.boundPort()) + "/");
    EXPECT_EQ (request (live.boundPort(), "/").status, 200);

    std::atomic<bool> done { false };
    // Filled by the client thread and read here only after join(), so they need no lock.
    std::vector<std::string> texts, answers;
    // The client blocks in its reads, so it gets a thread of its own. This thread must stay free
    // to run the message loop, where the edit is taken and answered.
    std::thread client ([&] {
        Page page (live.boundPort(), "http://127.0.0.1:" + std::to_string (live.boundPort()));
        beast::error_code ec;
        // At most 200 messages, so a greeting that never completes ends the loop instead of
        // hanging it.
        for (int i = 0; i < 200 && ! ec; ++i)
        {
            texts.push_back (page.read (ec));
            if (texts.back().find ("\"meters\"") != std::string::npos)
                break;   // the greeting's last part
        }
        // A crafted jump of more than 3 dB is refused by the program, whatever the page's script does;
        // with the confirmation the page sends after asking, it is taken.
        for (const char* set : { R"({"t":"set","a":"/channel/1/xover/gain","v":[4.26]})",
                                 R"({"t":"set","a":"/channel/1/xover/gain","v":[4.26],"confirm":"yes"})",
                                 R"({"t":"set","a":"/channel/1/xover/gain","v":[4.26],"confirm":true})" })
        {
            page.ws.write (net::buffer (std::string (set)), ec);
            // State and meters for every page may arrive in between. They are read and skipped
            // until the answer to this set comes.
            for (int i = 0; i < 50 && ! ec; ++i)
            {
                const auto text = page.read (ec);
                if (text.find ("\"echo\"") != std::string::npos || text.find ("\"error\"") != std::string::npos)
                {
                    answers.push_back (text);
                    break;
                }
            }
        }
        done = true;
    });
    // The amplifier answers the edit, so the page is echoed what it holds.
    const bool finished = pumpUntil ([&] {
        // Acknowledges the edit only once it stands at the head of the queue, as an amplifier
        // would answer what it has been sent. The two refused sets never get that far.
        if (com.headAddress() == "/channel/1/xover/gain")
            com.acknowledge ("channel/1/xover/gain");
        return done.load();
    }, 5000);
    // Comes before the assertions: a failed ASSERT returns from the test, and destroying a thread
    // that has not been joined ends the whole process.
    client.join();
    ASSERT_TRUE (finished);
    ASSERT_FALSE (texts.empty());
    // The greeting comes first: the meters and state sent to every page wait until a page is greeted.
    EXPECT_NE (texts.front().find ("\"hello\""), std::string::npos) << texts.front();
    ASSERT_EQ (answers.size(), 3u);
    // The second set carries "confirm":"yes". A string is not the boolean true, so it is refused
    // like the one without any confirmation. The 4.26 appears as +4.3, already rounded.
    for (int i : { 0, 1 })
        EXPECT_NE (answers[static_cast<std::size_t> (i)].find ("+4.3 dB is more than 3 dB from the +0.0 dB the amplifier holds; confirm the jump"),
                   std::string::npos) << answers[static_cast<std::size_t> (i)];
    EXPECT_NE (answers[2].find ("\"echo\""), std::string::npos) << answers[2];
    EXPECT_FLOAT_EQ (channel (1).xover->gain->gain->getValue(), 4.3f);   // on the 0.1 dB grid
}
