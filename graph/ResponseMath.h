// Display filter math: biquad designers, the process-wide coefficient record and the graphs' value callbacks.
#pragma once

#include <complex>
#include <functional>

/** Every display filter is designed at this rate, whatever the amplifier model. */
constexpr float DISPLAY_SAMPLE_RATE = 96000.0f;

constexpr int CHANNEL_COUNT = 2;
constexpr int PEQ_BAND_COUNT = 8, DEQ_BAND_COUNT = 2, DEQ_LEVEL_COUNT = 6;
/** Sections 0-3 form the high-pass side, 4-7 the low-pass side. */
constexpr int XOVER_SECTION_COUNT = 8;
constexpr int XOVER_SIDE_SECTIONS = 4;

/** Value returned by guarded callbacks when a response product is not positive (or not a number). */
constexpr float RESPONSE_FLOOR = -100.0f;

//==============================================================================
/** One biquad: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
    All zeros (the value-initialised state) has magnitude 0. */
struct BiquadSection
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

/** Knee description of a dynamic EQ band's level curve, on x = -inputLevelDb / 6. */
struct DeqLevelCurve
{
    float S = 0.0f, A = 0.0f, B = 0.0f, C = 0.0f, D = 0.0f, Xlo = 0.0f, Xhi = 0.0f;
};

/** A dynamic EQ band's level curve with its six mix values (linear band gain at -50, -40, ... 0 dB input). */
struct DeqLevel
{
    DeqLevelCurve curve;
    float y[DEQ_LEVEL_COUNT] = {};
    float mix[DEQ_LEVEL_COUNT] = {};
};

/** Where the designers put handle positions; the graphs implement it. */
class HandleFrequencySink
{
public:
    virtual ~HandleFrequencySink() = default;
    virtual void setHandleFrequency (int index, float frequencyHz) = 0;
};

//==============================================================================
/** The process-wide record of display coefficients and display selectors.
    Channel index 0 is channel A, 1 channel B. Value-initialised means all zeros. */
struct ResponseTables
{
    BiquadSection peq_sections[CHANNEL_COUNT][PEQ_BAND_COUNT] {};
    float peq_band_frequency[CHANNEL_COUNT][PEQ_BAND_COUNT] {};

    BiquadSection deq_sections[CHANNEL_COUNT][DEQ_BAND_COUNT] {};
    DeqLevelCurve deq_level_curve[CHANNEL_COUNT][DEQ_BAND_COUNT] {};
    float deq_mix[CHANNEL_COUNT][DEQ_BAND_COUNT][DEQ_LEVEL_COUNT] {};
    float deq_band_frequency[CHANNEL_COUNT][DEQ_BAND_COUNT] {};

    BiquadSection xover_sections[CHANNEL_COUNT][XOVER_SECTION_COUNT] {};
    /** Crossover output gain in dB, stored by the crossover page. */
    float xover_gain[CHANNEL_COUNT] {};
    /** A high-pass, A low-pass, B high-pass, B low-pass, in Hz; stored by the crossover page. */
    float xover_side_frequency[2 * CHANNEL_COUNT] {};

    int peq_display_channel = 0;
    int deq_display_channel = 0;
    bool peq_shows_xover = false;
    /** One highlighted handle index shared by every graph. */
    int selected_handle = 0;

    /** Graphs whose handles the designers move; null until a page installs them. */
    HandleFrequencySink* peq_graph = nullptr;
    HandleFrequencySink* deq_graphs[DEQ_BAND_COUNT] {};
};

/** Never null: points at the process record unless a ScopedResponseTables has installed another. */
extern ResponseTables* theResponseTables;

/** Installs a fresh zero-filled record in theResponseTables and restores the previous one when it goes. */
class ScopedResponseTables
{
public:
    ScopedResponseTables();
    ~ScopedResponseTables();
    ScopedResponseTables (const ScopedResponseTables&) = delete;
    ScopedResponseTables& operator= (const ScopedResponseTables&) = delete;

    ResponseTables& tables() noexcept { return fresh; }

private:
    ResponseTables fresh {};
    ResponseTables* previous;
};

//==============================================================================
// Pure designers: plain numbers in, coefficients out; they touch no record.

/** PEQ type index: "OFF" 0, "PEQ" 1, "LS6" 2, "LS12" 3, "HS6" 4, "HS12" 5, and 7 (Butterworth high-pass)
    and 8 (Butterworth low-pass). Returns false, leaving out alone, for any other type. q > 0. */
bool peq_section (int type, float freqHz, float gainDb, float q, BiquadSection& out);

/** DEQ filter type index: "OFF" 0, "BP" 1, "LP6" 2, "LP12" 3, "HP6" 4, "HP12" 5, with unit pass-band gain;
    gainDb only narrows a boosting band pass (Q = sqrt(V) q). Returns false, leaving out alone, for any other type. */
bool deq_section (int type, float freqHz, float q, float gainDb, BiquadSection& out);

/** Level curve and mix values of a dynamic EQ band: gain -15..15 dB, threshold -60..0 dB, ratio 2..100. */
DeqLevel deq_level (float gainDb, float thresholdDb, float ratio);

/** b0 = 1, the rest 0. */
BiquadSection identity_section();
/** First-order Butterworth section, K = tan(pi f / fs). */
BiquadSection xover_first_order_section (float K, bool isLowPass);
/** Second-order section of the prototype s^2 + d s + 1 (d = 1/Q), denominators in double precision. */
BiquadSection xover_second_order_section (float K, bool isLowPass, double d);
/** Crossover slope index: "OFF" 0, "BUT6" 1, "BUT12" 2, "BES12" 3, "LR12" 4, "BUT18" 5, "BUT24" 6,
    "BES24" 7, "LR24" 8, "BUT48" 9, "LR48" 10; any other index is treated as "OFF".
    Fills all four sections of one side; those the slope does not need are pass-through. */
void xover_side_sections (bool isLowPass, int slopeIndex, float freqHz, BiquadSection out[XOVER_SIDE_SECTIONS]);

//==============================================================================
// Designers that write into *theResponseTables. Indexes outside their tables change nothing.

/** Designs PEQ band 0..7 of a channel; for an accepted type also stores the band frequency and, when the
    channel is peq_display_channel, selects the band's handle and moves it on the PEQ graph. Types 6 and
    above 8 change nothing at all. */
void peq_band_design (int channel, int band, int type, float freqHz, float gainDb, float q);

/** Designs dynamic EQ band 0..1 of a channel: redesigns the band filter (an unknown type keeps the old
    one), recomputes the level curve and mix values, stores the band frequency and, when the channel is
    deq_display_channel, moves the handle of the band's own graph. Never changes the displayed channel
    (only the page's tab does); leaves selected_handle alone. */
void deq_band_design (int channel, int band, int type, float freqHz, float q, float gainDb, float thresholdDb,
                      float ratio);

/** Rewrites the four sections of one crossover side and nothing else. */
void xover_side_design (int channel, bool isLowPass, int slopeIndex, float freqHz);
/** Helpers of xover_side_design; section is the channel's section index 0..7. */
void xover_section_identity (int channel, int section);
void xover_first_order (float K, int channel, bool isLowPass, int section);
void xover_second_order (float K, int channel, bool isLowPass, double d, int section);

//==============================================================================
// Evaluation

/** cos and sin of w and 2w at one frequency: computed once and shared by every section evaluated there. */
struct UnitPhase
{
    float c, s, c2, s2;
    explicit UnitPhase (float frequencyHz);
};

/** Squared magnitude |H|^2 of one section at a precomputed frequency. */
float magnitude_squared_at (const BiquadSection& section, const UnitPhase& phase);

/** The complex response H(e^jw) of one section: its squared magnitude is exactly what the drawn curves
    use, its phase what two summed ways need. */
std::complex<float> section_response_at (const BiquadSection& section, const UnitPhase& phase);

/** Product of the complex responses of count sections at frequencyHz. */
std::complex<float> response_complex_product (const BiquadSection* sections, int count, float frequencyHz);

/** Squared magnitude |H|^2 of one section at frequencyHz. */
float section_magnitude_squared (const BiquadSection& section, float frequencyHz);

/** Product of the squared magnitudes of count sections, sharing one sine and cosine. */
float response_product (const BiquadSection* sections, int count, float frequencyHz);

/** A graph's value source: a value from (curve index, frequency in Hz). */
using ResponseCallback = std::function<float (int curve, float frequencyHz)>;

/** Twice the crossover level in dB (20 log10 of a squared magnitude) plus twice the gain; curve is the channel.
    RESPONSE_FLOOR for a non-positive or undefined product or an unknown channel. */
float xover_response (int curve, float frequencyHz);

/** Twice the PEQ level of peq_display_channel in dB; with peq_shows_xover the channel's crossover and twice its
    gain are included. curve is ignored. RESPONSE_FLOOR for a non-positive or undefined product. */
float peq_response (int curve, float frequencyHz);

/** Output level in dB of dynamic EQ band 0 (band 1) of deq_display_channel for an input at display level
    curve (0..5 for -50..0 dB). RESPONSE_FLOOR for an unknown level or a non-positive result. */
float deq_response_band1 (int curve, float frequencyHz);
float deq_response_band2 (int curve, float frequencyHz);
