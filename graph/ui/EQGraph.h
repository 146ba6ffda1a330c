// The response graph: up to six curves over a logarithmic 20 Hz - 20 kHz axis, a grid and numbered drag handles.
#pragma once

#include "filter_drag.h"
#include "graph/ResponseMath.h"

#include <array>
#include <functional>
#include <memory>

/** Plots the values of a ResponseCallback. The graph holds no response data: every paint asks the
    callback once per pixel column and curve.

    Kinds: 0 PEQ graph (value range 40, scale 0.5: 0 dB in the middle, the PEQ callback's doubled dB
    showing +-20 dB of real level), 1 crossover graph (30, 0.5: +-15 dB real), 2 dynamic EQ graph (60, 6/7:
    0 dB one seventh from the top, +10 dB at the top, -60 dB at the bottom). A value v is drawn at
    y = H - (v / valueRange + 1) * H * scale.

    Typical page set-up:
    @code
        graph = std::make_unique<EQGraph> (0, this);        // this: a page implementing PeqHandleTarget
        graph->setBounds (50, 10, 660, 150);
        graph->setCallback (peq_response);
        graph->setHandleCount (8);
        for (int i = 0; i < 8; ++i)
            graph->addHandle (i, makeHandleBadge (i + 1)); // HandleBadge.h
        theResponseTables->peq_graph = graph.get();         // designers move the handles
    @endcode
    Pages then set colours and handle frequencies and repaint. Message thread only. */
class EQGraph final : public juce::Component, public HandleFrequencySink
{
public:
    static constexpr int maxCurves = 6;
    static constexpr int maxHandles = 8;

    enum FillMode
    {
        noFill = 0,
        fillToMiddle = 1, ///< between the curve and the middle of the graph
        fillToBottom = 2  ///< between the curve and the bottom edge
    };

    /** Sets the kind's value range, scale and curve count, and selected_handle to 0.
        owner is passed to every handle (see HandleTargets.h); it may be null. */
    EQGraph (GraphKind kind, HandleTarget* owner);
    /** Also withdraws the graph from theResponseTables if the designers still point at it. */
    ~EQGraph() override;

    //==============================================================================
    void setCallback (ResponseCallback newCallback);
    /** Clamped to 1..6. */
    void setCurveCount (int count);
    /** noFill, fillToMiddle (the default) or fillToBottom; other values draw no fill. */
    void setFillMode (int mode);
    /** Curve outline and fill colours, index 0..5 (others are ignored); both default to transparent. */
    void setCurveColour (int index, juce::Colour colour);
    void setFillColour (int index, juce::Colour colour);
    /** Frequency in Hz of handle 0..7 (others are ignored); the handle moves at once. */
    void setHandleFrequency (int index, float frequencyHz) override;
    void setBackgroundColour (juce::Colour colour);
    /** A grid colour equal to the background colour switches grid, 0 dB line and division lines off. */
    void setGridColour (juce::Colour colour);
    void setStrokeWidth (float width);
    /** Drawn after the curves and before the handle lines, in the graph's coordinates (measurements and
        predictions over the response); none by default. */
    void setOverlay (std::function<void (juce::Graphics&)> painter) { overlay = std::move (painter); }

    /** Creates handle `id` (0..7) with this picture, replacing one already there, shows it and takes the
        handle half-width from the picture. A negative id puts the handle in slot 0 with handle id 1 (the
        right-hand dynamic EQ graph, whose only handle edits band 2). Ids above 7 are ignored. */
    void addHandle (int id, const juce::Image& picture);
    /** Handles shown (0..8). From a count of 0 it only records n (pages call it before adding handles);
        otherwise it hides the handles above n or shows those from the old count up. Either way the dotted
        handle lines become grey. */
    void setHandleCount (int n);

    //==============================================================================
    GraphKind getKind() const noexcept { return kind; }
    int getValueRange() const noexcept { return valueRange; }
    float getScale() const noexcept { return scale; }
    int getCurveCount() const noexcept { return curveCount; }
    int getFillMode() const noexcept { return fillMode; }
    int getHandleCount() const noexcept { return handleCount; }
    float getHandleFrequency (int index) const noexcept;
    juce::Colour getHandleLineColour() const noexcept { return handleLineColour; }
    /** Handle in slot 0..7, or nullptr. */
    filter_drag* getHandle (int index) const noexcept;

    /** Fraction of the width at which frequencyHz sits: 0 at 20 Hz, 1 at 20 kHz. */
    static float frequencyToProportion (float frequencyHz) noexcept;
    /** Frequency evaluated for pixel column x of a graph width pixels wide. */
    static float columnFrequency (int x, int width) noexcept;
    /** Vertical position of a callback value at this graph's height, range and scale. */
    float valueToY (float value) const noexcept;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void paintGrid (juce::Graphics&, int width, int height) const;
    void paintCurve (juce::Graphics&, int curve, int width, int height) const;
    void placeHandle (int index);
    void paintHandleLine (juce::Graphics&, int index, juce::Colour colour, int height) const;

    const GraphKind kind;
    HandleTarget* const owner;
    ResponseCallback callback;
    std::function<void (juce::Graphics&)> overlay;
    int valueRange = 30;
    float scale = 0.5f;
    int curveCount = 1;
    int handleCount = 0;
    int handleHalfWidth = 0;
    int fillMode = fillToMiddle;
    float strokeWidth = 1.5f;
    std::array<float, maxHandles> handleFrequency {};
    juce::Colour backgroundColour { 0xff000000 };
    juce::Colour gridColour { 0xff555555 };
    juce::Colour handleLineColour { 0x00000000 };
    std::array<juce::Colour, maxCurves> curveColour {};
    std::array<juce::Colour, maxCurves> fillColour {};
    std::array<std::unique_ptr<filter_drag>, maxHandles> handles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQGraph)
};
