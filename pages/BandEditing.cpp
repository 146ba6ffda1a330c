// Shared behaviour of the crossover, PEQ and dynamic EQ editors.
#include "BandEditing.h"

#include "link/OscCom.h"
#include "model/NumberText.h"
#include "model/Tree.h"
#include "session/EditSession.h"

#include <cmath>

namespace band_editing
{
bool offline()
{
    return osc::theOscCom == nullptr || osc::theOscCom->online != 1;
}

bool askQuestion (osc::DialogService* dialogs, const juce::String& title, const juce::String& message)
{
    if (dialogs != nullptr)
        return dialogs->confirm (title.toStdString(), message.toStdString(), "Yes", "Cancel");
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, "Yes", "Cancel");
}

void tellUser (osc::DialogService* dialogs, const juce::String& title, const juce::String& message)
{
    if (dialogs != nullptr)
        return dialogs->warn (title.toStdString(), message.toStdString(), "Ok");
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, title, message, "Ok");
}

//==============================================================================
void styleLabel (juce::Label& label, const juce::String& name, const juce::String& text, bool bold)
{
    label.setName (name);
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (15.0f, bold ? juce::Font::bold : juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, labelGrey);
}

void styleKnob (juce::Slider& knob, const juce::String& name, double lo, double hi, double interval)
{
    knob.setName (name);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (lo, hi, interval);
    knob.setColour (juce::Slider::rotarySliderFillColourId, accent);
}

void styleStepKnob (juce::Slider& knob, const juce::String& name, double lo, double hi)
{
    styleKnob (knob, name, lo, hi, 1.0);
    knob.setColour (juce::Slider::thumbColourId, knobThumb);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, knobOutline);
}

void addKnobTextBox (juce::Slider& knob, int width, int height, juce::Colour outline)
{
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, width, height);
    knob.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxTextColourId, labelGrey);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::black);
    knob.setColour (juce::Slider::textBoxOutlineColourId, outline);
}

void styleField (juce::TextEditor& field, const juce::String& name, int maxLength, juce::Colour outline)
{
    field.setName (name);
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setPopupMenuEnabled (false);
    field.setSelectAllWhenFocused (true);
    field.setInputRestrictions (maxLength);
    field.setColour (juce::TextEditor::textColourId, labelGrey);
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    field.setColour (juce::TextEditor::outlineColourId, outline);
}

void styleCombo (juce::ComboBox& box, const juce::String& name, const juce::StringArray& items)
{
    box.setName (name);
    box.setEditableText (false);
    box.setJustificationType (juce::Justification::centredLeft);
    box.setTextWhenNothingSelected ({});
    box.setTextWhenNoChoicesAvailable ("(no choices)");
    box.addItemList (items, 1);
}

//==============================================================================
juce::String parameterText (Cparam& parameter)
{
    char text[32] = {};
    parameter.writeText (text, sizeof (text));
    return juce::String (text);
}

bool readTypedText (Cparam& parameter, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    float probe = 0.0f;
    if (kscanFloat (utf8.c_str(), probe) < 1)
        return false;
    parameter.readText (utf8.c_str());
    return true;
}

bool fieldUnchanged (const juce::TextEditor& field, Cparam& parameter)
{
    return field.getText().trim() == parameterText (parameter).trim();
}

bool commitTypedText (juce::TextEditor& field, Cparam& parameter, juce::Slider& knob, Cparam* mirror)
{
    if (fieldUnchanged (field, parameter))
        return false;
    readTypedText (parameter, field.getText());
    field.setText (parameterText (parameter), false);
    knob.setValue (parameter.getPosition(), juce::dontSendNotification);
    if (mirror != nullptr)
        mirror->setPosition (parameter.getPosition());
    return true;
}

void restoreFieldText (juce::TextEditor& field, Cparam& parameter)
{
    field.setText (parameterText (parameter), false);
    field.setCaretPosition (0);
}

void commitGroup (Cnode& group, Cnode* twinWhileFollowing)
{
    session::current().commit (group);
    if (twinWhileFollowing != nullptr)
        copyPositions (group, *twinWhileFollowing);
}

void setValueLinked (Cparam& parameter, Cparam* mirror, float value)
{
    parameter.setValue (value);
    if (mirror != nullptr)
        mirror->setValue (value);
}

void setPositionLinked (Cparam& parameter, Cparam* mirror, int position)
{
    parameter.setPosition (position);
    if (mirror != nullptr)
        mirror->setPosition (position);
}

namespace
{
int truncated (float value) noexcept
{
    // Knob values are bounded by the knob ranges; the limit only keeps the conversion defined.
    if (std::isnan (value))
        return 0;
    return static_cast<int> (juce::jlimit (-1.0e6f, 1.0e6f, value));
}
} // namespace

void applyFrequencyKnob (Cparam& freq, Cparam* mirror, float value, juce::TextEditor& field)
{
    setPositionLinked (freq, mirror, truncated (value));
    field.setText (parameterText (freq), true);
}

void applyQualityKnob (Cparam& qual, Cparam* mirror, float value, juce::TextEditor& field)
{
    if (value <= 100.0f)
        setPositionLinked (qual, mirror, truncated (value));
    field.setText (parameterText (qual), true);
}

void applyBandType (Cparam& type, Cparam* mirror, int t, juce::ComboBox& selector)
{
    setPositionLinked (type, mirror, t);
    if (t > 0)
        selector.setSelectedId (t, juce::sendNotificationAsync);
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
