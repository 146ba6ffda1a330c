// The OSC session.
#include "OscCom.h"

#include "model/SendRules.h"

#include "AmpCommands.h"
#include "OscWire.h"
#include "model/EditObserver.h"
#include "model/Tree.h"

#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace osc
{
OscCom* theOscCom = nullptr;

namespace
{
bool startsWith (const char* text, const char* prefix)
{
    return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
}

/** Compares packet addresses without their first character. */
bool sameAddress (const char* a, const char* b)
{
    return a[0] != 0 && b[0] != 0 && std::strcmp (a + 1, b + 1) == 0;
}
} // namespace

OscCom::OscCom (HidPort& port, Clock& sessionClock, bool startThreads)
    : Thread ("OSC connection"), clock (sessionClock)
{
    usb = std::make_unique<UsbConnection> (this, packetMessageKind, port, clock, startThreads);
    answers = std::make_unique<Croot>();
    answers->buildAddresses();
    if (thePacketSink == nullptr)
        thePacketSink = this;
    if (startThreads)
        startThread();
}

OscCom::~OscCom()
{
    if (thePacketSink == this)
        thePacketSink = nullptr;
    signalThreadShouldExit();
    workArrived.signal();
    headAnswered.signal();
    waitForThreadToExit (-1);
    usb.reset();
}

void OscCom::run()
{
    while (! threadShouldExit())
        sessionPass();
}

//==============================================================================
void OscCom::queuePacket (std::unique_ptr<OscPacket> packet)
{
    if (packet == nullptr || ! sessionActive.load())
        return;

    const std::lock_guard<std::mutex> lock (queueLock);
    int slot = queueTail;

    // A packet already handed to the transport is never replaced: its answer would free the slot
    // and the newer values would never be sent. A newer packet waits behind it instead.
    const int oldest = headInFlight() ? nextIndex (queueHead) : queueHead;
    if (oldest != queueTail && std::strcmp (packet->address(), "/preset/name") != 0)
    {
        for (int i = (queueTail - 1) & (queueSize - 1);; i = (i - 1) & (queueSize - 1))
        {
            if (outQueue[i] != nullptr && sameAddress (outQueue[i]->address(), packet->address()))
            {
                // A query never replaces values waiting to be sent: their answer brings the
                // amplifier's values anyway.
                if (! packet->hasArguments() && outQueue[i]->hasArguments())
                    return;
                slot = i;
                break;
            }
            if (i == oldest)
                break;
        }
    }

    if (slot == queueTail)
    {
        // One slot always stays free, so a full ring never looks empty; the newest packet gives way.
        if (nextIndex (queueTail) == queueHead)
        {
            ++droppedPackets;
            return;
        }
        queueTail = nextIndex (queueTail);
    }
    outQueue[slot] = std::move (packet);
    workArrived.signal();
}

void OscCom::appendUnmerged (std::unique_ptr<OscPacket> packet)
{
    const std::lock_guard<std::mutex> lock (queueLock);
    if (nextIndex (queueTail) == queueHead)
    {
        ++droppedPackets;
        return;
    }
    outQueue[queueTail] = std::move (packet);
    queueTail = nextIndex (queueTail);
    workArrived.signal();
}

void OscCom::requestMeters()
{
    queuePacket (OscPacket::build ("/meter", [] (OutboundPacketStream& s) { s << 10.0f; }));
}

void OscCom::sendIntMessage (const char* address, std::int32_t value)
{
    queuePacket (OscPacket::build (address, [value] (OutboundPacketStream& s) { s << value; }));
}

void OscCom::sendPresetMessage (const char* address, std::int32_t slot, std::int32_t value, const std::string& name)
{
    queuePacket (OscPacket::build (address, [&] (OutboundPacketStream& s) { s << slot << value << name.c_str(); }));
}

void OscCom::sendAmpName (const std::string& name)
{
    queuePacket (OscPacket::build ("/ampname", [&] (OutboundPacketStream& s) { s << name.c_str(); }));
}

void OscCom::sendDirect (const char* address)
{
    if (online.load() != 1)
        return;

    const auto packet = OscPacket::build (address);
    bool placed = false;
    for (int attempt = 0; attempt < 3 && ! placed; ++attempt)
    {
        {
            // The same lock as the session thread's hand-over: the two never fill the mailbox together.
            const std::lock_guard<std::mutex> lock (queueLock);
            placed = usb->putMailbox (packet->data, packet->size);
        }
        if (! placed)
            clock.sleepMs (10);
    }
    if (placed)
        usb->wakeReader();
}

bool OscCom::acknowledge (const char* address)
{
    const std::lock_guard<std::mutex> lock (queueLock);
    // The same answer again, after a packet of this address that was sent more than once, is the
    // answer to an extra send: taking it for the head would release the head before its own values
    // were answered.
    if (repeatsAnswerLocked (address))
    {
        --staleAnswers;
        return false;
    }
    if (queueHead == queueTail || outQueue[queueHead] == nullptr)
        return false;
    if (std::strcmp (outQueue[queueHead]->address() + 1, address) != 0)
        return false;

    staleAnswers = unansweredCount > 1 ? unansweredCount - 1 : 0;
    staleAddress = address;
    releasingAnswer = answerInHand;
    outQueue[queueHead].reset();
    awaitingAnswer = false;
    unansweredCount = 0;
    queueHead = nextIndex (queueHead);
    headAnswered.signal();
    return true;
}

bool OscCom::repeatsAnswerLocked (const char* address) const
{
    return staleAnswers > 0 && staleAddress == address && answerInHand == releasingAnswer;
}

bool OscCom::isRepeatedAnswer (const char* address) const
{
    const std::lock_guard<std::mutex> lock (queueLock);
    return repeatsAnswerLocked (*address == '/' ? address + 1 : address);
}

Croot* OscCom::tree() const noexcept
{
    if (Croot* own = ownTree.load())
        return own;
    return theRoot;
}

void OscCom::flushQueue()
{
    Croot* const root = tree();
    bool editsDropped = false;
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        for (int i = queueHead; i != queueTail; i = nextIndex (i))
        {
            // Values of a group not yet acknowledged may never have reached the amplifier.
            editsDropped = editsDropped
                        || (outQueue[i] != nullptr && outQueue[i]->hasArguments() && root != nullptr
                            && root->find (outQueue[i]->address() + 1) != nullptr);
            outQueue[i].reset();
        }
        queueHead = queueTail;
        awaitingAnswer = false;
        unansweredCount = 0;
        staleAnswers = 0;
        headAnswered.signal();
    }
    // Outside the lock: the listener may ask the session anything.
    if (editsDropped && onEditsDropped)
        onEditsDropped();
}

bool OscCom::newerValuesWaiting (const char* address) const
{
    const std::lock_guard<std::mutex> lock (queueLock);
    const int first = headInFlight() ? nextIndex (queueHead) : queueHead;
    for (int i = first; i != queueTail; i = nextIndex (i))
        if (outQueue[i] != nullptr && outQueue[i]->hasArguments() && sameAddress (outQueue[i]->address(), address))
            return true;
    return false;
}

int OscCom::queuedCount() const
{
    const std::lock_guard<std::mutex> lock (queueLock);
    return (queueTail - queueHead) & (queueSize - 1);
}

std::string OscCom::headAddress() const
{
    const std::lock_guard<std::mutex> lock (queueLock);
    return queueHead != queueTail && outQueue[queueHead] != nullptr ? outQueue[queueHead]->address() : "";
}

//==============================================================================
void OscCom::sessionPass()
{
    bool handedOver = false;
    bool idle = false;
    bool lost = false;
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        if (queueHead != queueTail && online.load() == 1 && usb->linkState.load() > 0)
        {
            if (unansweredCount < maxSends)
            {
                const auto& head = outQueue[queueHead];
                if (head != nullptr && usb->putMailbox (head->data, head->size))
                {
                    awaitingAnswer = true;
                    sentAt = clock.nowMs();
                    ++unansweredCount;
                    handedOver = true;
                }
                else
                {
                    awaitingAnswer = false;
                }
            }
            else
            {
                lost = true;
                online = 0;
            }
        }
        else
        {
            idle = true;
        }
    }

    // Outside the queue lock: no other lock is ever taken while it is held.
    if (lost)
        postMessage (new MyMessage (connectionLostKind, nullptr, 0));
    if (handedOver)
        usb->wakeReader();

    if (handedOver)
    {
        // Wait for the answer (or 500 ms); an answer lets the next packet follow at once.
        while (awaitingAnswer.load() && ! threadShouldExit())
        {
            const auto remaining = resendAfterMs - (clock.nowMs() - sentAt.load());
            if (remaining < 0)
                break;
            clock.waitFor (headAnswered, static_cast<int> (remaining) + 1);
        }
        if (! awaitingAnswer.load())
            return;
    }

    // Nothing to send: sleep until something is queued rather than ticking every 2 ms.
    clock.waitFor (workArrived, idle ? 100 : 2);
}

//==============================================================================
bool OscCom::confirmConnect()
{
    return dialogs != nullptr
        && dialogs->confirm ("KDSseries amplifier connected", "Connect to device and lose current settings?",
                             "Connect", "Cancel");
}

void OscCom::goOnline (bool sendEditorSettings)
{
    sendEditorSettings = sendEditorSettings || pushOnConnect;
    if (usb->linkState.load() <= 0)
        return;

    sendDirect ("/online");
    // Answers from before (another session, another amplifier) say nothing of what it holds now.
    answeredSinceConnect.clear();
    sessionActive = true;
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        unansweredCount = 0;
    }

    // Sent with values, the amplifier takes the editor's settings and answers with them.
    // Channel B's copies stay unsent while B follows A, as with every edit.
    if (Croot* const root = tree(); sendEditorSettings && root != nullptr)
        root->visitGroups ([this, root] (Cnode& group) {
            if (send_rules::editorSends (*root, group.getAddress()))
                appendUnmerged (OscPacket::build (group.getAddress(), [&group] (OutboundPacketStream& s) { group.appendArguments (s); }));
        });
    else
        queueReadBack();

    for (std::int32_t slot = 1; slot <= 20; ++slot)
        sendPresetMessage ("/preset/name", slot, 0, "DUMMY");
    requestMeters();
    if (onOnline)
        onOnline();
}

void OscCom::queueReadBack (Cnode* groups)
{
    // The amplifier answers each address-only query with the group's values. A group that already
    // waits in the queue (an edit) is answered with its values anyway and keeps its place; an edit
    // queued later takes the query's place.
    if (groups == nullptr)
        groups = tree();
    if (groups == nullptr)
        return;
    groups->visitGroups ([this] (Cnode& group) {
        bool waiting = false;
        {
            const std::lock_guard<std::mutex> lock (queueLock);
            for (int i = queueHead; i != queueTail && ! waiting; i = nextIndex (i))
                waiting = outQueue[i] != nullptr && sameAddress (outQueue[i]->address(), group.getAddress());
        }
        if (! waiting)
            appendUnmerged (OscPacket::build (group.getAddress()));
    });
}

void OscCom::goOffline()
{
    if (online.load() == 1)
    {
        usb->linkState = UsbConnection::linkClosed;
        online = 0;
        if (setup != nullptr)
            setup->showOfflineLabel();
    }
    sessionActive = false;
    flushQueue();

    if (meters != nullptr)
    {
        meters->setMeters (0.0f, 0.0f, 0.0f, 0.0f);
        meters->setLimitLeds (0, 0, 0, 0);
    }
}

void OscCom::connectionLost (LossReason reason)
{
    if (setup != nullptr)
        setup->goOfflineUI();
    if (dialogs != nullptr)
    {
        if (reason == LossReason::poweredOff)
            dialogs->warn (poweredOffTitle, "Device will be disconnected", "Ok");
        else
            dialogs->warn ("USB connection error!", "Device will be disconnected", "Ok");
    }
    usb->linkState = UsbConnection::linkClosed;
    if (setup != nullptr)
        setup->showOfflineLabel();
    online = 0;
}

void OscCom::requestReconnect()
{
    online = 0;
    usb->linkState = UsbConnection::linkClosed;
    usb->needInfo = true;
}

//==============================================================================
void OscCom::handleMessage (const juce::Message& message)
{
    if (const auto* received = dynamic_cast<const MyMessage*> (&message))
        dispatch (received->kind, received->data.getData(), received->data.getSize());
}

void OscCom::dispatch (int kind, const void* data, std::size_t size)
{
    if (size == 0)
    {
        if (kind == connectionLostKind)
            connectionLost();
        else if (kind == UsbConnection::deviceGoneKind && online.load() == 1)
            connectionLost();
        else if (kind == UsbConnection::deviceGoneKind && setup != nullptr)
            setup->showOfflineLabel();
        else if (kind == UsbConnection::severalAmplifiersKind && setup != nullptr)
            setup->severalAmplifiersFound();
        return;
    }

    const auto* bytes = static_cast<const char*> (data);
    if (! isWellFormedPacket (bytes, size))
        return;

    std::string infoName, infoText;
    std::int32_t infoModel = 0;
    bool isInfo = false;
    try
    {
        const ReceivedPacket packet (bytes, static_cast<osc_bundle_element_size_t> (size));
        const ReceivedMessage message (packet);
        const char* address = message.AddressPattern();
        const int count = static_cast<int> (message.ArgumentCount());

        // A value that is not a number is a corrupted report, never a setting: drop the whole message.
        for (auto argument = message.ArgumentsBegin(); argument != message.ArgumentsEnd(); ++argument)
            if (argument->IsFloat() && ! std::isfinite (argument->AsFloatUnchecked()))
            {
                ++rejectedMessages;
                if (auto* log = usb->wireLog.load())
                    log->remark (std::string ("dropped ") + address + ": a value is not a finite number");
                return;
            }

        if (sessionActive.load())
        {
            answerInHand.assign (bytes, size);
            dispatchActive (&message, address, count);
            answerInHand.clear();
        }

        if (std::strcmp (address, "/info") == 0 && count == 3)
        {
            auto argument = message.ArgumentsBegin();
            infoName = (argument++)->AsString();
            infoText = (argument++)->AsString();
            infoModel = argument->AsInt32();
            isInfo = true;
        }
    }
    catch (const Exception&)
    {
        return; // malformed or mistyped: dropped without effect
    }

    // Outside the decoding: the confirmation runs a nested message loop.
    if (isInfo)
    {
        usb->infoAnswered = true;
        onInfo (infoName, infoText, infoModel);
    }
}

void OscCom::dispatchActive (const void* messagePointer, const char* address, int count)
{
    const auto& message = *static_cast<const ReceivedMessage*> (messagePointer);
    auto ack = [this] (const char* fullAddress) {
        if (awaitingAnswer.load())
            acknowledge (fullAddress + 1);
    };
    auto argument = message.ArgumentsBegin();

    if (startsWith (address, "/meter"))
    {
        if (count != 4)
            return;
        const float inA = (argument++)->AsFloat(), inB = (argument++)->AsFloat();
        const float outA = (argument++)->AsFloat(), outB = argument->AsFloat();
        meterLevels[0] = inA;
        meterLevels[1] = inB;
        meterLevels[2] = outA;
        meterLevels[3] = outB;
        if (meters != nullptr)
            meters->setMeters (inA, inB, outA, outB);
        if (meterTap != nullptr)
            meterTap->setMeters (inA, inB, outA, outB);
        ack (address);
        if (++meterCount > 50)
        {
            requestMeters();
            meterCount = 0;
        }
    }
    else if (startsWith (address, "/peaklimit"))
    {
        if (count != 4)
            return;
        const int clipA = (argument++)->AsInt32(), clipB = (argument++)->AsInt32();
        const int limitA = (argument++)->AsInt32(), limitB = argument->AsInt32();
        limitLeds[0] = clipA;
        limitLeds[1] = clipB;
        limitLeds[2] = limitA;
        limitLeds[3] = limitB;
        if (meters != nullptr)
            meters->setLimitLeds (clipA, clipB, limitA, limitB);
    }
    else if (startsWith (address, "/gain"))
    {
        if (count != 4)
            return;
        (argument++)->AsFloat();
        (argument++)->AsFloat();
        (argument++)->AsInt32();
        argument->AsInt32();
        ack (address);
    }
    else if (startsWith (address, "/preset"))
    {
        if (count != 3)
            return;
        const std::int32_t slot = (argument++)->AsInt32();
        (argument++)->AsInt32();
        const std::string name = argument->AsString();
        const char* rest = address + std::strlen ("/preset");
        if ((std::strcmp (rest, "/name") == 0 || std::strcmp (rest, "/save") == 0) && slot >= 1 && slot <= 20)
            slotNames[slot - 1] = name;
        if (std::strcmp (rest, "/load") == 0)
            lastRecalledSlot = slot;
        if (setup != nullptr)
        {
            if (std::strcmp (rest, "/name") == 0 && slot >= 1 && slot <= 20)
                setup->setPresetName (slot, name);
            else if (std::strcmp (rest, "/load") == 0)
                setup->presetLoaded (name);
            else if (std::strcmp (rest, "/save") == 0)
                setup->presetSaved (slot >= 1 && slot <= 20 ? slot : 0, name);
        }
        ack (address);
        // The amplifier pushes the values a recall changed, unasked and unacknowledged: one lost
        // report would leave the editor showing a value the amplifier no longer holds. Reading
        // every group back makes the recall as sure as the connect.
        if (std::strcmp (rest, "/load") == 0)
            queueReadBack();
    }
    else if (startsWith (address, "/lock"))
    {
        if (count != 1)
            return;
        const std::int32_t code = argument->AsInt32();
        lastLockCode = code;
        if (setup != nullptr)
            setup->setLockState (code);
        ack (address);
        if (awaitingAnswer.load())
            acknowledge ("unlock");
    }
    else if (startsWith (address, "/speaker"))
    {
        if (count != 1)
            return;
        if (theSpeaker != nullptr && ! newerValuesWaiting (address))
        {
            theSpeaker->receive (message.ArgumentsBegin(), message.ArgumentsEnd());
            if (theEditObserver != nullptr)
                theEditObserver->groupChangedByAmplifier (*theSpeaker);
        }
        ack (address);
    }
    else if (startsWith (address, "/ampname"))
    {
        if (count != 1)
            return;
        const std::string name = argument->AsString();
        if (setup != nullptr)
            setup->setAmpName (name);
        ack (address);
    }
    else if (startsWith (address, "/power"))
    {
        if (count != 1)
            return;
        const std::string state = argument->AsString();
        if (state == "OFF" && online.load() == 1)
            connectionLost (LossReason::poweredOff);
    }
    else if (Croot* const root = tree())
    {
        if (Cnode* group = root->find (address + 1))
        {
            const bool repeated = isRepeatedAnswer (address);
            if (Cnode* kept = answers->find (address + 1); kept != nullptr && ! repeated && group->holdsParameters())
            {
                kept->receive (message.ArgumentsBegin(), message.ArgumentsEnd());
                if (std::find (answeredSinceConnect.begin(), answeredSinceConnect.end(), kept) == answeredSinceConnect.end())
                    answeredSinceConnect.push_back (kept);
            }
            // The tree already holds newer values that wait to be sent (or are in flight after a
            // resend of older ones); their own answer will bring the amplifier's values. Taking
            // this one would show, and resend, old values.
            if (! newerValuesWaiting (address) && ! repeated)
                takeAnswer (*root, *group, &message);
            ack (address);
        }
    }
}

void OscCom::takeAnswer (Croot& root, Cnode& group, const void* messagePointer)
{
    const auto& message = *static_cast<const ReceivedMessage*> (messagePointer);
    const bool followed = send_rules::channelBFollowsA (root);
    // While B follows A the amplifier plays B with A's settings: what it answers for B then (an edit
    // or a read-back that a mode change overtook, a recall's values) is its memory of B, not what B
    // plays. It stays in lastAnswered and is read back when B stops following.
    if (followed && ! send_rules::editorSends (root, group.getAddress()))
        return;
    group.receive (message.ArgumentsBegin(), message.ArgumentsEnd());
    if (theEditObserver != nullptr && group.holdsParameters())
        theEditObserver->groupChangedByAmplifier (group);

    auto copyIntoB = [&root] (Cnode& a) {
        if (Cnode* b = channelBTwin (root, a))
        {
            copyPositions (a, *b);
            b->sendChangeMessage();
            if (theEditObserver != nullptr)
                theEditObserver->groupChangedByAmplifier (*b);
        }
    };
    if (&group != root.ampmode)
    {
        if (followed)
            copyIntoB (group);
        return;
    }
    // A mode the amplifier reports (a recall, a read-back): B becomes A's copy on entering STEREO or
    // BRIDGE, and what the amplifier kept for B is read back on leaving them.
    const bool follows = send_rules::channelBFollowsA (root);
    if (follows && ! followed)
        root.channels[0]->visitGroups (copyIntoB);
    else if (followed && ! follows && online.load() == 1)
        queueReadBack (root.channels[1]);
}

const Cnode* OscCom::lastAnswered (const char* address) const
{
    if (address == nullptr)
        return nullptr;
    const Cnode* kept = answers->find (*address == '/' ? address + 1 : address);
    return kept != nullptr && std::find (answeredSinceConnect.begin(), answeredSinceConnect.end(), kept) != answeredSinceConnect.end()
        ? kept : nullptr;
}

void OscCom::onInfo (const std::string& name, const std::string& text, std::int32_t model)
{
    lastInfoText = text;
    lastInfoName = name;
    lastInfoModel = model;
    if (setup != nullptr)
        setup->setInfo (name, amp::modelIndex (model));

    // Work done while offline is never overwritten without asking.
    bool sendEditorSettings = false;
    if (hasOfflineWork && hasOfflineWork() && dialogs != nullptr)
    {
        const int choice = dialogs->ask (keepWorkTitle, keepWorkMessage, { sendEditorChoice, useAmplifierChoice, "Cancel" });
        if (choice != 0 && choice != 1)
            return;
        sendEditorSettings = choice == 0;
    }
    else if (! confirmConnect())
        return;
    if (sessionActive.load() && setup != nullptr)
        setup->goOfflineUI();
    online = 1;
    pushOnConnect = sendEditorSettings;
    if (setup != nullptr)
        setup->connectUI();
    pushOnConnect = false;
}
} // namespace osc
