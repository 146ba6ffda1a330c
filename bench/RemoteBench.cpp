// OSC remote latency: from a UDP datagram sent on loopback to the packet on the USB queue, through
// the bridge's receiving thread, the message thread, the checks and the group's send.
#include "link/OscCom.h"
#include "link/SimulatedAmplifier.h"
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "remote/RemoteBridge.h"

#include <osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace juce
{
// The message loop's own blocking wait (what the editor's main loop runs on); runDispatchLoopUntil
// would poll in 1 ms sleeps and measure its own granularity instead of the bridge.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Notes when a packet reaches the queue, then hands it on. */
struct StampingSink final : PacketSink
{
    osc::OscCom& com;
    double at = 0.0;
    explicit StampingSink (osc::OscCom& session) : com (session) {}
    void queuePacket (std::unique_ptr<OscPacket> packet) override
    {
        at = juce::Time::getMillisecondCounterHiRes();
        com.queuePacket (std::move (packet));
    }
};
} // namespace

int main (int argc, char* argv[])
{
    const int runs = argc > 1 ? std::atoi (argv[1]) : 1000;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    {
        ScopedTree tree;
        applyPresetText (factoryPresetText);
        ManualClock clock;
        SimulatedAmplifier sim;
        osc::OscCom com (sim, clock, false); // no threads: the queue only fills
        com.sessionActive = true;
        com.online = 1;
        StampingSink sink (com);
        thePacketSink = &sink;

        remote::RemoteBridge bridge (com, {});
        std::string error;
        if (! bridge.start (error))
        {
            std::printf ("%s\n", error.c_str());
            return 1;
        }
        juce::DatagramSocket client;
        client.bindToPort (0, "127.0.0.1");

        std::vector<double> latencies;
        char buffer[64];
        for (int i = 0; i < runs; ++i)
        {
            osc::OutboundPacketStream s (buffer, sizeof (buffer));
            s << osc::BeginMessage ("/channel/1/peq/3") << "PEQ" << 1000.0f << static_cast<float> (i % 30 - 15) << 1.0f
              << osc::EndMessage;
            sink.at = 0.0;
            const double sent = juce::Time::getMillisecondCounterHiRes();
            client.write ("127.0.0.1", bridge.boundPort(), buffer, static_cast<int> (s.Size()));
            while (sink.at == 0.0 && juce::Time::getMillisecondCounterHiRes() - sent < 1000.0)
                juce::dispatchNextMessageOnSystemQueue (false);
            if (sink.at > 0.0)
                latencies.push_back (sink.at - sent);
            com.acknowledge ("channel/1/peq/3"); // keep the queue empty
            juce::Thread::sleep (6); // under the 200 messages/s a sender may send
        }
        thePacketSink = nullptr;
        std::sort (latencies.begin(), latencies.end());
        if (latencies.empty())
            return 1;
        std::printf ("UDP message in -> packet queued (%zu of %d): median %.3f ms, 90th %.3f ms, max %.3f ms\n",
                     latencies.size(), runs, latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10],
                     latencies.back());
    }
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return 0;
}
