// The look of labels, knobs, fields and lists.
#include "Styling.h"

namespace controls
{
// Sets the look and behaviour of controls that the caller owns; nothing is kept between calls.
// Some functions build on others and then add or replace settings: styleStepKnob starts from
// styleKnob, and styleBox from styleField. Order therefore matters where two touch the same
// property, since the later call wins.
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
    // Removes any text box, so addKnobTextBox has to come after this function, not before.
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (lo, hi, interval);
    knob.setColour (juce::Slider::rotarySliderFillColourId, accent);
}

void styleStepKnob (juce::Slider& knob, const juce::String& name, double lo, double hi)
{
    // An interval of 1 makes the knob move in whole steps from lo.
    styleKnob (knob, name, lo, hi, 1.0);
    knob.setColour (juce::Slider::thumbColourId, knobThumb);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, knobOutline);
}

void addKnobTextBox (juce::Slider& knob, int width, int height, juce::Colour outline)
{
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, width, height);
    // Replaces the thumb colour that styleStepKnob sets, so a step knob given a text box
    // afterwards loses its visible thumb.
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
    // Only the length is limited; with no character list given, any character can be typed.
    field.setInputRestrictions (maxLength);
    field.setColour (juce::TextEditor::textColourId, labelGrey);
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    field.setColour (juce::TextEditor::outlineColourId, outline);
}

void styleSwitch (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    button.setTooltip (text + ": click to switch it on (orange) or off (white)");
    // The button flips its own toggle state on a click, so a listener reads the new state rather
    // than setting it.
    button.setClickingTogglesState (true);
}

void styleCombo (juce::ComboBox& box, const juce::String& name, const juce::StringArray& items)
{
    box.setName (name);
    box.setEditableText (false);
    box.setJustificationType (juce::Justification::centredLeft);
    box.setTextWhenNothingSelected ({});
    box.setTextWhenNoChoicesAvailable ("(no choices)");
    // Ids start at 1 because JUCE keeps 0 for "nothing selected"; the item at index 2 has id 3.
    // Items are added to those already in the box, so style a box once.
    box.addItemList (items, 1);
}

juce::String channelName (int channel, const char* pattern)
{
    // Channel 0 gives A and any other number B. Every "%c" in the pattern is replaced, and a
    // pattern without one comes back unchanged.
    return juce::String (pattern).replace ("%c", channel == 0 ? "A" : "B");
}

void styleTextButton (juce::TextButton& button, const juce::String& name, const juce::String& text)
{
    button.setName (name);
    button.setButtonText (text);
    button.setClickingTogglesState (true);
}

void styleToggle (juce::ToggleButton& toggle, const juce::String& name, const juce::String& text, int group)
{
    toggle.setName (name);
    toggle.setButtonText (text);
    // Toggles with the same non-zero group under one parent switch each other off; 0 leaves the
    // toggle independent.
    toggle.setRadioGroupId (group);
    toggle.setColour (juce::ToggleButton::textColourId, labelGrey);
}

void styleBox (juce::TextEditor& box, const juce::String& name, int indent)
{
    styleField (box, name, 10, outlineGrey);
    // setIndents takes both indents, so the current top one is passed back to change only the
    // left.
    box.setIndents (indent, box.getTopIndent());
}

void styleOverlayField (juce::TextEditor& field, bool outline, bool shadow, bool highlight, juce::Colour text)
{
    field.setMultiLine (false);
    field.setPopupMenuEnabled (false);
    // The leading 0x50 is the alpha, about 31 percent, which lets the picture behind show through.
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x50ffffff));
    field.setColour (juce::TextEditor::textColourId, text);
    // Without highlight the field keeps the selection colour it had, whereas outline and shadow
    // are set either way, to transparent when not wanted.
    if (highlight)
        field.setColour (juce::TextEditor::highlightColourId, accent);
    field.setColour (juce::TextEditor::outlineColourId, outline ? juce::Colour (0x50000000) : juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::shadowColourId, shadow ? juce::Colour (0x38000000) : juce::Colours::transparentBlack);
}

void styleDarkButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, panelGrey);
    // Covers the untoggled state only; a button that is toggled on takes its text colour from
    // textColourOnId, which is left alone here.
    button.setColour (juce::TextButton::textColourOffId, lightText);
}
} // namespace controls
