// Shared screen behaviour of the crossover, PEQ and dynamic EQ editors.
#include "BandEditing.h"

#include "FileDialogs.h"

#include "capture/ui/MeasureDialog.h"
#include "link/OscCom.h"
#include "session/BandEdits.h"
#include "tuning/TuningActions.h"

namespace band_editing
{
// Links the band editors' fields, knobs and buttons to tree parameters. Typed text and knob values
// go to the band_edits functions along with an optional twin parameter, and the field is then
// rewritten from the parameter, so it shows what is held rather than what was entered. A missing
// session counts as offline, as does any online value other than 1.
bool offline()
{
    return osc::theOscCom == nullptr || osc::theOscCom->online != 1;
}

void addButton (juce::Component& parent, juce::Button& button, const char* title, const juce::String& tooltip,
                juce::Button::Listener& listener)
{
    // Titles can hold characters outside ASCII, such as an ellipsis, which a plain conversion from
    // char would misread.
    button.setButtonText (juce::String::fromUTF8 (title));
    button.setTooltip (tooltip);
    button.addListener (&listener);
    parent.addAndMakeVisible (button);
}

// The returned function keeps the bare pointer, so files must outlive it; a null pointer gives an
// empty result.
ChooseFile fileChooser (FileDialogs* files)
{
    return [files] (const juce::String& title, const juce::String& filter) -> std::optional<juce::File> {
        return files != nullptr ? files->chooseFileToLoad (title, {}, filter) : std::nullopt;
    };
}

void addTuningButtons (juce::Component& page, const juce::String& channel, juce::Button& measurement,
                       juce::Button& target, juce::Button& measure, juce::Button::Listener& listener)
{
    addButton (page, measurement, tuning::measurementTitle,
               "Show a measured response of " + channel + " with the predicted result", listener);
    addButton (page, target, tuning::targetTitle,
               "The response " + channel + " should reach: flat, a tilt or a curve from a file", listener);
    addButton (page, measure, capture::measureTitle, {}, listener);
}

juce::String parameterText (Cparam& parameter)
{
    return juce::String (band_edits::parameterText (parameter));
}

bool commitTypedText (juce::TextEditor& field, Cparam& parameter, juce::Slider& knob, Cparam* twin)
{
    // On refusal the field and the knob are left as they are, so the caller has to restore the
    // field's text.
    if (! band_edits::readTypedText (parameter, twin, field.getText().toStdString()))
        return false;
    field.setText (parameterText (parameter), false);
    // Silent, because a notification would run the knob's listeners, which could write its coarse
    // position over the finer typed value.
    knob.setValue (parameter.getPosition(), juce::dontSendNotification);
    return true;
}

void applyFrequencyKnob (Cparam& freq, Cparam* twin, float value, juce::TextEditor& field)
{
    band_edits::setKnobPosition (freq, twin, value);
    // Unlike after typed text, the field's listeners are told of this change.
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

} // namespace band_editing
