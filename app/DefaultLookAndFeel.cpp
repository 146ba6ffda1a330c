// The editor's look and feel.
#include "DefaultLookAndFeel.h"

using namespace juce;

namespace
{
// Paints buttons, toggles, knobs, tabs and alert boxes from a few shared colours. setColourScheme
// copies them into JUCE's colour table and has to be called after construction, since the
// constructor does not do it. The button and toggle painters get a state colour from baseColour
// and hand it to drawLozenge or drawSphere; the knob painter uses drawSphere too and asks
// arcStartAngle where its value arc begins. Alert boxes and the knob's track use the constants
// directly, so a change to the table alone does not recolour them.
const Colour accent (0xfffdbb30);
const Colour panelGrey (0xff333333);
const Colour outlineGrey (0xff5c5c5c);
const Colour lightText (0xffeaefe3);
const Colour labelGrey (0xffb8b8b8);

// Asking for Arial by name lets getTypefaceForFont swap in its twin where Arial is not installed.
Font arialBold (float height)
{
    return Font ("Arial", height, Font::bold);
}
} // namespace

DefaultLookAndFeel::DefaultLookAndFeel() = default;

void DefaultLookAndFeel::setColourScheme()
{
    // A colour set on a component itself takes precedence over these. The thumb colour also steers
    // drawing: arcStartAngle reads it, and this opaque value makes a knob's arc begin at its start
    // angle unless the slider sets another one.
    const std::pair<int, Colour> scheme[] = {
        { Slider::thumbColourId, Colour (0xfff3f3f3) }, // grey level 0.95
        { Slider::rotarySliderFillColourId, accent },
        { Slider::rotarySliderOutlineColourId, Colour (0x66000000) },
        { Slider::textBoxTextColourId, labelGrey },
        { Slider::textBoxBackgroundColourId, Colour (0xff000000) },
        { Slider::textBoxOutlineColourId, outlineGrey },
        { Slider::textBoxHighlightColourId, accent },
        { TextButton::buttonColourId, panelGrey },
        { TextButton::buttonOnColourId, panelGrey },
        { TextButton::textColourOnId, accent },
        { TextButton::textColourOffId, lightText },
        { TextEditor::highlightedTextColourId, Colour (0xff000000) },
        { TextEditor::highlightColourId, accent },
        { CaretComponent::caretColourId, lightText },
        { ComboBox::buttonColourId, accent },
        { ComboBox::outlineColourId, outlineGrey },
        { ComboBox::textColourId, lightText },
        { ComboBox::backgroundColourId, panelGrey },
        { ComboBox::arrowColourId, accent },
        { AlertWindow::textColourId, lightText },
        { AlertWindow::backgroundColourId, panelGrey },
        { AlertWindow::outlineColourId, accent },
        { TabbedButtonBar::frontTextColourId, accent },
        { TabbedButtonBar::tabTextColourId, lightText },
    };
    for (const auto& [id, colour] : scheme)
        setColour (id, colour);
}

Colour DefaultLookAndFeel::baseColour (Colour colour, bool hasFocus, bool isMouseOver, bool isPressed) noexcept
{
    // Focus shows as stronger saturation, while press and hover shift the result towards its
    // contrast. Pressed is tested first, so a button held under the mouse gets the 0.2 step and
    // not the hover's 0.1.
    const auto base = colour.withMultipliedSaturation (hasFocus ? 1.3f : 0.9f);
    if (isPressed)
        return base.contrasting (0.2f);
    if (isMouseOver)
        return base.contrasting (0.1f);
    return base;
}

float DefaultLookAndFeel::arcStartAngle (Colour thumbColour, float startAngle, float endAngle) noexcept
{
    // The thumb colour serves as a flag here, compared with its alpha included, so opaque black
    // does not count. With angles 4 and 8 the arc starts at 6 for 0x00000000, at 8 for 0x00000001
    // and at 4 otherwise.
    if (thumbColour.getARGB() == 0x00000000)
        return (startAngle + endAngle) * 0.5f;
    if (thumbColour.getARGB() == 0x00000001)
        return endAngle;
    return startAngle;
}

Typeface::Ptr DefaultLookAndFeel::getTypefaceForFont (const Font& font)
{
    if (font.getTypefaceName() == "Arial")
    {
        // Listing the installed fonts is slow, so both answers are kept for the life of the
        // process; a font installed later is noticed after a restart.
        static const bool hasArial = Font::findAllTypefaceNames().contains ("Arial");
        static const bool hasTwin = Font::findAllTypefaceNames().contains ("Liberation Sans");
        if (! hasArial && hasTwin)
        {
            // The copy keeps height and style and changes just the name. The base class is called
            // directly, so the lookup does not come back through this method. With neither font
            // installed, the base class picks its own substitute for Arial.
            Font twin (font);
            twin.setTypefaceName ("Liberation Sans");
            return LookAndFeel_V3::getTypefaceForFont (twin);
        }
    }
    return LookAndFeel_V3::getTypefaceForFont (font);
}

//==============================================================================
void DefaultLookAndFeel::drawSphere (Graphics& g, float x, float y, float d, Colour c, float o)
{
    if (d <= o)
        return;

    Path body;
    body.addEllipse (x, y, d, d);
    {
        // Vertical body gradient: pale at top and bottom, full colour in the middle. Overlaying on
        // white makes these stops opaque even when c is half transparent, as for a disabled
        // toggle; the 0.95 stop uses c as it is.
        ColourGradient cg (Colours::white.overlaidWith (c.withMultipliedAlpha (0.3f)), 0, y,
                           Colours::white.overlaidWith (c.withMultipliedAlpha (0.3f)), 0, y + d, false);
        cg.addColour (0.5, Colours::white.overlaidWith (c));
        cg.addColour (0.95, c);
        g.setGradientFill (cg);
        g.fillPath (body);
    }

    // The reflection is a flattened ellipse in the upper half, from 5% to 45% of the diameter,
    // fading out towards the middle.
    g.setGradientFill (ColourGradient (c.brighter (1.0f), 0, y + d * 0.06f, Colours::transparentWhite, 0, y + d * 0.5f, false));
    g.fillEllipse (x + d * 0.2f, y + d * 0.05f, d * 0.6f, d * 0.4f);

    // A radial shade darkens the rim and leaves the inner 70% of the radius untouched. Its
    // strength grows with the outline: an opaque ball with o = 1 reaches alpha 0.5 at the rim. An
    // o above 2 would push that alpha past 1.
    ColourGradient shade (Colours::transparentBlack, x + d * 0.5f, y + d * 0.5f,
                          Colours::black.withAlpha (0.5f * o * c.getFloatAlpha()), x, y + d * 0.5f, true);
    shade.addColour (0.7, Colours::transparentBlack);
    shade.addColour (0.8, Colours::black.withAlpha (0.1f * o));
    g.setGradientFill (shade);
    g.fillPath (body);

    // The line is centred on the ball's edge, so half of o falls outside the diameter and the
    // caller has to leave room for it.
    g.setColour (Colours::black.withAlpha (0.5f * c.getFloatAlpha()));
    g.drawEllipse (x, y, d, d, o);
}

void DefaultLookAndFeel::drawLozenge (Graphics& g, float x, float y, float width, float height, Colour colour,
                                      float outlineThickness, float cornerSize, bool flatOnLeft, bool flatOnRight,
                                      bool flatOnTop, bool flatOnBottom)
{
    if (width <= outlineThickness || height <= outlineThickness)
        return;

    const auto intX = (int) x, intY = (int) y, intW = (int) width, intH = (int) height;
    // A negative cornerSize asks for fully rounded ends, half the shorter side.
    const auto cs = cornerSize < 0 ? jmin (width * 0.5f, height * 0.5f) : cornerSize;
    // Width of the shading at the left and right ends. With height 27.2 and corner 2 it is 20.4 +
    // 23.2 = 43.6; larger corners make it narrower.
    const auto edgeBlurRadius = height * 0.75f + (height - cs * 2.0f);
    const auto intEdge = (int) edgeBlurRadius;

    Path outline;
    // A flat side squares both of its corners: flatOnLeft alone leaves the two right corners
    // rounded.
    outline.addRoundedRectangle (x, y, width, height, cs, cs, ! (flatOnLeft || flatOnTop), ! (flatOnRight || flatOnTop),
                                 ! (flatOnLeft || flatOnBottom), ! (flatOnRight || flatOnBottom));
    {
        // The fill has a thin dark rim at top and bottom, is translucent just inside it at 3% and
        // 97%, and reaches the full colour at 40%. What lies behind the lozenge shows through the
        // translucent bands.
        ColourGradient cg (colour.darker (0.2f), 0, y, colour.darker (0.2f), 0, y + height, false);
        cg.addColour (0.03, colour.withMultipliedAlpha (0.3f));
        cg.addColour (0.4, colour);
        cg.addColour (0.97, colour.withMultipliedAlpha (0.3f));
        g.setGradientFill (cg);
        g.fillPath (outline);
    }

    // Radial gradient for the left end: clear at its centre, edgeBlurRadius in from the side, and
    // darkest at the side itself.
    ColourGradient edge (Colours::transparentBlack, x + edgeBlurRadius, y + height * 0.5f, colour.darker (0.2f), x,
                         y + height * 0.5f, true);
    // The clamp keeps the stops within 0 to 1 when the corner is large for the height. Height 10
    // with corner 8 gives a radius of 1.5, and 1 - 4 / 1.5 is negative, so the stop becomes 0.
    edge.addColour (jlimit (0.0, 1.0, 1.0 - (cs * 0.5f) / edgeBlurRadius), Colours::transparentBlack);
    edge.addColour (jlimit (0.0, 1.0, 1.0 - (cs * 0.25f) / edgeBlurRadius), colour.darker (0.2f).withMultipliedAlpha (0.3f));

    // An end is shaded when neither its own side nor the top or bottom is joined to a neighbour,
    // so the shading does not break the join.
    if (! (flatOnLeft || flatOnTop || flatOnBottom))
    {
        // The saved state ends with this block and drops the clip; otherwise the right end would
        // be clipped to the left strip as well.
        Graphics::ScopedSaveState state (g);
        g.setGradientFill (edge);
        g.reduceClipRegion (intX, intY, intEdge, intH);
        g.fillPath (outline);
    }
    if (! (flatOnRight || flatOnTop || flatOnBottom))
    {
        // The same gradient is moved over to the right end, so the left end has to be painted
        // before this. Its stops are relative and stay valid, because the radius does not change.
        edge.point1.setX (x + width - edgeBlurRadius);
        edge.point2.setX (x + width);
        Graphics::ScopedSaveState state (g);
        g.setGradientFill (edge);
        // The two extra pixels make up for the truncation to int. With x = 0.4 and width = 99.2
        // the shape ends at 99.6, but intX + intW is 99 and would cut off the last fraction.
        g.reduceClipRegion (intX + intW - intEdge, intY, 2 + intEdge, intH);
        g.fillPath (outline);
    }

    {
        // The highlight is pulled in by 0.4 of the corner at a rounded end and runs right up to a
        // joined one, so it continues across connected buttons.
        const auto leftIndent = (flatOnTop || flatOnLeft) ? 0.0f : cs * 0.4f;
        const auto rightIndent = (flatOnTop || flatOnRight) ? 0.0f : cs * 0.4f;
        Path highlight;
        highlight.addRoundedRectangle (x + leftIndent, y + cs * 0.1f, width - (leftIndent + rightIndent), height * 0.4f,
                                       cs * 0.4f, cs * 0.4f, ! (flatOnLeft || flatOnTop), ! (flatOnRight || flatOnTop),
                                       ! (flatOnLeft || flatOnBottom), ! (flatOnRight || flatOnBottom));
        // A soft highlight: the fill colour a little brighter, not a near-white glare.
        g.setGradientFill (ColourGradient (colour.brighter (0.3f), 0, y + height * 0.06f, Colours::transparentWhite, 0,
                                           y + height * 0.4f, false));
        g.fillPath (highlight);
    }

    // Alpha is raised by half and capped at opaque, so the outline of a disabled button at alpha
    // 0.5 is drawn at 0.75 and stays readable.
    g.setColour (colour.darker().withMultipliedAlpha (1.5f));
    g.strokePath (outline, PathStrokeType (outlineThickness));
}

//==============================================================================
void DefaultLookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour& backgroundColour,
                                               bool isMouseOverButton, bool isButtonDown)
{
    // Disabled wins over hover and press, so a disabled button does not react to the mouse.
    const float thickness = ! button.isEnabled() ? 0.5f : (isButtonDown || isMouseOverButton) ? 1.6f : 0.8f;
    const float half = thickness * 0.5f;
    // drawLozenge centres its stroke on the outline, so a free side is inset by half the thickness
    // to keep the line inside the button. A joined side is inset by just 0.1, so neighbours meet
    // without a gap.
    const float left = button.isConnectedOnLeft() ? 0.1f : half;
    const float right = button.isConnectedOnRight() ? 0.1f : half;
    const float top = button.isConnectedOnTop() ? 0.1f : half;
    const float bottom = button.isConnectedOnBottom() ? 0.1f : half;

    const auto colour = baseColour (backgroundColour, button.hasKeyboardFocus (true), isMouseOverButton, isButtonDown)
                            .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    drawLozenge (g, left, top, (float) button.getWidth() - left - right, (float) button.getHeight() - top - bottom,
                 colour, thickness, 2.0f, button.isConnectedOnLeft(), button.isConnectedOnRight(),
                 button.isConnectedOnTop(), button.isConnectedOnBottom());
}

Font DefaultLookAndFeel::getTextButtonFont (TextButton&, int buttonHeight)
{
    // The cap takes over above about 15.6 pixels of button height: a 12 pixel button gets 10.8, a
    // 28 pixel one gets 14.
    return arialBold (jmin (0.9f * (float) buttonHeight, 14.0f));
}

void DefaultLookAndFeel::drawButtonText (Graphics& g, TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? TextButton::textColourOnId : TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // Keeps the caption off the top and bottom: 4 pixels at height 28, but 3 at height 10, so
    // small buttons keep room for text.
    const int yIndent = jmin (4, roundToInt ((float) button.getHeight() * 0.3f));
    const int cornerSize = jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = roundToInt (font.getHeight() * 0.6f);
    // A joined side needs less margin. For a 100 by 28 button with a 14 point font, a free side
    // gets min (8, 9) = 8 and a joined one min (8, 5) = 5.
    const int leftIndent = jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    // A button narrower than its two indents gets no caption, as there is no width to fit it into.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          Justification::centred, 2);
}

void DefaultLookAndFeel::drawToggleButton (Graphics& g, ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    const float tick = jmin (15.0f, (float) button.getHeight() * 0.75f);
    const float diameter = tick * 0.7f;
    const float outline = ! button.isEnabled() ? 0.3f : (isMouseOverButton || isButtonDown) ? 1.1f : 0.5f;
    // These literals equal accent and outlineGrey, so a change to those constants has to be
    // repeated here. Focus is passed as true, which keeps the saturation the same with and without
    // keyboard focus.
    const auto colour = baseColour (Colour (button.getToggleState() ? 0xfffdbb30 : 0xff5c5c5c)
                                        .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f),
                                    true, isMouseOverButton, isButtonDown);

    // The two offsets centre the ball vertically: at height 20, tick is 15 and diameter 10.5, so y
    // is 2.5 + 2.25 = 4.75. One pixel on the left holds the outer half of the thickest outline,
    // 0.55.
    drawSphere (g, 1.0f, ((float) button.getHeight() - tick) * 0.5f + (tick - diameter) * 0.5f, diameter, colour, outline);

    g.setColour (button.findColour (ToggleButton::textColourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (tick);
    // The text starts 5 pixels after the tick's width and stops 2 pixels before the right edge.
    g.drawFittedText (button.getButtonText(), (int) tick + 5, 0, button.getWidth() - (int) tick - 7, button.getHeight(),
                      Justification::centredLeft, 10);
}

//==============================================================================
AlertWindow* DefaultLookAndFeel::createAlertWindow (const String& title, const String& message, const String& button1,
                                                    const String& button2, const String& button3,
                                                    MessageBoxIconType iconType, int numButtons,
                                                    Component* associatedComponent)
{
    // The base class allocates the window and adds its buttons; the caller takes ownership of the
    // result.
    auto* window = LookAndFeel_V2::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                      associatedComponent);
    window->setColour (AlertWindow::textColourId, lightText);
    // drawAlertBox fills the whole box, so it is opaque: Windows then draws it as a plain window
    // instead of one with per-pixel alpha, which costs a full redraw on every change.
    window->setOpaque (true);
    return window;
}

void DefaultLookAndFeel::drawAlertBox (Graphics& g, AlertWindow& alert, const Rectangle<int>& textArea, TextLayout& textLayout)
{
    // The window is declared opaque, so this has to cover it completely; uncovered pixels would
    // show stale content.
    g.fillAll (panelGrey);

    // The icon stands whole inside the box, left of the text (which starts 80 pixels in): a larger one
    // hanging over the corner was clipped and ran into the title.
    const int iconSize = jlimit (24, 56, alert.getHeight() - 40);
    const Rectangle<int> iconRect (16, 16, iconSize, iconSize);

    // Colours both the icon and the border; a box without an icon keeps the accent.
    Colour frameColour = accent;
    int textIndent = 0;
    if (alert.getAlertType() != MessageBoxIconType::NoIcon)
    {
        Path icon;
        juce_wchar glyph;
        if (alert.getAlertType() == MessageBoxIconType::WarningIcon)
        {
            frameColour = Colour (0xffef464e);
            glyph = '!';
            icon.addTriangle ((float) iconRect.getX() + (float) iconSize * 0.5f, (float) iconRect.getY(),
                              (float) iconRect.getRight(), (float) iconRect.getBottom(), (float) iconRect.getX(),
                              (float) iconRect.getBottom());
            // Rounding comes before the glyph joins the path, so the corners of the character stay
            // sharp.
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            frameColour = alert.getAlertType() == MessageBoxIconType::QuestionIcon ? accent : outlineGrey;
            glyph = alert.getAlertType() == MessageBoxIconType::QuestionIcon ? '?' : 'i';
            icon.addEllipse (iconRect.toFloat());
        }

        // The triangle's glyph sits lower and smaller, in the triangle's wide part.
        const bool triangle = alert.getAlertType() == MessageBoxIconType::WarningIcon;
        // At icon size 56 the triangle's area is 33.6 wide and 39.2 high and begins 16.8 below the
        // tip; the circle's is a 39.2 square.
        const auto glyphArea = triangle ? iconRect.toFloat().withTrimmedTop ((float) iconSize * 0.3f).reduced ((float) iconSize * 0.2f, 0.0f)
                                        : iconRect.toFloat().reduced ((float) iconSize * 0.15f);
        GlyphArrangement glyphs;
        glyphs.addFittedText (Font (glyphArea.getHeight() * 0.95f, Font::bold), String::charToString (glyph),
                              glyphArea.getX(), glyphArea.getY(), glyphArea.getWidth(), glyphArea.getHeight(),
                              Justification::centred, 1);
        // The glyph goes into the same path as its background. The even-odd rule set next turns
        // the overlap into a hole, so the panel grey shows through as the character.
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (frameColour);
        g.fillPath (icon);
        textIndent = 80;
    }

    g.setColour (lightText);
    // Without an icon textIndent stays 0 and the text starts at the left of its area.
    textLayout.draw (g, textArea.withTrimmedLeft (textIndent).toFloat());

    g.setColour (frameColour);
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight(), 1);
}

int DefaultLookAndFeel::getAlertBoxWindowFlags()
{
    // No drop shadow: the box is opaque now (see createAlertWindow), and a shadow would add
    // per-pixel-alpha windows around it, which it never had.
    return ComponentPeer::windowAppearsOnTaskbar;
}

int DefaultLookAndFeel::getAlertWindowButtonHeight() { return 28; }
Font DefaultLookAndFeel::getAlertWindowMessageFont() { return Font (15.0f); }
Font DefaultLookAndFeel::getAlertWindowFont() { return Font (12.0f); }

//==============================================================================
void DefaultLookAndFeel::drawRotarySlider (Graphics& g, int x, int y, int width, int height, float position,
                                           float startAngle, float endAngle, Slider& slider)
{
    // The 2 pixels keep the ring off the bounds. For a 50 pixel square r is 23, and the ring
    // reaches inwards to 0.8 * r = 18.4.
    const float r = (float) (jmin (width / 2, height / 2) - 2);
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const float angle = startAngle + position * (endAngle - startAngle);
    const bool hot = slider.isEnabled() && (slider.isMouseOverOrDragging());
    const Colour disabled (0x80808080);

    Path track;
    track.addPieSegment (cx - r, cy - r, r * 2.0f, r * 2.0f, startAngle, endAngle, 0.8f);
    track.closeSubPath();
    g.setColour (slider.isEnabled() ? outlineGrey : disabled);
    g.fillPath (track);

    // In the bipolar case the arc starts in the middle, so a position below 0.5 draws it backwards
    // from there, and 0.5 leaves it empty.
    const float arcStart = arcStartAngle (slider.findColour (Slider::thumbColourId), startAngle, endAngle);
    Path arc;
    arc.addPieSegment (cx - r, cy - r, r * 2.0f, r * 2.0f, arcStart, angle, 0.8f);
    arc.closeSubPath();
    g.setColour (slider.isEnabled() ? slider.findColour (Slider::rotarySliderFillColourId).withAlpha (hot ? 0.8f : 1.0f)
                                    : disabled);
    g.fillPath (arc);

    // Cap and pointer scale with R. With r = 23, R is 36.8, the cap's radius 14.7 and the
    // pointer's length 12.5, so the pointer stays on the cap and the cap inside the ring.
    const float R = 1.6f * r;
    const float knob = 0.8f * R;
    drawSphere (g, cx - knob * 0.5f, cy - knob * 0.5f, knob, baseColour (panelGrey, true, hot, false), hot ? 1.0f : 0.6f);

    Path pointer;
    // Built pointing up from the origin, because JUCE measures these angles clockwise from twelve
    // o'clock. It is rotated first and then moved to the centre; the other order would swing it
    // around the component's corner.
    pointer.addRectangle (-0.05f * R, -0.34f * R, 0.1f * R, 0.34f * R);
    g.setColour (Colours::white);
    g.fillPath (pointer, AffineTransform::rotation (angle).translated (cx, cy));
}

void DefaultLookAndFeel::drawTabButtonText (TabBarButton& button, Graphics& g, bool isMouseOver, bool isMouseDown)
{
    auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();
    auto& bar = button.getTabbedButtonBar();
    // length runs along the text and depth across it. A vertical bar turns the text, so a 30 by
    // 100 area gives length 100 and depth 30.
    if (bar.isVertical())
        std::swap (length, depth);

    Font font = arialBold ((float) bar.getThickness() * 0.6f);
    font.setUnderline (button.hasKeyboardFocus (false));

    AffineTransform t;
    switch (bar.getOrientation())
    {
        // Text on the left reads upwards from the area's bottom left corner, text on the right
        // downwards from its top right corner. The turned box of length by depth then covers the
        // area exactly.
        case TabbedButtonBar::TabsAtLeft: t = t.rotated (MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom()); break;
        case TabbedButtonBar::TabsAtRight: t = t.rotated (MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY()); break;
        default: t = t.translated (area.getX(), area.getY()); break;
    }

    Colour colour;
    // A front tab without a front colour falls through to the ordinary tab colour. After
    // setColourScheme both ids are in the table, so the contrasting fallback is for use without
    // that scheme.
    if (button.isFrontTab() && (button.isColourSpecified (TabbedButtonBar::frontTextColourId) || isColourSpecified (TabbedButtonBar::frontTextColourId)))
        colour = findColour (TabbedButtonBar::frontTextColourId);
    else if (button.isColourSpecified (TabbedButtonBar::tabTextColourId) || isColourSpecified (TabbedButtonBar::tabTextColourId))
        colour = findColour (TabbedButtonBar::tabTextColourId);
    else
        colour = button.getTabBackgroundColour().contrasting();

    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f));
    g.setFont (font);
    // The transform stays on g after this method returns, so later drawing with the same g would
    // be turned and moved too.
    g.addTransform (t);
    // Allows one line per 12 pixels of depth and at least one: depth 30 gives 2, depth 10 gives 1.
    g.drawFittedText (button.getButtonText().trim(), 0, 0, (int) length, (int) depth, Justification::centred,
                      jmax (1, ((int) depth) / 12));
}
