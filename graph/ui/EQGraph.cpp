// EQGraph painting (grid, curves, handle lines) and handle management.
#include "EQGraph.h"

#include <cmath>

namespace
{
constexpr float lowestHz = 20.0f;
constexpr float highestEvaluatedHz = 48000.0f;
// Natural log of 1000, the ratio of 20 kHz to 20 Hz, so the axis spans exactly three decades.
constexpr float ln1000 = 6.90775528f;
// With a 13-pixel badge the handle covers rows 3 to 15, and its dotted line begins just below at
// row 17.
constexpr int handleTop = 3, handleLineTop = 17;
const juce::Colour handleLineGrey { 0xff808080 };
const juce::Colour selectedLineWhite { 0xffffffff };

/** Grid frequencies: every 10 Hz below 100, every 100 Hz below 1 kHz, every 1 kHz below 10 kHz, then 10k and 20k. */
constexpr float gridHz[] = { 10,   20,   30,   40,   50,   60,   70,   80,   90,   100,  200,   300,  400,
                             500,  600,  700,  800,  900,  1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000,
                             9000, 10000, 20000 };

/** Keeps every coordinate finite and within a range the rasteriser can convert to integers: values far
    outside the graph stay far outside, and a value that is not a number lies below the bottom edge like
    the callbacks' floor. */
float usableY (float y, int height) noexcept
{
    const float margin = 1000.0f;
    // Tested before clamping, because every comparison with NaN is false and jlimit would hand it
    // through unchanged.
    if (std::isnan (y))
        return static_cast<float> (height) + margin;
    return juce::jlimit (-margin, static_cast<float> (height) + margin, y);
}

/** Column of a proportion of the width, truncated; far-off values are held off-screen. */
int columnOf (float proportion, int width) noexcept
{
    const float x = static_cast<float> (width) * proportion;
    // Converting NaN or an out-of-range float to int is undefined in C++, so both cases are caught
    // before the cast.
    if (std::isnan (x))
        return -1000000;
    return static_cast<int> (juce::jlimit (-1.0e6f, 1.0e6f, x));
}
} // namespace

EQGraph::EQGraph (GraphKind graphKind, HandleTarget* graphOwner) : kind (graphKind), owner (graphOwner)
{
    switch (kind)
    {
        case GraphKind::parametric: valueRange = 40; scale = 0.5f; curveCount = 1; break;
        case GraphKind::crossover: valueRange = 30; scale = 0.5f; curveCount = 2; break;
        case GraphKind::dynamic: valueRange = 60; scale = 0.857142866f; curveCount = 6; break;
    }
    // The selection is shared through theResponseTables, so building any graph resets it for the
    // others too.
    theResponseTables->selected_handle = 0;
    handleCount = 0;
    setOpaque (backgroundColour.isOpaque());
}

EQGraph::~EQGraph()
{
    ResponseTables& t = *theResponseTables;
    // The pointers are cleared only where they still name this graph; one already replaced by
    // another graph's address stays.
    if (t.peq_graph == this)
        t.peq_graph = nullptr;
    for (auto*& graph : t.deq_graphs)
        if (graph == this)
            graph = nullptr;
}

//==============================================================================
void EQGraph::setCallback (ResponseCallback newCallback)
{
    callback = std::move (newCallback);
}

void EQGraph::setCurveCount (int count)
{
    // paintCurve indexes the colour arrays without a check of its own and relies on this clamp.
    curveCount = juce::jlimit (1, maxCurves, count);
}

void EQGraph::setFillMode (int mode)
{
    fillMode = mode;
}

void EQGraph::setCurveColour (int index, juce::Colour colour)
{
    if (index >= 0 && index < maxCurves)
        curveColour[static_cast<size_t> (index)] = colour;
}

void EQGraph::setFillColour (int index, juce::Colour colour)
{
    if (index >= 0 && index < maxCurves)
        fillColour[static_cast<size_t> (index)] = colour;
}

void EQGraph::setHandleFrequency (int index, float frequencyHz)
{
    if (index < 0 || index >= maxHandles)
        return;
    // Stored even for a slot at or beyond handleCount, so the value is ready when that handle is
    // shown later.
    handleFrequency[static_cast<size_t> (index)] = frequencyHz;
    // Moving the handle now, not only at the next paint, keeps the pointer offset of the next drag event
    // measured from where the handle really is.
    if (index < handleCount)
        placeHandle (index);
}

void EQGraph::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    setOpaque (colour.isOpaque());
}

void EQGraph::setGridColour (juce::Colour colour)
{
    gridColour = colour;
}

void EQGraph::setStrokeWidth (float width)
{
    strokeWidth = width;
}

void EQGraph::addHandle (int id, const juce::Image& picture)
{
    const int slot = id < 0 ? 0 : id;
    const int handleId = id < 0 ? 1 : id;
    if (slot >= maxHandles)
        return;

    auto& handle = handles[static_cast<size_t> (slot)];
    // Assigning destroys any previous handle in the slot, and its Component destructor takes it
    // out of this parent. The array owns the handles; addAndMakeVisible takes no ownership.
    handle = std::make_unique<filter_drag> (kind, owner, handleId, picture);
    addAndMakeVisible (*handle);
    // One half-width serves all handles, so the picture added last decides it: 13 / 2 = 6 puts the
    // centre column of a 13-pixel badge on its line.
    handleHalfWidth = picture.getWidth() / 2;
    if (slot < handleCount)
        placeHandle (slot);
}

void EQGraph::setHandleCount (int n)
{
    n = juce::jlimit (0, maxHandles, n);
    if (handleCount != 0)
    {
        // At most one of the two loops runs: going from 8 to 4 hides slots 4 to 7, going from 4 to
        // 6 shows slots 4 and 5. Slots without a handle are passed over.
        for (int i = n; i < handleCount; ++i)
            if (auto* handle = getHandle (i))
                handle->setVisible (false);
        for (int i = handleCount; i < n; ++i)
            if (auto* handle = getHandle (i))
                handle->setVisible (true);
    }
    // Updated only after the loops, which need the old count as their bound.
    handleCount = n;
    handleLineColour = handleLineGrey;
}

float EQGraph::getHandleFrequency (int index) const noexcept
{
    return index >= 0 && index < maxHandles ? handleFrequency[static_cast<size_t> (index)] : 0.0f;
}

filter_drag* EQGraph::getHandle (int index) const noexcept
{
    return index >= 0 && index < maxHandles ? handles[static_cast<size_t> (index)].get() : nullptr;
}

//==============================================================================
float EQGraph::frequencyToProportion (float frequencyHz) noexcept
{
    // The floor keeps zero and negative frequencies out of the logarithm. 200 Hz gives 1/3 and 2
    // kHz gives 2/3, while 0 Hz gives about -2.1, far left of the graph.
    return std::log (juce::jmax (frequencyHz, 0.00001f) / lowestHz) / ln1000;
}

float EQGraph::columnFrequency (int x, int width) noexcept
{
    // Inverse of frequencyToProportion, held at 20 kHz from the right edge on: column 220 of 660
    // gives p = 1/3, hence 200 Hz. width must not be zero.
    const float p = juce::jmin (1.0f, static_cast<float> (x) / static_cast<float> (width));
    return lowestHz * std::exp (ln1000 * p);
}

float EQGraph::valueToY (float value) const noexcept
{
    const auto h = static_cast<float> (getHeight());
    // Larger values lie higher. With height 150, range 40 and scale 0.5, a value of 20 gives 150 -
    // 1.5 * 150 * 0.5 = 37.5.
    return h - (value / static_cast<float> (valueRange) + 1.0f) * h * scale;
}

//==============================================================================
void EQGraph::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll (backgroundColour);
    if (gridColour != backgroundColour)
        paintGrid (g, width, height);

    // paintCurve calls the callback unchecked, and calling an empty std::function throws, so no
    // curve is drawn until one is set.
    if (callback)
        for (int i = 0; i < curveCount; ++i)
            paintCurve (g, i, width, height);
    if (overlay)
        overlay (g);

    for (int i = 0; i < handleCount; ++i)
    {
        // Placing the handles here also picks up a new width, since resized() only asks for a
        // repaint.
        placeHandle (i);
        paintHandleLine (g, i, handleLineColour, height);
    }

    // Drawn last so that the white dots cover the grey ones on the same pixels. The range check is
    // needed because the shared index may exceed this graph's handle count.
    const int selected = theResponseTables->selected_handle;
    if (selected >= 0 && selected < handleCount)
        if (auto* handle = getHandle (selected))
        {
            // false raises the handle above its siblings without taking keyboard focus.
            handle->toFront (false);
            paintHandleLine (g, selected, selectedLineWhite, height);
        }
}

void EQGraph::resized()
{
    repaint();
}

void EQGraph::paintGrid (juce::Graphics& g, int width, int height) const
{
    g.setColour (gridColour);
    for (float f : gridHz)
    {
        const float p = frequencyToProportion (f);
        // Drops the 10 Hz entry, whose proportion is about -0.1.
        if (p >= 0.0f && p <= 1.0f)
            g.fillRect (columnOf (p, width), 0, 1, height);
    }

    // Truncated to whole rows so the 0 dB line stays crisp where (1 - scale) x H is fractional.
    g.fillRect (2, static_cast<int> ((1.0f - scale) * static_cast<float> (height)), width - 4, 2);

    // With the ranges the constructor sets, this gives 8, 6 or 7 divisions, each 10 callback units
    // high.
    const int divisions = kind == GraphKind::dynamic ? 7 : (valueRange >= 100 ? valueRange / 10 : valueRange / 5);
    // Below three pixels per division the lines would run together, so none are drawn.
    if (divisions <= 0 || height < 3 * divisions)
        return;
    for (int k = 1; k < divisions; ++k)
        g.fillRect (2, k * height / divisions, width - 4, 1);
}

void EQGraph::paintCurve (juce::Graphics& g, int curve, int width, int height) const
{
    const auto index = static_cast<size_t> (curve);
    const bool filled = (fillMode == fillToMiddle || fillMode == fillToBottom) && ! fillColour[index].isTransparent();
    // With neither fill nor outline to show, the callback is not evaluated at all.
    if (! filled && curveColour[index].isTransparent())
        return;

    auto yAt = [&] (float frequencyHz) { return usableY (valueToY (callback (curve, frequencyHz)), height); };

    juce::Path path;
    path.preallocateSpace (3 * width + 12);
    path.startNewSubPath (0.0f, yAt (lowestHz));
    for (int x = 2; x < width; ++x)
    {
        const float f = columnFrequency (x, width);
        if (f > highestEvaluatedHz)
            break;
        path.lineTo (static_cast<float> (x), yAt (f));
    }

    if (filled)
    {
        const float base = fillMode == fillToMiddle ? static_cast<float> (height) / 2.0f : static_cast<float> (height);
        // The fill closes a copy, so the outline stroked below does not run along the base and
        // sides.
        juce::Path area (path);
        area.lineTo (static_cast<float> (width), base);
        area.lineTo (0.0f, base);
        area.closeSubPath();
        g.setColour (fillColour[index]);
        g.fillPath (area);
    }

    if (curveColour[index].isTransparent())
        return;
    g.setColour (curveColour[index]);
    g.strokePath (path, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void EQGraph::placeHandle (int index)
{
    auto* handle = getHandle (index);
    if (handle == nullptr)
        return;
    // The handle's centre column is the column of its dotted line, also at the left edge.
    const int x = columnOf (frequencyToProportion (handleFrequency[static_cast<size_t> (index)]), getWidth());
    handle->setBounds (x - handleHalfWidth, handleTop, handle->getWidth(), handle->getHeight());
}

void EQGraph::paintHandleLine (juce::Graphics& g, int index, juce::Colour colour, int height) const
{
    if (getHandle (index) == nullptr)
        return;
    // Must stay the same calculation as in placeHandle, or line and badge drift apart.
    const int x = columnOf (frequencyToProportion (handleFrequency[static_cast<size_t> (index)]), getWidth());
    juce::RectangleList<int> dots;
    // Every second row gets a dot: at height 150 these are rows 17, 19 and on to 147. The dots
    // never overlap, so merging them is unnecessary.
    for (int y = handleLineTop; y < height - 2; y += 2)
        dots.addWithoutMerging ({ x, y, 1, 1 });
    g.setColour (colour);
    g.fillRectList (dots);
}
