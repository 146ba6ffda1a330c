// What the per-channel band editors of the two-channel pages share: the controls' listeners they
// implement, the background click that drops unconfirmed text, and what the page shell asks of them.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    /** A click on the background takes the focus from a text box, which then drops unconfirmed text. */
    void mouseDown (const juce::MouseEvent&) override { unfocusAllComponents(); }
};
