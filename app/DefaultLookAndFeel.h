// The editor's look: dark grey panels, orange accents, glass buttons, LEDs and knobs.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DefaultLookAndFeel final : public juce::LookAndFeel_V3
{
public:
    DefaultLookAndFeel();

    /** Installs the editor's colour scheme into this look and feel. */
    void setColourScheme();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    /** "Arial" where it is installed, else a metric twin of it (Liberation Sans), so captions keep their size. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /** Where a rotary knob's value arc starts: the middle for a transparent-black thumb colour
        (bipolar knobs), the end for 0x00000001, else the start. */
    static float arcStartAngle (juce::Colour thumbColour, float startAngle, float endAngle) noexcept;

    /** An interactive element's colour for its focus, pressed and hover states. */
    static juce::Colour baseColour (juce::Colour colour, bool hasFocus, bool isMouseOver, bool isPressed) noexcept;

    /** A shaded glass ball; nothing when the diameter does not exceed the outline. */
    static void drawSphere (juce::Graphics&, float x, float y, float diameter, juce::Colour colour, float outlineThickness);

    /** The glass lozenge of buttons: corner 2 and a soft top highlight. */
    static void drawLozenge (juce::Graphics&, float x, float y, float width, float height, juce::Colour colour,
                             float outlineThickness, float cornerSize, bool flatOnLeft, bool flatOnRight,
                             bool flatOnTop, bool flatOnBottom);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DefaultLookAndFeel)
};
