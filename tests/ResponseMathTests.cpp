// Display filter math against analog prototypes and closed-form references computed in double precision.
#include "graph/ResponseMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;
// The designs under test work at this sample rate, so the references have to be warped with the
// same one.
constexpr double fs = 96000.0;

/** A bilinear design with one prewarp constant equals its analog prototype at this normalised frequency. */
double warped (double f, double f0)
{
    // The result is 1 at f0 itself. Further up the frequency scale is stretched: for f0 = 1000,
    // 2000 Hz gives 2.002, but for f0 = 10000, 20000 Hz gives 2.26.
    return std::tan (pi * f / fs) / std::tan (pi * f0 / fs);
}

// Takes an amplitude, hence the factor 20. The two helpers below start from squared magnitudes and
// use 10, so the results can be compared directly.
double db (double amplitude)
{
    return 20.0 * std::log10 (amplitude);
}

// A section of zeros has magnitude 0 and gives minus infinity here, so this is meant for designed
// sections.
double sectionDb (const BiquadSection& s, double f)
{
    return 10.0 * std::log10 (section_magnitude_squared (s, static_cast<float> (f)));
}

// The pointer must lead to a full side of XOVER_SIDE_SECTIONS sections. Their squared magnitudes
// are multiplied, which adds up their levels in dB.
double sideDb (const BiquadSection* side, double f)
{
    return 10.0 * std::log10 (response_product (side, XOVER_SIDE_SECTIONS, static_cast<float> (f)));
}

/** Frequencies around f0 (an octave and more each way) that stay inside the display range. */
std::vector<double> sweepAround (double f0)
{
    std::vector<double> out;
    // For f0 = 16000 the ratios 1.4142, 2 and 8 fall away, because 22627 Hz is already past the
    // upper limit.
    for (double ratio : { 0.125, 0.5, 0.7071, 0.9, 1.0, 1.1, 1.4142, 2.0, 8.0 })
        if (f0 * ratio >= 20.0 && f0 * ratio <= 20000.0)
            out.push_back (f0 * ratio);
    return out;
}

// Names the parameters in a failure message, as one loop covers many settings.
std::string describe (const char* name, double f0, double gain, double q, double f)
{
    return std::string (name) + " f0=" + std::to_string (f0) + " gain=" + std::to_string (gain) +
           " q=" + std::to_string (q) + " at f=" + std::to_string (f);
}

//==============================================================================
// Analog prototypes, s normalised to the design frequency.

Complex peaking (Complex s, double V, double q)
{
    // At the centre s is j, the outer terms cancel, and (A / q) / (1 / (A q)) = A^2 = V remains.
    // The gain there does not depend on q.
    const double A = std::sqrt (V); // the cookbook peaking filter
    return (s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0);
}

/** Shelves: a boost by V, and a cut by V as the inverse of a boost by 1/V. */
Complex lowShelf1Boost (Complex s, double V)
{
    // For s near 0 this is V, for large s it is 1; the high shelf below has the two ends
    // exchanged.
    return (s + V) / (s + 1.0);
}
Complex highShelf1Boost (Complex s, double V)
{
    return (V * s + 1.0) / (s + 1.0);
}
Complex lowShelf2Boost (Complex s, double V)
{
    // The middle term grows with the square root of V, so numerator and denominator have the same
    // Butterworth shape, each at its own frequency.
    return (s * s + std::sqrt (2.0 * V) * s + V) / (s * s + std::sqrt (2.0) * s + 1.0);
}
Complex highShelf2Boost (Complex s, double V)
{
    // The low shelf with s replaced by 1/s: V now multiplies the highest power, so the gain is
    // reached at high frequencies.
    return (V * s * s + std::sqrt (2.0 * V) * s + 1.0) / (s * s + std::sqrt (2.0) * s + 1.0);
}

Complex shelf (Complex (*boost) (Complex, double), Complex s, double V)
{
    // Makes a cut the exact mirror image of the boost: V = 0.5 is one over a boost by 2. V = 1
    // takes the second branch and gives 1.
    return V > 1.0 ? boost (s, V) : 1.0 / boost (s, 1.0 / V);
}

Complex secondOrderLowPass (Complex s, double d)
{
    // At the cutoff s is j and the magnitude is 1 / d, so d = sqrt(2) gives the -3.01 dB of a
    // Butterworth filter.
    return 1.0 / (s * s + d * s + 1.0);
}
Complex secondOrderHighPass (Complex s, double d)
{
    // The low-pass with s replaced by 1/s, so both have the same level at the cutoff.
    return s * s / (s * s + d * s + 1.0);
}

/** |H|^2 of an order-n Butterworth low-pass at normalised frequency w. */
double butterworthPower (double w, int order)
{
    // At w = 1 this is 1/2 for any order, which is -3.01 dB; the order only sets how steeply it
    // falls beyond.
    return 1.0 / (1.0 + std::pow (w, 2 * order));
}

struct RecordingSink final : HandleFrequencySink
{
    // Keeps the calls in order, so tests can check both how often a handle moved and where it
    // went.
    std::vector<std::pair<int, float>> calls;
    void setHandleFrequency (int index, float frequencyHz) override { calls.emplace_back (index, frequencyHz); }
};

/** A fresh zero-filled record for each test. */
struct FreshTables : ::testing::Test
{
    // Declared before t, which refers to the record this object owns. While it lives, the design
    // and response functions work on that record.
    ScopedResponseTables scoped;
    ResponseTables& t = scoped.tables();
};

/** Cutoffs with the accuracy single-precision coefficients allow there: poles close to z = 1 at the
    lowest frequencies cost a few tenths of a dB. */
const struct Cutoff
{
    double f0, tolerance;
} cutoffs[] = {
    { 20, 0.5 }, { 30, 0.3 }, { 50, 0.15 }, { 100, 0.05 }, { 1000, 0.002 }, { 7000, 0.002 }, { 20000, 0.002 },
};

// Put into a coefficient to check that a broken section gives the floor value instead of reaching
// the graph.
const float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

//==============================================================================
TEST (PeqSection, ZeroGainIsExactPassThrough)
{
    // Types 7 and 8 are left out because they are plain high-pass and low-pass filters, which are
    // not flat at 0 dB.
    for (int type = 0; type <= 5; ++type)
        for (float f : { 20.0f, 440.0f, 20000.0f })
            for (float q : { 0.1f, 1.0f, 10.0f })
            {
                BiquadSection s;
                ASSERT_TRUE (peq_section (type, f, 0.0f, q, s));
                SCOPED_TRACE ("type " + std::to_string (type) + " f0=" + std::to_string (f) +
                              " q=" + std::to_string (q));
                EXPECT_EQ (s.b0, 1.0f);
                // With b0 = 1 and equal b and a coefficients, numerator and denominator are the
                // same number. Their ratio is exactly 1, which is why the level is compared
                // without a tolerance.
                EXPECT_EQ (s.b1, s.a1);
                EXPECT_EQ (s.b2, s.a2);
                EXPECT_EQ (sectionDb (s, 1000.0), 0.0);
            }
}

TEST (PeqSection, MatchesAnalogPrototypes)
{
    struct Row
    {
        const char* name;
        int type;
        double f0, gain, q;
        // All rows share this signature, so shelves and cut filters take a V or q that they do not
        // use.
        std::function<Complex (Complex, double V, double q)> prototype;
    };
    const auto lowShelf1 = [] (Complex s, double V, double) { return shelf (lowShelf1Boost, s, V); };
    const auto highShelf1 = [] (Complex s, double V, double) { return shelf (highShelf1Boost, s, V); };
    const auto lowShelf2 = [] (Complex s, double V, double) { return shelf (lowShelf2Boost, s, V); };
    const auto highShelf2 = [] (Complex s, double V, double) { return shelf (highShelf2Boost, s, V); };
    // V and q are ignored on purpose: the HP12 and LP12 rows pass a gain and a q of 3, and the
    // section must not react to them.
    const auto highPass = [] (Complex s, double, double) { return secondOrderHighPass (s, std::sqrt (2.0)); };
    const auto lowPass = [] (Complex s, double, double) { return secondOrderLowPass (s, std::sqrt (2.0)); };

    const Row rows[] = {
        { "PEQ", 1, 1000, 6, 1, peaking },         { "PEQ", 1, 1000, -12, 4, peaking },
        { "PEQ", 1, 250, 15, 0.3, peaking },       { "PEQ", 1, 8000, -15, 10, peaking },
        { "PEQ", 1, 16000, 9, 0.1, peaking },      { "LS6", 2, 1000, 9, 1, lowShelf1 },
        { "LS6", 2, 1000, -9, 1, lowShelf1 },      { "LS6", 2, 5000, -15, 1, lowShelf1 },
        { "LS12", 3, 1000, 12, 1, lowShelf2 },     { "LS12", 3, 1000, -12, 1, lowShelf2 },
        { "LS12", 3, 300, 3, 1, lowShelf2 },       { "HS6", 4, 1000, 9, 1, highShelf1 },
        { "HS6", 4, 1000, -9, 1, highShelf1 },     { "HS6", 4, 6000, -15, 1, highShelf1 },
        { "HS12", 5, 1000, 12, 1, highShelf2 },    { "HS12", 5, 1000, -12, 1, highShelf2 },
        { "HS12", 5, 12000, -4.5, 1, highShelf2 }, { "HP12", 7, 1000, 6, 3, highPass },
        { "LP12", 8, 3000, -6, 3, lowPass },
    };
    for (const auto& row : rows)
    {
        BiquadSection s;
        ASSERT_TRUE (peq_section (row.type, float (row.f0), float (row.gain), float (row.q), s)) << row.name;
        // The prototypes take an amplitude factor, not dB: 6 dB becomes 1.995.
        const double V = std::pow (10.0, row.gain / 20.0);
        for (double f : sweepAround (row.f0))
        {
            // The prototype is evaluated on the imaginary axis at the warped frequency, so the
            // bilinear transform's own frequency error does not count as a difference.
            const double expected = db (std::abs (row.prototype (Complex (0.0, warped (f, row.f0)), V, row.q)));
            // The tolerance grows with the depth of the level: 0.005 dB near 0 dB, 0.025 dB at -40
            // dB.
            EXPECT_NEAR (sectionDb (s, f), expected, 0.005 + 5e-4 * std::abs (expected))
                << describe (row.name, row.f0, row.gain, row.q, f);
        }
    }
}

TEST (PeqSection, PeakingReachesItsGainAtItsCentre)
{
    // Single-precision coefficients of a narrow low band are only good to a few hundredths of a dB.
    const struct
    {
        double f0, tolerance;
    } rows[] = { { 100, 0.03 }, { 1000, 0.002 }, { 5000, 0.002 }, { 19000, 0.002 } };
    for (const auto& row : rows)
        for (double gain : { -15.0, -0.5, 0.5, 7.5, 15.0 })
            for (double q : { 0.1, 0.7, 10.0 })
            {
                BiquadSection s;
                ASSERT_TRUE (peq_section (1, float (row.f0), float (gain), float (q), s));
                // Holds for wide and narrow bands alike, since q changes the width but not the
                // level at the centre.
                EXPECT_NEAR (sectionDb (s, row.f0), gain, row.tolerance) << describe ("PEQ", row.f0, gain, q, row.f0);
            }
}

TEST (PeqSection, ShelvesReachTheirGainDeepInTheShelf)
{
    struct Row
    {
        const char* name;
        int type;
        // The probe lies a factor of 100 from the corner, on the side the shelf lifts: below it
        // for low shelves, above it for high ones.
        double f0, probe;
    };
    const Row rows[] = {
        { "LS6", 2, 2000, 20 },
        { "LS12", 3, 2000, 20 },
        { "HS6", 4, 200, 20000 },
        { "HS12", 5, 200, 20000 },
    };
    for (const auto& row : rows)
        for (double gain : { -15.0, -6.0, 3.0, 15.0 })
        {
            BiquadSection s;
            ASSERT_TRUE (peq_section (row.type, float (row.f0), float (gain), 1.0f, s));
            EXPECT_NEAR (sectionDb (s, row.probe), gain, 0.05) << describe (row.name, row.f0, gain, 1, row.probe);
        }
}

TEST (PeqSection, UnknownTypesAreRefused)
{
    // 6 is a gap between the valid types, 9 comes right after the last one.
    for (int type : { -1, 6, 9, 100 })
    {
        BiquadSection s;
        // A marker value: a refused type must leave the caller's section as it was.
        s.b0 = 7.0f;
        EXPECT_FALSE (peq_section (type, 1000.0f, 6.0f, 1.0f, s)) << type;
        EXPECT_EQ (s.b0, 7.0f) << type;
    }
}

TEST_F (FreshTables, PeqDesignStoresTheBandAndMovesItsHandle)
{
    RecordingSink graph;
    t.peq_graph = &graph;
    t.peq_display_channel = 1;

    // "OFF" is pass-through but still places and selects the handle.
    peq_band_design (1, 3, 0, 1234.0f, 6.0f, 1.0f);
    // A reference, so the checks further down see what later calls did to this band.
    const BiquadSection& band = t.peq_sections[1][3];
    EXPECT_EQ (band.b0, 1.0f);
    EXPECT_EQ (band.b1, 0.0f);
    EXPECT_EQ (band.a1, 0.0f);
    EXPECT_EQ (t.peq_band_frequency[1][3], 1234.0f);
    EXPECT_EQ (t.selected_handle, 3);
    ASSERT_EQ (graph.calls.size(), 1u);
    // For the PEQ the handle index is the band index.
    EXPECT_EQ (graph.calls[0], std::make_pair (3, 1234.0f));

    // Unknown types and indexes change nothing at all.
    t.selected_handle = 5;
    // Valid channels are 0 and 1, valid bands 0 to 7. The first three rows have a valid place but
    // a refused type, the others a valid type but no such place.
    const struct
    {
        int channel, band, type;
    } ignored[] = {
        { 1, 3, 6 }, { 1, 3, 9 }, { 1, 3, -1 }, { 2, 3, 1 }, { -1, 3, 1 }, { 1, 8, 1 }, { 1, -1, 1 },
    };
    for (const auto& c : ignored)
    {
        peq_band_design (c.channel, c.band, c.type, 50.0f, 6.0f, 1.0f);
        EXPECT_EQ (band.b0, 1.0f) << c.channel << ' ' << c.band << ' ' << c.type;
        EXPECT_EQ (t.peq_band_frequency[1][3], 1234.0f);
        EXPECT_EQ (t.selected_handle, 5);
    }
    // Still the one call from the first design.
    EXPECT_EQ (graph.calls.size(), 1u);

    // The channel not displayed is designed, but its handle neither moves nor is selected.
    peq_band_design (0, 2, 1, 700.0f, 6.0f, 1.0f);
    EXPECT_EQ (t.peq_band_frequency[0][2], 700.0f);
    EXPECT_EQ (t.selected_handle, 5);
    EXPECT_EQ (graph.calls.size(), 1u);
    EXPECT_EQ (t.peq_display_channel, 1);

    // Without a graph installed the design still happens.
    t.peq_display_channel = 0;
    // The band designed below is on the displayed channel, so a move of its handle is due and must
    // cope with the missing graph.
    t.peq_graph = nullptr;
    peq_band_design (0, 7, 1, 500.0f, 6.0f, 1.0f);
    EXPECT_EQ (t.peq_band_frequency[0][7], 500.0f);
    EXPECT_NEAR (sectionDb (t.peq_sections[0][7], 500.0), 6.0, 0.002);
}

//==============================================================================
TEST (XoverSide, SlopesMatchAnalogPrototypes)
{
    struct Row
    {
        const char* token;
        int slope;
        std::function<double (double w)> lowPassPower; // |H|^2 of the low-pass side at normalised frequency
    };
    // A damping of sqrt(3) gives a squared magnitude of 1/3 at the cutoff, about -4.77 dB, so this
    // slope fits neither the -3 dB nor the -6 dB test below.
    const auto besselPower = [] (double w)
    { return std::norm (secondOrderLowPass (Complex (0.0, w), std::sqrt (3.0))); };
    // A Linkwitz-Riley filter is a Butterworth of half its order applied twice, hence the squares:
    // LR24 is order 2 squared. Slope 7 is missing because its two sections have different
    // frequencies; it has its own test below.
    const Row rows[] = {
        { "BUT6", 1, [] (double w) { return butterworthPower (w, 1); } },
        { "BUT12", 2, [] (double w) { return butterworthPower (w, 2); } },
        { "BES12", 3, besselPower },
        { "LR12", 4, [] (double w) { return std::pow (butterworthPower (w, 1), 2); } },
        { "BUT18", 5, [] (double w) { return butterworthPower (w, 3); } },
        { "BUT24", 6, [] (double w) { return butterworthPower (w, 4); } },
        { "LR24", 8, [] (double w) { return std::pow (butterworthPower (w, 2), 2); } },
        { "BUT48", 9, [] (double w) { return butterworthPower (w, 8); } },
        { "LR48", 10, [] (double w) { return std::pow (butterworthPower (w, 4), 2); } },
    };
    for (const auto& row : rows)
        for (double f0 : { 1000.0, 12000.0 })
            for (bool lowPass : { false, true })
            {
                BiquadSection side[XOVER_SIDE_SECTIONS];
                xover_side_sections (lowPass, row.slope, float (f0), side);
                for (double f : sweepAround (f0))
                {
                    const double w = warped (f, f0);
                    // The high-pass side is the low-pass prototype mirrored by s -> 1/s.
                    const double expected = 10.0 * std::log10 (row.lowPassPower (lowPass ? w : 1.0 / w));
                    // Loosened by 0.1 % of the level, as steep slopes reach great depths within
                    // the sweep.
                    EXPECT_NEAR (sideDb (side, f), expected, 0.005 + 1e-3 * std::abs (expected))
                        << row.token << (lowPass ? " low-pass" : " high-pass") << " f0=" << f0 << " f=" << f;
                }
            }
}

TEST (XoverSide, ButterworthIsMinus3dBAtItsCutoff)
{
    // These are the Butterworth slopes, of orders 1, 2, 3, 4 and 8. 10 log10(1/2) is -3.0103 dB.
    for (int slope : { 1, 2, 5, 6, 9 })
        for (const auto& cutoff : cutoffs)
            for (bool lowPass : { false, true })
            {
                BiquadSection side[XOVER_SIDE_SECTIONS];
                xover_side_sections (lowPass, slope, float (cutoff.f0), side);
                EXPECT_NEAR (sideDb (side, cutoff.f0), -3.0103, cutoff.tolerance)
                    << "slope " << slope << (lowPass ? " low-pass" : " high-pass") << " f0=" << cutoff.f0;
            }
}

TEST (XoverSide, LinkwitzRileyIsMinus6dBAtTheCrossover)
{
    for (int slope : { 4, 8, 10 })
        for (const auto& cutoff : cutoffs)
        {
            const double f0 = cutoff.f0;
            BiquadSection low[XOVER_SIDE_SECTIONS], high[XOVER_SIDE_SECTIONS];
            xover_side_sections (true, slope, float (f0), low);
            xover_side_sections (false, slope, float (f0), high);
            // Each side is down to half its amplitude at the crossover frequency, and 20
            // log10(1/2) is -6.0206 dB.
            EXPECT_NEAR (sideDb (low, f0), -6.0206, cutoff.tolerance) << "slope " << slope << " low-pass f0=" << f0;
            EXPECT_NEAR (sideDb (high, f0), -6.0206, cutoff.tolerance) << "slope " << slope << " high-pass f0=" << f0;
        }
}

TEST (XoverSide, FourthOrderBesselPairsItsDampingsLikeTheAmplifier)
{
    // High-pass: d = 1.2414 at 1.0588 f, then d = 1.9159 at 0.9444 f; the low-pass pairs them the other way.
    const float f0 = 1000.0f;
    // The factors are pi times 1.0588 and pi times 0.9444, so these are the prewarped constants of
    // the two section frequencies.
    const float kAbove = std::tan (3.3263733f * f0 / 96000.0f);
    const float kBelow = std::tan (2.9670765f * f0 / 96000.0f);
    for (bool lowPass : { false, true })
    {
        BiquadSection side[XOVER_SIDE_SECTIONS];
        xover_side_sections (lowPass, 7, f0, side);
        // The order of the frequencies is the same on both sides, above the cutoff first. The
        // dampings change places, so a design that reused one side's pairing for the other would
        // fail.
        const BiquadSection expected[2] = {
            xover_second_order_section (kAbove, lowPass, lowPass ? 1.9159488677978516 : 1.241405963897705),
            xover_second_order_section (kBelow, lowPass, lowPass ? 1.241405963897705 : 1.9159488677978516),
        };
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_FLOAT_EQ (side[i].b0, expected[i].b0) << (lowPass ? "low" : "high") << " section " << i;
            EXPECT_FLOAT_EQ (side[i].a1, expected[i].a1) << (lowPass ? "low" : "high") << " section " << i;
            EXPECT_FLOAT_EQ (side[i].a2, expected[i].a2) << (lowPass ? "low" : "high") << " section " << i;
        }
        // The third section is already pass-through, as a fourth-order slope needs two.
        EXPECT_FLOAT_EQ (side[2].b0, 1.0f);
    }
}

TEST (XoverSide, SectionsUsedPerSlope)
{
    const struct
    {
        // A section covers up to two orders, so BUT18 needs two and BUT48 four. LR12 takes two
        // first-order sections, and unknown slopes such as 11 and -1 leave the side flat.
        int slope;
        int used;
    } rows[] = {
        { 0, 0 }, { 1, 1 }, { 2, 1 }, { 3, 1 },  { 4, 2 },  { 5, 2 },  { 6, 2 },
        { 7, 2 }, { 8, 2 }, { 9, 4 }, { 10, 4 }, { 11, 0 }, { -1, 0 },
    };
    for (const auto& row : rows)
        for (bool lowPass : { false, true })
        {
            BiquadSection side[XOVER_SIDE_SECTIONS];
            xover_side_sections (lowPass, row.slope, 1000.0f, side);
            for (int i = 0; i < XOVER_SIDE_SECTIONS; ++i)
            {
                const BiquadSection& s = side[i];
                // Compared exactly, because pass-through sections are set to these values and not
                // calculated.
                const bool identity = s.b0 == 1.0f && s.b1 == 0.0f && s.b2 == 0.0f && s.a1 == 0.0f && s.a2 == 0.0f;
                // The used sections come first, pass-through fills the rest.
                EXPECT_EQ (identity, i >= row.used)
                    << "slope " << row.slope << (lowPass ? " low-pass" : " high-pass") << " section " << i;
            }
        }
}

TEST_F (FreshTables, SideDesignTouchesOnlyItsOwnSide)
{
    // Slope 9 uses all four sections of a side, so a wrong offset would show up in the high-pass
    // half.
    xover_side_design (0, true, 9, 2000.0f);
    for (int i = 0; i < XOVER_SIDE_SECTIONS; ++i)
    {
        // A b0 of 0 means not designed, since even a pass-through section has b0 = 1. Sections 0
        // to 3 are the high-pass side, 4 to 7 the low-pass side.
        EXPECT_EQ (t.xover_sections[0][i].b0, 0.0f) << "high-pass section " << i;
        EXPECT_NE (t.xover_sections[0][i + XOVER_SIDE_SECTIONS].b0, 0.0f) << "low-pass section " << i;
    }
    for (const auto& s : t.xover_sections[1])
        EXPECT_EQ (s.b0, 0.0f);

    xover_side_design (2, false, 1, 2000.0f); // no such channel
    xover_side_design (-1, false, 1, 2000.0f);
    EXPECT_EQ (t.xover_sections[0][0].b0, 0.0f);
}

TEST_F (FreshTables, CrossoverOffIsFlatAtTwiceTheGain)
{
    // The callback returns twice the level in dB, so -3.5 dB has to appear as -7.
    t.xover_gain[1] = -3.5f;
    xover_side_design (1, false, 0, 100.0f);
    xover_side_design (1, true, 0, 5000.0f);
    for (float f : { 20.0f, 100.0f, 1000.0f, 20000.0f, 48000.0f })
        EXPECT_FLOAT_EQ (xover_response (1, f), -7.0f) << f;

    // With a low-pass side the callback is twice the level in dB.
    xover_side_design (1, true, 8, 5000.0f);
    // Twice -6.0206 dB for the slope plus twice -3.5 dB for the gain gives -19.04.
    EXPECT_NEAR (xover_response (1, 5000.0f), 2.0 * -6.0206 - 7.0, 0.02);
}

TEST_F (FreshTables, CrossoverResponseGuards)
{
    // Never designed: the zero sections make the product 0.
    EXPECT_EQ (xover_response (0, 1000.0f), RESPONSE_FLOOR);

    // Both sides have to be designed, even as "OFF", before the product stops being 0; the level
    // is then exactly 0 with no gain set.
    xover_side_design (0, false, 0, 100.0f);
    xover_side_design (0, true, 0, 100.0f);
    EXPECT_EQ (xover_response (0, 1000.0f), 0.0f);
    // Section 5 belongs to the low-pass side. One broken coefficient spoils the product, and the
    // response falls back to the floor.
    t.xover_sections[0][5].a1 = notANumber;
    EXPECT_EQ (xover_response (0, 1000.0f), RESPONSE_FLOOR);

    // The curve index is the channel here, so 0 and 1 are the valid ones.
    for (int curve : { -1, 2, 6 })
        EXPECT_EQ (xover_response (curve, 1000.0f), RESPONSE_FLOOR) << curve;
}

TEST_F (FreshTables, PeqResponseAddsTheCrossoverOnlyWhenShown)
{
    // Never designed: guarded instead of log(0).
    EXPECT_EQ (peq_response (0, 1000.0f), RESPONSE_FLOOR);

    // All bands need a design first: one section left at zero would pull the whole product to 0.
    for (int band = 0; band < PEQ_BAND_COUNT; ++band)
        peq_band_design (1, band, 0, 100.0f, 0.0f, 1.0f);
    peq_band_design (1, 2, 1, 1000.0f, 6.0f, 2.0f);
    t.peq_display_channel = 1;
    // A gain of 6 dB, doubled by the callback.
    EXPECT_NEAR (peq_response (0, 1000.0f), 12.0, 0.005);
    EXPECT_NEAR (peq_response (0, 20.0f), 0.0, 0.005);

    t.xover_gain[1] = 1.5f;
    // Index 3 gives the same level as index 0, because the displayed channel and not the index
    // picks the PEQ curve.
    EXPECT_NEAR (peq_response (3, 1000.0f), 12.0, 0.005) << "the gain belongs to the crossover";

    t.peq_shows_xover = true;
    EXPECT_EQ (peq_response (0, 1000.0f), RESPONSE_FLOOR) << "crossover never designed";
    xover_side_design (1, false, 2, 1000.0f);
    xover_side_design (1, true, 0, 1000.0f);
    // 12 from the band, twice -3.0103 from the Butterworth high-pass at its cutoff, and twice 1.5
    // from the gain: 8.98.
    EXPECT_NEAR (peq_response (0, 1000.0f), 12.0 - 6.0206 + 3.0, 0.02);

    t.peq_display_channel = 2;
    EXPECT_EQ (peq_response (0, 1000.0f), RESPONSE_FLOOR);
}

//==============================================================================
TEST (DeqSection, FiltersMatchAnalogPrototypes)
{
    struct Row
    {
        const char* name;
        int type;
        double f0, gain, q;
        std::function<Complex (Complex, double V, double q)> prototype;
    };
    // Q is captured by value, so the returned function can be used after this call has ended.
    const auto bandPass = [] (double Q) { return [Q] (Complex s) { return s / Q / (s * s + s / Q + 1.0); }; };
    const Row rows[] = {
        // A cut keeps q; a boost narrows the band like the peaking filter's denominator, Q = sqrt(V) q.
        { "BP cut", 1, 1000, -12, 2, [&] (Complex s, double, double q) { return bandPass (q) (s); } },
        { "BP boost", 1, 1000, 12, 2,
          [&] (Complex s, double V, double q) { return bandPass (std::sqrt (V) * q) (s); } },
        { "BP 0 dB", 1, 5000, 0, 0.5, [&] (Complex s, double, double q) { return bandPass (q) (s); } },
        { "LP6", 2, 1000, 6, 1, [] (Complex s, double, double) { return 1.0 / (s + 1.0); } },
        { "LP12", 3, 2000, 6, 1, [] (Complex s, double, double) { return secondOrderLowPass (s, std::sqrt (2.0)); } },
        { "HP6", 4, 1000, 6, 1, [] (Complex s, double, double) { return s / (s + 1.0); } },
        { "HP12", 5, 500, 6, 1, [] (Complex s, double, double) { return secondOrderHighPass (s, std::sqrt (2.0)); } },
    };
    for (const auto& row : rows)
    {
        BiquadSection s;
        // The q comes before the gain here, while peq_section takes the gain first. Both are
        // floats, so the compiler would not notice an exchange.
        ASSERT_TRUE (deq_section (row.type, float (row.f0), float (row.q), float (row.gain), s)) << row.name;
        // For the boost of 12 dB V is 3.98, so the row with q = 2 is compared with a band-pass of
        // Q = 1.995 * 2 = 3.99.
        const double V = std::pow (10.0, row.gain / 20.0);
        for (double f : sweepAround (row.f0))
        {
            const double expected = db (std::abs (row.prototype (Complex (0.0, warped (f, row.f0)), V, row.q)));
            EXPECT_NEAR (sectionDb (s, f), expected, 0.01) << describe (row.name, row.f0, row.gain, row.q, f);
        }
    }

    BiquadSection off;
    // A marker that type 0 has to overwrite. Unlike in the PEQ, "OFF" here is a section of zeros,
    // because the band must contribute nothing.
    off.b0 = 5.0f;
    ASSERT_TRUE (deq_section (0, 1000.0f, 1.0f, 6.0f, off));
    EXPECT_EQ (section_magnitude_squared (off, 1000.0f), 0.0f);
    EXPECT_FALSE (deq_section (6, 1000.0f, 1.0f, 6.0f, off));
}

TEST (DeqLevel, CutExample)
{
    // G = -10 dB, T = -30 dB, R = 5: r = 0.8, T' = -17.5 dB, knee from -22.5 to -12.5 dB of input.
    const DeqLevel level = deq_level (-10.0f, -30.0f, 5.0f);
    const DeqLevelCurve& k = level.curve;
    // Half of r = 0.8.
    EXPECT_NEAR (k.S, 0.4, 1e-6);
    // The curve counts its input in units of 6 dB, so the knee's lower end is -22.5 / 6 = -3.75.
    EXPECT_NEAR (k.Xlo, -3.75, 1e-6);
    EXPECT_NEAR (k.Xhi, -12.5 / 6.0, 1e-6);
    EXPECT_NEAR (k.A, 0.12, 1e-6);
    EXPECT_NEAR (k.B, -0.5, 1e-6);
    // The knee's parabola touches 0 at its upper end, which ties its values together: C is A times
    // Xhi squared, 0.5208, and B has the size of 2 * 0.12 * 2.0833 = 0.5.
    EXPECT_NEAR (k.C, 0.12 * (12.5 / 6.0) * (12.5 / 6.0), 1e-6);
    EXPECT_NEAR (k.D, -7.0 / 6.0, 1e-5);

    // Inputs -50, -40, -30 lie on the line, -20 in the knee, -10 and 0 above it (full cut).
    const double expectedY[DEQ_LEVEL_COUNT] = { 6.5, 4.5, 2.5, 0.5625, 0.0, 0.0 };
    const double V = std::pow (10.0, -0.5);
    for (int i = 0; i < DEQ_LEVEL_COUNT; ++i)
    {
        EXPECT_NEAR (level.y[i], expectedY[i], 1e-4) << "input " << -50 + 10 * i << " dB";
        // With y = 0 the mix is V, the full cut, and as y grows it approaches 1, no change. For y
        // = 6.5 it is 1 - 0.473 * 0.684 = 0.676.
        const double mix = 1.0 - std::pow (10.0, -expectedY[i] / 20.0) * (1.0 - V);
        EXPECT_NEAR (level.mix[i], mix, 1e-5) << "input " << -50 + 10 * i << " dB";
    }
    EXPECT_NEAR (level.mix[5], V, 1e-6);
    // Index 2 is the -30 dB input and index 3 the -20 dB input.
    EXPECT_GT (level.mix[2], level.mix[3]) << "lower inputs are cut less";
}

TEST (DeqLevel, BoostExample)
{
    // G = +10 dB, T = -30 dB, R = 5: T' = -42.5 dB; full boost below -47.5 dB, fading out above -37.5 dB.
    const DeqLevel level = deq_level (10.0f, -30.0f, 5.0f);
    // Negative for a boost, where y grows with the input: above the knee it rises by 6.5 for each
    // 10 dB.
    EXPECT_NEAR (level.curve.S, -1.3, 1e-6);
    const double expectedY[DEQ_LEVEL_COUNT] = { 0.0, 1.828125, 8.125, 14.625, 21.125, 27.625 };
    const double V = std::pow (10.0, 0.5);
    for (int i = 0; i < DEQ_LEVEL_COUNT; ++i)
    {
        EXPECT_NEAR (level.y[i], expectedY[i], 1e-4) << "input " << -50 + 10 * i << " dB";
        // With V above 1 the bracket is negative, so the mix lies between 1 and V: 3.162 at the
        // lowest input, about 1.09 at the highest.
        const double mix = 1.0 - std::pow (10.0, -expectedY[i] / 20.0) * (1.0 - V);
        EXPECT_NEAR (level.mix[i], mix, 1e-5) << "input " << -50 + 10 * i << " dB";
    }
}

TEST_F (FreshTables, DeqFlatLines)
{
    // "OFF" contributes nothing, and a 0 dB band is all mix 1: either way the curves are the input levels.
    const struct
    {
        int type;
        float gain;
    } rows[] = {
        { 0, -10.0f }, { 0, 15.0f }, { 1, 0.0f }, { 2, 0.0f }, { 3, 0.0f }, { 4, 0.0f }, { 5, 0.0f },
    };
    for (const auto& row : rows)
        for (int band : { 0, 1 })
        {
            deq_band_design (1, band, row.type, 1000.0f, 1.0f, row.gain, -30.0f, 5.0f);
            const ResponseCallback callback =
                band == 0 ? ResponseCallback (deq_response_band1) : ResponseCallback (deq_response_band2);
            for (int k = 0; k < DEQ_LEVEL_COUNT; ++k)
                for (float f : { 20.0f, 1000.0f, 20000.0f })
                    EXPECT_NEAR (callback (k, f), -50.0 + 10.0 * k, 1e-3)
                        << "type " << row.type << " gain " << row.gain << " band " << band << " curve " << k;
        }
}

TEST_F (FreshTables, DeqDesignMovesItsOwnHandleAndNeverTheDisplayedChannel)
{
    RecordingSink left, right;
    t.deq_graphs[0] = &left;
    t.deq_graphs[1] = &right;
    // A value the calls below must leave alone, since selecting handles belongs to the PEQ.
    t.selected_handle = 4;
    t.deq_display_channel = 1;

    // Channel A designed while B is displayed: B stays displayed, no handle moves.
    deq_band_design (0, 1, 1, 500.0f, 1.0f, -10.0f, -30.0f, 5.0f);
    EXPECT_EQ (t.deq_display_channel, 1);
    // The design itself is stored although the channel is not on display.
    EXPECT_EQ (t.deq_band_frequency[0][1], 500.0f);
    EXPECT_TRUE (right.calls.empty());

    deq_band_design (1, 1, 1, 2000.0f, 1.0f, -10.0f, -30.0f, 5.0f);
    EXPECT_EQ (t.deq_display_channel, 1);
    EXPECT_EQ (t.deq_band_frequency[1][1], 2000.0f);
    EXPECT_EQ (t.selected_handle, 4);
    EXPECT_TRUE (left.calls.empty());
    ASSERT_EQ (right.calls.size(), 1u);
    // The handle index is 0 although the band is 1, because each band has a graph of its own here.
    EXPECT_EQ (right.calls[0], std::make_pair (0, 2000.0f));

    // In the band's pass band curve k lies at L_k + 20 log10 (mix_k).
    for (int k = 0; k < DEQ_LEVEL_COUNT; ++k)
        EXPECT_NEAR (deq_response_band2 (k, 2000.0f), -50.0 + 10.0 * k + db (t.deq_mix[1][1][k]), 1e-3) << k;
    // Curve 5 has an input of 0 dB, which this setting cuts by the full 10 dB.
    EXPECT_NEAR (deq_response_band2 (5, 2000.0f), -10.0, 1e-3);

    // An unknown type keeps the filter but still takes the new compressor values and frequency.
    const BiquadSection before = t.deq_sections[1][1];
    deq_band_design (1, 1, 6, 3000.0f, 1.0f, 0.0f, -30.0f, 5.0f);
    EXPECT_EQ (t.deq_sections[1][1].b0, before.b0);
    EXPECT_EQ (t.deq_sections[1][1].a1, before.a1);
    // A gain of 0 dB means a mix of 1 at any input, which shows that the new compressor values
    // were taken.
    EXPECT_EQ (t.deq_mix[1][1][0], 1.0f);
    EXPECT_EQ (t.deq_band_frequency[1][1], 3000.0f);

    // Indexes outside the tables change nothing, not even the displayed channel.
    deq_band_design (2, 0, 1, 100.0f, 1.0f, -10.0f, -30.0f, 5.0f);
    deq_band_design (0, 2, 1, 100.0f, 1.0f, -10.0f, -30.0f, 5.0f);
    EXPECT_EQ (t.deq_display_channel, 1);
    // The second call came from the design with the unknown type at 3000 Hz; the two out-of-range
    // calls added none.
    EXPECT_EQ (right.calls.size(), 2u);
    EXPECT_TRUE (left.calls.empty());
}

TEST_F (FreshTables, DeqResponseGuards)
{
    deq_band_design (0, 0, 1, 1000.0f, 1.0f, -10.0f, -30.0f, 5.0f);
    // Valid curves are 0 to 5, one for each input level.
    for (int curve : { -1, 6 })
        EXPECT_EQ (deq_response_band1 (curve, 1000.0f), RESPONSE_FLOOR) << curve;
    // No such channel, so both bands have to give the floor instead of reading past the tables.
    t.deq_display_channel = 2;
    EXPECT_EQ (deq_response_band1 (0, 1000.0f), RESPONSE_FLOOR);
    EXPECT_EQ (deq_response_band2 (0, 1000.0f), RESPONSE_FLOOR);
}

TEST (ResponseTablesScope, InstallsAFreshRecordAndRestoresThePrevious)
{
    // Taken before the inner scope, whose end has to bring back this very pointer.
    ResponseTables* const outer = theResponseTables;
    {
        ScopedResponseTables scoped;
        EXPECT_EQ (theResponseTables, &scoped.tables());
        // The call names no record: it writes to whichever one is installed, and the next line
        // finds the result in the scoped one.
        peq_band_design (0, 0, 1, 100.0f, 3.0f, 1.0f);
        EXPECT_EQ (scoped.tables().peq_band_frequency[0][0], 100.0f);
    }
    EXPECT_EQ (theResponseTables, outer);
}
