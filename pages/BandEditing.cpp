// Shared screen behaviour of the crossover, PEQ and dynamic EQ editors.
#include "BandEditing.h"

#include "FileDialogs.h"

#include "link/OscCom.h"
#include "session/BandEdits.h"

namespace band_editing
{
bool offline()
{
    return osc::theOscCom == nullptr || osc::theOscCom->online != 1;
}

void addButton (juce::Component& parent, juce::Button& button, const char* title, const juce::String& tooltip,
                juce::Button::Listener& listener)
{
    button.setButtonText (juce::String::fromUTF8 (title));
    button.setTooltip (tooltip);
    button.addListener (&listener);
    parent.addAndMakeVisible (button);
}

std::function<std::optional<juce::File> (const juce::String& title, const juce::String& filter)> fileChooser (FileDialogs* files)
{
    return [files] (const juce::String& title, const juce::String& filter) -> std::optional<juce::File> {
        return files != nullptr ? files->chooseFileToLoad (title, {}, filter) : std::nullopt;
    };
}

juce::String parameterText (Cparam& parameter)
{
    return juce::String (band_edits::parameterText (parameter));
}

bool commitTypedText (juce::TextEditor& field, Cparam& parameter, juce::Slider& knob, Cparam* twin)
{
    if (! band_edits::readTypedText (parameter, twin, field.getText().toStdString()))
        return false;
    field.setText (parameterText (parameter), false);
    knob.setValue (parameter.getPosition(), juce::dontSendNotification);
    return true;
}

void applyFrequencyKnob (Cparam& freq, Cparam* twin, float value, juce::TextEditor& field)
{
    band_edits::setKnobPosition (freq, twin, value);
    field.setText (parameterText (freq), true);
}

void applyQualityKnob (Cparam& qual, Cparam* twin, float value, juce::TextEditor& field)
{
    band_edits::setQualityKnob (qual, twin, value);
    field.setText (parameterText (qual), true);
}

void restoreFieldText (juce::TextEditor& field, Cparam& parameter)
{
    field.setText (parameterText (parameter), false);
    field.setCaretPosition (0);
}

//==============================================================================
void applyTabsForMode (juce::TabbedComponent& tabs, juce::Component& editorB, int mode,
                       const std::function<void()>& refreshB)
{
    if (followsA (mode))
    {
        tabs.setTabName (0, amp_modes::is (mode, AmpMode::stereo) ? "Channel A+B" : "Channel A");
        while (tabs.getNumTabs() > 1)
            tabs.removeTab (1);
    }
    else if (tabs.getNumTabs() < 2)
    {
        tabs.setTabName (0, "Channel A");
        tabs.addTab ("Channel B", outlineGrey, &editorB, false);
        if (refreshB)
            refreshB();
    }
    tabs.setCurrentTabIndex (0);
}

EditorTabs::EditorTabs() : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
    setTabBarDepth (26);
}

void EditorTabs::currentTabChanged (int, const juce::String&)
{
    if (onTabChanged)
        onTabChanged();
}
} // namespace band_editing
