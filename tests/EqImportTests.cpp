// Measured EQ into PEQ bands: both text formats, the mapping, the grid warnings, every refusal
// leaving the tree alone, and the command line.
#include "TestHelpers.h"

#include "import/EqImport.h"
#include "tools/PresetCommands.h"

#include <fstream>
#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;

namespace
{
const std::string data = TESSARO_TEST_DATA "/eq/";

std::string bandLine (Cpeq& band)
{
    char text[64];
    band.writeText (text, sizeof (text));
    return std::string (band.type->getText()) == "OFF" ? "OFF" : text + 1;
}

bool mentions (const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& l : lines)
        if (l.find (part) != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST_F (FactoryTree, ImportsTheMeasurementProgramsFilterSettings)
{
    const auto eq = eqimport::parseFile (data + "rew-generic.txt", false);
    ASSERT_TRUE (eq.ok) << eq.error;
    ASSERT_EQ (eq.filters.size(), 5u); // None and OFF are not filters
    EXPECT_FALSE (eq.hasPreamp);

    channel (2).peq->bands[6]->freq->setValue (4321.0f);
    const auto moved = eqimport::apply (eq, channel (2));
    std::vector<std::string> bands;
    for (auto* band : channel (2).peq->bands)
        bands.push_back (bandLine (*band));
    EXPECT_EQ (bands, (std::vector<std::string> { "PEQ 53.9  -5.0 4.00", "LS12 45.0  +4.5 1.00", "PEQ 112.5  -7.5 10.0",
                                                  "HS6 8k00  -2.0 1.00", "PEQ 2k50  -1.5 1.41", "OFF", "OFF", "OFF" }));
    EXPECT_NEAR (channel (2).peq->bands[6]->freq->getValue(), 4321.0f, 0.1f); // an OFF band keeps its values
    EXPECT_NEAR (channel (2).peq->bands[0]->freq->getValue(), 53.9f, 0.01f); // the fine position, as typed
    // -7.3 dB is off the 0.5 dB grid and Q 12 beyond the top: both said.
    EXPECT_TRUE (mentions (moved, "line 14: gain -7.30 dB becomes -7.50 dB"));
    EXPECT_TRUE (mentions (moved, "line 14: Q 12.000 becomes 10.000"));
    EXPECT_EQ (moved.size(), 2u);
    EXPECT_EQ (channel (1).peq->bands[0]->type->getPosition(), 1); // the other channel is untouched
}

TEST_F (FactoryTree, ImportsEqualizerApoTextWithPreampsAndShelves)
{
    const auto eq = eqimport::parseFile (data + "apo-autoeq.txt", false);
    ASSERT_TRUE (eq.ok) << eq.error;
    ASSERT_TRUE (eq.hasPreamp);
    EXPECT_NEAR (eq.preamp, -5.1f, 1e-4f); // two preamp lines add up

    channel (1).peq->bands[0]->qual->setValue (3.0f);
    const auto moved = eqimport::apply (eq, channel (1));
    std::vector<int> types;
    for (auto* band : channel (1).peq->bands)
        types.push_back (band->type->getPosition());
    EXPECT_EQ (types, (std::vector<int> { 3, 1, 5, 2, 5, 0, 0, 0 })); // LS12 PEQ HS12 LS6 HS12
    EXPECT_NEAR (channel (1).peq->bands[0]->qual->getValue(), 3.0f, 0.01f); // a shelf keeps the band's Q
    EXPECT_FLOAT_EQ (channel (1).xover->gain->gain->getValue(), -5.1f);
    EXPECT_TRUE (mentions (eq.warnings, "line 7: the shelf's Q 1.20 is not kept"));
    EXPECT_FALSE (mentions (eq.warnings, "line 3:")); // Q 0.70 is the amplifier's own shelf
    EXPECT_TRUE (mentions (moved, "gain -3.20 dB becomes -3.00 dB"));
    EXPECT_TRUE (mentions (moved, "gain -2.40 dB becomes -2.50 dB"));
}

TEST_F (FactoryTree, RefusalsNameTheLineAndChangeNothing)
{
    struct Case { std::string text; bool skip; const char* error; };
    std::string nine;
    for (int i = 1; i <= 9; ++i)
        nine += "Filter " + std::to_string (i) + ": ON PK Fc 100 Hz Gain -1 dB Q 1\n";
    const Case cases[] = {
        { nine, false, "line 9: more than eight active filters" },
        { "Filter 1: ON PK Fc 100 Hz Gain -1 dB Q 1\nFilter 2: ON LP Fc 80 Hz\n", false, "line 2: the amplifier has no equivalent for a LP filter" },
        { "Filter 1: ON LP Q Fc 80 Hz Q 0.7\n", false, "line 1: the amplifier has no equivalent for a LP Q filter" },
        { "Filter 1: ON All pass Fc 80 Hz Q 0.7\n", false, "no equivalent for a ALL PASS filter" },
        { "Filter 1: ON PK Fc abc Hz Gain -1 dB Q 1\n", false, "line 1: cannot read the value after Fc" },
        { "Filter 1: ON PK Fc 100 Hz Gain -1 dB\n", false, "line 1: frequency, gain and Q are needed" },
        { "Header\nFilter 2: ON XYZ Fc 100 Hz Gain 1 dB\n", false, "line 2: unknown filter type \"XYZ\"" },
        { "Preamp: loud\n", false, "line 1: cannot read the preamp" },
        { "GraphicEQ: 20 -1; 40 2\n", false, "line 1: the amplifier has no equivalent for GraphicEQ:" },
        { std::string ("Filter 1: ON PK\0 Fc", 20), false, "not a text file" },
        { "Filter 1: MAYBE PK Fc 100 Hz Gain 1 dB Q 1\n", false, "line 1: cannot read" },
    };
    const auto before = writePresetBody (root());
    for (const auto& c : cases)
    {
        const auto eq = eqimport::parse (c.text, c.skip);
        EXPECT_FALSE (eq.ok) << c.text;
        EXPECT_NE (eq.error.find (c.error), std::string::npos) << eq.error;
    }
    EXPECT_EQ (writePresetBody (root()), before);

    // Asked to, the unsupported filters are left out and listed.
    const auto skipped = eqimport::parse ("Filter 1: ON LP Fc 80 Hz\nFilter 2: ON PK Fc 100 Hz Gain -1 dB Q 1\n", true);
    ASSERT_TRUE (skipped.ok);
    EXPECT_EQ (skipped.filters.size(), 1u);
    EXPECT_EQ (skipped.skipped, (std::vector<std::string> { "line 1: LP filter left out" }));
}

TEST (PresetToolImportEq, ExitCodesAndOutputOnlyWhenDone)
{
    TempFolder temp;
    const auto in = temp.file ("show.kdp").getFullPathName().toStdString();
    const auto out = temp.file ("tuned.kdp").getFullPathName().toStdString();
    std::ofstream (in, std::ios::binary) << "Show\r\nBEGIN_OSC_DATA\r\n/channel/2/delay fi 1.5 0\r\nEND_OSC_DATA\r\n";
    const auto lp = temp.file ("lp.txt").getFullPathName().toStdString();
    std::ofstream (lp) << "Filter 1: ON LP Fc 80 Hz\nFilter 2: ON PK Fc 100 Hz Gain -1.2 dB Q 1\n";

    auto run = [] (std::vector<std::string> args, std::string* err = nullptr) {
        std::ostringstream o, e;
        const int code = presetcli::run (args, o, e);
        if (err != nullptr)
            *err = e.str();
        return code;
    };
    std::string said;
    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "A", "--into", in, "--out", out }, &said), 1);
    EXPECT_NE (said.find ("line 1: the amplifier has no equivalent for a LP filter"), std::string::npos) << said;
    EXPECT_FALSE (juce::File (out).exists());

    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "B", "--into", in, "--out", out, "--skip-unsupported" }, &said), 0);
    EXPECT_NE (said.find ("skipped: line 1: LP filter left out"), std::string::npos) << said;
    EXPECT_NE (said.find ("gain -1.20 dB becomes -1.00 dB"), std::string::npos) << said;
    const auto text = juce::File (out).loadFileAsString();
    EXPECT_TRUE (text.contains ("/channel/2/peq/1 sfff PEQ 100.0  -1.0 1.00")) << text;
    EXPECT_TRUE (text.contains ("/channel/2/peq/2 sfff OFF")) << text;
    EXPECT_TRUE (text.contains ("/channel/2/delay fi   1.50 0")) << text;
    EXPECT_TRUE (text.contains ("/channel/1/peq/1 sfff PEQ 40.0")) << text;

    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "C", "--into", in, "--out", out }), 64);
    EXPECT_EQ (run ({ "import-eq", TESSARO_TEST_DATA "/eq/none.txt", "--channel", "A", "--into", in, "--out", out }), 2);
    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "A", "--into", in + ".missing", "--out", out }), 2);
}
