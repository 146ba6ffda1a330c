// The look every page's controls share: colours, labels, knobs, fields and lists.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>

namespace controls
{
const juce::Colour accent { 0xfffdbb30 };
const juce::Colour panelGrey { 0xff333333 };
const juce::Colour outlineGrey { 0xff5c5c5c };
const juce::Colour labelGrey { 0xffb8b8b8 };
const juce::Colour channelBBlue { 0xff007dc3 };
const juce::Colour knobThumb { 0xff9f2f2f };
const juce::Colour knobOutline { 0x66000000 };
/** Button text on the Setup page's dark buttons. */
const juce::Colour lightText { 0xffeaefe3 };

/** A channel's name in pattern, its letter (A or B) at "%c": "delay %c" -> "delay B". */
juce::String channelName (int channel, const char* pattern);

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

/** A named text button that toggles on click (a mode, the phase, a link). */
void styleTextButton (juce::TextButton& button, const juce::String& name, const juce::String& text);
/** A named toggle of radio group group, its text label grey. */
void styleToggle (juce::ToggleButton& toggle, const juce::String& name, const juce::String& text, int group);
/** A value box: a field of 10 characters outlined grey, its text indent pixels in. */
void styleBox (juce::TextEditor& box, const juce::String& name, int indent);

/** A field over the Setup page's pictures: translucent, optionally outlined, shadowed and highlighted in
    the accent colour. */
void styleOverlayField (juce::TextEditor& field, bool outline, bool shadow, bool highlight, juce::Colour text = juce::Colours::white);
/** A dark button with light text. */
void styleDarkButton (juce::TextButton& button);

/** Lets listener hear control when it is a Control and listener is that kind's listener. */
template <typename Control, typename Listener>
void hearIf (juce::Component& control, Listener& listener)
{
    if constexpr (std::is_base_of_v<typename Control::Listener, Listener>)
        if (auto* typed = dynamic_cast<Control*> (&control))
            typed->addListener (&listener);
}

/** Adds control to parent, visible, and lets listener hear it as whichever of a button, a knob, a list
    or a text field it is. */
template <typename Listener>
void addHeard (juce::Component& parent, juce::Component& control, Listener& listener)
{
    parent.addAndMakeVisible (control);
    hearIf<juce::Button> (control, listener);
    hearIf<juce::Slider> (control, listener);
    hearIf<juce::ComboBox> (control, listener);
    hearIf<juce::TextEditor> (control, listener);
}

/** Combo box with the given items (ids 1..n), not editable, "(no choices)" when empty. */
void styleCombo (juce::ComboBox& box, const juce::String& name, const juce::StringArray& items);
} // namespace controls
