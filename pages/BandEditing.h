// What the crossover, PEQ and dynamic EQ editors share: control styling, field and knob commits on
// parameters, the mirror written while channel B follows channel A, type selection, and the tab rules.
#pragma once

#include "link/SessionInterfaces.h"
#include "model/AmpModes.h"
#include "model/Cnode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace band_editing
{
const juce::Colour accent { 0xfffdbb30 };
const juce::Colour panelGrey { 0xff333333 };
const juce::Colour outlineGrey { 0xff5c5c5c };
const juce::Colour labelGrey { 0xffb8b8b8 };
const juce::Colour channelBBlue { 0xff007dc3 };
const juce::Colour knobThumb { 0xff9f2f2f };
const juce::Colour knobOutline { 0x66000000 };

/** What a knob of a band editor sets. */
enum class KnobKind
{
    frequency, ///< a coarse frequency position
    gain,      ///< a gain in dB
    quality    ///< a coarse quality position
};

/** Index of item in array, or -1: which band or side a control belongs to. */
template <typename Base, typename T, std::size_t N>
int indexIn (const Base* item, const T (&array)[N]) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        if (item == static_cast<const Base*> (&array[i]))
            return static_cast<int> (i);
    return -1;
}

using amp_modes::followsA;

/** True while no session is online: edits are then not answered by an amplifier, so pages refresh
    their own controls. */
bool offline();

/** A Yes/Cancel question with the question icon; through dialogs when given (tests), else a modal alert. */
bool askQuestion (osc::DialogService* dialogs, const juce::String& title, const juce::String& message);
/** A message with one "Ok" button, for what the user is told rather than asked. */
void tellUser (osc::DialogService* dialogs, const juce::String& title, const juce::String& message);

//==============================================================================
// Styling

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

/** Combo box with the given items (ids 1..n), not editable, "(no choices)" when empty. */
void styleCombo (juce::ComboBox& box, const juce::String& name, const juce::StringArray& items);

//==============================================================================
// Parameters and controls

/** The parameter's own text (writeText). */
juce::String parameterText (Cparam& parameter);

/** Reads typed text into the parameter. Text with no number in it leaves the parameter as it was:
    reading it would set the lowest value (20 Hz, Q 0.1) and send that. Returns whether it was read. */
bool readTypedText (Cparam& parameter, const juce::String& text);

/** Whether the field still reads what it shows for the parameter: confirming such text changes nothing
    (reading it back could move a fine position the text rounds, 632.456 Hz to 632.499 Hz). */
bool fieldUnchanged (const juce::TextEditor& field, Cparam& parameter);

/** Return in a field: the typed text is read into the parameter, the field shows the parameter's text,
    the knob stands at the new coarse position; a mirror (when given) takes that coarse position.
    Text that still reads what the field showed changes nothing and returns false. */
bool commitTypedText (juce::TextEditor& field, Cparam& parameter, juce::Slider& knob, Cparam* mirror);

/** Focus lost: the field shows the parameter's text again (typing not confirmed is dropped), caret at
    the start without a selection. */
void restoreFieldText (juce::TextEditor& field, Cparam& parameter);

/** The one way an editor's edit reaches the amplifier: the group is sent, then copied, fine positions
    and all, into channel B's twin while B follows A (the copy is never sent: the amplifier plays B with
    A's settings). The editor redraws after it. */
void commitGroup (Cnode& group, Cnode* twinWhileFollowing);

/** Writes a value into a parameter and its mirror (when given). */
void setValueLinked (Cparam& parameter, Cparam* mirror, float value);
/** Writes a coarse position into a parameter and its mirror (when given). */
void setPositionLinked (Cparam& parameter, Cparam* mirror, int position);

/** Knob kind "frequency": coarse position trunc(value) into parameter and mirror; the field shows the text. */
void applyFrequencyKnob (Cparam& freq, Cparam* mirror, float value, juce::TextEditor& field);
/** Knob kind "quality": only a value up to 100 is written; the field shows the text in either case. */
void applyQualityKnob (Cparam& qual, Cparam* mirror, float value, juce::TextEditor& field);

/** Band type: index t into the type parameter and its mirror; for t > 0 the selector shows id t,
    telling its listeners asynchronously. */
void applyBandType (Cparam& type, Cparam* mirror, int t, juce::ComboBox& selector);

/** Quality controls are only meaningful for the peaking and band-pass types (selector id 1). */
inline bool qualityApplies (int selectedId) noexcept { return selectedId < 2; }

//==============================================================================
/** Tabs of the two-channel band editors for an amplifier mode: STEREO one tab "Channel A+B", BRIDGE one
    tab "Channel A", other modes both tabs, "Channel B" added again (not owned by the tabs) when missing,
    after which refreshB brings its controls in line with channel B's nodes. Tab 0 is made current. */
void applyTabsForMode (juce::TabbedComponent& tabs, juce::Component& editorB, int mode,
                       const std::function<void()>& refreshB);

/** A tabbed component that tells its owner when the tab in front changes, so the graph can follow. */
class EditorTabs final : public juce::TabbedComponent
{
public:
    EditorTabs();
    std::function<void()> onTabChanged;
    void currentTabChanged (int, const juce::String&) override;
};
} // namespace band_editing
