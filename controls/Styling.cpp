// The look of labels, knobs, fields and lists.
#include "Styling.h"

namespace controls
{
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

void styleSwitch (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    button.setTooltip ("enable/disable");
    button.setClickingTogglesState (true);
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
} // namespace controls
