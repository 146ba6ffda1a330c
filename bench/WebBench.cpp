// The browser remote: how long a change takes to reach four connected pages (Beast WebSocket
// clients on loopback). What `serve` costs with pages and meters is bench/web_serve_cpu.py.
#include "link/OscCom.h"
#include "link/SimulatedAmplifier.h"
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "web/WebRemote.h"

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Steady = std::chrono::steady_clock;

/** A page that records when it last saw a text holding marker. */
struct BenchPage
{
    net::io_context io;
    websocket::stream<tcp::socket> ws { io };
    std::thread reader;
    std::atomic<std::int64_t> seenAt { 0 };
    std::atomic<int> marker { -1 };
    std::atomic<int> texts { 0 };
    std::atomic<int> pong { -1 };

    explicit BenchPage (int port)
    {
        ws.next_layer().connect ({ net::ip::make_address ("127.0.0.1"), static_cast<unsigned short> (port) });
        const auto host = "127.0.0.1:" + std::to_string (port);
        ws.set_option (websocket::stream_base::decorator ([host] (websocket::request_type& r) { r.set ("Origin", "http://" + host); }));
        ws.handshake (host, "/ws");
        reader = std::thread ([this] {
            beast::flat_buffer buffer;
            beast::error_code ec;
            while (! ec)
            {
                ws.read (buffer, ec);
                ++texts;
                const auto text = beast::buffers_to_string (buffer.data());
                buffer.consume (buffer.size());
                if (const auto at = text.find ("\"pong\""); at != std::string::npos)
                    if (const auto idAt = text.find (':', text.find ("\"id\"", at)); idAt != std::string::npos)
                        pong = std::atoi (text.c_str() + idAt + 1);
                const int m = marker.load();
                if (m >= 0 && text.find ("xover/gain") != std::string::npos
                    && text.find ("[" + std::to_string (m) + ".5]") != std::string::npos)
                    seenAt = Steady::now().time_since_epoch().count();
            }
        });
    }
    ~BenchPage()
    {
        beast::error_code ignored;
        ws.next_layer().shutdown (tcp::socket::shutdown_both, ignored);
        ws.next_layer().close (ignored);
        reader.join();
    }
};

struct Fixture
{
    ScopedTree tree;
    SimulatedAmplifier amplifier;
    osc::OscCom com { amplifier, ::Clock::system(), false };
    web::WebRemote remote { com, {} };
    std::vector<std::unique_ptr<BenchPage>> pages;

    Fixture()
    {
        applyPresetText (factoryPresetText);
        std::string error;
        remote.start (error);
        for (int i = 0; i < 4; ++i)
            pages.push_back (std::make_unique<BenchPage> (remote.boundPort()));
        pump (300);
    }
    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};
} // namespace

// A change of the output gain (as any source makes it) until all four pages have it; the 95th
// percentile of the rounds is reported as p95_ms.
static void BM_WebChangeReachesFourPages (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Fixture f;
    std::vector<double> ms;
    int value = 0;
    for (auto _ : state)
    {
        value = value % 10 + 1;   // gains 1.5 .. 10.5 dB, each unlike the last
        for (auto& p : f.pages)
            p->marker = value;
        const auto start = Steady::now();
        theRoot->channels[0]->xover->gain->gain->setValue (static_cast<float> (value) + 0.5f);
        theRoot->channels[0]->xover->gain->sendChangeMessage();
        const auto startCount = start.time_since_epoch().count();
        while (std::any_of (f.pages.begin(), f.pages.end(), [startCount] (auto& p) { return p->seenAt.load() < startCount; })
               && Steady::now() - start < std::chrono::seconds (1))
            Fixture::pump (1);
        ms.push_back (std::chrono::duration<double, std::milli> (Steady::now() - start).count());
    }
    std::sort (ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[std::min (ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK (BM_WebChangeReachesFourPages)->Unit (benchmark::kMillisecond)->Iterations (200);

// One page's ping until its pong while eight other pages each send a set every 10 ms, with the
// meters and state going out at 20 Hz; the median is reported as median_ms (the bar: under 5 ms).
static void BM_WebPingWhileEightPagesEdit (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Fixture f;
    std::atomic<bool> editing { true };
    std::vector<std::unique_ptr<BenchPage>> busy;
    for (int i = 0; i < 8; ++i)
        busy.push_back (std::make_unique<BenchPage> (f.remote.boundPort()));
    std::thread editor ([&] {
        for (int n = 0; editing; ++n)
        {
            for (auto& p : busy)
            {
                beast::error_code ec;
                const auto text = R"({"t":"set","a":"/channel/1/xover/gain","v":[)" + std::to_string (n % 10) + "]}";
                p->ws.write (net::buffer (text), ec);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });
    auto& pinger = *f.pages.front();
    std::vector<double> ms;
    int id = 0;
    for (auto _ : state)
    {
        ++id;
        pinger.pong = -1;
        const auto start = Steady::now();
        beast::error_code ec;
        pinger.ws.write (net::buffer (R"({"t":"ping","id":)" + std::to_string (id) + "}"), ec);
        while (pinger.pong.load() != id && Steady::now() - start < std::chrono::seconds (1))
            Fixture::pump (0);
        ms.push_back (std::chrono::duration<double, std::milli> (Steady::now() - start).count());
        Fixture::pump (10);
    }
    editing = false;
    editor.join();
    std::sort (ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK (BM_WebPingWhileEightPagesEdit)->Unit (benchmark::kMillisecond)->Iterations (200);

BENCHMARK_MAIN();
