// Entry of the link tests built on the core library alone (the ThreadSanitizer run): a message
// thread without any GUI.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return result;
}
