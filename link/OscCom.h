// The OSC session: the outgoing queue with one packet in flight, resends and loss, dispatch of
// received messages, and the connect and disconnect sequences.
#pragma once

#include "Clock.h"
#include "SessionInterfaces.h"
#include "UsbConnection.h"

#include "model/OscPacket.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Cnode;
class Croot;

namespace osc
{
constexpr int packetMessageKind = 0x13467925;
constexpr int connectionLostKind = -1;
/** The warning's title when the amplifier says it is switching off. */
constexpr const char* poweredOffTitle = "The amplifier was switched off";

class OscCom final : public juce::Thread, public juce::MessageListener, public PacketSink
{
public:
    static constexpr int queueSize = 512;
    static constexpr int resendAfterMs = 500;
    static constexpr int maxSends = 4;

    /** Creates the transport over port and starts both threads unless startThreads is false
        (tests then drive sessionPass and the transport's runPass themselves). */
    OscCom (HidPort& port, Clock& clock = Clock::system(), bool startThreads = true);
    ~OscCom() override;

    void setMeterDisplay (MeterDisplay* display) noexcept { meters = display; }
    void setSetupControl (SetupControl* control) noexcept { setup = control; }
    void setDialogs (DialogService* service) noexcept { dialogs = service; }
    /** The tree the amplifier's answers are written into and whose settings a connect sends: a
        session's own (one per amplifier), or without one (null) the process's, the window's. */
    void setTree (Croot* tree) noexcept { ownTree.store (tree); }
    Croot* tree() const noexcept;

    //==============================================================================
    /** Queues a packet, replacing a waiting one of the same address; discarded while no session is active. */
    void queuePacket (std::unique_ptr<OscPacket> packet) override;
    void requestMeters();
    void sendIntMessage (const char* address, std::int32_t value);
    void sendPresetMessage (const char* address, std::int32_t slot, std::int32_t value, const std::string& name);
    void sendAmpName (const std::string& name);
    /** Puts an address-only message straight into the transport's mailbox (only while online). */
    void sendDirect (const char* address);
    /** Releases the head packet if its address (without "/") is address. The answer that released
        a packet sent more than once, arriving again, releases nothing (it answers an extra send).
        Returns whether the head was released. */
    bool acknowledge (const char* address);
    /** True when the message being dispatched repeats the answer that released the last packet of
        address after extra sends: it carries that packet's values, not the head's. */
    bool isRepeatedAnswer (const char* address) const;
    /** True while values for address wait to be sent: queued with arguments, not the head in flight. */
    bool newerValuesWaiting (const char* address) const;
    /** The values of the amplifier's last answer for the group at address (with or without '/') since
        the connect, whether or not the tree took them (newer values waiting, channel B's memory while B
        follows A): what the amplifier holds. Null before any answer (message thread). */
    const Cnode* lastAnswered (const char* address) const;

    bool confirmConnect();
    /** sendEditorSettings: the editor's groups are sent instead of asking for the amplifier's. */
    void goOnline (bool sendEditorSettings = false);
    void goOffline();
    enum class LossReason { noAnswer, poweredOff };
    void connectionLost (LossReason reason = LossReason::noAnswer);
    void requestReconnect();

    /** Decodes and dispatches one received packet (the body of handleMessage). */
    void dispatch (int kind, const void* data, std::size_t size);
    void handleMessage (const juce::Message& message) override;

    /** One pass of the session thread. */
    void sessionPass();

    //==============================================================================
    UsbConnection& transport() noexcept { return *usb; }
    int queuedCount() const;
    /** The address of the head packet, or empty. */
    std::string headAddress() const;
    /** The second text of the last "/info" answer (the editor shows it only in the hand-over report). */
    const std::string& infoText() const noexcept { return lastInfoText; }
    /** Name and model number of the last "/info" answer (message thread). */
    const std::string& infoName() const noexcept { return lastInfoName; }
    std::int32_t infoModel() const noexcept { return lastInfoModel; }
    /** The lock code the amplifier last reported (0 unlocked, or nothing reported yet). */
    std::int32_t lockCode() const noexcept { return lastLockCode; }
    /** The slot the amplifier's last recall answer named (0: it refused one), -1 before any. */
    std::int32_t recalledSlot() const noexcept { return lastRecalledSlot; }
    /** The last meter levels received (message thread). */
    const float* lastMeters() const noexcept { return meterLevels; }
    /** The last clip and limit lamps received: input clip A, B, output limit A, B (message thread). */
    const int* lastLimitLeds() const noexcept { return limitLeds; }
    /** The last name received for slot 1..20 (empty until one is; message thread). */
    const std::string& slotName (int slot) const noexcept { return slotNames[slot >= 1 && slot <= 20 ? slot - 1 : 0]; }

    /** Whether the editor holds work made while offline: then a connect asks whether the
        editor's settings or the amplifier's are kept. Unset: the amplifier's, as always. */
    std::function<bool()> hasOfflineWork;
    /** Called when group values that were queued but not acknowledged are thrown away (a loss, a
        disconnect): work that a connect must not lose without asking. */
    std::function<void()> onEditsDropped;
    /** Called when the session has gone online (after the first packets are queued). */
    std::function<void()> onOnline;

    static constexpr const char* keepWorkTitle = "KDSseries amplifier connected";
    static constexpr const char* keepWorkMessage =
        "The editor holds settings changed while it was not connected. Which settings should both have?";
    static constexpr const char* sendEditorChoice = "Send the editor's settings to the amplifier";
    static constexpr const char* useAmplifierChoice = "Use the amplifier's settings";

    /** A second receiver of the meter stream (the OSC remote), besides the panel. */
    void setMeterTap (MeterDisplay* tap) noexcept { meterTap = tap; }
    bool meterTapIs (const MeterDisplay* tap) const noexcept { return meterTap == tap; }

    std::atomic<bool> sessionActive { false };
    std::atomic<int> online { 0 };
    std::atomic<bool> awaitingAnswer { false };
    std::uint32_t meterCount = 0;
    /** Packets refused because the ring was full. */
    std::atomic<int> droppedPackets { 0 };
    /** Received messages dropped because a float in them was not finite. */
    std::atomic<int> rejectedMessages { 0 };

private:
    std::atomic<Croot*> ownTree { nullptr };
    void run() override;
    void dispatchActive (const void* message, const char* address, int argumentCount);
    void onInfo (const std::string& name, const std::string& text, std::int32_t model);
    void appendUnmerged (std::unique_ptr<OscPacket> packet);
    /** One address-only query per group of groups (the whole tree by default), in preset order. */
    void queueReadBack (Cnode* groups = nullptr);
    /** A received group's values into the tree, under the rule that B shows A's copy while it follows A. */
    void takeAnswer (Croot& root, Cnode& group, const void* message);
    void flushQueue();

    static int nextIndex (int i) noexcept { return (i + 1) & (queueSize - 1); }
    /** The head has been handed to the transport at least once (queueLock held). */
    bool headInFlight() const noexcept { return queueHead != queueTail && unansweredCount > 0; }

    Clock& clock;
    std::unique_ptr<UsbConnection> usb;

    MeterDisplay* meters = nullptr;
    MeterDisplay* meterTap = nullptr;
    bool pushOnConnect = false; // the user chose to keep the editor's settings
    std::string lastInfoName;
    std::int32_t lastInfoModel = 3;
    std::int32_t lastLockCode = 0;
    std::int32_t lastRecalledSlot = -1;
    float meterLevels[4] = {};
    int limitLeds[4] = {};
    std::string slotNames[20];
    SetupControl* setup = nullptr;
    DialogService* dialogs = nullptr;

    mutable std::mutex queueLock;
    std::unique_ptr<OscPacket> outQueue[queueSize];
    int queueHead = 0;
    int queueTail = 0;
    int unansweredCount = 0;
    /** Answers possibly still due to the extra sends of the last released packet, and its address. */
    int staleAnswers = 0;
    std::string staleAddress;
    /** The received packet being dispatched, and the one that released the last packet (message thread). */
    std::string answerInHand, releasingAnswer;
    bool repeatsAnswerLocked (const char* address) const;
    std::string lastInfoText;
    /** The amplifier's answers as it gave them, and the groups answered since the connect (message thread). */
    std::unique_ptr<Croot> answers;
    std::vector<const Cnode*> answeredSinceConnect;
    std::atomic<std::int64_t> sentAt { 0 };
    /** Wake the session thread early: a packet was queued, or the head was answered. */
    juce::WaitableEvent workArrived, headAnswered;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscCom)
};

/** The one session of the process, made by the main panel. */
extern OscCom* theOscCom;
} // namespace osc
