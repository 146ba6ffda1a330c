// EQGraph, filter_drag and Cscale: rendered pixels, handle placement and the gesture arithmetic.
#include "TestHelpers.h"

#include "graph/ResponseMath.h"
#include "graph/ui/Cscale.h"
#include "graph/ui/EQGraph.h"
#include "graph/ui/HandleBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <set>

using testing_helpers::FactoryTree;

namespace
{
// The tests compare these values bit for bit, so they must sample pixels a shape covers
// completely; an antialiased edge pixel matches none of them.
const juce::Colour black (0xff000000);
const juce::Colour grid (0xff555555);
const juce::Colour lineGrey (0xff808080);
const juce::Colour white (0xffffffff);
const juce::Colour amber (0xfffdbb30);

// At scale 1 and over the local bounds, image pixel (x, y) is the component's own pixel (x, y).
// Clipping is on, so a handle that hangs over an edge shows just its inner part.
juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// All four channels count, alpha included, with no tolerance.
bool same (juce::Colour a, juce::Colour b)
{
    return a.getARGB() == b.getARGB();
}

/** Rows of column x that have exactly this colour. */
std::set<int> rowsOf (const juce::Image& image, int x, juce::Colour colour)
{
    std::set<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        if (same (image.getPixelAt (x, y), colour))
            rows.insert (y);
    return rows;
}

/** Columns of row y that have exactly this colour. */
std::set<int> columnsOf (const juce::Image& image, int y, juce::Colour colour)
{
    std::set<int> columns;
    for (int x = 0; x < image.getWidth(); ++x)
        if (same (image.getPixelAt (x, y), colour))
            columns.insert (x);
    return columns;
}

// Stops at the first pixel that differs.
bool allPixels (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! same (image.getPixelAt (x, y), colour))
                return false;
    return true;
}

/** The graph a page would build for kind, without handles. */
struct Graph
{
    EQGraph graph;
    // The kind comes in as an int so that tables and loops can run through the kinds 0, 1 and 2.
    // The size must be set before rendering, because the snapshot takes the local bounds.
    Graph (int kind, int width, int height, HandleTarget* owner = nullptr) : graph (static_cast<GraphKind> (kind), owner)
    {
        graph.setSize (width, height);
    }
};

struct GraphPaint : ::testing::Test
{
    // Must stay above t: members are initialised in the order of declaration, and t is bound to
    // the tables this object holds.
    ScopedResponseTables scoped;
    ResponseTables& t = scoped.tables();
};
} // namespace

//==============================================================================
TEST_F (GraphPaint, GridColumnsZeroDbLineAndDivisionsPerKind)
{
    // One row per kind at height 150. For kind 2 the 0 dB line lies one seventh down: 150 / 7 =
    // 21.4, row 21. Frequencies are spaced logarithmically over three decades, so 100 Hz at width
    // 660 is 660 x log10 (5) / 3 = 153.8, column 153.
    struct Case
    {
        int kind, width;
        int zeroRow;               // (1 - scale) x 150, truncated
        std::set<int> divisionRows; // k x 150 / n, k = 1..n-1
        std::set<int> someColumns; // 20 Hz, 100 Hz, 1 kHz, 10 kHz
    };
    const Case cases[] = {
        { 0, 660, 75, { 18, 37, 56, 75, 93, 112, 131 }, { 0, 153, 373, 593 } },
        { 1, 660, 75, { 25, 50, 75, 100, 125 }, { 0, 153, 373, 593 } },
        { 2, 320, 21, { 21, 42, 64, 85, 107, 128 }, { 0, 74, 181, 287 } },
    };
    for (const auto& c : cases)
    {
        Graph g (c.kind, c.width, 150);
        const auto image = render (g.graph);

        // Row 5 crosses no horizontal line: exactly the 27 columns from 20 Hz to 10 kHz (10 Hz lies left
        // of the graph and 20 kHz on x = width, outside it).
        const auto columns = columnsOf (image, 5, grid);
        // Eight lines from 20 to 90 Hz, nine from 100 to 900 Hz, nine from 1 to 9 kHz, and 10 kHz.
        // The count also shows that no two lines fall into one column, even at width 320.
        EXPECT_EQ (columns.size(), 27u) << "kind " << c.kind;
        for (int x : c.someColumns)
            EXPECT_EQ (columns.count (x), 1u) << "kind " << c.kind << " column " << x;

        // Column 10 crosses no vertical line: the 0 dB bar (two rows) and the division lines.
        std::set<int> expectedRows = c.divisionRows;
        // In these three cases zeroRow is itself a division row, so the set grows by zeroRow + 1
        // alone.
        expectedRows.insert ({ c.zeroRow, c.zeroRow + 1 });
        EXPECT_EQ (rowsOf (image, 10, grid), expectedRows) << "kind " << c.kind;

        // Horizontal lines run from x = 2 to width - 2.
        EXPECT_TRUE (same (image.getPixelAt (1, c.zeroRow), black)) << "kind " << c.kind;
        // The end is exclusive: the last grey pixel is width - 3, and width - 2 is background
        // again.
        EXPECT_TRUE (same (image.getPixelAt (2, c.zeroRow), grid)) << "kind " << c.kind;
        EXPECT_TRUE (same (image.getPixelAt (c.width - 3, c.zeroRow), grid)) << "kind " << c.kind;
        EXPECT_TRUE (same (image.getPixelAt (c.width - 2, c.zeroRow), black)) << "kind " << c.kind;
    }
}

TEST_F (GraphPaint, NoDivisionLinesBelowThreeTimesTheirCountButStillTheZeroDbLine)
{
    struct Case { int kind, height; std::set<int> rows; };
    // For kind 0 at height 24 the divisions lie 3 rows apart, from 3 to 21, and the 0 dB bar
    // covers 12 and 13. One row less and just the bar is left, at 23 / 2 = 11.5, rows 11 and 12.
    const Case cases[] = {
        { 0, 23, { 11, 12 } },                          // 8 divisions need 24 rows
        { 0, 24, { 3, 6, 9, 12, 13, 15, 18, 21 } },
        { 2, 20, { 2, 3 } },                            // 7 divisions need 21 rows
        { 2, 21, { 2, 3, 6, 9, 12, 15, 18 } },   // (1 - 6/7) x 21 truncates to 2
    };
    for (const auto& c : cases)
    {
        Graph g (c.kind, 320, c.height);
        // Column 10 is clear of vertical lines at width 320 as well: 20 Hz is in column 0 and 30
        // Hz in column 18.
        EXPECT_EQ (rowsOf (render (g.graph), 10, grid), c.rows) << "kind " << c.kind << " height " << c.height;
    }
}

TEST_F (GraphPaint, GridColourEqualToTheBackgroundDrawsNoLinesAtAll)
{
    // Neither a callback nor a handle is set, so grid lines are the one thing that could break the
    // black. The curve tests below use the same setting to clear the background.
    Graph g (0, 660, 150);
    g.graph.setGridColour (black);
    EXPECT_TRUE (allPixels (render (g.graph), black));
}

TEST_F (GraphPaint, CurveSitsAtItsValueAndFillsTowardsTheMiddleOrTheBottom)
{
    // PEQ graph: y = 150 - (v / 40 + 1) x 75, so +20 (10 dB of real level) lies at y = 37.5.
    struct Case { int fillMode; bool filledAt60, filledAt100; };
    // Column 300 is probed on both sides of the middle, y = 75: row 60 lies between curve and
    // middle, row 100 between middle and bottom. Filling to the middle must therefore colour the
    // first and leave the second black.
    const Case cases[] = { { EQGraph::noFill, false, false }, { EQGraph::fillToMiddle, true, false },
                           { EQGraph::fillToBottom, true, true } };
    const juce::Colour fill (0xff007dc3);
    for (const auto& c : cases)
    {
        Graph g (0, 660, 150);
        g.graph.setGridColour (black);
        g.graph.setCallback ([] (int, float) { return 20.0f; });
        g.graph.setCurveColour (0, amber);
        g.graph.setFillColour (0, fill);
        g.graph.setFillMode (c.fillMode);
        const auto image = render (g.graph);

        EXPECT_TRUE (same (image.getPixelAt (300, 37), amber)) << "fill mode " << c.fillMode;
        // Row 20 is above the curve, where no fill mode may paint.
        EXPECT_TRUE (same (image.getPixelAt (300, 20), black)) << "fill mode " << c.fillMode;
        EXPECT_EQ (same (image.getPixelAt (300, 60), fill), c.filledAt60) << "fill mode " << c.fillMode;
        EXPECT_EQ (same (image.getPixelAt (300, 100), fill), c.filledAt100) << "fill mode " << c.fillMode;
    }
}

TEST_F (GraphPaint, ValuesFarOutsideOrUndefinedAreClippedWithoutLosingTheRestOfTheCurve)
{
    // 0 dB up to 1 kHz, then the callbacks' floor or worse. A single undefined or huge value must not
    // make the whole curve vanish.
    const float values[] = { RESPONSE_FLOOR, -1.0e30f, 1.0e30f, std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::infinity() };
    for (int kind = 0; kind < 3; ++kind)
        for (float v : values)
        {
            Graph g (kind, 320, 150);
            g.graph.setGridColour (black);
            g.graph.setFillMode (EQGraph::noFill);
            g.graph.setStrokeWidth (2.0f);
            // The step at 1 kHz falls in column 181 of 320, so column 100 (about 170 Hz) sees 0 dB
            // and column 300 (about 13 kHz) sees the bad value.
            g.graph.setCallback ([v] (int, float f) { return f <= 1000.0f ? 0.0f : v; });
            g.graph.setCurveColour (0, amber);
            const auto image = render (g.graph);

            const int zeroRow = static_cast<int> (g.graph.valueToY (0.0f));
            // A stroke 2 pixels wide reaches one pixel to each side of the line. For kind 2 that
            // is 20.4 to 22.4, which covers row 21 fully and gives it the exact colour.
            EXPECT_TRUE (same (image.getPixelAt (100, zeroRow), amber)) << "kind " << kind << " value " << v;
            // No amber at all in this column: the bad part may not be drawn along the top or
            // bottom edge either.
            EXPECT_TRUE (rowsOf (image, 300, amber).empty()) << "kind " << kind << " value " << v;
        }
}

TEST_F (GraphPaint, CurvesFollowTheCallbackPerCurveAndColumn)
{
    // Dynamic EQ graph: 0 dB at one seventh from the top, -60 dB at the bottom; curve k at -10 k dB.
    Graph g (2, 320, 140);
    g.graph.setGridColour (black);
    g.graph.setStrokeWidth (2.0f); // whole rows, so the middle of each line has the exact colour
    g.graph.setFillMode (EQGraph::noFill);
    // Collects the curve numbers the graph asks for while it paints. A set is enough, as the
    // callback runs for many columns of the same curve.
    std::set<int> curvesAsked;
    g.graph.setCallback ([&] (int k, float) {
        curvesAsked.insert (k);
        return -10.0f * static_cast<float> (k);
    });
    // Each curve gets a visible colour, so that a missing one shows up as a black pixel below.
    for (int i = 0; i < EQGraph::maxCurves; ++i)
        g.graph.setCurveColour (i, amber);
    const auto image = render (g.graph);

    EXPECT_EQ (curvesAsked, (std::set<int> { 0, 1, 2, 3, 4, 5 }));
    for (int k = 0; k < 6; ++k) // y = 20 + 20 k on a 140-pixel graph
        EXPECT_TRUE (same (image.getPixelAt (160, 20 + 20 * k), amber)) << "curve " << k;
    // Halfway between curve 0 at y = 20 and curve 1 at y = 40: with filling off, the gap stays
    // black.
    EXPECT_TRUE (same (image.getPixelAt (160, 30), black));
}

//==============================================================================
namespace
{
/** A PEQ graph with the eight handles of the PEQ page. */
struct GraphPeqHandles : GraphPaint
{
    EQGraph graph { GraphKind::parametric, nullptr };
    // The count is set before the handles exist, then each slot is filled. Slots count from 0 and
    // the digits on the badges from 1, so slot 4 shows a 5.
    GraphPeqHandles()
    {
        graph.setSize (660, 150);
        graph.setHandleCount (8);
        for (int i = 0; i < 8; ++i)
            graph.addHandle (i, makeHandleBadge (i + 1));
    }
};
} // namespace

TEST_F (GraphPeqHandles, HandlesSitAtTheirFrequencyCentredOnTheEdgesAt20HzAnd20kHz)
{
    graph.setHandleFrequency (0, 20.0f);
    graph.setHandleFrequency (1, 20000.0f);
    // 660 x log10 (75) / 3 = 412.5, truncated to 412.
    graph.setHandleFrequency (2, 1500.0f); // column 412
    const auto image = render (graph);

    // A handle is 13 pixels wide and starts 6 left of its column, so that its middle pixel sits on
    // the column: 0 - 6 = -6, 660 - 6 = 654 and 412 - 6 = 406.
    EXPECT_EQ (graph.getHandle (0)->getBounds(), juce::Rectangle<int> (-6, 3, 13, 13));
    EXPECT_EQ (graph.getHandle (1)->getBounds(), juce::Rectangle<int> (654, 3, 13, 13));
    EXPECT_EQ (graph.getHandle (2)->getBounds(), juce::Rectangle<int> (406, 3, 13, 13));

    // The badges' visible halves: a grey frame and a black face at the edges.
    EXPECT_FALSE (same (image.getPixelAt (5, 8), black)) << "right frame of the 20 Hz badge";
    EXPECT_TRUE (same (image.getPixelAt (6, 8), black)) << "its transparent ring";
    EXPECT_FALSE (same (image.getPixelAt (655, 8), black)) << "left frame of the 20 kHz badge";
    EXPECT_TRUE (same (image.getPixelAt (5, 2), black)) << "above the badge";
}

TEST_F (GraphPeqHandles, DottedLinesAreGreyAndTheSelectedHandleIsWhite)
{
    graph.setHandleFrequency (2, 1500.0f); // column 412, clear of grid columns
    graph.setHandleFrequency (3, 150.0f);  // column 192
    std::set<int> dots;
    // The line starts below the badge, which ends at row 15, and has a dot in each odd row from 17
    // to 147. Some of them, such as 37 and 75, are also division rows, so the dots must be painted
    // over the grid.
    for (int y = 17; y < 148; y += 2)
        dots.insert (y);

    struct Case { int selected; juce::Colour at412, at192; };
    // Handles 2 and 3 take turns at being selected. The values 8 and -1 match no slot from 0 to 7,
    // so both lines must stay grey.
    const Case cases[] = { { 2, white, lineGrey }, { 3, lineGrey, white }, { 8, lineGrey, lineGrey },
                           { -1, lineGrey, lineGrey } };
    for (const auto& c : cases)
    {
        t.selected_handle = c.selected;
        const auto image = render (graph);
        EXPECT_EQ (rowsOf (image, 412, c.at412), dots) << "selected " << c.selected;
        EXPECT_EQ (rowsOf (image, 192, c.at192), dots) << "selected " << c.selected;
        EXPECT_TRUE (same (image.getPixelAt (412, 20), black)) << "gap between dots";
    }

    t.selected_handle = 3;
    render (graph);
    // JUCE paints children in index order, which makes the last child the topmost.
    EXPECT_EQ (graph.getChildComponent (graph.getNumChildComponents() - 1), graph.getHandle (3))
        << "the selected handle is drawn on top";
}

TEST_F (GraphPaint, HandleCountHidesAndShowsHandlesAndGreysTheLines)
{
    EQGraph graph (GraphKind::crossover, nullptr);
    EXPECT_EQ (t.selected_handle, 0);
    // A new graph has no visible handle lines; they are grey once the count is set and the handles
    // are added.
    EXPECT_TRUE (graph.getHandleLineColour().isTransparent());

    graph.setHandleCount (4); // from 0: only recorded
    for (int i = 0; i < 4; ++i)
        graph.addHandle (i, makeHandleBadge (i + 1));
    EXPECT_TRUE (same (graph.getHandleLineColour(), lineGrey));

    // Lowering the count hides the handles from slot 2 up but keeps them, so raising it again
    // shows the same ones.
    graph.setHandleCount (2);
    EXPECT_TRUE (graph.getHandle (1)->isVisible());
    EXPECT_FALSE (graph.getHandle (2)->isVisible());
    EXPECT_FALSE (graph.getHandle (3)->isVisible());
    graph.setHandleCount (4);
    EXPECT_TRUE (graph.getHandle (3)->isVisible());

    EQGraph right (GraphKind::dynamic, nullptr); // the right-hand dynamic EQ graph: slot 0, band 2
    // With -1 the graph takes the next fact from the badge's place: the handle goes into slot 0
    // but carries id 1, so slot and band differ. Code that edits a band must use the id.
    right.addHandle (-1, makeHandleBadge (2));
    ASSERT_NE (right.getHandle (0), nullptr);
    EXPECT_EQ (right.getHandle (0)->getHandleId(), 1);
    EXPECT_EQ (right.getHandle (1), nullptr);
}

TEST_F (GraphPaint, DesignersMoveTheHandlesOfARegisteredGraphUntilItIsGone)
{
    {
        // The inner scope ends the graph's life while the tables still live, which is what the
        // last two checks need.
        EQGraph graph (GraphKind::parametric, nullptr);
        graph.setSize (660, 150);
        graph.setHandleCount (8);
        for (int i = 0; i < 8; ++i)
            graph.addHandle (i, makeHandleBadge (i + 1));
        // The tables hold a plain pointer and do not own the graph. When the graph is destroyed,
        // this pointer must become null again.
        t.peq_graph = &graph;
        // The design call for band 4 reaches handle 4 through that pointer. Nothing is rendered in
        // between, so the position checked below must come from the call itself.
        peq_band_design (0, 4, 1, 1500.0f, 3.0f, 1.0f);
        EXPECT_EQ (graph.getHandleFrequency (4), 1500.0f);
        EXPECT_EQ (graph.getHandle (4)->getX(), 406) << "moved at once, not only at the next paint";
    }
    EXPECT_EQ (t.peq_graph, nullptr);
    peq_band_design (0, 4, 1, 1000.0f, 3.0f, 1.0f); // must not reach the deleted graph
}

TEST (GraphHandleBadge, ThirteenPixelsWithATransparentRingAGreyFrameAndALightDigit)
{
    for (int digit = 1; digit <= 8; ++digit)
    {
        const auto badge = makeHandleBadge (digit);
        ASSERT_EQ (badge.getWidth(), 13);
        ASSERT_EQ (badge.getHeight(), 13);
        int lightFacePixels = 0;
        // Checks the top row and the right column of the ring, corner included.
        for (int i = 0; i < 13; ++i)
        {
            EXPECT_EQ (badge.getPixelAt (i, 0).getAlpha(), 0) << digit;
            EXPECT_EQ (badge.getPixelAt (12, i).getAlpha(), 0) << digit;
        }
        const auto frame = badge.getPixelAt (6, 1);
        // Grey means hardly any saturation; the lower limit on brightness tells the frame from the
        // black face.
        EXPECT_TRUE (frame.isOpaque() && frame.getSaturation() < 0.05f && frame.getBrightness() > 0.3f) << digit;
        // The face is the 9 x 9 area inside ring and frame, 2 to 10 each way. Bright pixels there
        // can come only from the digit, and more than four of them prove that one was drawn.
        for (int y = 2; y < 11; ++y)
            for (int x = 2; x < 11; ++x)
                lightFacePixels += badge.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
        EXPECT_GT (lightFacePixels, 4) << "digit " << digit;
    }
}

TEST (GraphCscale, TicksEveryStepAtBothEdgesBesideTheMeters)
{
    Cscale scale;
    // The position in the parent does not matter to the snapshot; the size, 34 x 150, does.
    scale.setBounds (805, 96, 34, 150);
    EXPECT_EQ (scale.getStepPixels(), 28.0f);
    const auto image = render (scale);

    // These are i = 1 to 5. The tick for i = 0 would be at row 5, among the rows of the text, so
    // the scan below starts at row 20.
    const std::set<int> ticks { 33, 61, 89, 117, 145 }; // trunc (28 i + 5)
    const juce::Colour labelGrey (0xffb8b8b8);
    // The end columns of the left tick, 0 and 7, and of the right one, 26 and 33.
    for (int x : { 0, 7, 26, 33 })
    {
        std::set<int> rows;
        for (int y = 20; y < 150; ++y) // below the "0 dB" text
            if (image.getPixelAt (x, y).getAlpha() > 0)
                rows.insert (y);
        EXPECT_EQ (rows, ticks) << "column " << x;
        EXPECT_TRUE (same (image.getPixelAt (x, 61), labelGrey)) << "column " << x;
    }

    int textPixels = 0; // "0 dB" in the top 12 rows
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 34; ++x)
            textPixels += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (textPixels, 20);
}

//==============================================================================
namespace
{
/** Pages as the handles see them: channel A's nodes of a factory tree, and a log of every edited call. */
struct StubPages final : PeqHandleTarget, XoverHandleTarget, DeqHandleTarget
{
    // Not owned. It must be set before the first gesture, as the lookups below use it without a
    // check.
    Croot* root = nullptr;
    std::vector<std::string> edits;

    Cpeq* peqBandForHandle (int band) override { return root->channels[0]->peq->bands[band]; }
    void peqBandEditedByHandle (int band) override { edits.push_back ("peq " + std::to_string (band)); }

    Cxover* xoverSideForHandle (int side) override
    {
        // Sides run through the channels in pairs, high-pass first: side 1 is channel 0's lp and
        // side 2 is channel 1's hp.
        auto* xover = root->channels[side / 2]->xover;
        return side % 2 == 0 ? xover->hp : xover->lp;
    }
    void xoverSideEditedByHandle (int side) override { edits.push_back ("xover " + std::to_string (side)); }

    Cdeq* deqBandForHandle (int band) override { return root->channels[0]->deq->bands[band]; }
    // The second number in the log tells the edits apart: in the tests below, frequency and
    // quality report 2 and gain reports 0.
    void deqBandEditedByHandle (int band, int what) override
    {
        edits.push_back ("deq " + std::to_string (band) + " " + std::to_string (what));
    }
};

juce::MouseEvent mouseAt (juce::Component& c, int x, int y)
{
    const juce::Point<float> p (static_cast<float> (x), static_cast<float> (y));
    const auto now = juce::Time::getCurrentTime();
    // Coordinates are the component's own. The event names p as its mouse-down point too, so its
    // distance from the drag start is 0, and a handle has to remember earlier points itself.
    return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
}

juce::MouseWheelDetails wheel (float deltaY, float deltaX = 0.0f)
{
    // Value initialisation clears the flags, so the event is neither reversed, smooth nor
    // inertial.
    juce::MouseWheelDetails details {};
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    return details;
}

/** A handle of each graph kind on channel A of the factory tree: PEQ band 5 ("PEQ", 1 kHz, 0 dB, Q 1),
    crossover side 1 ("OFF"), dynamic EQ band 1 ("BP", 50 Hz, 0 dB). */
struct GraphHandles : FactoryTree
{
    ScopedResponseTables scoped;
    ResponseTables& t = scoped.tables();
    // Declared before the handles, which keep its address, and so destroyed after them.
    StubPages pages;
    filter_drag peqHandle { GraphKind::parametric, &pages, 4, makeHandleBadge (5) };
    filter_drag xoverHandle { GraphKind::crossover, &pages, 1, makeHandleBadge (2) };
    filter_drag deqHandle { GraphKind::dynamic, &pages, 0, makeHandleBadge (1) };
    // References to the very nodes StubPages returns for these handles, so a test can read the
    // result of a gesture directly.
    Cpeq& peq = *channel (1).peq->bands[4];
    Cxover& side = *channel (1).xover->lp;
    Cdeq& deq = *channel (1).deq->bands[0];

    // The handles already exist when the root is set, so their constructor may not ask the pages
    // for a node.
    GraphHandles() { pages.root = &root(); }

    /** Presses at the handle's centre (6, 6), then drags through the points. */
    static void drag (filter_drag& handle, std::initializer_list<juce::Point<int>> points)
    {
        handle.mouseDown (mouseAt (handle, 6, 6));
        for (auto p : points)
            handle.mouseDrag (mouseAt (handle, p.x, p.y));
        handle.mouseUp (mouseAt (handle, 6, 6));
    }
};
} // namespace

TEST_F (GraphHandles, PeqVerticalDragChangesTheGainHalfADecibelPerTwoPixels)
{
    struct Case { std::vector<int> ys; float gain; std::size_t edits; };
    // Two pixels make one step and a rest of one is carried on, so 3 down gives one step and 7
    // then 8 gives one at the second move. The last row is 200 pixels, or -50 dB, cut to -15 and
    // reported as a single edit.
    const Case cases[] = {
        { { 7 }, 0.0f, 0 },         // one pixel down: nothing
        { { 9 }, -0.5f, 1 },        // three down: -0.5 dB
        { { 7, 8 }, -0.5f, 1 },     // single pixels collect until two
        { { 8, 10 }, -1.0f, 2 },
        { { 3 }, 0.5f, 1 },         // up raises
        { { 2 }, 1.0f, 1 },
        { { 206 }, -15.0f, 1 },     // clamped
    };
    for (const auto& c : cases)
    {
        // Each case starts again from 0 dB, an empty log and another handle selected.
        peq.gain->setValue (0.0f);
        pages.edits.clear();
        t.selected_handle = 0;
        peqHandle.mouseDown (mouseAt (peqHandle, 6, 6));
        for (int y : c.ys)
            peqHandle.mouseDrag (mouseAt (peqHandle, 6, y));
        peqHandle.mouseUp (mouseAt (peqHandle, 6, 6));

        EXPECT_FLOAT_EQ (peq.gain->getValue(), c.gain) << "drag to " << c.ys.back();
        EXPECT_EQ (pages.edits.size(), c.edits) << "drag to " << c.ys.back();
        // Neither the press nor a move of one pixel selects the handle.
        EXPECT_EQ (t.selected_handle, c.edits > 0 ? 4 : 0) << "drag to " << c.ys.back();
        // The raw position counts thousandths of a coarse step: 339794 is step 339 and 794 fine. A
        // purely vertical drag must keep the fine part.
        EXPECT_EQ (peq.freq->getRawPosition(), 339794) << "1 kHz untouched";
    }
}

TEST_F (GraphHandles, PeqHorizontalDragStepsTheFrequencyByThePointerOffsetFromTheCentre)
{
    drag (peqHandle, { { 9, 6 } });
    EXPECT_EQ (peq.freq->getRawPosition(), 342000) << "coarse 339 + 3, fine part dropped";
    EXPECT_EQ (pages.edits, (std::vector<std::string> { "peq 4" }));
    EXPECT_EQ (t.selected_handle, 4);

    drag (peqHandle, { { 6, 6 } });
    EXPECT_EQ (peq.freq->getRawPosition(), 342000) << "at the centre: no step";

    // The offset is -994 - 6 = -1000 steps, far more than the 342 there are below the current
    // position.
    drag (peqHandle, { { -994, 6 } });
    EXPECT_EQ (peq.freq->getRawPosition(), 0) << "clamped at 20 Hz";
}

TEST_F (GraphHandles, PeqBandThatIsOffOnlyMovesItsFrequency)
{
    peq.type->setPosition (0);
    // Six pixels down would be -1.5 dB on a band that is on. Position 0 means off, so neither gain
    // nor, with the wheel, quality may move.
    drag (peqHandle, { { 6, 12 } });
    peqHandle.mouseWheelMove (mouseAt (peqHandle, 6, 6), wheel (0.2f));
    EXPECT_FLOAT_EQ (peq.gain->getValue(), 0.0f);
    EXPECT_EQ (peq.qual->getPosition(), 50);
    EXPECT_TRUE (pages.edits.empty());
    EXPECT_EQ (t.selected_handle, 4) << "still the selected handle";

    // One pixel right of the centre: 339 + 1 = 340. This is the first edit the page hears about.
    drag (peqHandle, { { 7, 6 } });
    EXPECT_EQ (peq.freq->getPosition(), 340);
    EXPECT_EQ (pages.edits.size(), 1u);
}

TEST_F (GraphHandles, WheelStepsQualityOrSlopeOneCoarseStep)
{
    struct Case { filter_drag* handle; Cparam* parameter; int start; float deltaY; int expected; const char* what; };
    // Only the sign of deltaY counts: 0.1 makes a full step. A slope goes no lower than 1 by
    // wheel, though it can start from 0, which is OFF.
    const Case cases[] = {
        { &peqHandle, peq.qual, 50, 0.1f, 51, "PEQ Q up" },
        { &peqHandle, peq.qual, 50, -0.1f, 49, "PEQ Q down" },
        { &peqHandle, peq.qual, 100, 0.1f, 100, "PEQ Q clamped" },
        { &deqHandle, deq.filt->qual, 50, -0.1f, 49, "DEQ Q down" },
        { &xoverHandle, side.type, 4, 0.1f, 5, "slope up" },
        { &xoverHandle, side.type, 2, -0.1f, 1, "slope down" },
        { &xoverHandle, side.type, 1, -0.1f, 1, "never down to OFF" },
        { &xoverHandle, side.type, 0, 0.1f, 1, "up from OFF" },
        { &xoverHandle, side.type, 10, 0.1f, 10, "LR48 is the last" },
        { &peqHandle, peq.qual, 50, 0.0f, 50, "sideways scroll: no step" },
    };
    for (const auto& c : cases)
    {
        c.parameter->setPosition (c.start);
        // Each event also carries a sideways part of 0.3, which has to be ignored throughout.
        c.handle->mouseWheelMove (mouseAt (*c.handle, 6, 6), wheel (c.deltaY, 0.3f));
        EXPECT_EQ (c.parameter->getPosition(), c.expected) << c.what;
    }
    // Nine entries for ten cases: a step held back by the limit is still reported, while the event
    // without vertical movement is not.
    EXPECT_EQ (pages.edits, (std::vector<std::string> { "peq 4", "peq 4", "peq 4", "deq 0 2", "xover 1", "xover 1",
                                                        "xover 1", "xover 1", "xover 1" }));
}

TEST_F (GraphHandles, CrossoverDragMovesOnlyTheFrequency)
{
    const int start = side.freq->getPosition();
    // The first point is 34 down with x at the centre, the second 2 left of it. The side stays
    // OFF, yet its frequency moves.
    drag (xoverHandle, { { 6, 40 }, { 4, 40 } });
    EXPECT_EQ (side.freq->getPosition(), start - 2);
    EXPECT_EQ (side.type->getPosition(), 0);
    EXPECT_EQ (pages.edits, (std::vector<std::string> { "xover 1" })) << "the vertical move does nothing";
}

TEST_F (GraphHandles, DeqDragMovesFrequencyTwoStepsPerPixelAndGainHalfADecibelPerPixel)
{
    const int start = deq.filt->freq->getPosition();
    drag (deqHandle, { { 8, 6 } });
    EXPECT_EQ (deq.filt->freq->getPosition(), start + 4);

    // Gain follows the distance from the previous point, not from the press: 1 down, 1 down, then
    // 3 up.
    drag (deqHandle, { { 6, 7 }, { 6, 8 }, { 6, 5 } });
    EXPECT_FLOAT_EQ (deq.comp->mgain->getValue(), 0.5f) << "-0.5, -0.5, +1.5";
    EXPECT_EQ (pages.edits, (std::vector<std::string> { "deq 0 2", "deq 0 0", "deq 0 0", "deq 0 0" }));
    EXPECT_EQ (t.selected_handle, 0) << "dynamic EQ handles leave the selection alone";

    // With the type at 0 the gain must keep the 0.5 dB from the drag above.
    deq.filt->type->setPosition (0);
    drag (deqHandle, { { 6, 10 } });
    deqHandle.mouseWheelMove (mouseAt (deqHandle, 6, 6), wheel (1.0f));
    EXPECT_FLOAT_EQ (deq.comp->mgain->getValue(), 0.5f) << "band off: no gain";
    EXPECT_EQ (deq.filt->qual->getPosition(), 50) << "band off: no Q";
}

TEST_F (GraphHandles, GraphHandsItsOwnerToEveryHandleAndAHandleWithoutAPageOnlyDraws)
{
    EQGraph right (GraphKind::dynamic, &pages);
    right.addHandle (-1, makeHandleBadge (2));
    // The entry names band 1, the handle's id, although the handle sits in slot 0.
    drag (*right.getHandle (0), { { 7, 6 } });
    EXPECT_EQ (pages.edits, (std::vector<std::string> { "deq 1 2" }));

    pages.edits.clear();
    EQGraph orphan (GraphKind::parametric, nullptr);
    orphan.addHandle (0, makeHandleBadge (1));
    // Without an owner there is no node to edit, so both gestures must end quietly and log
    // nothing.
    drag (*orphan.getHandle (0), { { 9, 12 } });
    orphan.getHandle (0)->mouseWheelMove (mouseAt (*orphan.getHandle (0), 6, 6), wheel (1.0f));
    EXPECT_TRUE (pages.edits.empty());
}
