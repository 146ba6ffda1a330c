// Measurements against the processing: reading every file format and refusal, the prediction against the
// drawn curves, the fit on the parameters' grid against a continuous fit, and two ways summed and aligned.
#include "SyntheticMeasurements.h"
#include "TestHelpers.h"

#include "capture/MeasurementText.h"
#include "graph/ResponseFromTree.h"
#include "measure/Align.h"
#include "measure/Figures.h"
#include "measure/Fit.h"
#include "model/TextEncoding.h"
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "tools/PresetCommands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;
using namespace measure;
using namespace synthetic_measurements;

namespace
{
/** n points over 20 Hz - 20 kHz in the given layout; level and phase from functions of frequency. */
std::string table (int n, const std::string& separator, const std::string& eol, bool phase, bool decimalComma = false,
                   std::function<double (double)> level = {}, std::function<double (double)> phaseDeg = {})
{
    // Needs n of at least 2, since the exponent below divides by n - 1.
    std::string out;
    for (int i = 0; i < n; ++i)
    {
        // Equal ratios between neighbours: i = 0 gives 20 Hz and i = n - 1 gives 20 * 1000 = 20000
        // Hz. The frequencies therefore rise strictly, as the reader demands.
        const double f = 20.0 * std::pow (1000.0, i / (n - 1.0));
        char line[128];
        // Without a level function the levels cycle 80, 81, 82, 80, ..., so the checks can name
        // the value at an index: row 1 holds 81 dB.
        std::snprintf (line, sizeof (line), "%.4f%s%.4f", f, separator.c_str(), level ? level (f) : 80.0 + i % 3);
        std::string text = line;
        if (phase)
        {
            // The default phase falls by 10 degrees a row, so row 2 holds -20 degrees. Over 40
            // rows it runs to -390 without being wrapped.
            std::snprintf (line, sizeof (line), "%s%.3f", separator.c_str(), phaseDeg ? phaseDeg (f) : -10.0 * i);
            text += line;
        }
        // Swaps the dots of the whole row after it is assembled, so a separator used with decimal
        // commas must itself be something else, such as a semicolon or a tab.
        if (decimalComma)
            for (auto& c : text)
                if (c == '.')
                    c = ',';
        // The last row gets a line end too, so a caller can append a further row directly and it
        // starts on a line of its own.
        out += text + eol;
    }
    return out;
}

// Widens each character to two bytes by adding a zero byte, which is right for ASCII input and
// nothing beyond it.
std::string utf16 (const std::string& ascii, bool bigEndian)
{
    // The byte order mark comes first: FE FF for big-endian, FF FE for little-endian.
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    // The braces build a two-character string from a list. A string literal holding the zero byte
    // would be cut off at it.
    for (char c : ascii)
        out += bigEndian ? std::string ({ '\0', c }) : std::string ({ c, '\0' });
    return out;
}
} // namespace

// Each case wraps the same synthetic rows in another file format, so one set of expected values
// serves the whole table.
TEST (MeasurementFiles, ReadsEveryFormatSeparatorAndEncoding)
{
    const std::string header = "* Measurement data\r\n* Source: test\r\nFreq(Hz), SPL(dB), Phase(degrees)\r\n";
    struct Case
    {
        const char* what;
        std::string bytes;
        bool phase;
    };
    // The flag at the end of a case says whether its rows carry a third column, which is what
    // hasPhase must report. The last case adds a 41st row at 20001 Hz with no line end, still
    // above the 20000 Hz before it.
    const Case cases[] = {
        { "export, commas, CRLF", header + table (40, ", ", "\r\n", true), true },
        { "export, two columns", "Freq(Hz) SPL(dB)\n" + table (40, ", ", "\n", false), false },
        { "semicolons with decimal commas", "Freq;SPL;Phase\n" + table (40, ";", "\n", true, true), true },
        { "tabs with decimal commas", table (40, "\t", "\n", true, true), true },
        { "tabs", table (40, "\t", "\n", false), false },
        { "FRD, spaces and # comments", "# frd\n# f mag phase\n" + table (40, "  ", "\n", true), true },
        { "UTF-8 BOM", "\xef\xbb\xbf" + header + table (40, ",", "\r\n", true), true },
        { "UTF-16 LE", utf16 (header + table (40, ",", "\r\n", true), false), true },
        { "UTF-16 BE", utf16 (table (40, " ", "\n", false), true), false },
        { "no final line end", table (40, " ", "\n", false) + "20001 80", false },
    };
    for (const auto& c : cases)
    {
        const auto read = readMeasurementText (c.bytes);
        // Asserts instead of expecting, because the checks below index into the measurement and a
        // refused text may hold no points.
        ASSERT_TRUE (read.ok) << c.what << ": " << read.error;
        const auto& m = read.measurement;
        EXPECT_EQ (m.hasPhase, c.phase) << c.what;
        // A lower bound, because one case has 41 rows and the others 40.
        EXPECT_GE (m.hz.size(), 40u) << c.what;
        EXPECT_NEAR (m.hz.front(), 20.0f, 1.0e-3f) << c.what;
        // Row 1 of the default levels is 80 + 1 % 3 = 81 dB. With decimal commas this also shows
        // that the comma was read as a decimal point and not as a separator.
        EXPECT_NEAR (m.db[1], 81.0f, 1.0e-3f) << c.what;
        if (c.phase)
        {
            EXPECT_NEAR (m.phaseDeg[2], -20.0f, 1.0e-3f) << c.what;
        }
    }
}

TEST (MeasurementFiles, RefusesNamingTheLine)
{
    const std::string good = table (12, " ", "\n", false);
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string name;
        std::string error;
    };
    // Each text breaks one rule, and the expected error is a fragment that includes the line
    // number where there is one. The binary case passes its length of 8 explicitly, as the zero
    // bytes would otherwise end the string. 1e39 exceeds the largest float, about 3.4e38, and
    // 1e-50 turns into 0 as a float, so both pass as doubles and must be caught once narrowed.
    const Case cases[] = {
        { "falling", good + "1000 80\n", "", "line 13: frequencies must rise strictly" },
        { "repeated", "100 80\n100 81\n" + good, "", "line 2: frequencies must rise strictly" },
        { "too few", table (9, " ", "\n", false), "", "only 9 points" },
        { "not a number", good + "30000 nan\n", "", "line 13: a value that is not a finite number" },
        { "infinite", "20 inf\n" + good, "", "line 1: a value that is not a finite number" },
        { "column count changes", table (12, " ", "\n", true) + "30000 80\n", "", "line 13: 2 columns where" },
        { "four columns", "20 80 0 1\n" + good, "", "line 1: 4 columns" },
        { "text after data", good + "end of data\n", "", "line 13: not a line of numbers" },
        { "out of range", "20001 1\n20002 1\n20003 1\n20004 1\n20005 1\n20006 1\n20007 1\n20008 1\n20009 1\n20010 1\n",
          "", "no point between 20 Hz and 20 kHz" },
        { "impedance header", "Freq(Hz) Impedance(Ohms) Phase\n" + good, "", "line 1: an impedance curve, not a frequency response" },
        { "impedance comment", "* Freq(Hz), Z(ohm)\n" + good, "", "line 1: an impedance curve" },
        { "zma file", good, "woofer.ZMA", "an impedance curve, not a frequency response" },
        { "binary", std::string ("20 80\n\0\0", 8), "", "not a text file" },
        { "odd UTF-16", "\xff\xfe" "2\0" "0", "", "odd number of bytes" },
        // Phase read as levels would be fitted as a response of -170 dB to +180 dB.
        { "phase only, by its header", "* Freq(Hz), Phase(degrees)\n" + table (12, ", ", "\n", false, false, [] (double f) {
              return -std::log2 (f) * 10.0; }), "", "line 2: the second column is \"Phase(degrees)\"" },
        { "phase only, by its values", table (40, " ", "\n", false, false, [] (double f) {
              // No header here, so the shape of the values must tell. At -40 degrees an octave the
              // wrapped value jumps from -180 to +180 near 22.6 Hz and again near 11.6 kHz.
              return std::remainder (-40.0 * std::log2 (f), 360.0); }), "", "changes like phase" },
        { "finite as a double only", good + "30000 1e39\n", "", "line 13: the level 1e39 is not a finite number" },
        { "a frequency that is 0 Hz once stored", "1e-50 80\n" + good, "", "line 1: the frequency 1e-50 is not above 0 Hz" },
        { "negative frequency", "-5 80\n" + good, "", "line 1: the frequency -5 is not above 0 Hz" },
        { "a level beyond 200 dB", good + "30000 -250\n", "", "line 13: the level -250 dB lies beyond" },
    };
    for (const auto& c : cases)
    {
        // The name is empty except in the zma case, where the rows are valid and the extension
        // alone causes the refusal, whatever its letter case.
        const auto read = readMeasurementText (c.bytes, c.name);
        EXPECT_FALSE (read.ok) << c.what;
        // Looks for a fragment, so a case can leave out the rest of the message.
        EXPECT_NE (read.error.find (c.error), std::string::npos) << c.what << ": " << read.error;
    }
}

TEST (MeasurementFiles, RefusesWhatIsNotAFileOfAtMost16MiB)
{
    TempFolder temp;
    const auto big = temp.file ("big.txt").getFullPathName().toStdString();
    // Creates an empty file and closes it again, so that it exists for resize_file and is not held
    // open by the stream.
    std::ofstream (big).close();
    // One byte past 16 MiB, the smallest size that must be refused. Resizing sets the length
    // without the test having to build that much text.
    std::filesystem::resize_file (std::filesystem::u8path (big), (16u << 20) + 1);
    const auto folder = temp.folder.getFullPathName().toStdString();
    for (const auto& [path, error] : { std::pair<std::string, std::string> { big, "larger than 16 MiB" },
                                       { folder, "not a regular file" },
                                       { folder + "/missing.txt", "no such file" } })
    {
        const auto read = readMeasurementFile (path);
        EXPECT_FALSE (read.ok);
        // Marks a failure to get at the file's contents, as distinct from contents that were read
        // and refused.
        EXPECT_TRUE (read.unreadable);
        // rfind with position 0 matches at the start only, so the message must begin with this
        // text.
        EXPECT_EQ (read.error.rfind (error, 0), 0u) << read.error;
    }
}

TEST (MeasurementFiles, PhaseIsUnwrappedAndInterpolatedOnLogFrequency)
{
    // -170, +170, 150, ...: each step is really -20 degrees.
    std::string text;
    // Frequencies run from 20 to 400 Hz in steps of 20. The remainder folds the falling phase into
    // -180 to +180, so -190 is written as +170.
    for (int i = 0; i < 20; ++i)
        text += std::to_string (20 * (i + 1)) + " 80 " + std::to_string (std::remainder (-170.0 - 20.0 * i, 360.0)) + "\n";
    const auto read = readMeasurementText (text);
    ASSERT_TRUE (read.ok) << read.error;
    const auto& m = read.measurement;
    // Were the phase left as written, the first difference would be +340 degrees instead of -20.
    for (std::size_t i = 1; i < m.phaseDeg.size(); ++i)
        EXPECT_NEAR (m.phaseDeg[i] - m.phaseDeg[i - 1], -20.0f, 1.0e-3f) << i;
    // The geometric mean is the midpoint on a logarithmic axis: between 80 and 100 Hz it is about
    // 89.44 Hz. Interpolating on linear frequency would come out about 0.56 degrees away from the
    // mean of the two phases, far outside the tolerance.
    const float middle = std::sqrt (m.hz[3] * m.hz[4]);
    EXPECT_NEAR (m.phaseAt (middle), (m.phaseDeg[3] + m.phaseDeg[4]) / 2.0f, 1.0e-3f);
}

TEST (MeasurementFiles, DecodingKeepsCharactersBeyondAscii)
{
    std::string utf8, error;
    // "Ω" U+03A9 and U+1F50A (a surrogate pair) in UTF-16 LE.
    ASSERT_TRUE (textencoding::toUtf8Strict (std::string ("\xff\xfe\xa9\x03\x3d\xd8\x0a\xdd", 8), utf8, error)) << error;
    // The Ω takes two bytes in UTF-8, and the surrogate pair D83D DD0A joins into one character of
    // four bytes.
    EXPECT_EQ (utf8, "\xce\xa9\xf0\x9f\x94\x8a");
    // The big-endian text ends after the high surrogate D83D. Without its partner it stands for no
    // character, so the strict conversion must fail.
    EXPECT_FALSE (textencoding::toUtf8Strict (std::string ("\xfe\xff\xd8\x3d", 4), utf8, error));
}

//==============================================================================
// A gain of -0.04 dB was offered as "Output gain A -0.0 dB".
TEST (MeasureFigures, WhatRoundsToNothingIsWrittenWithoutASign)
{
    // The sign goes only when all the written digits are zero: -0.049 becomes 0.0 but -0.06 stays
    // -0.1. -3.25 is exact in binary and so a true tie, which is expected to go to the even digit,
    // -3.2.
    const std::vector<std::tuple<double, int, std::string>> cases { { -0.04, 1, "0.0" }, { -0.049, 1, "0.0" }, { -0.06, 1, "-0.1" },
                                                                    { 0.04, 1, "0.0" }, { -0.004, 2, "0.00" }, { -3.25, 1, "-3.2" },
                                                                    { -0.4, 0, "0" }, { 12.0, 1, "12.0" } };
    for (const auto& [value, decimals, text] : cases)
        EXPECT_EQ (measure::fixed (value, decimals), text) << value;
}

TEST (ComplexResponse, MagnitudeIsWhatTheCurvesDraw)
{
    BiquadSection sections[6];
    peq_section (1, 1234.5f, -7.5f, 2.3f, sections[0]);
    peq_section (3, 80.0f, 4.0f, 1.0f, sections[1]);
    peq_section (4, 9000.0f, -3.0f, 1.0f, sections[2]);
    xover_side_sections (false, 8, 150.0f, sections + 2);
    for (float f : { 20.0f, 99.0f, 1234.5f, 5000.0f, 19999.0f })
    {
        // Holds the frequency for both calculations, so they are compared at the same point.
        const UnitPhase phase (f);
        for (const auto& s : sections)
            EXPECT_NEAR (std::norm (section_response_at (s, phase)) / magnitude_squared_at (s, phase), 1.0f, 1.0e-5f) << f;
        // std::norm is the squared magnitude, so the product it is divided by is a squared one
        // too. Comparing the ratio with 1 keeps the tolerance relative, which matters where a
        // filter leaves very little. The tolerance is wider than for one section because the
        // rounding of six factors adds up.
        EXPECT_NEAR (std::norm (response_complex_product (sections, 6, f)) / response_product (sections, 6, f), 1.0f, 1.0e-4f);
    }
    // A first-order low-pass lags by 45 degrees at its corner (bilinear: exactly, at the prewarped corner).
    const auto lowPass = xover_first_order_section (std::tan (3.14159265f * 1000.0f / DISPLAY_SAMPLE_RATE), true);
    // -0.785398 is -pi/4, the 45 degrees of lag in radians.
    EXPECT_NEAR (std::arg (section_response_at (lowPass, UnitPhase (1000.0f))), -0.785398f, 1.0e-4f);
}

TEST_F (FactoryTree, PredictionIsMeasurementPlusTheDrawnCurve)
{
    // Two bands, a high-pass and a gain are set together, so that a part left out of the
    // prediction would show as a difference from the drawn curve.
    Cchannel& a = channel (1);
    setBand (a, 0, "PEQ", 250.0f, -6.0f, 2.0f);
    setBand (a, 3, "HS12", 6000.0f, 3.5f, 1.0f);
    a.xover->hp->type->readText ("LR24");
    a.xover->hp->freq->setValue (80.0f);
    a.xover->gain->gain->setValue (-2.5f);
    const auto m = synthetic ([] (double f) { return 85.0 + 3.0 * std::sin (std::log (f)); });
    Target target;
    target.kind = Target::Kind::tilt;
    target.dbPerOctave = -0.5f;

    // The range of 40 Hz to 16 kHz is the one used for levelling, as the count at the end shows,
    // while the curves themselves span 20 Hz to 20 kHz at 400 points.
    PredictionCurves curves (m, target, { 40.0f, 16000.0f }, logSpaced (20.0f, 20000.0f, 400));
    curves.update (channelDsp (a));

    // The drawn curve is computed from these tables, so they must be designed from the tree after
    // the bands and crossover are set and before peq_response is called.
    ScopedResponseTables tables;
    design_all_from_tree (root());
    // Counts channels from 0, so this is the channel that channel (1) returned.
    tables.tables().peq_display_channel = 0;
    // The prediction includes the crossover set above, so the drawn curve has to include it as
    // well.
    tables.tables().peq_shows_xover = true;
    for (std::size_t i = 0; i < curves.frequencies().size(); ++i)
    {
        const float f = curves.frequencies()[i];
        EXPECT_NEAR (curves.measurement()[i], m.levelAt (f) + curves.levelOffset(), 1.0e-4f);
        // The level offset is in both curves and cancels, leaving the processing alone. The value
        // of peq_response is halved to compare it in dB.
        EXPECT_NEAR (curves.prediction()[i] - curves.measurement()[i], peq_response (0, f) / 2.0f, 0.01f) << f;
        // The tilt pivots at 1 kHz, where the target is 0 dB. At 2 kHz it is -0.5 dB and at 500 Hz
        // +0.5 dB.
        EXPECT_NEAR (curves.target()[i], -0.5f * std::log2 (f / 1000.0f), 1.0e-4f);
    }
    // Levelled by the median: as many points lie above the target as below it over the range.
    int above = 0, below = 0;
    for (float f : logSpaced (40.0f, 16000.0f, rangePointCount))
        (m.levelAt (f) + curves.levelOffset() > target.levelAt (f) ? above : below) += 1;
    // The two counts may differ by up to 2, as a point lying on the target itself counts as below
    // and rounding can tip one over.
    EXPECT_NEAR (above, below, 2);
}

//==============================================================================
TEST_F (FactoryTree, TwoWaysAlignWithinFiftyMicrosecondsAndSumAsComputed)
{
    // Drivers that roll off far from the crossover (their own phase there is a few degrees); the tweeter's sound arrives 0.4 ms earlier than
    // the woofer's, so the tweeter (channel B) needs that delay.
    constexpr double earlierMs = 0.4;
    // Second-order Butterworth roll-offs with their own phase, plus the flight times.
    auto driver = [] (double f, double corner, bool highPass, double flightMs) {
        // s is j * f / corner for the low-pass and its reciprocal for the high-pass, which turns
        // the same formula into the mirrored slope. At the corner both give a magnitude of 0.707,
        // or -3 dB.
        const std::complex<double> s (0.0, highPass ? -corner / f : f / corner);
        // A flight time turns the phase in proportion to frequency: 0.5 ms at 1000 Hz is half a
        // turn, -180 degrees.
        return (1.0 / (s * s + std::sqrt (2.0) * s + 1.0)) * std::polar (1.0, -2.0 * 3.14159265358979 * f * flightMs / 1000.0);
    };
    auto level = [&] (double f, int way) {
        // The woofer's sound takes 0.5 ms and the tweeter's 0.5 - 0.4 = 0.1 ms. The phase below
        // must use the same figures, or level and phase would describe different drivers.
        return 90.0 + 20.0 * std::log10 (std::abs (way == 0 ? driver (f, 20000.0, false, 0.5) : driver (f, 100.0, true, 0.5 - earlierMs)));
    };
    auto phase = [&] (double f, int way) {
        // std::arg gives a wrapped angle in radians, and 57.29578 turns it into degrees.
        return std::arg (way == 0 ? driver (f, 20000.0, false, 0.5) : driver (f, 100.0, true, 0.5 - earlierMs)) * 57.29578;
    };
    const auto woofer = [&] (double f) { return level (f, 0); };
    const auto tweeter = [&] (double f) { return level (f, 1); };
    const auto wooferPhase = [&] (double f) { return phase (f, 0); };
    const auto tweeterPhase = [&] (double f) { return phase (f, 1); };
    const auto a = synthetic (woofer, wooferPhase);
    const auto b = synthetic (tweeter, tweeterPhase);
    // Gives both ways the same slope and corner, the woofer as a low-pass and the tweeter as a
    // high-pass. alignWays takes these from the tree, so they must be set before it is called.
    for (auto* side : { channel (1).xover->lp, channel (2).xover->hp })
    {
        side->type->readText ("LR24");
        side->freq->setValue (1500.0f);
    }
    // The outer sides are switched off so that their phase does not shift the delay that is
    // expected.
    channel (1).xover->hp->type->readText ("OFF");
    channel (2).xover->lp->type->readText ("OFF");

    const auto result = alignWays (a, b, root());
    ASSERT_TRUE (result.ok) << result.error;
    // Counted from 0, so 1 is channel B, which channel (2) returns.
    EXPECT_EQ (result.channel, 1);
    EXPECT_NEAR (result.addedMs, earlierMs, 0.05);
    // The low-pass and high-pass of a fourth-order Linkwitz-Riley crossover are in phase with each
    // other, so once the delay is right no inversion is called for.
    EXPECT_FALSE (result.flipped);
    EXPECT_LT (result.flatnessAfterDb, result.flatnessBeforeDb);

    // Writes the result to the tree. The settings read further down must come after this, or the
    // sum would lack the new delay.
    applyAlign (result, root());
    EXPECT_NEAR (channel (2).delay->del->getValue(), result.delayMs, 0.005f);

    // The sum as drawn equals the complex sum of each way's measurement times its processing.
    const ChannelDsp dsp[2] = { channelDsp (channel (1)), channelDsp (channel (2)) };
    const auto sum = acousticSumDb (a, b, dsp[0], dsp[1], a.hz);
    for (std::size_t i = 0; i < a.hz.size(); i += 7)
    {
        const double f = a.hz[i];
        std::complex<double> total;
        const Measurement* ways[2] = { &a, &b };
        for (int c = 0; c < 2; ++c)
        {
            const auto& m = *ways[c];
            // Turns level and phase back into a complex pressure: 20 dB is a factor of 10, and
            // degrees become radians.
            const std::complex<double> measured = std::polar (std::pow (10.0, m.db[i] / 20.0), m.phaseDeg[i] * 3.14159265358979 / 180.0);
            const std::complex<double> filters (response_complex_product (dsp[c].xover, XOVER_SECTION_COUNT, static_cast<float> (f)));
            // Delay and polarity are read from the tree and not from dsp, which makes this sum a
            // check on how channelDsp carried them over.
            const double delaySeconds = channel (c + 1).delay->del->getValue() / 1000.0;
            total += measured * filters * std::polar (1.0, -2.0 * 3.14159265358979 * f * delaySeconds)
                     * (channel (c + 1).delay->pol->getPosition() != 0 ? -1.0 : 1.0);
        }
        // Compares in dB at every seventh point, which still samples the whole range.
        EXPECT_NEAR (sum[i], 20.0 * std::log10 (std::abs (total)), 0.01) << f;
    }

    Measurement noPhase = b;
    // Clears the flag and leaves the phase values in place, so the refusal must follow from
    // hasPhase.
    noPhase.hasPhase = false;
    EXPECT_NE (whyNoSum (a, noPhase).find ("channel B has no phase"), std::string::npos);
    EXPECT_FALSE (alignWays (a, noPhase, root()).ok);
}

//==============================================================================
TEST (MeasureCommands, FitAlignAndReportFromTheCommandLine)
{
    TempFolder temp;
    auto write = [&temp] (const char* name, const std::string& text) {
        temp.file (name).replaceWithText (juce::String::fromUTF8 (text.c_str()));
        return temp.file (name).getFullPathName().toStdString();
    };
    // A flat 85 dB shaped by one filter section around 432 Hz, which gives the fit a definite
    // deviation to work on inside the range of 100 Hz to 10 kHz.
    const auto measured = write ("woofer.txt", "Freq(Hz), SPL(dB), Phase(degrees)\n"
                                                   + table (200, ", ", "\n", true, false, [] (double f) {
                                                         return 85.0 + sectionDb (1, 432.0, 5.0, 2.0, f);
                                                     }));
    // The rows would pass as a frequency response, so the .zma extension is what gets the file
    // refused.
    const auto impedance = write ("woofer.zma", table (50, " ", "\n", true));
    const auto outPath = temp.file ("out.kdp").getFullPathName().toStdString();
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    // The exit codes expected are 0 for success, 1 for input that was read but cannot be used, 2
    // for a file that cannot be opened and 64 for a wrong command line. A missing target file
    // counts as 2, like a missing measurement.
    const Case cases[] = {
        { { "fit", measured, "--channel", "A", "--out", outPath, "--bands", "2", "--range", "100-10000" }, 0, "Deviation after: RMS" },
        { { "fit", measured, "--channel", "C", "--out", outPath }, 64, "--channel A|B" },
        { { "fit", measured, "--channel", "A", "--out", outPath, "--max-boost", "16" }, 64, "--max-boost" },
        { { "fit", measured, "--channel", "A", "--out", outPath, "--range", "300-200" }, 64, "--range" },
        { { "fit", impedance, "--channel", "A", "--out", outPath }, 1, "an impedance curve" },
        { { "fit", measured + ".missing", "--channel", "B", "--out", outPath }, 2, "no such file" },
        { { "fit", measured, "--channel", "A", "--out", outPath, "--target", measured + ".missing" }, 2, "no such file" },
        { { "align", measured, measured, "--out", outPath }, 1, "no crossover" },
        { { "align", measured, "--out", outPath }, 64, "MEAS_A, MEAS_B" },
        { { "report", TESSARO_TEST_DATA "/every-block.kdp", "-o", "-", "--measurement-a", measured,
            "--target", "tilt=-1" }, 0, "Measurement, prediction and target" },
        { { "report", TESSARO_TEST_DATA "/every-block.kdp", "-o", "-", "--measurement-a", measured,
            "--target", "tilt=-1" }, 0, " dB, the median of target minus measurement from " },
        { { "report", TESSARO_TEST_DATA "/every-block.kdp", "-o", "-", "--target", "flat" }, 64, "--target needs" },
    };
    for (const auto& c : cases)
    {
        // The fit and align cases name an output file, while the report cases write to standard
        // output through "-o -".
        const bool writes = c.args[0] == "fit" || c.args[0] == "align";
        // Removes what an earlier successful case left behind, which would otherwise make a
        // refused command look as if it had written.
        if (writes)
            temp.file ("out.kdp").deleteFile();
        std::ostringstream out, err;
        EXPECT_EQ (presetcli::run (c.args, out, err), c.code) << c.args[0] << " " << c.args[1] << ": " << err.str();
        // Searches both streams together, since results and errors need not go to the same one.
        EXPECT_NE ((out.str() + err.str()).find (c.says), std::string::npos) << out.str() << err.str();
        if (writes)
        {
            // The file must exist exactly when the command succeeded. A refused command leaves
            // none behind.
            EXPECT_EQ (temp.file ("out.kdp").existsAsFile(), c.code == 0) << c.args[1];
        }
    }
}

// What was measured again, each way and both together, is held in the report against the prediction
// from the report's own settings: an exact prediction matches, one 3 dB off differs and says why.
TEST_F (FactoryTree, TheReportHoldsWhatWasMeasuredAgainAgainstThePrediction)
{
    TempFolder temp;
    const std::string preset = TESSARO_TEST_DATA "/every-block.kdp"; // DUAL: woofer and tweeter at 2.5 kHz
    ASSERT_EQ (applyPresetText (juce::File (preset).loadFileAsString().toStdString()), 0);
    // Read after the preset is applied, so the simulated second measurements go through the same
    // settings that the report loads from the file.
    const auto dspA = channelDsp (*theRoot->channels[0]), dspB = channelDsp (*theRoot->channels[1]);
    // Flat levels and zero phase, so whatever shape the second measurements have comes from the
    // processing.
    const auto a = synthetic ([] (double) { return 85.0; }, [] (double) { return 0.0; });
    const auto b = synthetic ([] (double) { return 88.0; }, [] (double) { return 0.0; });
    auto againA = a, againB = b;
    for (std::size_t i = 0; i < a.hz.size(); ++i)
    {
        // Far down a slope a file holds no less than -150 dB; the checks look where the loudspeaker plays.
        againA.db[i] = std::max (-150.0f, againA.db[i] + dspLevelDb (dspA, UnitPhase (a.hz[i])));
        // The 3 dB is added before the floor is applied, so points held at -150 dB do not show the
        // full difference.
        againB.db[i] = std::max (-150.0f, againB.db[i] + dspLevelDb (dspB, UnitPhase (b.hz[i])) + 3.0f);
    }
    // Both ways with their delays comb deeply: made at the very points the sum is held on.
    Measurement both;
    // The same count and range of points as the report's comparison. On a coarser or shifted grid,
    // interpolating between the narrow notches would add a deviation of its own.
    both.hz = logSpaced (40.0f, 16000.0f, rangePointCount);
    both.db = acousticSumDb (a, b, dspA, dspB, both.hz);
    const auto write = [&temp] (const char* name, const Measurement& m) {
        temp.file (name).replaceWithText (capture::measurementText (m, {}));
        return temp.file (name).getFullPathName().toStdString();
    };
    const std::vector<std::string> args { "report", preset, "-o", "-", "--measurement-a", write ("a.txt", a), "--measurement-b", write ("b.txt", b),
                                          "--again-a", write ("again-a.txt", againA), "--again-b", write ("again-b.txt", againB),
                                          "--again-ab", write ("again-ab.txt", both) };
    std::ostringstream out, err;
    // Stops here on failure, as the lookups below need the finished page.
    ASSERT_EQ (presetcli::run (args, out, err), 0) << err.str();
    const auto html = out.str();
    // Returns the page from the first occurrence of the id to its end, not just that section. If
    // the id is absent, substr throws std::out_of_range.
    const auto section = [&html] (const char* id) { return html.substr (html.find (id)); };
    EXPECT_NE (section ("channel-a").find ("Measured again through these settings, from "), std::string::npos);
    EXPECT_NE (section ("channel-a").find ("matches the prediction within 0.00 dB RMS"), std::string::npos);
    // A constant offset gives the same figure for the RMS and the largest deviation, hence 3.0 dB
    // twice.
    EXPECT_NE (section ("channel-b").find ("differs from the prediction by 3.0 dB RMS (3.0 dB at most): the loudspeaker, the microphone or the room changed"),
               std::string::npos);
    EXPECT_NE (section ("<h2>Both ways together").find ("Both ways measured together: matches the prediction within 0.00 dB RMS (0.00 dB at most)"),
               std::string::npos);

    // Fresh streams, so the error text searched below comes from this run alone.
    std::ostringstream out2, err2;
    // A second measurement can be held only against a prediction, which needs the first
    // measurement. Without it the command line counts as wrong and gives 64.
    EXPECT_EQ (presetcli::run ({ "report", preset, "-o", "-", "--again-a", temp.file ("again-a.txt").getFullPathName().toStdString() }, out2, err2), 64);
    EXPECT_NE (err2.str().find ("--again-a needs --measurement-a"), std::string::npos) << err2.str();
}
