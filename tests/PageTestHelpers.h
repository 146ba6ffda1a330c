// Shared fixtures of the page tests: a recording packet sink, scripted questions and a settled factory tree.
#pragma once

#include "TestHelpers.h"

#include "graph/ResponseMath.h"
#include "link/SessionInterfaces.h"
#include "model/OscPacket.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testing_helpers
{
/** Records the address of every packet a group sends, installed in thePacketSink while it lives. */
struct RecordingSink final : PacketSink
{
    std::vector<std::string> sent;
    PacketSink* previous = thePacketSink;

    RecordingSink() { thePacketSink = this; }
    ~RecordingSink() override { thePacketSink = previous; }
    void queuePacket (std::unique_ptr<OscPacket> packet) override { sent.emplace_back (packet->address()); }

    std::size_t count (const std::string& address) const
    {
        return static_cast<std::size_t> (std::count (sent.begin(), sent.end(), address));
    }
};

/** Answers every question with `answer` and keeps the titles asked. */
struct ScriptedQuestions final : osc::DialogService
{
    bool answer = true;
    std::vector<std::string> titles, told;
    bool confirm (const std::string& title, const std::string&, const std::string&, const std::string&) override
    {
        titles.push_back (title);
        return answer;
    }
    void warn (const std::string& title, const std::string& message, const std::string&) override
    {
        told.push_back (title + " / " + message);
    }
    int ask (const std::string& title, const std::string&, const std::vector<std::string>&) override
    {
        titles.push_back (title);
        return answer ? 1 : -1;
    }
    int choose (const std::string& title, const std::string&, const std::vector<std::string>&, const std::string&) override
    {
        titles.push_back (title);
        return answer ? 0 : -1;
    }
};

/** A mouse event on c at (x, y), for driving handles without a window. */
inline juce::MouseEvent mouseAt (juce::Component& c, int x, int y)
{
    const juce::Point<float> p (static_cast<float> (x), static_cast<float> (y));
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
}

inline juce::MouseWheelDetails wheelBy (float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    return details;
}

/** Runs pending change messages (the tree's broadcasts reach the pages asynchronously). */
inline void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

/** A factory tree, fresh display tables and cleared in-use flags, a page built on them with the factory
    values shown, and a recording sink installed after that, so `sink` holds only what a test caused. */
template <typename Page>
struct PageFixture : FactoryTree
{
    ScopedResponseTables scopedTables;
    ResponseTables& tables = scopedTables.tables();
    std::unique_ptr<Page> page;
    ScriptedQuestions questions;
    std::unique_ptr<RecordingSink> sink;

    PageFixture()
    {
        page = std::make_unique<Page>();
        page->setDialogs (&questions);
        // As at start-up: the factory preset is read after the pages listen (a broadcast reaches only
        // the listeners present when it is made).
        applyPresetText (factoryPresetText);
        settle();
        sink = std::make_unique<RecordingSink>();
    }
    ~PageFixture() override
    {
        sink.reset();
        page.reset();
    }

    /** Delivers a change as a received message does: values written, then an asynchronous broadcast. */
    void receive (Cnode& group, const char* text)
    {
        group.readText (text);
        settle();
    }
};

/** The text a label, field, list or button shows. */
inline juce::String shownText (juce::Component* c)
{
    if (auto* label = dynamic_cast<juce::Label*> (c))
        return label->getText();
    if (auto* field = dynamic_cast<juce::TextEditor*> (c))
        return field->getText();
    if (auto* box = dynamic_cast<juce::ComboBox*> (c))
        return box->getText();
    if (auto* button = dynamic_cast<juce::Button*> (c))
        return button->getButtonText();
    return {};
}
} // namespace testing_helpers
