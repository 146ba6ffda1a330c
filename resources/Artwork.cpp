// The editor's pictures, drawn by code so nothing needs copying into the program.
#include "Artwork.h"

#include <algorithm>
#include <cmath>

using namespace juce;

namespace artwork
{
namespace
{
// modePicture and statusIcon write this same orange as a literal, so a new accent has to be
// changed there too.
const Colour accent (0xfffdbb30);

/** Text stretched to fill a box exactly, so lettering keeps its size whatever font is installed. */
void drawStretchedText (Graphics& g, const String& text, Rectangle<float> box, const Font& font)
{
    // The text is laid out at the origin because its position does not matter: only the outline's
    // own bounds are mapped to the box.
    GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    Path path;
    glyphs.createPath (path);
    const auto bounds = path.getBounds();
    // Empty text, or text of spaces only, has no outline, and bounds without area cannot be
    // stretched to a box.
    if (bounds.isEmpty())
        return;
    // Three corner pairs fix the transform, scaling width and height independently. The bounds
    // enclose the ink and not the line height, so even lettering without descenders fills the box
    // from top to bottom.
    g.fillPath (path, AffineTransform::fromTargetPoints (bounds.getTopLeft(), box.getTopLeft(), bounds.getTopRight(),
                                                         box.getTopRight(), bounds.getBottomLeft(), box.getBottomLeft()));
}
/** One amplifier front: brushed dark panel, handles, vents, level LEDs and the model's name. */
void drawFront (Graphics& g, Rectangle<float> r, int model)
{
    // Most details are sized from the height, so they keep their shape when the front gets wider;
    // the vents and the name are placed by fractions of the width.
    const float h = r.getHeight();
    ColourGradient panel (Colour (0xff3a3a3a), r.getX(), r.getY(), Colour (0xff1c1c1c), r.getX(), r.getBottom(), false);
    // A lighter band just below the top edge, about 6.6 pixels down on a front 82 high, reads as a
    // highlight.
    panel.addColour (0.08, Colour (0xff4a4a4a));
    g.setGradientFill (panel);
    g.fillRoundedRectangle (r, h * 0.06f);
    g.setColour (Colour (0xff5c5c5c));
    g.drawRoundedRectangle (r.reduced (0.5f), h * 0.06f, 1.0f);

    // Rack ears with their mounting slots.
    for (const float x : { r.getX(), r.getRight() - h * 0.22f })
    {
        // The ears are painted over the panel, so they cover its side outlines; the one pixel
        // taken off above and below keeps the top and bottom outlines visible.
        const Rectangle<float> ear (x, r.getY(), h * 0.22f, h);
        g.setColour (Colour (0xff2a2a2a));
        g.fillRect (ear.reduced (0.0f, 1.0f));
        g.setColour (Colour (0xff101010));
        // The slots span 18 to 28 and 72 to 82 percent of the height, equally far from the top and
        // bottom edges.
        for (const float fy : { 0.18f, 0.72f })
            g.fillRoundedRectangle (ear.getX() + ear.getWidth() * 0.3f, r.getY() + h * fy, ear.getWidth() * 0.4f, h * 0.1f, h * 0.05f);
    }

    // Ventilation slots across the middle.
    const float ventLeft = r.getX() + r.getWidth() * 0.36f, ventRight = r.getRight() - r.getWidth() * 0.2f;
    g.setColour (Colour (0xff0c0c0c));
    // Each slot is half as wide as the step, so slots and gaps are equal. The last slot may pass
    // ventRight by up to 4.5 percent of the height, which the gap before the name, 2 percent of
    // the width, takes up at the sizes drawn here.
    for (float x = ventLeft; x < ventRight; x += h * 0.09f)
        g.fillRoundedRectangle (x, r.getY() + h * 0.22f, h * 0.045f, h * 0.56f, h * 0.02f);

    // Power switch and channel LEDs.
    g.setColour (accent);
    g.fillEllipse (r.getX() + h * 0.35f, r.getY() + h * 0.38f, h * 0.24f, h * 0.24f);
    // Two rows of four: the upper has three green LEDs and a yellow one, the lower is all green
    // and slightly dimmed.
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (i < 3 ? Colour (0xff00d040) : Colour (0xffffd000));
        g.fillRect (r.getX() + h * 0.75f + (float) i * h * 0.1f, r.getY() + h * 0.3f, h * 0.06f, h * 0.06f);
        g.setColour (Colour (0xff00d040).withAlpha (0.8f));
        g.fillRect (r.getX() + h * 0.75f + (float) i * h * 0.1f, r.getY() + h * 0.6f, h * 0.06f, h * 0.06f);
    }

    static const char* const names[3] = { "KDS-200", "KDS-500", "KDS-900" };
    g.setColour (Colours::white);
    // An index outside 0 to 2 takes the nearest name instead of reading past the array, so -1
    // shows the first model. The font size only sets the shape of the glyphs; the box sets their
    // size.
    drawStretchedText (g, names[jlimit (0, 2, model)],
                       { r.getRight() - r.getWidth() * 0.18f, r.getY() + h * 0.4f, r.getWidth() * 0.12f, h * 0.2f },
                       Font (20.0f, Font::bold | Font::italic));
}
} // namespace

Image modelName (int model)
{
    // drawFront keeps its own copy of these names; the two lists must stay in the same order.
    static const char* const names[3] = { "KDS-200", "KDS-500", "KDS-900" };
    // Unlike drawFront, an unknown model gives a null image here, so callers must allow for one.
    if (model < 0 || model > 2)
        return {};

    const int width = model == 0 ? 103 : 113;
    Image image (Image::ARGB, width, 11, true);
    Graphics g (image);
    g.setColour (Colours::white);
    // The half pixel left free on each side keeps the smoothed edges of the glyphs inside the
    // picture.
    drawStretchedText (g, names[model], { 0.5f, 0.5f, (float) width - 1.0f, 10.0f }, Font (14.0f, Font::bold | Font::italic));
    return image;
}

Image brandLogo()
{
    Image image (Image::ARGB, 106, 86, true);
    Graphics g (image);

    // An orange ring cut by a white signal trace: amplification at a glance.
    const Rectangle<float> ring (31.0f, 2.0f, 44.0f, 44.0f);
    g.setColour (accent);
    // The stroke is centred on its outline: 39 pixels across plus 2.5 on each side fills the 44
    // pixel box exactly.
    g.drawEllipse (ring.reduced (2.5f), 5.0f);

    Path trace;
    trace.startNewSubPath (22.0f, 24.0f);
    trace.lineTo (38.0f, 24.0f);
    trace.lineTo (44.0f, 12.0f);
    trace.lineTo (53.0f, 36.0f);
    trace.lineTo (61.0f, 16.0f);
    trace.lineTo (66.0f, 24.0f);
    trace.lineTo (84.0f, 24.0f);
    g.setColour (Colours::black);
    // The wider black stroke has to come first: it leaves (6 - 2.6) / 2 = 1.7 pixels of black on
    // either side of the white one, and that is what cuts the ring.
    g.strokePath (trace, PathStrokeType (6.0f, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour (Colours::white);
    g.strokePath (trace, PathStrokeType (2.6f, PathStrokeType::curved, PathStrokeType::rounded));

    g.setColour (Colours::white);
    // The ring and both words are centred on x = 53, the middle of the picture; a change to one
    // box's width needs its x moved by half as much.
    drawStretchedText (g, "KDS", { 18.0f, 52.0f, 70.0f, 17.0f }, Font (24.0f, Font::bold));
    g.setColour (accent);
    drawStretchedText (g, "SERIES", { 30.0f, 74.0f, 46.0f, 8.0f }, Font (12.0f, Font::bold));
    return image;
}

Image familyLettering()
{
    Image image (Image::ARGB, 151, 86, true);
    Graphics g (image);
    g.setColour (Colours::white);
    drawStretchedText (g, "KDS", { 2.0f, 4.0f, 96.0f, 44.0f }, Font (48.0f, Font::bold | Font::italic));
    g.setColour (accent);
    // Both boxes end at y = 48, and neither word has descenders, so the two sizes of lettering
    // share a baseline. The right edge, 148, is also where the rule below ends.
    drawStretchedText (g, "series", { 102.0f, 30.0f, 46.0f, 18.0f }, Font (20.0f, Font::bold | Font::italic));
    g.fillRect (2.0f, 56.0f, 146.0f, 3.0f);
    g.setColour (Colour (0xffb8b8b8));
    drawStretchedText (g, "DSP POWER AMPLIFIERS", { 4.0f, 66.0f, 142.0f, 10.0f }, Font (12.0f, Font::bold));
    return image;
}

Image amplifierRange()
{
    Image image (Image::ARGB, 714, 361, true);
    Graphics g (image);
    // Three fronts stacked like a rack, the larger models lower and taller, with a floor reflection.
    const float heights[3] = { 62.0f, 78.0f, 94.0f };
    float y = 20.0f;
    // The fronts start at x 70, 40 and 10 and end at 550, 580 and 610, so all are centred on x =
    // 310. y runs 20, 96, 188 and leaves the loop at 296, where the floor begins.
    for (int m = 0; m < 3; ++m)
    {
        // The page shows the left 620 pixels of the picture; the fronts stay inside them.
        const Rectangle<float> front (10.0f + (float) (2 - m) * 30.0f, y, 480.0f + (float) m * 60.0f, heights[m]);
        drawFront (g, front, m);
        y += heights[m] + 14.0f;
    }
    // This needs the final y from the loop. Fading to transparent white instead of transparent
    // black keeps the reflection from turning grey on its way out.
    ColourGradient floor (Colours::white.withAlpha (0.08f), 0, y, Colours::transparentWhite, 0, 361.0f, false);
    g.setGradientFill (floor);
    g.fillRect (10.0f, y, 600.0f, 361.0f - y);
    return image;
}

Image modelFront (int model)
{
    Image image (Image::ARGB, 350, 84, true);
    Graphics g (image);
    // One pixel stays free on every side. The model needs no check here, since drawFront limits it
    // before choosing the name.
    drawFront (g, { 1.0f, 1.0f, 348.0f, 82.0f }, model);
    return image;
}
} // namespace artwork

namespace artwork
{
namespace
{
const Colour grey (0xff5c5c5c), lightGrey (0xffb8b8b8);

// The graphics context is left with this box's colour and a 13 point bold font. Captions drawn
// after a box in modePicture therefore set their colour again and take over this font.
void drawBox (Graphics& g, Rectangle<float> r, const String& text, Colour colour)
{
    g.setColour (Colour (0xff222222));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (r, 4.0f, 1.5f);
    g.setFont (Font (13.0f, Font::bold));
    g.drawText (text, r, Justification::centred);
}

// The tip of the head lies exactly on to, so callers stop short of a box to leave a gap.
void drawArrow (Graphics& g, Point<float> from, Point<float> to, Colour colour)
{
    Path arrow;
    arrow.addArrow ({ from, to }, 1.6f, 7.0f, 6.0f);
    g.setColour (colour);
    g.fillPath (arrow);
}
} // namespace

Image modePicture (int mode)
{
    // The Configuration page lays its status icons over this picture: rows of 48-pixel icons from
    // x 79 to 363, at y 0 (channel A) and y 51 (channel B), one centred row in STEREO. The picture
    // draws the signal path around and between them: inputs on the left, outputs on the right.
    static const char* const names[5] = { "DUAL", "STEREO", "BIAMP1", "BIAMP2", "BRIDGE" };
    Image image (Image::ARGB, 580, 102, true);
    Graphics g (image);
    // An unknown mode gives a transparent picture of the full size, so callers can place it like
    // the others.
    if (mode < 0 || mode > 4)
        return image;

    const Colour a (0xfffdbb30), b (0xff007dc3);
    // The rows are the centres of the 48 pixel icons: 0 + 24 and 51 + 24. rowMid lies between
    // them. If the icons move, these values and the positions in ModeDiagram.cpp must move
    // together.
    const float rowA = 24.0f, rowB = 75.0f, rowMid = 49.0f;
    const float iconsLeft = 79.0f, iconsRight = 363.0f, outLeft = 392.0f;

    auto line = [&g] (float x1, float y1, float x2, float y2, Colour c) {
        g.setColour (c);
        g.drawLine (x1, y1, x2, y2, 2.0f);
    };
    // The line runs behind the icons to x 369, and the arrow covers the rest up to 390, 2 pixels
    // short of the output box. The icons are drawn later and hide the line where they stand.
    auto row = [&] (float y, Colour c, float from) {
        line (from, y, iconsRight + 6.0f, y, c);
        drawArrow (g, { iconsRight + 6.0f, y }, { outLeft - 2.0f, y }, c);
    };

    g.setColour (lightGrey);
    g.setFont (Font (11.0f, Font::bold));
    // Drawn before the switch, while the 11 point font is still set; the first drawBox replaces
    // it.
    g.drawText (names[mode], Rectangle<float> (2.0f, 88.0f, 74.0f, 13.0f), Justification::centredLeft);

    switch (mode)
    {
        case 0: // two independent channels
            drawBox (g, { 2, rowA - 11, 56, 22 }, "IN A", a);
            drawBox (g, { 2, rowB - 11, 56, 22 }, "IN B", b);
            line (58, rowA, iconsLeft, rowA, a);
            line (58, rowB, iconsLeft, rowB, b);
            row (rowA, a, iconsLeft);
            row (rowB, b, iconsLeft);
            drawBox (g, { outLeft, rowA - 11, 70, 22 }, "OUT A", a);
            drawBox (g, { outLeft, rowB - 11, 70, 22 }, "OUT B", b);
            break;

        case 1: // both channels run channel A's settings
            drawBox (g, { 2, rowA - 11, 56, 22 }, "IN A", a);
            drawBox (g, { 2, rowB - 11, 56, 22 }, "IN B", b);
            // Both inputs meet at x 68 on the middle row and continue as one line in channel A's
            // colour.
            line (58, rowA, 68, rowMid, a);
            line (58, rowB, 68, rowMid, b);
            row (rowMid, a, 68);
            drawBox (g, { outLeft, rowA - 11, 70, 22 }, "OUT A", a);
            drawBox (g, { outLeft, rowB - 11, 70, 22 }, "OUT B", b);
            line (outLeft - 8, rowMid, outLeft, rowB, a);
            g.setColour (lightGrey);
            g.drawText ("B follows A", Rectangle<float> (470.0f, rowMid - 7.0f, 108.0f, 14.0f), Justification::centredLeft);
            break;

        case 2:
        case 3: // one input split into a low and a high band
        {
            const bool lowOnA = mode == 2;
            drawBox (g, { 2, rowA - 11, 56, 22 }, "IN A", a);
            line (58, rowA, iconsLeft, rowA, a);
            // x 103 is the centre of the first icon, which spans 79 to 127, and y 48 is its lower
            // edge, so the branch seems to leave the crossover icon. Row B starts from the same x.
            line (iconsLeft + 24.0f, rowA + 24.0f, iconsLeft + 24.0f, rowB, b); // from the shared crossover
            row (rowA, a, iconsLeft);
            row (rowB, b, iconsLeft + 24.0f);
            drawBox (g, { outLeft, rowA - 11, 70, 22 }, "OUT A", a);
            drawBox (g, { outLeft, rowB - 11, 70, 22 }, "OUT B", b);
            g.setColour (lightGrey);
            // Modes 2 and 3 differ only in these captions: mode 2 puts the low band on output A,
            // mode 3 on output B.
            g.drawText (lowOnA ? "LOW" : "HIGH", Rectangle<float> (470.0f, rowA - 7.0f, 60.0f, 14.0f), Justification::centredLeft);
            g.drawText (lowOnA ? "HIGH" : "LOW", Rectangle<float> (470.0f, rowB - 7.0f, 60.0f, 14.0f), Justification::centredLeft);
            break;
        }

        // Only mode 4 gets here, because the range was checked above.
        default: // channel A drives both sides of the load
            drawBox (g, { 2, rowA - 11, 56, 22 }, "IN A", a);
            line (58, rowA, iconsLeft, rowA, a);
            row (rowA, a, iconsLeft);
            drawBox (g, { outLeft, rowA - 11, 96, 22 }, "BRIDGED", a);
            g.setColour (lightGrey);
            g.drawText ("A + B as one", Rectangle<float> (outLeft, rowA + 14.0f, 120.0f, 14.0f), Justification::centredLeft);
            break;
    }
    return image;
}

Image statusIcon (Block block, bool active)
{
    Image image (Image::ARGB, 48, 48, true);
    Graphics g (image);
    const Colour ink = active ? Colour (0xfffdbb30) : grey;
    g.setColour (Colour (0xff1e1e1e));
    g.fillRoundedRectangle (1.0f, 1.0f, 46.0f, 46.0f, 6.0f);
    // This ink has to stay set until strokePath at the end; it also colours the "BI" text.
    g.setColour (ink);
    g.drawRoundedRectangle (1.5f, 1.5f, 45.0f, 45.0f, 6.0f, 1.5f);

    Path p;
    const PathStrokeType stroke (2.2f, PathStrokeType::curved, PathStrokeType::rounded);
    // Each case only adds outlines to p, which are stroked together after the switch. A new Block
    // without a case would show just the frame.
    switch (block)
    {
        case Block::crossover:
        case Block::crossoverBiamp:
            // The two slopes mirror each other about x = 24: 7 pairs with 41, 20 with 28 and 36
            // with 12.
            p.startNewSubPath (7, 16);
            p.lineTo (20, 16);
            p.quadraticTo (28, 16, 36, 36);
            p.startNewSubPath (12, 36);
            p.quadraticTo (20, 16, 28, 16);
            p.lineTo (41, 16);
            if (block == Block::crossoverBiamp)
            {
                g.setFont (Font (10.0f, Font::bold));
                g.drawText ("BI", 4, 34, 40, 12, Justification::centred);
            }
            break;
        case Block::peq:
            p.startNewSubPath (6, 30);
            p.lineTo (14, 30);
            p.cubicTo (20, 30, 20, 12, 24, 12);
            p.cubicTo (28, 12, 28, 30, 34, 30);
            p.lineTo (42, 30);
            break;
        case Block::dynamicEq:
            p.startNewSubPath (6, 32);
            p.lineTo (14, 32);
            p.cubicTo (20, 32, 20, 18, 24, 18);
            p.cubicTo (28, 18, 28, 32, 34, 32);
            p.lineTo (42, 32);
            // A downward arrow whose tip, at y 14, stops above the bell's peak at 18. The bell is
            // lower than the peq one to make room for it.
            p.startNewSubPath (24, 6);
            p.lineTo (24, 14);
            p.startNewSubPath (20, 10);
            p.lineTo (24, 14);
            p.lineTo (28, 10);
            break;
        case Block::delay:
            p.addEllipse (11, 11, 26, 26);
            p.startNewSubPath (24, 24);
            p.lineTo (24, 15);
            p.startNewSubPath (24, 24);
            p.lineTo (31, 27);
            break;
        case Block::limiter:
            // The curve bends flat at y 16, just under the straight line at y 12.
            p.startNewSubPath (6, 38);
            p.quadraticTo (16, 38, 22, 16);
            p.lineTo (42, 16);
            p.startNewSubPath (6, 12);
            p.lineTo (42, 12);
            break;
    }
    g.strokePath (p, stroke);
    return image;
}

std::vector<ScaleLabel> frequencyLabels (int width, int height, float graphOffset, float graphWidth)
{
    // In order of importance: the ends and decades, then the halves and doubles, then the rest.
    static const int marks[] = { 20, 100, 1000, 10000, 20000, 200, 2000, 500, 5000, 40, 400, 4000,
                                 300, 3000, 60, 600, 6000, 80, 800, 8000 };
    constexpr float clearance = 4.0f;
    // frequencyScale must draw with this same font height, or the widths measured here would not
    // fit its text.
    const Font font ((float) height * 0.72f);
    std::vector<ScaleLabel> placed;
    for (const int hz : marks)
    {
        // 20 Hz to 20 kHz is three decades, hence the division by 3: with graphWidth 660, 200 Hz
        // lies 220 pixels into the graph and 2000 Hz 440.
        const float x = graphOffset + graphWidth * std::log10 ((float) hz / 20.0f) / 3.0f;
        const String text = hz >= 1000 ? String (hz / 1000) + "k" : String (hz);
        const float w = font.getStringWidthFloat (text);
        // A label is centred on its mark but pushed inward at the picture's edges, so the end
        // labels are not cut off. The picture must be at least as wide as the text.
        const float left = jlimit (0.0f, (float) width - w, x - w / 2.0f);
        // Two spans are clear when one ends at least 4 pixels before the other starts. The first
        // mark meets an empty list and is placed without a test; later ones give way to those
        // before them.
        const bool clear = std::none_of (placed.begin(), placed.end(), [&] (const ScaleLabel& other) {
            return left < other.right + clearance && other.left < left + w + clearance;
        });
        if (clear)
            placed.push_back ({ hz, text, left, left + w });
    }
    // Placing went by importance, so the labels are put back in order of frequency for the caller.
    std::sort (placed.begin(), placed.end(), [] (const ScaleLabel& a, const ScaleLabel& b) { return a.hz < b.hz; });
    return placed;
}

Image frequencyScale (int width, int height, float graphOffset, float graphWidth)
{
    Image image (Image::ARGB, width, height, true);
    Graphics g (image);
    g.fillAll (Colours::black);
    g.setColour (lightGrey);
    g.setFont (Font ((float) height * 0.72f));
    // The extra pixel of width leaves room for rounding, and the final false stops drawText from
    // shortening a label with dots.
    for (const auto& label : frequencyLabels (width, height, graphOffset, graphWidth))
        g.drawText (label.text, Rectangle<float> (label.left, 0.0f, label.right - label.left + 1.0f, (float) height),
                    Justification::centred, false);
    return image;
}

Image levelScale (int width, int height, const StringArray& labels)
{
    Image image (Image::ARGB, width, height, true);
    Graphics g (image);
    g.setColour (lightGrey);
    g.setFont (Font (10.0f));
    const int count = labels.size();
    for (int i = 0; i < count; ++i)
    {
        // Dividing by count - 1 puts the last label against the bottom edge: with 7 labels in 127
        // pixels the step is 117 / 6 = 19.5 and the last starts at 117. A single label stays at
        // the top, which avoids a division by zero.
        const float y = count > 1 ? (float) i * (float) (height - 10) / (float) (count - 1) : 0.0f;
        g.drawText (labels[i], Rectangle<float> (0.0f, y, (float) width, 10.0f), Justification::centred);
    }
    return image;
}
} // namespace artwork
