// The simulated amplifier.
#include "SimulatedAmplifier.h"

#include "OscWire.h"
#include "UsbConnection.h"

#include "model/Tree.h"
#include "presets/PresetText.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace
{
using Packet = std::vector<char>;

template <typename Build>
Packet message (const char* address, Build&& arguments)
{
    char buffer[64];
    osc::OutboundPacketStream stream (buffer, sizeof (buffer));
    stream << osc::BeginMessage (address);
    arguments (stream);
    stream << osc::EndMessage;
    return Packet (buffer, buffer + stream.Size());
}

std::vector<std::uint8_t> reportOf (const Packet& packet)
{
    std::vector<std::uint8_t> report (hidReportSize, 0);
    report[1] = static_cast<std::uint8_t> (packet.size());
    std::memcpy (report.data() + 2, packet.data(), std::min<std::size_t> (packet.size(), hidReportSize - 2));
    return report;
}

const char* const defaultSlotNames[20] = {
    "INIT_DATA", "LIVE MAIN", "LIVE MON", "SPEECH", "DJ SET", "SUB 80HZ", "FILL",   "DELAY 1", "DELAY 2", "BAR",
    "CHURCH",    "THEATER",   "OUTDOOR",  "LOUNGE", "STAGE L", "STAGE R",  "BIAMP A", "BIAMP B", "SPARE 1", "SPARE 2"
};

class SimulatedDevice final : public HidDevice
{
public:
    explicit SimulatedDevice (SimulatedAmplifier& simulator) : amp (simulator) {}

    bool readAttributes (std::uint16_t& vendorId, std::uint16_t& productId) override
    {
        vendorId = USB_VENDOR_ID;
        productId = USB_PRODUCT_ID;
        return ! amp.isGone();
    }

    bool readIndexedString (int index, std::u16string& text, int maxUnits) override
    {
        if (index != 4 || maxUnits < 1)
            return false;
        text = std::u16string (u"AP KDS amplifier").substr (0, static_cast<std::size_t> (maxUnits - 1));
        return true;
    }

    HidIo writeReport (const std::uint8_t* report, int) override
    {
        if (amp.isGone())
            return HidIo::gone;
        amp.receiveReport (report);
        return HidIo::done;
    }

    HidIo readReport (std::uint8_t* report, int timeoutMs) override
    {
        if (amp.isGone())
            return HidIo::gone;
        return amp.nextReport (report, timeoutMs) ? HidIo::done : HidIo::timedOut;
    }

    void cancelIo() override {}

private:
    SimulatedAmplifier& amp;
};
} // namespace

//==============================================================================
SimulatorFaults SimulatorFaults::parse (const std::string& text)
{
    SimulatorFaults faults;
    std::stringstream items (text);
    std::string item;
    while (std::getline (items, item, ','))
    {
        const auto equals = item.find ('=');
        const auto key = item.substr (0, equals);
        const auto value = equals == std::string::npos ? std::string() : item.substr (equals + 1);
        const double number = std::atof (value.c_str());
        if (key == "silent") faults.silent = true;
        else if (key == "drop") faults.dropProbability = number;
        else if (key == "delay") faults.delayMs = static_cast<int> (number);
        else if (key == "garbage") faults.garbageProbability = number;
        else if (key == "vanish") faults.vanishAfterMs = static_cast<int> (number);
        else if (key == "poweroff") faults.powerOffAfterMs = static_cast<int> (number);
    }
    return faults;
}

SimulatedAmplifier::SimulatedAmplifier (int modelNumber, SimulatorFaults simulatorFaults, std::uint32_t seed, Clock& simClock)
    : model (modelNumber),
      faults (simulatorFaults),
      clock (simClock),
      createdAt (simClock.nowMs()),
      random (seed),
      tree (std::make_unique<Croot>()),
      speaker (std::make_unique<Ciospeaker>())
{
    tree->buildAddresses();
    for (const char* line = factoryPresetText; line != nullptr && *line != 0;)
    {
        const char* end = std::strchr (line, '\n');
        const std::string text (line, end != nullptr ? static_cast<std::size_t> (end - line) : std::strlen (line));
        applyPresetLineChecked ((text + "\n").c_str(), tree.get());
        line = end != nullptr ? end + 1 : nullptr;
    }
    speaker->value->setPosition (8);

    // Every slot starts as the factory state with its own delay, so a recall visibly changes something.
    const auto factory = writePresetBody (*tree);
    for (int i = 0; i < 20; ++i)
    {
        slotNames[i] = defaultSlotNames[i];
        slotStates[i] = factory;
        if (i > 0)
        {
            char line[64];
            std::snprintf (line, sizeof (line), "/channel/1/delay fi %d.00 0\n", i);
            slotStates[i] += line;
        }
    }
}

SimulatedAmplifier::~SimulatedAmplifier() = default;

std::unique_ptr<SimulatedAmplifier> SimulatedAmplifier::fromEnvironment()
{
    const char* modelText = std::getenv ("TESSARO_SIM_MODEL");
    const char* faultText = std::getenv ("TESSARO_SIM_FAULTS");
    const char* seedText = std::getenv ("TESSARO_SIM_SEED");
    return std::make_unique<SimulatedAmplifier> (modelText != nullptr ? std::atoi (modelText) : 1,
                                                 SimulatorFaults::parse (faultText != nullptr ? faultText : ""),
                                                 seedText != nullptr ? static_cast<std::uint32_t> (std::strtoul (seedText, nullptr, 10)) : 1u);
}

bool SimulatedAmplifier::isGone()
{
    return faults.vanishAfterMs >= 0 && clock.nowMs() - createdAt >= faults.vanishAfterMs;
}

std::vector<HidInterfaceInfo> SimulatedAmplifier::enumerate()
{
    if (isGone())
        return {};
    return { { devicePath, USB_VENDOR_ID, USB_PRODUCT_ID } };
}

std::unique_ptr<HidDevice> SimulatedAmplifier::open (const std::string& path)
{
    if (path != devicePath || isGone())
        return nullptr;
    const std::lock_guard<std::mutex> guard (lock);
    outgoing.clear();
    openedAt = clock.nowMs();
    return std::make_unique<SimulatedDevice> (*this);
}

std::string SimulatedAmplifier::slotName (int slot)
{
    const std::lock_guard<std::mutex> guard (lock);
    return slot >= 1 && slot <= 20 ? slotNames[slot - 1] : std::string();
}

std::int32_t SimulatedAmplifier::lockCode()
{
    const std::lock_guard<std::mutex> guard (lock);
    return lockState;
}

std::string SimulatedAmplifier::ampName()
{
    const std::lock_guard<std::mutex> guard (lock);
    return name;
}

//==============================================================================
void SimulatedAmplifier::receiveReport (const std::uint8_t* report)
{
    const std::lock_guard<std::mutex> guard (lock);
    const std::size_t length = report[1];
    if (length > static_cast<std::size_t> (maxPacketSize))
        return;
    handle (reinterpret_cast<const char*> (report + 2), length);
}

void SimulatedAmplifier::handle (const char* data, std::size_t size)
{
    if (! isWellFormedPacket (data, size))
        return;

    try
    {
        const osc::ReceivedPacket packet (data, size);
        const osc::ReceivedMessage received (packet);
        const std::string address = received.AddressPattern();
        auto argument = received.ArgumentsBegin();
        const auto count = received.ArgumentCount();

        if (address == "/info")
        {
            answeredInfo = true;
            answer (message ("/info", [this] (osc::OutboundPacketStream& s) {
                s << name.c_str() << "V1.0" << static_cast<osc::int32> (model);
            }));
            return;
        }
        if (faults.silent)
            return;

        if (address == "/online")
        {
            nextPeakAt = clock.nowMs() + 1500;
            reportSpeaker = true;
        }
        else if (address == "/meter")
        {
            metersLeft = metersPerRequest;
            nextMeterAt = clock.nowMs();
            // The speaker load is not among the queried groups: the amplifier reports it unasked,
            // once the editor has read everything back and asks for meters.
            if (reportSpeaker)
            {
                reportSpeaker = false;
                answer (message ("/speaker", [this] (osc::OutboundPacketStream& s) {
                    s << static_cast<osc::int32> (speaker->value->getPosition());
                }));
            }
        }
        else if (address == "/preset/name" || address == "/preset/load" || address == "/preset/save")
        {
            if (count != 3)
                return;
            const osc::int32 slot = (argument++)->AsInt32();
            const osc::int32 value = (argument++)->AsInt32();
            const std::string text = argument->AsString();
            const bool validSlot = slot >= 1 && slot <= 20;
            (void) value;

            if (address == "/preset/load" && validSlot)
            {
                const auto before = writePresetBody (*tree);
                std::stringstream lines (slotStates[slot - 1]);
                for (std::string line; std::getline (lines, line);)
                    applyPresetLineChecked ((line + "\n").c_str(), tree.get());
                answer (message ("/preset/load", [&] (osc::OutboundPacketStream& s) {
                    s << slot << static_cast<osc::int32> (0) << slotNames[slot - 1].c_str();
                }));
                // Then the groups the recall changed, under their own addresses.
                std::stringstream old (before);
                std::string oldLine;
                tree->visitGroups ([&] (Cnode& group) {
                    std::getline (old, oldLine);
                    char arguments[64];
                    group.writeText (arguments, sizeof (arguments));
                    if (oldLine != std::string (group.getAddress()) + " " + group.typeTags() + arguments)
                        sendGroup (group);
                });
                return;
            }
            if (address == "/preset/save" && slot >= 2 && slot <= 20)
            {
                slotNames[slot - 1] = text.substr (0, 10);
                slotStates[slot - 1] = writePresetBody (*tree);
            }
            const std::string shown = validSlot ? slotNames[slot - 1] : std::string();
            answer (message (address.c_str(), [&] (osc::OutboundPacketStream& s) {
                s << (validSlot ? slot : 0) << static_cast<osc::int32> (0) << shown.c_str();
            }));
        }
        else if (address == "/lock" || address == "/unlock")
        {
            if (count != 1)
                return;
            const osc::int32 code = argument->AsInt32();
            if (address == "/lock" && lockState == 0)
                lockState = code;
            else if (address == "/unlock" && code == lockState)
                lockState = 0;
            answer (message ("/lock", [this] (osc::OutboundPacketStream& s) { s << lockState; }));
        }
        else if (address == "/ampname")
        {
            if (count != 1)
                return;
            name = std::string (argument->AsString()).substr (0, 10);
            answer (message ("/ampname", [this] (osc::OutboundPacketStream& s) { s << name.c_str(); }));
        }
        else if (Cnode* group = tree->find (address.c_str() + 1); group != nullptr && group->holdsParameters())
        {
            if (count > 0)
                group->receive (received.ArgumentsBegin(), received.ArgumentsEnd());
            sendGroup (*group);
        }
    }
    catch (const osc::Exception&)
    {
        // A real amplifier ignores what it cannot read; so does this one.
    }
}

void SimulatedAmplifier::sendGroup (Cnode& group)
{
    answer (message (group.getAddress(), [&group] (osc::OutboundPacketStream& s) { group.appendArguments (s); }));
}

void SimulatedAmplifier::answer (const Packet& packet, bool isMeter)
{
    std::uniform_real_distribution<double> chance (0.0, 1.0);
    if (faults.dropProbability > 0.0 && chance (random) < faults.dropProbability)
        return;

    const std::int64_t due = clock.nowMs() + faults.delayMs;
    if (faults.garbageProbability > 0.0 && chance (random) < faults.garbageProbability)
        queueReport (reportOf (garbage()), due);
    if (faults.garbageProbability > 0.0 && ! isMeter && chance (random) < faults.garbageProbability)
    {
        // A report whose length byte lies about its packet.
        auto bad = reportOf (packet);
        bad[1] = static_cast<std::uint8_t> (std::uniform_int_distribution<int> (0, 1) (random) != 0 ? 63 : packet.size() - 2);
        queueReport (bad, due);
    }
    queueReport (reportOf (packet), due);
}

void SimulatedAmplifier::queueReport (std::vector<std::uint8_t> report, std::int64_t due)
{
    outgoing.push_back ({ due, std::move (report) });
}

std::vector<char> SimulatedAmplifier::garbage()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    switch (std::uniform_int_distribution<int> (0, 4) (random))
    {
        case 0:
        {
            Packet bytes (std::uniform_int_distribution<int> (1, 62) (random));
            for (auto& b : bytes)
                b = static_cast<char> (std::uniform_int_distribution<int> (0, 255) (random));
            bytes[0] = '/';
            return bytes;
        }
        case 1: return message ("/meter", [&] (osc::OutboundPacketStream& s) { s << nan << inf << -inf << 1e30f; });
        case 2:
            return message ("/channel/1/peq/2", [&] (osc::OutboundPacketStream& s) { s << "HS12" << nan << inf << -1e30f; });
        case 3: return message ("/peaklimit", [] (osc::OutboundPacketStream& s) {
            s << static_cast<osc::int32> (-2147483647 - 1) << static_cast<osc::int32> (2147483647) << 0 << 5; });
        default: return message ("/speaker", [] (osc::OutboundPacketStream& s) { s << static_cast<osc::int32> (-500); });
    }
}

void SimulatedAmplifier::emitTimedMessages (std::int64_t now)
{
    if (faults.silent)
        return;

    if (metersLeft > 0 && now >= nextMeterAt)
    {
        --metersLeft;
        nextMeterAt = now + meterIntervalMs;
        phase += 0.21f;
        const float a = 0.35f + 0.3f * std::sin (phase), b = 0.3f + 0.25f * std::sin (phase * 1.3f + 1.0f);
        answer (message ("/meter", [&] (osc::OutboundPacketStream& s) { s << a << b << a * 0.9f << b * 0.8f; }), true);
    }

    if (nextPeakAt > 0 && now >= nextPeakAt)
    {
        nextPeakAt = now + 1500;
        const int bits = std::uniform_int_distribution<int> (0, 15) (random);
        answer (message ("/peaklimit", [bits] (osc::OutboundPacketStream& s) {
            s << (bits & 1) << ((bits >> 1) & 1) << ((bits >> 2) & 1) << ((bits >> 3) & 1);
        }));
    }

    if (faults.powerOffAfterMs >= 0 && ! poweredOff && openedAt >= 0 && now - openedAt >= faults.powerOffAfterMs)
    {
        poweredOff = true;
        answer (message ("/power", [] (osc::OutboundPacketStream& s) { s << "OFF"; }));
    }
}

void SimulatedAmplifier::wakeReader()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        wakeRequested = true;
    }
    readerWake.notify_all();
}

bool SimulatedAmplifier::nextReport (std::uint8_t* report, int timeoutMs)
{
    const std::int64_t deadline = clock.nowMs() + timeoutMs;
    for (;;)
    {
        std::int64_t wakeAt = deadline;
        {
            std::unique_lock<std::mutex> guard (lock);
            const std::int64_t now = clock.nowMs();
            emitTimedMessages (now);
            if (! outgoing.empty() && outgoing.front().due <= now)
            {
                std::memcpy (report, outgoing.front().report.data(), hidReportSize);
                outgoing.pop_front();
                return true;
            }
            if (! outgoing.empty())
                wakeAt = std::min (wakeAt, outgoing.front().due);
            if (metersLeft > 0)
                wakeAt = std::min (wakeAt, nextMeterAt);
            if (now >= deadline || wakeRequested)
            {
                // A report waits to be written: end the read like a cancelled one.
                wakeRequested = false;
                return false;
            }
            wakeAt = std::max (wakeAt, now + 1);
            if (&clock == &Clock::system())
            {
                readerWake.wait_for (guard, std::chrono::milliseconds (wakeAt - now), [this] { return wakeRequested; });
                continue;
            }
        }
        clock.sleepMs (static_cast<int> (wakeAt - clock.nowMs()));
    }
}
