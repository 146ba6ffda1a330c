// The simulated amplifier.
#include "SimulatedAmplifier.h"

#include "OscWire.h"
#include "UsbConnection.h"

#include "model/Tree.h"
#include "presets/PresetText.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace
{
using Packet = std::vector<char>;

// Builds one packet: the callable streams the arguments between the begin and end marks, and just
// the bytes written are copied out of the local buffer.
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

// Lays a packet out as receiveReport expects it: the packet's length in byte 1, the packet from
// byte 2, and zeros in the bytes after it.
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

// Holds a reference to the simulator and no state of its own, so the amplifier must outlive each
// device that open hands out.
class SimulatedDevice final : public HidDevice
{
public:
    explicit SimulatedDevice (SimulatedAmplifier& simulator) : amp (simulator) {}

    // The ids are filled in even when the amplifier is gone; the return value alone tells the
    // caller whether to use them.
    bool readAttributes (std::uint16_t& vendorId, std::uint16_t& productId) override
    {
        vendorId = USB_VENDOR_ID;
        productId = USB_PRODUCT_ID;
        return ! amp.isGone();
    }

    // Only index 4 has a text. It is cut to one unit fewer than maxUnits, so a maxUnits of 5 gives
    // "AP K".
    bool readIndexedString (int index, std::u16string& text, int maxUnits) override
    {
        if (index != 4 || maxUnits < 1)
            return false;
        text = std::u16string (u"AP KDS amplifier").substr (0, static_cast<std::size_t> (maxUnits - 1));
        return true;
    }

    // The request is handled before this returns, so its answers are already queued when the
    // caller starts its next read.
    HidIo writeReport (const std::uint8_t* report, int) override
    {
        if (amp.isGone())
            return HidIo::gone;
        amp.receiveReport (report);
        return HidIo::done;
    }

    // Being gone is checked once, before the wait. An amplifier that vanishes while a read is
    // waiting is reported as gone by the next call.
    HidIo readReport (std::uint8_t* report, int timeoutMs) override
    {
        if (amp.isGone())
            return HidIo::gone;
        return amp.nextReport (report, timeoutMs) ? HidIo::done : HidIo::timedOut;
    }

    // Nothing is pending outside nextReport, whose wait ends by its timeout or by wakeReader.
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
        // An item without "=" is all key with an empty value, which atof turns into 0. So "silent"
        // is enough alone, "delay=20" gives 20 ms, and a bare "vanish" means gone from the start.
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
        else if (key == "dropinfo") faults.dropInfoAnswers = static_cast<int> (number);
    }
    return faults;
}

// Builds the factory state in a fixed order: the tree's addresses, the factory preset, then the
// slots copied from that tree. The seed fixes the random sequence, so the same requests at the
// same clock times meet the same faults.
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
    // Feeds the factory text in one line at a time, putting back the newline that the split
    // removed. A last line without a newline is measured with strlen, and the null pointer then
    // ends the loop.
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
            // The line goes after the factory body, so a recall applies it last. Slot 1 (i = 0)
            // stays plain factory state; slot 4 (i = 3) gets "/channel/1/delay fi 3.00 0".
            std::snprintf (line, sizeof (line), "/channel/1/delay fi %d.00 0\n", i);
            slotStates[i] += line;
        }
    }
}

// Forces a save, so a change made within the debounce time is not lost at shutdown.
SimulatedAmplifier::~SimulatedAmplifier()
{
    saveState();
}

// Without any of the variables this gives model 1, no parsed faults and seed 1, with nothing kept
// on disk.
std::unique_ptr<SimulatedAmplifier> SimulatedAmplifier::fromEnvironment()
{
    const char* modelText = std::getenv ("TESSARO_SIM_MODEL");
    const char* faultText = std::getenv ("TESSARO_SIM_FAULTS");
    const char* seedText = std::getenv ("TESSARO_SIM_SEED");
    const char* stateText = std::getenv ("TESSARO_SIM_STATE");
    auto simulator = std::make_unique<SimulatedAmplifier> (modelText != nullptr ? std::atoi (modelText) : 1,
                                                           SimulatorFaults::parse (faultText != nullptr ? faultText : ""),
                                                           seedText != nullptr ? static_cast<std::uint32_t> (std::strtoul (seedText, nullptr, 10)) : 1u);
    // Loaded after construction, so the model in a good state file replaces the one from
    // TESSARO_SIM_MODEL.
    if (stateText != nullptr && *stateText != 0)
        simulator->useStateFile (stateText);
    return simulator;
}

// The vanish time counts from construction, not from open, and a negative value turns it off.
// Takes no lock, so it can be called before the lock is taken.
bool SimulatedAmplifier::isGone()
{
    return unplugged.load() || (faults.vanishAfterMs >= 0 && clock.nowMs() - createdAt >= faults.vanishAfterMs);
}

void SimulatedAmplifier::setIdentity (const std::string& newPath, const std::string& newSerial, const std::string& newName)
{
    const std::lock_guard<std::mutex> guard (lock);
    path = newPath;
    serial = newSerial;
    name = newName;
}

// A vanished amplifier drops out of the list altogether. The path given here is the one open
// compares with.
std::vector<HidInterfaceInfo> SimulatedAmplifier::enumerate()
{
    if (isGone())
        return {};
    const std::lock_guard<std::mutex> guard (lock);
    return { { path, USB_VENDOR_ID, USB_PRODUCT_ID, serial } };
}

std::unique_ptr<HidDevice> SimulatedAmplifier::open (const std::string& wanted)
{
    if (isGone())
        return nullptr;
    const std::lock_guard<std::mutex> guard (lock);
    if (wanted != path)
        return nullptr;
    // Answers left from an earlier connection must not reach the new reader. The power-off fault
    // counts its time from this moment.
    outgoing.clear();
    openedAt = clock.nowMs();
    return std::make_unique<SimulatedDevice> (*this);
}

// Slots count from 1 and the array from 0; a slot outside 1..20 gives an empty name.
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

int SimulatedAmplifier::modelNumber()
{
    const std::lock_guard<std::mutex> guard (lock);
    return model;
}

//==============================================================================
void SimulatedAmplifier::receiveReport (const std::uint8_t* report)
{
    // Held through handle and everything it calls. The mutex is not recursive, so those methods
    // must not lock it again.
    const std::lock_guard<std::mutex> guard (lock);
    const std::size_t length = report[1];
    // The length byte comes from the sender, so it is checked before anything reads that many
    // bytes of the report.
    if (length > static_cast<std::size_t> (maxPacketSize))
        return;
    handle (reinterpret_cast<const char*> (report + 2), length);
}

// Answers one request by its address, with the lock held. Replies go into the queue through answer
// and reach the editor when nextReport takes them out.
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
            // With dropinfo=2 the first two "/info" requests get no answer and the third does.
            if (infoAnswersDropped < faults.dropInfoAnswers)
            {
                ++infoAnswersDropped;
                return;
            }
            answeredInfo = true;
            answer (message ("/info", [this] (osc::OutboundPacketStream& s) {
                s << name.c_str() << "V1.0" << static_cast<osc::int32> (model);
            }));
            return;
        }
        // Stands after "/info" on purpose: a silent amplifier still identifies itself but answers
        // nothing else.
        if (faults.silent)
            return;

        if (address == "/online")
        {
            // Starts the "/peaklimit" messages, the first in 1.5 s, and arms the speaker report
            // that the next "/meter" sends.
            nextPeakAt = clock.nowMs() + 1500;
            reportSpeaker = true;
        }
        else if (address == "/meter")
        {
            // A new request refills the count instead of adding to it, so meters stop a fixed
            // number of messages after the last request. The first is due at once.
            metersLeft = metersPerRequest;
            nextMeterAt = clock.nowMs();
            // The speaker load is not among the queried groups: the amplifier reports it unasked,
            // once the editor has read everything back and asks for meters.
            if (reportSpeaker)
            {
                // Cleared before sending, so the report goes out once for each "/online" and not
                // with every "/meter".
                reportSpeaker = false;
                answer (message ("/speaker", [this] (osc::OutboundPacketStream& s) {
                    s << static_cast<osc::int32> (speaker->value->getPosition());
                }));
                // The lock state goes with it, so a connected editor knows it before any edit.
                reportLock();
            }
        }
        else if (address == "/preset/name" || address == "/preset/load" || address == "/preset/save")
        {
            if (count != 3)
                return;
            // AsInt32 and AsString throw when the argument has another type; the catch below then
            // drops the whole request before anything has changed.
            const osc::int32 slot = (argument++)->AsInt32();
            const osc::int32 value = (argument++)->AsInt32();
            const std::string text = argument->AsString();
            const bool validSlot = slot >= 1 && slot <= 20;
            (void) value;

            if (address == "/preset/load" && validSlot && lockState != 0)
            {
                // Locked: the recall is refused, answered as one of no slot, with the state.
                answer (message ("/preset/load", [] (osc::OutboundPacketStream& s) {
                    s << static_cast<osc::int32> (0) << static_cast<osc::int32> (0) << "";
                }));
                reportLock();
                return;
            }
            if (address == "/preset/load" && validSlot)
            {
                // Taken before the slot is applied, because the comparison below needs the old
                // text of each group.
                const auto before = writePresetBody (*tree);
                stateDirty = true;
                std::stringstream lines (slotStates[slot - 1]);
                for (std::string line; std::getline (lines, line);)
                    applyPresetLineChecked ((line + "\n").c_str(), tree.get());
                // The answer to the recall is queued ahead of the group messages, so the editor
                // learns the slot's name first.
                answer (message ("/preset/load", [&] (osc::OutboundPacketStream& s) {
                    s << slot << static_cast<osc::int32> (0) << slotNames[slot - 1].c_str();
                }));
                // Then the groups the recall changed, under their own addresses.
                std::stringstream old (before);
                std::string oldLine;
                tree->visitGroups ([&] (Cnode& group) {
                    // Pairs the old text's next line with the group being visited. This relies on
                    // writePresetBody writing one line for each group in the order of visitGroups;
                    // a different order would report unchanged groups.
                    std::getline (old, oldLine);
                    char arguments[64];
                    group.writeText (arguments, sizeof (arguments));
                    if (oldLine != std::string (group.getAddress()) + " " + group.typeTags() + arguments)
                        sendGroup (group);
                });
                return;
            }
            // Slot 1 cannot be overwritten. A save to it falls through and is answered with the
            // name it already has.
            if (address == "/preset/save" && slot >= 2 && slot <= 20)
            {
                // Names hold 10 characters: "SATURDAY NIGHT" is kept as "SATURDAY N", and the
                // answer below shows the shortened form.
                slotNames[slot - 1] = text.substr (0, 10);
                slotStates[slot - 1] = writePresetBody (*tree);
                stateDirty = true;
            }
            // Serves name queries, saves, and loads of a slot that does not exist. Slot 21 is
            // answered with slot 0 and an empty name.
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
            const std::int32_t before = lockState;
            // 0 means unlocked. After "/lock" 1234, a "/lock" 99 or "/unlock" 99 changes nothing,
            // and "/unlock" 1234 brings the state back to 0.
            if (address == "/lock" && lockState == 0)
                lockState = code;
            else if (address == "/unlock" && code == lockState)
                lockState = 0;
            stateDirty = stateDirty || lockState != before;
            // Both requests are answered under "/lock" with the state now in force, so a refused
            // one shows as an unchanged value.
            answer (message ("/lock", [this] (osc::OutboundPacketStream& s) { s << lockState; }));
        }
        else if (address == "/ampname")
        {
            if (count != 1)
                return;
            name = std::string (argument->AsString()).substr (0, 10);
            stateDirty = true;
            answer (message ("/ampname", [this] (osc::OutboundPacketStream& s) { s << name.c_str(); }));
        }
        else if (Cnode* group = tree->find (address.c_str() + 1); group != nullptr && group->holdsParameters())
        {
            // Locked, an edit changes nothing: the answer holds the values kept, then the lock state.
            if (count > 0 && lockState == 0)
            {
                // Starts from a fresh iterator over all the arguments; the group reads them
                // itself.
                group->receive (received.ArgumentsBegin(), received.ArgumentsEnd());
                stateDirty = true;
            }
            // Sent for queries and edits alike. A request without arguments only reads the group,
            // and after an edit the answer holds what the tree now has, not an echo of the
            // request.
            sendGroup (*group);
            if (count > 0 && lockState != 0)
                reportLock();
        }
    }
    catch (const osc::Exception&)
    {
        // A real amplifier ignores what it cannot read; so does this one.
    }
}

void SimulatedAmplifier::reportLock()
{
    answer (message ("/lock", [this] (osc::OutboundPacketStream& s) { s << lockState; }));
}

// The group writes its own arguments, so the answer follows the tree's current values. Also used
// after a recall, for each changed group.
void SimulatedAmplifier::sendGroup (Cnode& group)
{
    answer (message (group.getAddress(), [&group] (osc::OutboundPacketStream& s) { group.appendArguments (s); }));
}

// Every outgoing message passes through here, where the faults are applied. The lock must be held,
// since the queue and the random generator are shared. A probability of 0 draws no random number,
// so faults that are off do not shift the sequence.
void SimulatedAmplifier::answer (const Packet& packet, bool isMeter)
{
    std::uniform_real_distribution<double> chance (0.0, 1.0);
    if (faults.dropProbability > 0.0 && chance (random) < faults.dropProbability)
        return;

    const std::int64_t due = clock.nowMs() + faults.delayMs;
    // Garbage goes in front of the real answer and does not replace it, so the editor has to skip
    // it and still find the answer.
    if (faults.garbageProbability > 0.0 && chance (random) < faults.garbageProbability)
        queueReport (reportOf (garbage()), due);
    if (faults.garbageProbability > 0.0 && ! isMeter && chance (random) < faults.garbageProbability)
    {
        // A report whose length byte lies about its packet.
        auto bad = reportOf (packet);
        // Neither length can pass as a packet: 63 is over the limit of 62, and size - 2 is not a
        // multiple of 4. A 12-byte packet claims 63 or 10.
        bad[1] = static_cast<std::uint8_t> (std::uniform_int_distribution<int> (0, 1) (random) != 0 ? 63 : packet.size() - 2);
        queueReport (bad, due);
    }
    queueReport (reportOf (packet), due);
}

// nextReport looks only at the front of the queue, so due times must not fall from front to back.
// Adding the same delay to a clock that moves forward keeps them in order.
void SimulatedAmplifier::queueReport (std::vector<std::uint8_t> report, std::int64_t due)
{
    outgoing.push_back ({ due, std::move (report) });
}

// Returns either random bytes or a well-formed message with impossible values, so both the packet
// check and the range checks behind it are exercised.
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
            // A leading slash gets the random bytes past the first-character test, so the later
            // checks have to refuse them.
            bytes[0] = '/';
            return bytes;
        }
        // Infinities and NaN are valid floats on the wire, so the packet check lets them through
        // and the receiver has to handle them.
        case 1: return message ("/meter", [&] (osc::OutboundPacketStream& s) { s << nan << inf << -inf << 1e30f; });
        case 2:
            return message ("/channel/1/peq/2", [&] (osc::OutboundPacketStream& s) { s << "HS12" << nan << inf << -1e30f; });
        case 3: return message ("/peaklimit", [] (osc::OutboundPacketStream& s) {
            // The smallest int32 is written as a subtraction because 2147483648 does not fit an
            // int before the minus sign applies.
            s << static_cast<osc::int32> (-2147483647 - 1) << static_cast<osc::int32> (2147483647) << 0 << 5; });
        default: return message ("/speaker", [] (osc::OutboundPacketStream& s) { s << static_cast<osc::int32> (-500); });
    }
}

// Queues whatever has come due by now. It has no thread of its own: nextReport calls it with the
// lock held, so unasked messages arise only while somebody reads.
void SimulatedAmplifier::emitTimedMessages (std::int64_t now)
{
    if (faults.silent)
        return;

    if (metersLeft > 0 && now >= nextMeterAt)
    {
        --metersLeft;
        // Counted from now and not from the missed time, so a reader that comes back late gets one
        // meter message instead of a burst.
        nextMeterAt = now + meterIntervalMs;
        phase += 0.21f;
        // The sines keep a within 0.05..0.65 and b within 0.05..0.55, so the levels move but stay
        // positive and below 1.
        const float a = 0.35f + 0.3f * std::sin (phase), b = 0.3f + 0.25f * std::sin (phase * 1.3f + 1.0f);
        answer (message ("/meter", [&] (osc::OutboundPacketStream& s) { s << a << b << a * 0.9f << b * 0.8f; }), true);
    }

    if (nextPeakAt > 0 && now >= nextPeakAt)
    {
        nextPeakAt = now + 1500;
        // Each of the four low bits becomes one LED value: 5 is sent as 1 0 1 0.
        const int bits = std::uniform_int_distribution<int> (0, 15) (random);
        answer (message ("/peaklimit", [bits] (osc::OutboundPacketStream& s) {
            s << (bits & 1) << ((bits >> 1) & 1) << ((bits >> 2) & 1) << ((bits >> 3) & 1);
        }));
    }

    // Needs an opened device, and poweredOff keeps the message from being sent again on each later
    // call.
    if (faults.powerOffAfterMs >= 0 && ! poweredOff && openedAt >= 0 && now - openedAt >= faults.powerOffAfterMs)
    {
        poweredOff = true;
        answer (message ("/power", [] (osc::OutboundPacketStream& s) { s << "OFF"; }));
    }
}

void SimulatedAmplifier::wakeReader()
{
    {
        // Setting the flag under the lock means a reader cannot miss it between testing the flag
        // and starting to wait.
        const std::lock_guard<std::mutex> guard (lock);
        wakeRequested = true;
    }
    readerWake.notify_all();
}

// Waits for the next due report, up to timeoutMs, and returns false on a timeout or a wake. Each
// round queues timed messages, tries the front of the queue, then sleeps until the earliest moment
// something can change.
bool SimulatedAmplifier::nextReport (std::uint8_t* report, int timeoutMs)
{
    // Called before the lock is taken, because it takes the lock itself. Regular saves therefore
    // happen on the reading thread.
    saveStateIfDue (false);

    const std::int64_t deadline = clock.nowMs() + timeoutMs;
    for (;;)
    {
        std::int64_t wakeAt = deadline;
        {
            std::unique_lock<std::mutex> guard (lock);
            const std::int64_t now = clock.nowMs();
            emitTimedMessages (now);
            // Tested ahead of the timeout and the wake request, so even a timeout of 0 delivers a
            // report that is ready. A wake request then stays set for a later call.
            if (! outgoing.empty() && outgoing.front().due <= now)
            {
                std::memcpy (report, outgoing.front().report.data(), hidReportSize);
                outgoing.pop_front();
                return true;
            }
            // The nearest time wins: with 100 ms left to the deadline, a report due in 20 and a
            // meter in 50, the wait is 20 ms.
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
            // At least 1 ms ahead, so the loop cannot spin without time moving on.
            wakeAt = std::max (wakeAt, now + 1);
            // Real time waits on the condition variable, which frees the lock for receiveReport
            // and lets wakeReader end the wait early. Any other clock must do its own sleeping.
            if (&clock == &Clock::system())
            {
                readerWake.wait_for (guard, std::chrono::milliseconds (wakeAt - now), [this] { return wakeRequested; });
                continue;
            }
        }
        // Outside the inner block, so the lock is free while the clock sleeps.
        clock.sleepMs (static_cast<int> (wakeAt - clock.nowMs()));
    }
}

//==============================================================================
// Kept settings. The file is a preset of the amplifier's tree (so the editor can open it), then
// "[amplifier]" with key=value lines and "[slot N]" sections, each a name= line and a preset body.
namespace
{
// Written as the first line of the file; applyStateText skips that line without comparing it.
constexpr const char* stateTitle = "Tessaro simulated amplifier state";

/** Slot and amplifier names live on one line of the file. */
std::string oneLine (const std::string& text)
{
    std::string line = text;
    for (auto& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in (text);
    for (std::string line; std::getline (in, line);)
    {
        // Accepts files with Windows line ends, which would otherwise fail the exact comparisons
        // with section headers.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (line);
    }
    return lines;
}

/** Reads "BEGIN_OSC_DATA", data lines, "END_OSC_DATA" from lines[at]; checks every data line
    against a scratch tree and returns the body, or sets error. */
bool readBody (const std::vector<std::string>& lines, std::size_t& at, std::string& body, std::string& error)
{
    if (at >= lines.size() || lines[at] != "BEGIN_OSC_DATA")
    {
        error = "line " + std::to_string (at + 1) + ": BEGIN_OSC_DATA expected";
        return false;
    }
    // A line is tried here first, so a bad one is found while the amplifier's own tree is still
    // untouched.
    Croot scratch;
    scratch.buildAddresses();
    body.clear();
    for (++at; at < lines.size() && lines[at] != "END_OSC_DATA"; ++at)
    {
        const auto outcome = applyPresetLineChecked ((lines[at] + "\n").c_str(), &scratch);
        if (outcome.failed())
        {
            error = "line " + std::to_string (at + 1) + ": " + outcome.reason();
            return false;
        }
        body += lines[at] + "\n";
    }
    if (at >= lines.size())
    {
        error = "END_OSC_DATA missing";
        return false;
    }
    // Leaves at on the line after the end mark, where the caller goes on reading.
    ++at;
    return true;
}

// The whole text must be a number within lo..hi. errno is cleared first because strtoll sets it on
// overflow but does not reset it; the end pointer refuses both an empty text and one like "12x".
bool readInteger (const std::string& text, long long lo, long long hi, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll (text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == 0 && value >= lo && value <= hi;
}
} // namespace

// For callers without the lock. saveStateIfDue already holds it and uses stateTextLocked directly,
// since locking twice would deadlock.
std::string SimulatedAmplifier::stateText()
{
    const std::lock_guard<std::mutex> guard (lock);
    return stateTextLocked();
}

// Needs the lock held. applyStateText reads the sections and keys strictly in this order, so a
// change here needs the same change there.
std::string SimulatedAmplifier::stateTextLocked()
{
    std::string text = std::string (stateTitle) + "\nBEGIN_OSC_DATA\n" + writePresetBody (*tree) + "END_OSC_DATA\n";
    text += "[amplifier]\n";
    text += "model=" + std::to_string (model) + "\n";
    // A line break inside a name would start a line the reader does not expect and make the whole
    // file fail to load.
    text += "name=" + oneLine (name) + "\n";
    text += "lock=" + std::to_string (lockState) + "\n";
    text += "speaker=" + std::to_string (speaker->value->getPosition()) + "\n";
    for (int i = 0; i < 20; ++i)
    {
        text += "[slot " + std::to_string (i + 1) + "]\n";
        text += "name=" + oneLine (slotNames[i]) + "\n";
        text += "BEGIN_OSC_DATA\n" + slotStates[i] + "END_OSC_DATA\n";
    }
    // Last, where readers before it stop reading.
    text += writeRememberedTypes (*tree);
    return text;
}

// Reads everything into locals first and changes the amplifier only at the end, so a false return
// leaves it as it was, with the reason in error.
bool SimulatedAmplifier::applyStateText (const std::string& text, std::string& error)
{
    const auto lines = splitLines (text);
    std::size_t at = 1; // the first line is a title
    std::string treeBody;
    if (lines.empty() || ! readBody (lines, at, treeBody, error))
    {
        if (lines.empty())
            error = "empty file";
        return false;
    }

    // Takes the value after "key=" and moves to the next line only on a match; "name=BAR" gives
    // "BAR". An empty value is accepted here.
    auto valueOf = [&] (const char* key, std::string& value) {
        const std::string prefix = std::string (key) + "=";
        if (at < lines.size() && lines[at].compare (0, prefix.size(), prefix) == 0)
        {
            value = lines[at++].substr (prefix.size());
            return true;
        }
        error = "line " + std::to_string (at + 1) + ": " + key + "= expected";
        return false;
    };

    if (at >= lines.size() || lines[at++] != "[amplifier]")
    {
        // On a mismatch at has already moved on by one, so it is the line's number counted from 1
        // without adding anything.
        error = "line " + std::to_string (at) + ": [amplifier] expected";
        return false;
    }
    std::string modelText, newName, lockText, speakerText;
    long long newModel = 0, newLock = 0, newSpeaker = 0;
    // Evaluation stops at the first missing key, so error names that one.
    if (! valueOf ("model", modelText) || ! valueOf ("name", newName) || ! valueOf ("lock", lockText)
        || ! valueOf ("speaker", speakerText))
        return false;
    if (! readInteger (modelText, 0, 2, newModel) || ! readInteger (lockText, INT32_MIN, INT32_MAX, newLock)
        || ! readInteger (speakerText, 0, 100, newSpeaker))
    {
        error = "[amplifier]: a value is out of range";
        return false;
    }

    std::string names[20], bodies[20];
    // All twenty slots must be present and in order; a file with one left out is refused as a
    // whole.
    for (int i = 0; i < 20; ++i)
    {
        const std::string header = "[slot " + std::to_string (i + 1) + "]";
        if (at >= lines.size() || lines[at++] != header)
        {
            error = "line " + std::to_string (at) + ": " + header + " expected";
            return false;
        }
        if (! valueOf ("name", names[i]) || ! readBody (lines, at, bodies[i], error))
            return false;
    }

    // Everything read: only now does the amplifier change.
    const std::lock_guard<std::mutex> guard (lock);
    // These lines passed the scratch tree in readBody, so their outcomes are not checked again.
    std::stringstream body (treeBody);
    for (std::string line; std::getline (body, line);)
        applyPresetLineChecked ((line + "\n").c_str(), tree.get());
    std::string rest;
    for (; at < lines.size(); ++at)
        rest += lines[at] + "\n";
    // Whatever follows slot 20 is handed over in one piece, after the tree has its values.
    readRememberedTypes (rest, *tree);
    model = static_cast<int> (newModel);
    name = newName.substr (0, 10);
    lockState = static_cast<std::int32_t> (newLock);
    speaker->value->setPosition (static_cast<int> (newSpeaker));
    for (int i = 0; i < 20; ++i)
    {
        // A file edited by hand may hold longer names, so they are cut to the 10 characters that a
        // save over the link allows.
        slotNames[i] = names[i].substr (0, 10);
        slotStates[i] = bodies[i];
    }
    return true;
}

bool SimulatedAmplifier::useStateFile (const std::string& file)
{
    stateFile = std::make_unique<SimulatorStateFile> (file);
    // Without ownership the file is still read below, but saveStateIfDue leaves it alone.
    if (! stateFile->isOwned())
        std::cerr << "Simulated amplifier: " << file << " " << stateFile->whyNotOwned()
                  << "; this one keeps its settings in memory only.\n";

    std::string text, error;
    switch (stateFile->read (text))
    {
        // No file yet is not an error: the factory state stands, and the first change creates the
        // file if it is owned.
        case SimulatorStateFile::ReadResult::missing:
            return true;
        case SimulatorStateFile::ReadResult::unreadable:
            error = "cannot be read";
            break;
        case SimulatorStateFile::ReadResult::ok:
            if (applyStateText (text, error))
                return true;
            break;
    }
    std::cerr << "Simulated amplifier: the state file " << file << " is damaged (" << error
              << "); starting from the factory state. The file stays as it is until the next save.\n";
    return false;
}

void SimulatedAmplifier::saveState()
{
    saveStateIfDue (true);
}

// Saves when something has changed and, unless forced, saveDebounceMs has passed since the last
// save. The time runs from the last save, not the last change, so steady editing cannot put it off
// forever.
void SimulatedAmplifier::saveStateIfDue (bool force)
{
    if (stateFile == nullptr || ! stateFile->isOwned())
        return;
    std::string text;
    {
        const std::lock_guard<std::mutex> guard (lock);
        const std::int64_t now = clock.nowMs();
        if (! stateDirty || (! force && now - stateSavedAt < saveDebounceMs))
            return;
        // The text is made under the lock and written after it is released, so a slow disk does
        // not hold up requests.
        text = stateTextLocked();
        // Cleared before the write, so a change that arrives while the file is being written marks
        // the state dirty again and gets its own save.
        stateDirty = false;
        stateSavedAt = now;
    }
    // A failure is printed once, since this runs at every read and would otherwise repeat the
    // message.
    if (! stateFile->save (text) && ! saveFailureReported)
    {
        saveFailureReported = true;
        std::cerr << "Simulated amplifier: cannot save its settings to " << stateFile->path() << ".\n";
    }
}
