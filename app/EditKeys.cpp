// Undo, redo and A/B keys.
#include "EditKeys.h"

// Maps Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y and Ctrl+B to callbacks, and returns false for other keys or
// an unset callback so that the key travels on. attachTo and detachFrom walk the component tree.
bool EditKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;
    const int code = key.getKeyCode();
    const bool isZ = code == 'Z' || code == 'z';
    const bool isY = code == 'Y' || code == 'y';
    const bool isB = code == 'B' || code == 'b';
    if (isZ && ! mods.isShiftDown() && undo)
        undo();
    else if (((isZ && mods.isShiftDown()) || (isY && ! mods.isShiftDown())) && redo)
        redo();
    else if (isB && ! mods.isShiftDown() && toggleAB)
        toggleAB();
    else
        return false;
    return true;
}

void EditKeys::attachTo (juce::Component& component)
{
    component.addKeyListener (this);
    // Leaf children other than text fields are skipped; fields added later need another call.
    for (auto* child : component.getChildren())
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr || child->getNumChildComponents() > 0)
            attachTo (*child);
}

// Listeners are plain pointers, so detach before this object is destroyed.
void EditKeys::detachFrom (juce::Component& component)
{
    component.removeKeyListener (this);
    for (auto* child : component.getChildren())
        detachFrom (*child);
}
