// What a page's server thread hands to the message thread, and the JSON objects pages are sent:
// shared by the editor's page and the rack's.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace web
{
/** One page's doing, on its way from the server's thread to the message thread. */
struct PageEvent final : juce::Message
{
    enum Kind { opened, text, closed };
    PageEvent (Kind k, int c, std::string t = {}) : kind (k), client (c), body (std::move (t)) {}
    Kind kind;
    int client;
    std::string body;
};

/** A JSON object of these fields, in this order. */
inline juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& field : fields)
        o->setProperty (field.first, field.second);
    return juce::var (o);
}
} // namespace web
