// The measurement, the predicted result and the target drawn over a page's response graph, and on the
// crossover graph the acoustic sum of the two ways.
#pragma once

#include "TuningState.h"

#include "graph/ui/EQGraph.h"
#include "measure/Align.h"

#include <array>
#include <memory>
#include <vector>

namespace tuning
{
/** What one channel's overlay drew, at the graph's columns, in dB of real level. */
struct DrawnCurves
{
    std::vector<float> hz, measurement, prediction, target;
    /** A measurement made again through the processing, at the measurement's level: empty without one. */
    std::vector<float> again;
    /** Whether again was made through the settings drawn now; if not it is drawn thin and grey. */
    bool againCurrent = false;
    float levelOffsetDb = 0.0f;
    /** Where the loudspeaker plays: the fit's range, where it is levelled; shaded on the graph. */
    measure::FrequencyRange range;
};

/** Installs itself as the graph's overlay and takes it away again when it goes. The processing comes from
    theRoot at every paint, so the prediction follows a knob or a handle in the frame that draws the
    move. Nothing is drawn for a channel without a measurement: the graph looks as it does without. */
class GraphOverlay final : private juce::ChangeListener
{
public:
    enum class Page
    {
        parametric, ///< the PEQ graph: the displayed channel (ResponseTables::peq_display_channel)
        crossover   ///< the crossover graph: both channels and, with phase on both, their sum
    };

    GraphOverlay (EQGraph& graph, Page page, TuningState& state, std::array<juce::Colour, 2> channelColours);
    ~GraphOverlay() override;

    void paint (juce::Graphics& g);

    /** As last drawn; null for a channel that drew nothing. */
    const DrawnCurves* drawn (int channel) const noexcept;
    /** The sum as last drawn (levelled as the ways), empty when none was drawn. */
    const std::vector<float>& drawnSum() const noexcept { return sumDb; }
    /** Both ways measured again as last drawn over the sum, empty when none was drawn. */
    const std::vector<float>& drawnSumAgain() const noexcept { return sumAgainDb; }
    /** Whether that was measured through the settings drawn now. */
    bool sumAgainCurrent() const noexcept { return sumAgainIsCurrent; }
    /** Colours of the curves measured again: a channel's, both ways'. */
    static juce::Colour againColour() { return juce::Colours::yellow; }
    static juce::Colour bothWaysAgainColour() { return juce::Colour (0xffff66cc); }
    static juce::Colour earlierSettingsColour() { return juce::Colours::grey; }
    /** The legend's lines as last drawn. */
    const juce::StringArray& legend() const noexcept { return legendLines; }
    /** Where the legend as last drawn ends, in the graph's pixels from its top. */
    int legendBottom() const noexcept { return legendEnd; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void computeChannel (int channel, const std::vector<float>& hz);
    void computeSum (const std::vector<float>& hz);
    void drawCurve (juce::Graphics& g, const std::vector<float>& db, juce::Colour colour, float width, bool dashed) const;

    EQGraph& graph;
    const Page page;
    TuningState& state;
    const std::array<juce::Colour, 2> colours;
    std::array<std::unique_ptr<DrawnCurves>, 2> curves;
    /** Measurement and target looked up at the columns, kept while nothing but the processing changes. */
    struct Lookup
    {
        std::unique_ptr<measure::PredictionCurves> curves;
        int generation = -1, width = -1;
        float lowHz = 0.0f, highHz = 0.0f;
        /** The range follows the crossover only: kept while its sections stay as they were. */
        BiquadSection crossover[XOVER_SECTION_COUNT] {};
        measure::FrequencyRange range;
        bool rangeKnown = false;
    };
    std::array<Lookup, 2> lookups;
    std::vector<float> sumDb, sumAgainDb;
    juce::String sumLine, sumAgainLine;
    bool sumAgainIsCurrent = false;
    juce::StringArray legendLines;
    int legendEnd = 0;
};
} // namespace tuning
