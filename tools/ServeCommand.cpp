// The OSC remote without a screen.
#include "ServeCommand.h"
#include "CommandOpenings.h"

#include "LinkCommon.h"
#include "PresetCommands.h"
#include "ServeMeasuring.h"

#include "capture/audio/SweepRun.h"
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "remote/RemoteBridge.h"
#include "web/WebRemote.h"
#include "web/WebSecurity.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace presetcli
{
// Connects to an amplifier and serves it over OSC, to browsers, or both, until a signal or a time
// limit ends the run. The command line is checked in full before the device is touched, and the
// servers start only once the amplifier has answered. The bridge and the browser page share the
// link's one session. After start-up the calling thread pumps the message loop in short slices,
// watching the stop flag that the signal handler sets and the session's online state, and asks for
// a reconnect when the connection drops.
const char* const serveHelpText =
    "  serve --osc-port N | --http-port N [--bind ADDR] [--allow CIDR]...\n"
    "        [--unguarded-levels] [--device SERIAL|PATH]\n"
    "        [--measure-device TYPE[:NAME] --measure-output N --measure-input N\n"
    "        [--measure-reference N]]\n"
    "                connect to the amplifier and bridge OSC over UDP to it (show-control\n"
    "                tools), and/or serve the browser remote (phones, tablets) on TCP port N;\n"
    "                listens on 127.0.0.1 unless --bind names another address; off the\n"
    "                loopback (any address but 127.x.x.x, which only this computer\n"
    "                reaches) the browser remote needs the printed address with its token;\n"
    "                --allow limits the senders; an output gain set over OSC more than 3 dB\n"
    "                from what the amplifier holds is refused unless --unguarded-levels;\n"
    "                with --measure-device the browser page may measure through that\n"
    "                sound card (channel A plays output N, B the next; the microphone on\n"
    "                input N, a loop-back on the reference), attach, fit and apply;\n"
    "                runs until interrupted\n";

namespace
{
// Shared between the signal handler and the loop in serve, hence atomic and at file level: a
// handler receives nothing but the signal number.
std::atomic<bool> stopRequested { false };

// Builds and starts the browser server on the bind address and allow list given for OSC. Returns
// null after explaining on err when it cannot start. measuring may be null and is not owned, so it
// must outlive the page.
std::unique_ptr<web::WebRemote> startWebRemote (osc::OscCom& session, const remote::Options& osc, int port, std::ostream& err,
                                                web::PageMeasuring* measuring)
{
    web::ServerOptions options;
    options.port = port;
    options.bindAddress = osc.bindAddress;
    options.allow = osc.allow;
    auto page = std::make_unique<web::WebRemote> (session, options);
    page->setMeasuring (measuring);
    std::string error;
    if (! page->start (error))
    {
        err << "tessaro-preset: " << error << "\n";
        return nullptr;
    }
    return page;
}

// Does no more than set the flag, because very little is permitted inside a signal handler; the
// shutdown itself runs in serve.
extern "C" void requestStop (int)
{
    stopRequested = true;
}
} // namespace

int serve (const std::vector<std::string>& args, HidPort& port, std::ostream& out, std::ostream& err, int stopAfterMs)
{
    remote::Options options;
    // For both ports -1 means not given and -2 means given but unusable, so the check after the
    // loop can tell them apart.
    options.port = -1;
    std::string device;
    int httpPort = -1;
    // Measuring from the page plays sound through this computer: only when the command line names the
    // sound card and its channels.
    capture::DeviceChoice measureDevice;
    // Channels count from 1 on the command line, which leaves 0 free to mean not given.
    measureDevice.output = measureDevice.input = 0;
    bool measuring = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // An option that lacks its value matches no branch below and ends up reported as an
        // unknown argument.
        const bool hasValue = i + 1 < args.size();
        if ((args[i] == "--osc-port" || args[i] == "--http-port") && hasValue)
        {
            const auto& text = args[i + 1];
            char* end = nullptr;
            // The whole text must be a number: "80x" leaves end on the x and gives -2. Port 0 is
            // accepted.
            const long value = std::strtol (text.c_str(), &end, 10);
            (args[i] == "--osc-port" ? options.port : httpPort)
                = (end != text.c_str() && *end == 0 && value >= 0 && value <= 65535) ? static_cast<int> (value) : -2;
            ++i;
        }
        else if (args[i] == "--bind" && hasValue)
            options.bindAddress = args[++i];
        else if (args[i] == "--allow" && hasValue)
        {
            // Can be repeated, each time adding to the list. The increment happens here, so
            // args[i] in the message is already the value.
            if (! options.allow.add (args[++i]))
            {
                err << "tessaro-preset: --allow " << args[i] << ": not an IPv4 address or network (a.b.c.d/n)\n";
                return exitUsage;
            }
        }
        else if (args[i] == "--unguarded-levels")
            options.guardLevels = false; // the browser remote's bridge keeps its own bound
        else if (args[i] == "--device" && hasValue)
            device = args[++i];
        else if (args[i] == "--measure-device" && hasValue)
        {
            // Type and name are copied one by one, so channel numbers from options placed earlier
            // are not overwritten.
            const auto chosen = capture::parseDevice (args[++i]);
            measureDevice.type = chosen.type;
            measureDevice.name = chosen.name;
            measuring = true;
        }
        else if ((args[i] == "--measure-output" || args[i] == "--measure-input" || args[i] == "--measure-reference") && hasValue)
        {
            const auto& text = args[i + 1];
            char* end = nullptr;
            const long value = std::strtol (text.c_str(), &end, 10);
            if (end == text.c_str() || *end != 0 || value < 1 || value > 256)
            {
                err << "tessaro-preset: " << args[i] << " " << text << ": a channel from 1 to 256\n";
                return exitUsage;
            }
            (args[i] == "--measure-output" ? measureDevice.output : args[i] == "--measure-input" ? measureDevice.input : measureDevice.reference)
                = static_cast<int> (value);
            ++i;
        }
        else
        {
            err << "tessaro-preset: serve: unknown argument " << args[i] << "; see tessaro-preset --help\n";
            return exitUsage;
        }
    }
    // One port is enough, but a malformed one is refused even when the other is good.
    if (options.port == -2 || httpPort == -2 || (options.port < 0 && httpPort < 0))
    {
        err << "tessaro-preset: serve needs --osc-port N and/or --http-port N (0 to 65535)\n";
        return exitUsage;
    }
    // The measuring options stand or fall together: --measure-output 1 on its own is refused, and
    // so is a full set without --http-port. The reference stays optional.
    if ((measuring || measureDevice.output > 0 || measureDevice.input > 0 || measureDevice.reference > 0)
        && (! measuring || measureDevice.output < 1 || measureDevice.input < 1 || httpPort < 0))
    {
        err << "tessaro-preset: measuring from the page needs --http-port, --measure-device, --measure-output and --measure-input\n";
        return exitUsage;
    }
    if (measuring && measureDevice.reference == measureDevice.input)
    {
        err << "tessaro-preset: the microphone and the reference must be different inputs\n";
        return exitUsage;
    }
    // Only the verdict of parseAddress matters here; the parsed number is dropped.
    std::uint32_t ignored = 0;
    if (! remote::AllowList::parseAddress (options.bindAddress, ignored))
    {
        err << "tessaro-preset: --bind " << options.bindAddress << ": not an IPv4 address\n";
        return exitUsage;
    }

    // Without an amplifier there is nothing to bridge: refuse rather than serve a fiction.
    AmplifierLink amplifier (port, device, err);
    if (const int status = amplifier.connect (5000, 10000); status != exitOk)
        return status;
    auto& link = amplifier.link();

    remote::RemoteBridge bridge (link.session(), options);
    // Set before start, so that lines logged while starting reach err as well.
    bridge.log = [&err] (const std::string& line) { err << "tessaro-preset: " << line << std::endl; };
    std::string error;
    if (options.port >= 0 && ! bridge.start (error))
    {
        err << "tessaro-preset: " << error << "\n";
        return exitFileError;
    }
    // Declared before page, so it is destroyed after it; page holds a plain pointer to this
    // object.
    std::unique_ptr<ServeMeasuring> pageMeasuring;
    if (measuring)
        pageMeasuring = std::make_unique<ServeMeasuring> (measureDevice);
    std::unique_ptr<web::WebRemote> page;
    // The pointer passed is null without --measure-device. startWebRemote has already explained a
    // failure.
    if (httpPort >= 0 && ! (page = startWebRemote (link.session(), options, httpPort, err, pageMeasuring.get())))
        return exitFileError;
    // Every 127.x address is loopback: only this computer reaches it, as the token rule assumes.
    if (! web::isLoopbackAddress (options.bindAddress) && options.port >= 0)
        err << "tessaro-preset: warning: listening on " << options.bindAddress
            << ", reachable from other computers" << (options.allow.empty() ? " (and no --allow limits them)" : "")
            << "; OSC has no authentication\n";
    // Prints boundPort and not the option, since port 0 lets the system choose. endl flushes, so a
    // program reading through a pipe sees the line while the command is still running.
    if (options.port >= 0)
        out << "serving " << link.amplifierName() << " on udp " << options.bindAddress << ":" << bridge.boundPort() << std::endl;
    if (page != nullptr)
        out << "serving " << link.amplifierName() << " to browsers at " << page->address() << std::endl;

    // Cleared before the handlers go in: a stop left from an earlier call in this process would
    // end the loop at once, and clearing it afterwards could lose a new signal.
    stopRequested = false;
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
    const auto started = juce::Time::getMillisecondCounter();
    // Starts as true because connect has succeeded, so a loss before the first pass is still
    // noticed.
    bool wasOnline = true;
    auto* messages = juce::MessageManager::getInstance();
    // A negative stopAfterMs means no time limit, and 0 skips the loop. The unsigned subtraction
    // survives the counter's wrap: from 4294967290 to 10 it gives 16 ms.
    while (! stopRequested.load() && (stopAfterMs < 0 || juce::Time::getMillisecondCounter() - started < static_cast<juce::uint32> (stopAfterMs)))
    {
        // Session and servers may need messages dispatched on this thread, so the wait is spent
        // pumping them. It also bounds how long a stop request goes unnoticed, to about 50 ms.
        messages->runDispatchLoopUntil (50);
        const bool online = link.session().online.load() == 1;
        if (wasOnline && ! online)
        {
            // Keep serving (queries from the last known state, edits refused as offline) while the
            // same amplifier is searched for again.
            err << "tessaro-preset: the amplifier connection was lost; reconnecting\n";
            link.session().requestReconnect();
        }
        else if (! wasOnline && online)
            err << "tessaro-preset: reconnected to " << link.amplifierName() << "\n";
        // Remembering the last state makes the branches above act on changes only, so one loss
        // gives one message and one reconnect request.
        wasOnline = online;
    }
    // From here a further interrupt has its default effect and ends the process, even if the
    // shutdown hangs.
    std::signal (SIGINT, SIG_DFL);
    std::signal (SIGTERM, SIG_DFL);
    // The bridge object exists even when just --http-port was given, so its counters can be read
    // in either case.
    const auto& c = bridge.counters();
    out << "served " << c.received.load() << " packets: " << c.refused.load() << " refused, " << c.rateLimited.load()
        << " over the rate limit, " << c.notAllowed.load() << " from senders not allowed\n";
    link.disconnect();
    return exitOk;
}
} // namespace presetcli
