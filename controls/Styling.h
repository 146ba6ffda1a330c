// The look every page's controls share: colours, labels, knobs, fields and lists.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace controls
{
const juce::Colour accent { 0xfffdbb30 };
const juce::Colour panelGrey { 0xff333333 };
const juce::Colour outlineGrey { 0xff5c5c5c };
const juce::Colour labelGrey { 0xffb8b8b8 };
const juce::Colour channelBBlue { 0xff007dc3 };
const juce::Colour knobThumb { 0xff9f2f2f };
const juce::Colour knobOutline { 0x66000000 };

/** Label: default sans-serif at height 15, label grey, centred left, not editable. */
void styleLabel (juce::Label& label, const juce::String& name, const juce::String& text, bool bold = false);

/** Rotary knob over lo..hi in steps of interval, rotary fill accent; no text box. */
void styleKnob (juce::Slider& knob, const juce::String& name, double lo, double hi, double interval);
/** Frequency and quality knobs: thumb red-brown, outline translucent black. */
void styleStepKnob (juce::Slider& knob, const juce::String& name, double lo, double hi);
/** An editable text box below the knob, w x h, grey text on black with the given outline. */
void addKnobTextBox (juce::Slider& knob, int width, int height, juce::Colour outline);

/** Single-line field: grey text on black, outline, no pop-up menu, selects all on focus, length limit. */
void styleField (juce::TextEditor& field, const juce::String& name, int maxLength, juce::Colour outline);

/** An on/off button (a band, a link): toggles on click, tipped "enable/disable". */
void styleSwitch (juce::TextButton& button, const juce::String& text);

/** Combo box with the given items (ids 1..n), not editable, "(no choices)" when empty. */
void styleCombo (juce::ComboBox& box, const juce::String& name, const juce::StringArray& items);
} // namespace controls
