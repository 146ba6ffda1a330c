// Undo, redo and A/B commands and their keys.
#include "EditCommands.h"

#include <algorithm>

// Routes the undo, redo and A/B keys to callbacks through JUCE's command manager. Registering the
// commands fills the key mappings from getCommandInfo; attachTo then hooks those mappings to one
// window, and globalFocusChanged hooks them to text fields as they take the focus. A matching key
// comes back through perform, which runs the callback.
EditCommands::EditCommands()
{
    commands.registerAllCommandsForTarget (this);
    commands.setFirstCommandTarget (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

EditCommands::~EditCommands()
{
    // The mappings belong to commands, so they have to be unhooked from window and fields before
    // that member is destroyed.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    detach();
    commands.setFirstCommandTarget (nullptr);
}

void EditCommands::attachTo (juce::Component& topLevelWindow)
{
    // One window is served at a time; dropping the old one also forgets its fields.
    detach();
    window = &topLevelWindow;
    topLevelWindow.addKeyListener (commands.getKeyMappings());
}

void EditCommands::detach()
{
    for (auto& field : fields)
        if (field != nullptr)
            field->removeKeyListener (commands.getKeyMappings());
    fields.clear();
    if (window != nullptr)
        window->removeKeyListener (commands.getKeyMappings());
    window = nullptr;
}

void EditCommands::globalFocusChanged (juce::Component* focused)
{
    // A text field uses Ctrl+Z itself, so the keys must reach the mappings before the field does.
    auto* field = dynamic_cast<juce::TextEditor*> (focused);
    // The cast turns a null focus into a null field, so losing the focus altogether ends here too.
    if (field == nullptr || window == nullptr || ! window->isParentOf (field))
        return;
    for (const auto& known : fields)
        if (known == field)
            return;
    // Fields deleted since then have become null pointers; clearing them out stops the list from
    // growing with each temporary text box.
    fields.erase (std::remove_if (fields.begin(), fields.end(), [] (const auto& f) { return f == nullptr; }), fields.end());
    field->addKeyListener (commands.getKeyMappings());
    fields.emplace_back (field);
}

void EditCommands::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    ids.addArray ({ undoCommand, redoCommand, toggleABCommand });
}

void EditCommands::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    const auto ctrl = juce::ModifierKeys::commandModifier;
    switch (id)
    {
        case undoCommand:
            info.setInfo ("Undo", "Undo the last edit", "Edit", 0);
            info.addDefaultKeypress ('z', ctrl);
            break;
        case redoCommand:
            info.setInfo ("Redo", "Redo the last undone edit", "Edit", 0);
            info.addDefaultKeypress ('z', ctrl | juce::ModifierKeys::shiftModifier);
            info.addDefaultKeypress ('y', ctrl);
            break;
        case toggleABCommand:
            info.setInfo ("A/B", "Switch between the A and B settings", "Edit", 0);
            info.addDefaultKeypress ('b', ctrl);
            break;
        default:
            break;
    }
}

bool EditCommands::perform (const InvocationInfo& info)
{
    std::function<void()>* action = nullptr;
    switch (info.commandID)
    {
        case undoCommand: action = &onUndo; break;
        case redoCommand: action = &onRedo; break;
        case toggleABCommand: action = &onToggleAB; break;
        default: return false;
    }
    // An unset callback is skipped, yet the command still counts as handled.
    if (*action)
        (*action)();
    return true;
}
