// What the per-channel band editors of the two-channel pages share: the controls' listeners they
// implement, the background click that drops unconfirmed text, typed values confirmed or dropped, and
// what the page shell asks of them.
#pragma once

#include "BandEditing.h"

class ChannelEditor : public juce::Component,
                      public juce::ChangeListener,
                      public juce::TextEditor::Listener,
                      public juce::Slider::Listener,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    /** Channel-A editor: links or unlinks channel B (and ends what a mode change ends). */
    virtual void applyAmpMode (int mode) = 0;
    /** The controls show the channel's nodes again. */
    virtual void showTree() = 0;

    /** Return: the typed value goes into the field's parameter; the band is committed when it changed. */
    void textEditorReturnKeyPressed (juce::TextEditor& field) override
    {
        const auto target = fieldTarget (field);
        if (target.parameter == nullptr)
            return;
        if (band_editing::commitTypedText (field, *target.parameter, *target.knob, target.twin))
            commitTypedValue (target.band);
        field.selectAll();
    }
    /** Unconfirmed typing is dropped, so the band is as it was: nothing to send. */
    void textEditorFocusLost (juce::TextEditor& field) override
    {
        if (const auto target = fieldTarget (field); target.parameter != nullptr)
            band_editing::restoreFieldText (field, *target.parameter);
    }
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    /** A click on the background takes the focus from a text box, which then drops unconfirmed text. */
    void mouseDown (const juce::MouseEvent&) override { unfocusAllComponents(); }

protected:
    /** What a value field shows: its band's parameter, the knob beside it, and the twin that typed
        text also goes to (null when none). */
    struct FieldTarget
    {
        int band = -1;
        Cparam* parameter = nullptr;
        juce::Slider* knob = nullptr;
        Cparam* twin = nullptr;
    };
    virtual FieldTarget fieldTarget (juce::TextEditor& field) = 0;
    /** A typed value changed band. */
    virtual void commitTypedValue (int band) = 0;
};
