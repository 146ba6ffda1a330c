// Shared test helpers: message pumping, temporary folders, tree fixtures.
#pragma once

#include "model/Tree.h"
#include "presets/PresetText.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_helpers
{
/** Pumps the message loop until done() holds or timeoutMs pass; returns done(). */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** A fresh tree installed in theRoot, at position 0 everywhere. */
struct FreshTree : ::testing::Test
{
    ScopedTree tree;
    Croot& root() { return tree.root(); }
    Cchannel& channel (int c) { return *root().channels[c - 1]; }
};

/** A fresh tree holding the factory preset, title restored afterwards. */
struct FactoryTree : FreshTree
{
    std::string savedTitle = documentTitle;
    FactoryTree() { applyPresetText (factoryPresetText); }
    ~FactoryTree() override { documentTitle = savedTitle; }
};

/** Where the editor's channel B differs from an exact copy of A (raw positions), as addresses. */
inline std::vector<std::string> channelBNotCopyOfA()
{
    std::vector<std::string> differing;
    theRoot->channels[0]->visitGroups ([&differing] (Cnode& a) {
        Cnode* b = channelBTwin (*theRoot, a);
        if (b == nullptr)
            return;
        const Cnode* pa = a.firstChildOrNull();
        const Cnode* pb = b->firstChildOrNull();
        for (; pa != nullptr && pb != nullptr; pa = a.childAfter (pa), pb = b->childAfter (pb))
            if (static_cast<const Cparam*> (pa)->getRawPosition() != static_cast<const Cparam*> (pb)->getRawPosition())
            {
                differing.emplace_back (b->getAddress());
                return;
            }
    });
    return differing;
}

/** A temporary folder deleted with the object. */
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("tessaro-test");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};
} // namespace testing_helpers
