// The editor's keyboard commands (Ctrl+Z undo, Ctrl+Shift+Z and Ctrl+Y redo, Ctrl+B A/B) through
// JUCE's command manager. The key mappings listen on the top-level window, where every key ends that
// no component used, so the keys work wherever the focus is (or is not) inside the window; and on a
// text field while it has the focus, before the field's own undo, so a value just typed and confirmed
// is undone as an edit rather than as text. Fields made on demand (a knob's text box) are caught as
// they take the focus.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class EditCommands final : public juce::ApplicationCommandTarget, private juce::FocusChangeListener
{
public:
    enum CommandIDs : juce::CommandID
    {
        undoCommand = 0x5e0001,
        redoCommand,
        toggleABCommand
    };

    std::function<void()> onUndo, onRedo, onToggleAB;

    EditCommands();
    ~EditCommands() override;

    /** Listens for the keys on the top-level window (and on the text fields inside it). */
    void attachTo (juce::Component& topLevelWindow);
    juce::ApplicationCommandManager& manager() noexcept { return commands; }

    ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform (const InvocationInfo& info) override;

private:
    void globalFocusChanged (juce::Component* focused) override;
    void detach();

    juce::ApplicationCommandManager commands;
    juce::Component::SafePointer<juce::Component> window;
    std::vector<juce::Component::SafePointer<juce::Component>> fields;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditCommands)
};
