// What the crossover, PEQ and dynamic EQ editors share on screen: the controls' look (reachable here as
// band_editing:: for every page), buttons, and fields and knobs showing parameters. What an edit does to
// the tree is the editing core's (session/BandEdits, session/XoverEdits).
#pragma once

#include "controls/Dialogs.h"
#include "controls/Styling.h"

#include "model/AmpModes.h"
#include "model/Cnode.h"

#include <functional>
#include <optional>

class FileDialogs;

namespace band_editing
{
using controls::accent;
using controls::channelBBlue;
using controls::knobOutline;
using controls::knobThumb;
using controls::labelGrey;
using controls::outlineGrey;
using controls::panelGrey;

using controls::addHeard;
using controls::addKnobTextBox;
using controls::channelName;
using controls::styleBox;
using controls::styleTextButton;
using controls::styleToggle;
using controls::styleCombo;
using controls::styleField;
using controls::styleKnob;
using controls::styleLabel;
using controls::styleStepKnob;
using controls::styleSwitch;

using controls::askQuestion;
using controls::tellUser;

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

/** A button titled (UTF-8 text) and tipped, heard by listener and shown on parent. */
void addButton (juce::Component& parent, juce::Button& button, const char* title, const juce::String& tooltip,
                juce::Button::Listener& listener);

/** The "Measurement…", "Target…" and "Measure…" buttons of a page with a response graph, tipped for
    the channel they act on ("the shown channel", "a channel"). */
void addTuningButtons (juce::Component& page, const juce::String& channel, juce::Button& measurement,
                       juce::Button& target, juce::Button& measure, juce::Button::Listener& listener);

/** Asks the page's file dialogs for a file to load; without them (tests) nothing is chosen. */
using ChooseFile = std::function<std::optional<juce::File> (const juce::String& title, const juce::String& filter)>;
ChooseFile fileChooser (FileDialogs* files);

/** The parameter's own text (writeText). */
juce::String parameterText (Cparam& parameter);

/** Return in a field: the typed text goes into the parameter (and its twin) by the core's rule, the
    field shows the parameter's text and the knob its coarse position. False when nothing changed. */
bool commitTypedText (juce::TextEditor& field, Cparam& parameter, juce::Slider& knob, Cparam* twin);

/** A stepped knob's value into freq (and its twin) by the core's rule; the field shows the text. */
void applyFrequencyKnob (Cparam& freq, Cparam* twin, float value, juce::TextEditor& field);
/** The same for a quality knob. */
void applyQualityKnob (Cparam& qual, Cparam* twin, float value, juce::TextEditor& field);

/** Focus lost: the field shows the parameter's text again (typing not confirmed is dropped), caret at
    the start without a selection. */
void restoreFieldText (juce::TextEditor& field, Cparam& parameter);

} // namespace band_editing
