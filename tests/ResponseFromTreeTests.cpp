// Designing display filters straight from the parameter tree: indexes from group ids, values from parameters.
#include "TestHelpers.h"

#include "graph/ResponseFromTree.h"
#include "graph/ResponseMath.h"

#include <cmath>

using testing_helpers::FactoryTree;

namespace
{
/** The factory tree with a fresh display record. */
struct TreeAndTables : FactoryTree
{
    ScopedResponseTables scoped;
    ResponseTables& t = scoped.tables();
};

double sectionDb (const BiquadSection& s, float f)
{
    return 10.0 * std::log10 (section_magnitude_squared (s, f));
}
} // namespace

TEST_F (TreeAndTables, PeqBandTakesChannelBandAndValuesFromTheTree)
{
    Cpeq& band = *channel (2).peq->bands[4]; // channel B, band 5: factory "PEQ" at 1 kHz, 0 dB
    band.gain->setValue (6.0f);
    band.qual->setValue (2.0f);
    t.peq_display_channel = 1; // handles move for the displayed channel only
    peq_band_from_tree (band);

    EXPECT_EQ (t.peq_band_frequency[1][4], band.freq->getValue());
    EXPECT_EQ (t.selected_handle, 4);
    EXPECT_NEAR (sectionDb (t.peq_sections[1][4], band.freq->getValue()), 6.0, 0.002);
    EXPECT_EQ (t.peq_sections[0][4].b0, 0.0f) << "channel A untouched";
}

TEST_F (TreeAndTables, DeqBandCombinesFilterAndCompressorGroups)
{
    Cdeq& band = *channel (1).deq->bands[1]; // channel A, band 2: factory "BP" at 2 kHz, -30 dB, ratio 5
    band.comp->mgain->setValue (-10.0f);
    t.deq_display_channel = 1;
    deq_band_from_tree (band);

    EXPECT_EQ (t.deq_display_channel, 1) << "only the page's tab chooses the displayed channel";
    EXPECT_EQ (t.deq_band_frequency[0][1], band.filt->freq->getValue());
    const DeqLevel expected = deq_level (-10.0f, -30.0f, 5.0f);
    for (int k = 0; k < DEQ_LEVEL_COUNT; ++k)
        EXPECT_FLOAT_EQ (t.deq_mix[0][1][k], expected.mix[k]) << k;
    EXPECT_NEAR (sectionDb (t.deq_sections[0][1], band.filt->freq->getValue()), 0.0, 0.002) << "band-pass peak";
}

TEST_F (TreeAndTables, CrossoverSideAndGainLandInTheirSlots)
{
    Cxover& lowPass = *channel (2).xover->lp; // factory "OFF" at 15 kHz
    lowPass.type->setPosition (2);            // "BUT12"
    xover_side_from_tree (lowPass);

    const float f = lowPass.freq->getValue();
    EXPECT_EQ (t.xover_side_frequency[3], f);
    EXPECT_NEAR (10.0 * std::log10 (response_product (t.xover_sections[1] + 4, 4, f)), -3.0103, 0.01);
    EXPECT_EQ (t.xover_sections[1][0].b0, 0.0f) << "the high-pass side is not designed";

    xover_side_from_tree (*channel (1).xover->hp); // "OFF": four pass-through sections
    EXPECT_EQ (t.xover_side_frequency[0], channel (1).xover->hp->freq->getValue());
    EXPECT_EQ (t.xover_sections[0][3].b0, 1.0f);

    channel (2).xover->gain->gain->setValue (3.5f);
    xover_gain_from_tree (*channel (2).xover->gain);
    EXPECT_FLOAT_EQ (t.xover_gain[1], 3.5f);
    EXPECT_EQ (t.xover_gain[0], 0.0f);
}
