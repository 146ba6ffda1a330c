// The browser remote's protocol: JSON from pages becomes OSC for the bridge; the tree, the state,
// the meters and the curves go back as JSON.
#include "WebRemote.h"
#include "PageEvents.h"

#include "WebSecurity.h"

#include "graph/ResponseFromTree.h"
#include "graph/ResponseMath.h"
#include "link/AmpCommands.h"
#include "model/Tree.h"

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace web
{
namespace
{
/** A float as the parameter's text would show it, not with the binary tail a double shows. */
double tidy (float value)
{
    char buffer[32];
    std::snprintf (buffer, sizeof buffer, "%.6g", static_cast<double> (value));
    return std::atof (buffer);
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    return jsonObject (fields);
}

juce::var groupValues (const Cnode& group)
{
    juce::Array<juce::var> values;
    const auto tags = group.typeTags();
    int i = 0;
    for (auto* child = group.firstChildOrNull(); child != nullptr; child = group.childAfter (child), ++i)
    {
        const auto& param = static_cast<const Cparam&> (*child);
        if (tags[static_cast<std::size_t> (i)] == 's')
            values.add (juce::String (param.getText()));
        else if (tags[static_cast<std::size_t> (i)] == 'i')
            values.add (param.getPosition());
        else
            values.add (tidy (param.getValue()));
    }
    return values;
}

juce::var groupMessage (const char* type, const Cnode& group, const std::string& address)
{
    return object ({ { "t", type }, { "a", juce::String (address) }, { "v", groupValues (group) } });
}

juce::var range (Cparam& param)
{
    const int position = param.getRawPosition();
    param.setRawPosition (0);
    const double low = tidy (param.getValue());
    param.setRawPosition (param.getMaxPosition());
    const double high = tidy (param.getValue());
    param.setRawPosition (position);
    return juce::Array<juce::var> { low, high };
}

/** The parameters' limits and choices, read from groups of their own so no tree is touched. */
juce::var meta()
{
    Cpeq band (0, 1);
    Cxovergain gain (0);
    juce::Array<juce::var> types;
    for (const char* type : texts::peqTypes)
        types.add (juce::String (type));
    return object ({ { "peqTypes", types }, { "freq", range (*band.freq) }, { "gain", range (*band.gain) },
                     { "q", range (*band.qual) }, { "outGain", range (*gain.gain) } });
}

Cnode* groupAt (const std::string& address)
{
    if (address == "/speaker")
        return theSpeaker;
    if (theRoot == nullptr || address.size() < 2 || address[0] != '/')
        return nullptr;
    Cnode* group = theRoot->find (address.c_str() + 1);
    return group != nullptr && group->holdsParameters() && address == group->getAddress() ? group : nullptr;
}

/** The OSC message for a page's set: typed as the group wants when the values fit it, otherwise
    as they came, so the bridge gives its own refusal (wrong type tags, unknown address). */
bool buildSet (const std::string& address, const juce::var& values, std::vector<char>& out)
{
    if (! values.isArray() || values.size() > 16)
        return false;
    std::string tags;
    if (const auto* group = groupAt (address))
        tags = group->typeTags();
    bool fits = tags.size() == static_cast<std::size_t> (values.size());
    for (int i = 0; fits && i < values.size(); ++i)
        fits = (tags[static_cast<std::size_t> (i)] == 's') == values[i].isString();
    char buffer[1024];
    osc::OutboundPacketStream stream (buffer, sizeof buffer);
    try
    {
        stream << osc::BeginMessage (address.c_str());
        for (int i = 0; i < values.size(); ++i)
        {
            const auto& v = values[i];
            const char tag = fits ? tags[static_cast<std::size_t> (i)] : (v.isString() ? 's' : 'f');
            if (! v.isString() && ! v.isInt() && ! v.isInt64() && ! v.isDouble())
                return false;
            if (tag == 's')
                stream << v.toString().substring (0, 64).toRawUTF8();
            else if (tag == 'i')
                stream << static_cast<osc::int32> (juce::jlimit (-1.0e9, 1.0e9, static_cast<double> (v)));
            else
                stream << static_cast<float> (static_cast<double> (v));
        }
        stream << osc::EndMessage;
    }
    catch (const osc::Exception&)
    {
        return false;
    }
    out.assign (buffer, buffer + stream.Size());
    return true;
}

/** The OSC remote's rules, with a jump of a live level left to the page to confirm after asking. */
remote::Options pageRules()
{
    remote::Options rules;
    rules.jumpsConfirmable = true;
    return rules;
}

bool isPeqBand (const std::string& address, int& channel)
{
    // "/channel/1/peq/3"
    if (address.rfind ("/channel/", 0) != 0 || address.size() < 15 || address.compare (10, 5, "/peq/") != 0)
        return false;
    channel = address[9] - '1';
    return channel == 0 || channel == 1;
}
} // namespace

//==============================================================================
WebRemote::WebRemote (osc::OscCom& session, ServerOptions chosen)
    : com (session), options (std::move (chosen)), bridge (session, pageRules())
{
    if (options.token.empty() && ! isLoopbackAddress (options.bindAddress))
        options.token = makeToken();
    bridge.sendReply = [this] (const std::string&, int client, const void* data, std::size_t size) {
        try
        {
            const osc::ReceivedPacket packet (static_cast<const char*> (data), static_cast<osc::osc_bundle_element_size_t> (size));
            const osc::ReceivedMessage message (packet);
            const std::string address = message.AddressPattern();
            if (address == "/error")
                return reply (client, object ({ { "t", "error" }, { "reason", juce::String (message.ArgumentsBegin()->AsString()) } }));
            if (const auto* group = groupAt (address))
                return reply (client, groupMessage ("echo", *group, address));
            reply (client, object ({ { "t", "done" }, { "a", juce::String (address) } }));
        }
        catch (const osc::Exception&)
        {
        }
    };
    listenToTree (true);
    deliver = [this] (int client, const std::string& text) {
        if (server == nullptr)
            return;
        if (client < 0)
        {
            // Only greeted pages: a broadcast must not overtake a new page's greeting.
            for (int page : greeted)
                server->send (page, text);
        }
        else
            server->send (client, text);
    };
}

WebRemote::~WebRemote()
{
    stopTimer();
    server.reset(); // its thread ends here: no page event comes after
    listenToTree (false);
}

bool WebRemote::start (std::string& error)
{
    HttpServer::Callbacks callbacks;
    callbacks.opened = [this] (int client) { postMessage (new PageEvent (PageEvent::opened, client)); };
    callbacks.message = [this] (int client, std::string text) { postMessage (new PageEvent (PageEvent::text, client, std::move (text))); };
    callbacks.closed = [this] (int client) { postMessage (new PageEvent (PageEvent::closed, client)); };
    server = std::make_unique<HttpServer> (options, std::move (callbacks));
    if (! server->start (error))
    {
        server.reset();
        return false;
    }
    startTimerHz (updatesPerSecond);
    return true;
}

std::string WebRemote::address() const
{
    std::string url = "http://" + (options.bindAddress == "0.0.0.0" ? std::string ("ADDRESS-OF-THIS-COMPUTER") : options.bindAddress)
                    + ":" + std::to_string (boundPort()) + "/";
    return options.token.empty() ? url : url + "?token=" + options.token;
}

void WebRemote::listenToTree (bool listen)
{
    if (listen)
    {
        boundRoot = theRoot;
        if (boundRoot != nullptr)
            boundRoot->visitGroups ([this] (Cnode& group) { group.addChangeListener (this); });
        return;
    }
    // A tree that is already gone (the window deletes it first) is not touched.
    if (boundRoot != nullptr && boundRoot == theRoot)
        boundRoot->visitGroups ([this] (Cnode& group) { group.removeChangeListener (this); });
    boundRoot = nullptr;
}

//==============================================================================
void WebRemote::handleMessage (const juce::Message& message)
{
    const auto* event = dynamic_cast<const PageEvent*> (&message);
    if (event == nullptr)
        return;
    if (event->kind == PageEvent::opened)
    {
        greet (event->client);
        greeted.insert (event->client);
    }
    else if (event->kind == PageEvent::closed)
        greeted.erase (event->client);
    else if (event->kind == PageEvent::text)
        handleText (event->client, event->body);
}

void WebRemote::reply (int client, const juce::var& message)
{
    deliver (client, juce::JSON::toString (message, true).toStdString());
}

void WebRemote::greet (int client)
{
    reply (client, object ({ { "t", "hello" }, { "meta", meta() },
                             { "meterDb", juce::Array<juce::var> { amp::meterFloorDb, amp::meterTopDb } }, { "ab", static_cast<bool> (abToggle) },
                             { "curve", object ({ { "f0", 20 }, { "f1", 20000 }, { "n", curvePoints } }) } }));
    reply (client, stateMessage());
    if (theRoot != nullptr)
    {
        reply (client, groupMessage ("group", *theRoot->ampmode, theRoot->ampmode->getAddress()));
        for (int c = 0; c < 2; ++c)
        {
            for (auto* band : theRoot->channels[c]->peq->bands)
                reply (client, groupMessage ("group", *band, band->getAddress()));
            reply (client, groupMessage ("group", *theRoot->channels[c]->xover->gain, theRoot->channels[c]->xover->gain->getAddress()));
            reply (client, curveMessage (c));
        }
    }
    reply (client, metersMessage());
    reply (client, measuringMessage());
}

void WebRemote::handleText (int client, const std::string& text)
{
    auto refuse = [this, client] (const juce::String& reason) { reply (client, object ({ { "t", "error" }, { "reason", reason } })); };
    if (text.size() > options.maxMessageBytes)
        return refuse ("not a JSON object");
    // The JSON reader adds up an integer's digits in 64 bits without a check: 19 digits and more
    // overflow it. No message of a page holds such a number. Text that is not UTF-8 goes first:
    // its stray bytes decode to ASCII digits there (0xb9 reads as '9').
    if (! juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size())))
        return refuse ("not UTF-8 text");
    int digits = 0;
    for (const char c : text)
        if ((digits = c >= '0' && c <= '9' ? digits + 1 : 0) > 18)
            return refuse ("a number with more than 18 digits");
    juce::var message;
    if (text.size() > options.maxMessageBytes || juce::JSON::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), message).failed()
        || message.getDynamicObject() == nullptr)
        return refuse ("not a JSON object");
    const auto type = message["t"].toString();
    if (type == "ping")
        return reply (client, object ({ { "t", "pong" }, { "id", message["id"] } }));
    if (type == "get")
        return greet (client);
    if (type == "set")
    {
        const auto address = message["a"].toString().substring (0, 64).toStdString();
        std::vector<char> datagram;
        if (address.empty() || address[0] != '/' || ! buildSet (address, message["v"], datagram))
            return refuse ("a set needs an address and a list of values");
        // Only the page's own confirmation, after asking, lets a live level jump.
        const auto& confirm = message["confirm"];
        return toBridge (client, datagram, confirm.isBool() && static_cast<bool> (confirm));
    }
    if (type == "recall")
    {
        const auto slot = message["slot"];
        if (! slot.isInt() && ! slot.isInt64() && ! slot.isDouble())
            return refuse ("a recall needs a slot number");
        // 2.7 is no slot: recalling slot 2 for it would play what nobody asked for.
        if (const double number = slot; ! std::isfinite (number) || number != std::floor (number))
            return refuse ("a recall needs a whole slot number");
        char buffer[64];
        osc::OutboundPacketStream stream (buffer, sizeof buffer);
        stream << osc::BeginMessage ("/preset/load") << static_cast<osc::int32> (juce::jlimit (-1000.0, 1000.0, static_cast<double> (slot)))
               << osc::EndMessage;
        return toBridge (client, std::vector<char> (buffer, buffer + stream.Size()), false);
    }
    if (type == "ab")
    {
        if (! abToggle)
            return refuse ("A/B needs the editor");
        // A switch sends groups, so it meets the rules of any edit.
        if (com.online.load() != 1 || ! com.sessionActive.load())
            return refuse ("offline");
        if (com.lockCode() != 0)
            return refuse ("locked");
        abToggle();
        lastState.clear(); // every page hears the switch at the next tick
        return;
    }
    if (type == "measure")
        return handleMeasure (client, message);
    refuse ("unknown message type \"" + type.substring (0, 32) + "\"");
}

namespace
{
// It plays sound through the computer: only where the user said which sound card may.
const char* const notMeasuring = "Measuring from the page is off here: the editor allows it in its measuring dialog, "
                                 "tessaro-preset serve with --measure-device and its channels.";
} // namespace

void WebRemote::handleMeasure (int client, const juce::var& message)
{
    // Measuring plays sound through the computer: refused here, whatever the page's script shows.
    std::string refusal;
    if (measuring == nullptr)
        refusal = notMeasuring;
    else if (const auto why = measuring->whyNot(); ! why.empty())
        refusal = why;
    else if (message["do"].toString() == "apply" && (com.online.load() != 1 || ! com.sessionActive.load()))
        refusal = "offline";   // an Apply is an edit: it meets the rules of any edit from a page
    else if (message["do"].toString() == "apply" && com.lockCode() != 0)
        refusal = "locked";
    else
        refusal = measuring->command (message);
    if (! refusal.empty())
        reply (client, object ({ { "t", "error" }, { "reason", juce::String::fromUTF8 (refusal.c_str()) } }));
    updateMeasuring();
}

juce::var WebRemote::measuringMessage()
{
    const auto why = measuring == nullptr ? std::string (notMeasuring) : measuring->whyNot();
    auto message = measuring != nullptr && why.empty() ? measuring->state() : juce::var (new juce::DynamicObject());
    if (auto* fields = message.getDynamicObject())
    {
        fields->setProperty ("t", "measuring");
        fields->setProperty ("allowed", why.empty());
        fields->setProperty ("why", juce::String::fromUTF8 (why.c_str()));
    }
    return message;
}

void WebRemote::updateMeasuring()
{
    if (measuring == nullptr)
        return;
    // The whole panel when it changes (curves: a few kB); while a sweep plays only its progress, at
    // least every 250 ms (the 50 ms timer after 100 ms, with room for a busy message thread: 300 ms
    // were seen at 150), so a phone's link is not filled with curves it already has.
    const auto why = juce::String::fromUTF8 (measuring->whyNot().c_str());
    const int generation = measuring->generation();
    if (generation != measuringSent || why != lastMeasuringWhy)
    {
        measuringSent = generation;
        lastMeasuringWhy = why;
        reply (-1, measuringMessage());
    }
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto progress = measuring->progress();
    if (progress.busy && now - progressSentMs >= 100.0)
    {
        progressSentMs = now;
        reply (-1, object ({ { "t", "measureProgress" }, { "p", std::round (progress.progress * 1000.0) / 1000.0 },
                             { "status", juce::String::fromUTF8 (progress.status.c_str()) } }));
    }
}

void WebRemote::toBridge (int client, const std::vector<char>& datagram, bool jumpConfirmed)
{
    bridge.handleDatagram (datagram.data(), datagram.size(), "web", client, jumpConfirmed);
}

//==============================================================================
bool WebRemote::shownOnPages (const Cnode& group)
{
    return theRoot != nullptr
        && (&group == theRoot->ampmode || &group == theRoot->channels[0]->xover->gain || &group == theRoot->channels[1]->xover->gain
            || std::string (group.getAddress()).find ("/peq/") != std::string::npos);
}

void WebRemote::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* group = dynamic_cast<Cnode*> (source);
    if (group == nullptr || ! shownOnPages (*group))
        return;
    const std::string address = group->getAddress();
    int channel = 0;
    if (isPeqBand (address, channel))
        curveStale[channel] = true;
    if (server != nullptr && server->clientCount() == 0)
        return;
    reply (-1, groupMessage ("group", *group, address));
}

void WebRemote::settleReplies()
{
    if (bridge.pendingReplyCount() > 0)
        bridge.settlePendingReplies();
}

void WebRemote::timerCallback()
{
    // An edit is echoed once the amplifier has answered it (the bridge's own timer runs only when it
    // listens on a socket, which this one never does).
    settleReplies();
    if (server == nullptr || server->clientCount() == 0)
        return;
    updateMeasuring();
    for (int c = 0; c < 2; ++c)
        if (curveStale[c])
        {
            curveStale[c] = false;
            reply (-1, curveMessage (c));
        }
    const auto state = juce::JSON::toString (stateMessage(), true);
    if (state != lastState)
    {
        lastState = state;
        deliver (-1, state.toStdString());
    }
    // Meters as they change, and once a second regardless so a page sees the stream is alive.
    const auto meters = juce::JSON::toString (metersMessage(), true);
    if (meters != lastMeters || ++quietTicks >= updatesPerSecond)
    {
        lastMeters = meters;
        quietTicks = 0;
        deliver (-1, meters.toStdString());
    }
}

juce::var WebRemote::stateMessage() const
{
    juce::Array<juce::var> slots;
    for (int slot = 1; slot <= 20; ++slot)
        slots.add (juce::String (com.slotName (slot)));
    const int model = amp::modelIndex (com.infoModel());
    const bool online = com.online.load() == 1 && com.sessionActive.load();
    return object ({ { "t", "state" },
                     { "name", juce::String (com.infoName()) },
                     { "model", online ? juce::String (amp::modelLabels[model]) : juce::String() },
                     { "mode", theRoot != nullptr ? juce::String (theRoot->ampmode->mode->getText()) : juce::String() },
                     { "online", online },
                     { "locked", com.lockCode() != 0 },
                     { "slots", slots },
                     { "ab", abShown ? juce::var (abShown() == 0 ? "A" : "B") : juce::var() } });
}

juce::var WebRemote::curveMessage (int channel) const
{
    juce::Array<juce::var> levels;
    if (theRoot != nullptr)
    {
        // The graphs' own designers and callback, on a record of our own: the editor's graphs,
        // handles and display choices stay as they are.
        ScopedResponseTables scoped;
        for (auto* band : theRoot->channels[channel]->peq->bands)
            peq_band_from_tree (*band);
        scoped.tables().peq_display_channel = channel;
        for (int i = 0; i < curvePoints; ++i)
        {
            const auto f = static_cast<float> (20.0 * std::pow (1000.0, i / static_cast<double> (curvePoints - 1)));
            // The callback gives twice the level in dB.
            levels.add (std::round (peq_response (0, f) * 50.0) / 100.0);
        }
    }
    return object ({ { "t", "curve" }, { "ch", channel }, { "db", levels } });
}

juce::var WebRemote::metersMessage() const
{
    const float* m = com.lastMeters();
    const int* leds = com.lastLimitLeds();
    // In dB as the editor's meters show them.
    auto level = [] (float v) { return amp::meterDecibels (v); };
    return object ({ { "t", "meters" },
                     { "in", juce::Array<juce::var> { level (m[0]), level (m[1]) } },
                     { "out", juce::Array<juce::var> { level (m[2]), level (m[3]) } },
                     { "clip", juce::Array<juce::var> { leds[0] > 0, leds[1] > 0 } },
                     { "limit", juce::Array<juce::var> { leds[2] > 0, leds[3] > 0 } } });
}
} // namespace web
