// A page following the amplifier mode.
#include "AmpModeWatcher.h"

#include "model/Tree.h"

AmpModeWatcher::AmpModeWatcher (std::function<void (int)> applyMode) : root (theRoot), apply (std::move (applyMode))
{
    if (root != nullptr)
        root->ampmode->addChangeListener (this);
}

AmpModeWatcher::~AmpModeWatcher()
{
    // The main window deletes the tree before its pages; only a tree still installed may be told.
    if (root != nullptr && theRoot == root)
        root->ampmode->removeChangeListener (this);
}

int AmpModeWatcher::mode() const noexcept
{
    return root != nullptr ? juce::jlimit (0, 4, root->ampmode->mode->getPosition()) : 0;
}

void AmpModeWatcher::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (apply)
        apply (mode());
}
