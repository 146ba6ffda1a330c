// The keys of the tuning workflow: Ctrl+Z undo, Ctrl+Shift+Z and Ctrl+Y redo, Ctrl+B A/B. Listened
// for on the panel and on every text field, before the field's own handling, so a value just typed
// and confirmed is undone as an edit rather than as text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class EditKeys final : public juce::KeyListener
{
public:
    std::function<void()> undo, redo, toggleAB;

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;

    /** Listens on component and on every text field inside it. */
    void attachTo (juce::Component& component);
    void detachFrom (juce::Component& component);
};
