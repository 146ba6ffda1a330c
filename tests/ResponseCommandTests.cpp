// tessaro-preset response: CSV of the graphs' levels for preset files, and its command-line errors.
#include "CommandRun.h"
#include "TestHelpers.h"

#include "tools/PresetCommands.h"

#include <cmath>
#include <fstream>
#include <sstream>

using testing_helpers::TempFolder;

using testing_helpers::Run;
using testing_helpers::run;

namespace
{

struct Csv
{
    // Kept as written, so tests can compare the column names and their order.
    std::string header;
    std::vector<std::vector<double>> rows; // hz, then one value per column

    /** The row at hz, interpolated linearly over log frequency between the two rows around it. */
    std::vector<double> near (double hz) const
    {
        // Finds the first row at or above hz, or the last row. At least two rows are needed, since
        // both i - 1 and i are read.
        std::size_t i = 1;
        while (i + 1 < rows.size() && rows[i][0] < hz)
            ++i;
        const auto& lo = rows[i - 1];
        const auto& hi = rows[i];
        // Outside the table the weight is clamped, so the nearest end row is returned. Between
        // rows at 100 and 400 Hz, 200 Hz gives log 2 / log 4 = 0.5.
        const double w = juce::jlimit (0.0, 1.0, std::log (hz / lo[0]) / std::log (hi[0] / lo[0]));
        std::vector<double> row (lo.size());
        // Column 0 is blended linearly too, so it is not exactly hz: the weight 0.5 above gives
        // 250, not 200. Callers read from column 1 on.
        for (std::size_t c = 0; c < row.size(); ++c)
            row[c] = lo[c] + w * (hi[c] - lo[c]);
        return row;
    }
};

Csv parse (const std::string& text)
{
    Csv csv;
    std::istringstream in (text);
    std::getline (in, csv.header);
    for (std::string line; std::getline (in, line);)
    {
        std::vector<double> row;
        std::istringstream fields (line);
        // A field that is not a number makes stod throw, which fails the test that asked for the
        // table.
        for (std::string field; std::getline (fields, field, ',');)
            row.push_back (std::stod (field));
        csv.rows.push_back (row);
    }
    return csv;
}

/** A preset file holding these lines on top of the factory state. */
struct PresetFile
{
    // Has to stay before path, whose initialiser uses it.
    TempFolder temp;
    std::string path = temp.file ("test.kdp").getFullPathName().toStdString();

    // The lines go in front of the end marker as they are, so each of them has to bring its own CR
    // LF.
    explicit PresetFile (const std::string& lines)
    {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the command reads it.
        std::ofstream (path, std::ios::binary) << "Test\r\nBEGIN_OSC_DATA\r\n" << lines << "END_OSC_DATA\r\n";
    }

    // With 2001 points neighbouring rows are about 0.35 % apart in frequency, which keeps the
    // interpolation in near() from hiding a narrow peak.
    Csv response (const std::string& curve, const std::string& channel, int points = 2001) const
    {
        const auto result = run ({ "response", path, "--curve", curve, "--channel", channel, "--points",
                                   std::to_string (points) });
        // Not an ASSERT, since those cannot be used in a function that returns a value. After a
        // failure the output is still parsed.
        EXPECT_EQ (result.code, 0) << result.err;
        return parse (result.out);
    }
};
} // namespace

TEST (ResponseCommand, FlatPresetGivesZeroDecibelsAndTheSixDynamicLevels)
{
    // In DUAL both channels are independent, so A and B can each be asked for.
    const PresetFile flat ("/ampmode s DUAL\r\n");
    for (const char* channel : { "A", "B" })
    {
        for (const char* curve : { "peq", "xover", "peq+xover" })
        {
            const auto csv = flat.response (curve, channel, 50);
            EXPECT_EQ (csv.header, "hz,db");
            ASSERT_EQ (csv.rows.size(), 50u);
            for (const auto& r : csv.rows)
                EXPECT_EQ (r[1], 0.0) << curve << " " << channel << " at " << r[0];
        }
        const auto deq = flat.response ("deq2", channel, 50);
        EXPECT_EQ (deq.header, "hz,L-50,L-40,L-30,L-20,L-10,L0");
        // Column 1 + k holds the curve for an input of -50 + 10 k dB, and with no band at work the
        // output equals the input.
        for (const auto& r : deq.rows)
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR (r[1 + k], -50.0 + 10.0 * k, 0.001) << channel << " at " << r[0];
    }
}

TEST (ResponseCommand, PeakingBandReachesItsGainAtItsCentreOnItsOwnChannel)
{
    const PresetFile file ("/channel/1/peq/5 sfff PEQ 1k00 +6.0 1.00\r\n");
    const auto a = file.response ("peq", "A");
    EXPECT_NEAR (a.near (1000.0)[1], 6.0, 0.01) << "real dB: half the callback value";
    double peak = -100.0;
    for (const auto& r : a.rows)
        peak = std::max (peak, r[1]);
    // The highest value in the whole table is the gain itself, so the curve does not overshoot
    // beside the centre.
    EXPECT_NEAR (peak, 6.0, 0.01);
    EXPECT_NEAR (a.near (20.0)[1], 0.0, 0.05);

    // Exactly zero, not nearly: a band on channel 1 must not reach channel B at all.
    for (const auto& r : file.response ("peq", "B").rows)
        EXPECT_EQ (r[1], 0.0);
}

TEST (ResponseCommand, CrossoverLevelsIncludeTheGainAndJoinThePeqCurveOnlyWhenAsked)
{
    // Linkwitz-Riley 24 dB high-pass: -6.02 dB at its frequency; the output gain adds 3 dB.
    const PresetFile file ("/channel/2/xover/hp sf LR24 1k00\r\n/channel/2/xover/gain f +3.0\r\n");
    const auto xover = file.response ("xover", "B");
    EXPECT_NEAR (xover.near (1000.0)[1], 3.0 - 6.02, 0.02);
    EXPECT_NEAR (xover.near (20000.0)[1], 3.0, 0.01);
    // 20 Hz is more than five octaves below the cutoff, so at 24 dB per octave the true level is
    // far under this bound.
    EXPECT_LT (xover.near (20.0)[1], -40.0);

    // The PEQ is flat here, so the joined curve has the crossover's own level. The two checks
    // below show that neither "peq" nor channel A picks it up.
    EXPECT_NEAR (file.response ("peq+xover", "B").near (1000.0)[1], 3.0 - 6.02, 0.02);
    EXPECT_EQ (file.response ("peq", "B").near (1000.0)[1], 0.0);
    EXPECT_EQ (file.response ("xover", "A").near (1000.0)[1], 0.0);
}

TEST (ResponseCommand, DynamicBandCutsFullyAboveItsKneeAtTheBandFrequency)
{
    // -10 dB, threshold -30, ratio 5: full cut from -12.5 dB input up (T' = -17.5 dB).
    const PresetFile file ("/channel/1/deq/1/comp fff -10.0 -30.0 5.0\r\n/channel/1/deq/1/filt sff BP 1k00 1.00\r\n");
    // Column 6 is the 0 dB input, column 5 is -10 dB and column 3 is -30 dB.
    const auto centre = file.response ("deq1", "A").near (1000.0);
    EXPECT_NEAR (centre[6], -10.0, 0.02) << "0 dB input";
    EXPECT_NEAR (centre[5], -20.0, 0.02) << "-10 dB input";
    EXPECT_GT (centre[3], -40.0) << "-30 dB input: only partly cut";
    // The two bounds ask for a cut of more than 0.5 dB and less than the full 10 dB; this setting
    // gives about 6.2 dB.
    EXPECT_LT (centre[3], -30.5) << "-30 dB input: only partly cut";

    const auto far = file.response ("deq1", "A").near (20.0);
    EXPECT_NEAR (far[6], 0.0, 0.1);
    EXPECT_NEAR (file.response ("deq2", "A").near (1000.0)[6], 0.0, 0.001) << "band 2 is still flat";
}

TEST (ResponseCommand, PointsAreLogSpacedFrom20HzTo20kHz)
{
    const PresetFile flat ("");
    const auto result = run ({ "response", flat.path, "--channel", "A", "--curve", "peq" });
    ASSERT_EQ (result.code, 0) << result.err;
    const auto csv = parse (result.out);
    ASSERT_EQ (csv.rows.size(), 200u) << "default";
    EXPECT_EQ (csv.rows.front()[0], 20.0);
    EXPECT_EQ (csv.rows.back()[0], 20000.0);
    // 200 points have 199 steps between them, so neighbours differ by the factor 1000^(1/199),
    // about 1.035.
    EXPECT_NEAR (csv.rows[1][0] / csv.rows[0][0], std::pow (1000.0, 1.0 / 199.0), 1e-3);
    // The smallest number allowed, which leaves just the two end frequencies.
    EXPECT_EQ (flat.response ("peq", "A", 2).rows.size(), 2u);
}

TEST (ResponseCommand, WrongCommandLinesExitWith64AndSayWhy)
{
    const PresetFile file ("");
    const std::string f = file.path;
    struct Case { std::vector<std::string> args; std::string message; };
    // The message is a part of the expected error text, so rows can name just the words that
    // matter.
    const Case cases[] = {
        { { "response" }, "no FILE given" },
        { { "response", f, "--channel", "A" }, "--curve is missing" },
        { { "response", f, "--curve", "peq" }, "--channel is missing" },
        { { "response", f, "--curve", "eq", "--channel", "A" }, "--curve must be peq, xover, peq+xover, deq1 or deq2, not \"eq\"" },
        { { "response", f, "--curve", "peq", "--channel", "a" }, "--channel must be A or B, not \"a\"" },
        { { "response", f, "--curve", "peq", "--channel", "A", "--points", "1" }, "--points must be a whole number from 2 to 100000, not \"1\"" },
        { { "response", f, "--curve", "peq", "--channel", "A", "--points", "100001" }, "not \"100001\"" },
        { { "response", f, "--curve", "peq", "--channel", "A", "--points", "-5" }, "not \"-5\"" },
        { { "response", f, "--curve", "peq", "--channel", "A", "--points" }, "--points needs a value" },
        { { "response", f, "--curve", "peq", "--curve", "xover", "--channel", "A" }, "--curve given twice" },
        { { "response", f, "--curve", "peq", "--channel", "A", "--width", "3" }, "unknown option \"--width\"" },
        { { "response", f, "other.kdp", "--curve", "peq", "--channel", "A" }, "more than one FILE" },
        { { "response", "missing.kdp", "--curve", "nope", "--channel", "A" }, "--curve must be" }, // before the file
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.code, 64) << c.message;
        EXPECT_EQ (result.err.rfind ("tessaro-preset: response: ", 0), 0u) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        // A refused command line must not leave a partial table on standard output.
        EXPECT_TRUE (result.out.empty()) << c.message;
    }

    const auto missing = run ({ "response", file.temp.file ("gone.kdp").getFullPathName().toStdString(), "--curve",
                                "peq", "--channel", "A" });
    // A missing file has its own exit code, apart from the 64 of a wrong command line.
    EXPECT_EQ (missing.code, 2);
    EXPECT_NE (missing.err.find ("no such file"), std::string::npos) << missing.err;
    EXPECT_NE (run ({ "--help" }).out.find ("response FILE --curve"), std::string::npos);
}
