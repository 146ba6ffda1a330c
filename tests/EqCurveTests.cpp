// EQ files as their curves: every curve a file means is computed here from the cookbook formulas and compared
// with what the channel's bands play (their own designs), shelves one by one, files of more filters than bands
// reproduced by eight, Include: chains, and the command line's refusals.
#include "TestHelpers.h"

#include "graph/ResponseMath.h"
#include "import/EqCurves.h"
#include "import/EqImport.h"
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "tools/PresetCommands.h"

#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;

namespace
{
/** One filter of a file: 'P' peak, 'L' low shelf, 'H' high shelf, as the cookbook designs them. */
struct Cook
{
    char kind;
    double hz, db, q;
};

double cookbookDb (const Cook& c, double hz)
{
    constexpr double fs = 96000.0, pi = 3.14159265358979323846;
    const double a = std::pow (10.0, c.db / 40.0), w0 = 2.0 * pi * c.hz / fs, cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * c.q), ra = 2.0 * std::sqrt (a) * alpha;
    double b[3], d[3];
    if (c.kind == 'P')
    {
        b[0] = 1 + alpha * a; b[1] = -2 * cw; b[2] = 1 - alpha * a;
        d[0] = 1 + alpha / a; d[1] = -2 * cw; d[2] = 1 - alpha / a;
    }
    else if (c.kind == 'L')
    {
        b[0] = a * ((a + 1) - (a - 1) * cw + ra); b[1] = 2 * a * ((a - 1) - (a + 1) * cw); b[2] = a * ((a + 1) - (a - 1) * cw - ra);
        d[0] = (a + 1) + (a - 1) * cw + ra; d[1] = -2 * ((a - 1) + (a + 1) * cw); d[2] = (a + 1) + (a - 1) * cw - ra;
    }
    else
    {
        b[0] = a * ((a + 1) + (a - 1) * cw + ra); b[1] = -2 * a * ((a - 1) + (a + 1) * cw); b[2] = a * ((a + 1) + (a - 1) * cw - ra);
        d[0] = (a + 1) - (a - 1) * cw + ra; d[1] = 2 * ((a - 1) - (a + 1) * cw); d[2] = (a + 1) - (a - 1) * cw - ra;
    }
    const auto z = std::polar (1.0, -2.0 * pi * hz / fs);
    const auto h = (b[0] + b[1] * z + b[2] * z * z) / (d[0] + d[1] * z + d[2] * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

std::string fileLine (const Cook& c, int n)
{
    std::ostringstream s;
    s << "Filter " << n << ": ON " << (c.kind == 'P' ? "PK" : c.kind == 'L' ? "LSC" : "HSC") << " Fc " << c.hz << " Hz Gain "
      << c.db << " dB Q " << c.q << "\n";
    return s.str();
}

std::string fileText (const std::vector<Cook>& filters, double preamp = 0.0)
{
    std::string text = preamp != 0.0 ? "Preamp: " + std::to_string (preamp) + " dB\n" : "";
    for (std::size_t i = 0; i < filters.size(); ++i)
        text += fileLine (filters[i], static_cast<int> (i) + 1);
    return text;
}

/** 200 points a decade, 20 Hz - 20 kHz: denser than the program compares at. */
std::vector<double> points()
{
    std::vector<double> hz;
    for (int i = 0; i <= 600; ++i)
        hz.push_back (20.0 * std::pow (10.0, i / 200.0));
    return hz;
}

double fileDb (const std::vector<Cook>& filters, double hz)
{
    double sum = 0.0;
    for (const auto& c : filters)
        sum += cookbookDb (c, hz);
    return sum;
}

/** What the channel's eight bands play at hz, as the amplifier designs them (output gain not included). */
double bandsDb (Cchannel& channel, double hz)
{
    double sum = 0.0;
    for (auto* band : channel.peq->bands)
    {
        BiquadSection s;
        const int type = band->type->getPosition();
        if (type != 0 && peq_section (type, band->freq->getValue(), band->gain->getValue(), band->qual->getValue(), s))
            sum += 10.0 * std::log10 (section_magnitude_squared (s, static_cast<float> (hz)));
    }
    return sum;
}

struct Error
{
    double rms = 0.0, max = 0.0;
};

Error errorOf (Cchannel& channel, const std::vector<Cook>& filters, double preamp)
{
    Error e;
    const auto hz = points();
    for (double f : hz)
    {
        const double d = bandsDb (channel, f) + channel.xover->gain->gain->getValue() - fileDb (filters, f) - preamp;
        e.rms += d * d;
        e.max = std::max (e.max, std::fabs (d));
    }
    e.rms = std::sqrt (e.rms / static_cast<double> (hz.size()));
    return e;
}

int run (std::vector<std::string> args, std::string* err = nullptr)
{
    std::ostringstream o, e;
    const int code = presetcli::run (args, o, e);
    if (err != nullptr)
        *err = e.str() + o.str();
    return code;
}

/** Ten filters as an automatic headphone EQ writes them: a low shelf, eight peaks of Q 0.7-6, a high shelf. */
const std::vector<Cook> tenFilters = {
    { 'L', 105, 4.5, 0.7 }, { 'P', 180, -3.1, 0.9 }, { 'P', 620, 2.2, 1.4 }, { 'P', 1400, -2.6, 2.0 }, { 'P', 2900, 3.8, 3.1 },
    { 'H', 10000, -11.4, 0.7 }, { 'P', 4700, -4.4, 4.2 }, { 'P', 7000, 2.9, 6.0 }, { 'P', 40, 1.8, 0.7 }, { 'P', 64, -1.2, 3.06 },
};
} // namespace

TEST_F (FactoryTree, EveryShelfIsPlacedByItsCurve)
{
    // Corners, gains and Qs of cookbook shelves: each band is within 0.3 dB RMS of the file's shelf, or the
    // file's shelf is named as not reproducible, and never claimed nearer than it is.
    int placed = 0, named = 0;
    for (char kind : { 'L', 'H' })
        for (double q : { 0.5, 0.707, 1.0 })
            for (double hz : { 60.0, 105.0, 1000.0, 4000.0, 10000.0 })
                for (double db : { -11.4, -3.0, 4.5, 9.0 })
                {
                    const Cook shelf { kind, hz, db, q };
                    const auto eq = eqimport::parse (fileText ({ shelf }), false);
                    ASSERT_TRUE (eq.ok) << eq.error;
                    eqimport::apply (eq, channel (1));
                    const auto e = errorOf (channel (1), { shelf }, 0.0);
                    const auto label = fileLine (shelf, 1);
                    const int type = channel (1).peq->bands[0]->type->getPosition();
                    EXPECT_TRUE (kind == 'L' ? type == 2 || type == 3 : type == 4 || type == 5) << label << type;
                    // The amplifier's shelves do not overshoot: a cookbook shelf that does not either always finds one.
                    if (q < 0.8)
                    {
                        EXPECT_TRUE (eq.unreproducible.empty()) << label << eq.unreproducible.front();
                    }
                    if (eq.unreproducible.empty())
                    {
                        ++placed;
                        EXPECT_LE (e.rms, eqimport::placementLimitDb) << label;
                        EXPECT_TRUE (eqimport::whyNotBandPerFilter (eq).empty()) << label;
                    }
                    else
                    {
                        ++named;
                        EXPECT_GT (e.rms, eqimport::placementLimitDb - 0.01) << label;
                        EXPECT_NE (eq.unreproducible.front().find ("line 1: "), std::string::npos);
                        EXPECT_EQ (eqimport::whyNotBandPerFilter (eq), eq.unreproducible.front());
                    }
                    EXPECT_NEAR (e.rms, eq.filters[0].rmsDb, 0.03) << label; // the program's own figure, told truly
                }
    std::printf ("[ shelves ] %d placed within 0.3 dB RMS, %d named as not reproducible\n", placed, named);
}

TEST_F (FactoryTree, ShelvesLandWhereTheFileMeansThem)
{
    // The corners that were taken as the amplifier's: a high shelf 3 dB too deep at 10 kHz, a low shelf high.
    struct Case { Cook shelf; int oldType; float oldGain; std::vector<double> at; };
    const Case cases[] = {
        { { 'H', 10000, -11.4, 0.7 }, 5, -11.5f, { 7000.0, 10000.0 } },
        { { 'L', 105, 4.5, 0.7 }, 3, 4.5f, { 105.0 } },
    };
    for (const auto& c : cases)
    {
        // As the file's numbers put it on the band.
        auto& band = *channel (1).peq->bands[0];
        band.setType (c.oldType);
        band.freq->setValue (static_cast<float> (c.shelf.hz));
        band.gain->setValue (c.oldGain);
        const auto before = errorOf (channel (1), { c.shelf }, 0.0);

        const auto eq = eqimport::parse (fileText ({ c.shelf }), false);
        ASSERT_TRUE (eq.ok);
        eqimport::apply (eq, channel (1));
        const auto after = errorOf (channel (1), { c.shelf }, 0.0);
        EXPECT_LT (after.rms, 0.1);
        EXPECT_LT (after.rms, before.rms / 4.0);
        for (double f : c.at)
            EXPECT_NEAR (bandsDb (channel (1), f), cookbookDb (c.shelf, f), 0.25) << f;
        std::printf ("[ shelf %s ] by number %.2f dB RMS (%.2f at most), by curve %.2f dB RMS (%.2f at most)\n",
                     fileLine (c.shelf, 1).substr (13, fileLine (c.shelf, 1).size() - 14).c_str(), before.rms, before.max,
                     after.rms, after.max);
    }
}

TEST_F (FactoryTree, FilesOfMoreFiltersThanBandsAreReproducedByEight)
{
    std::vector<Cook> twelve = tenFilters;
    twelve.push_back ({ 'P', 250, -2.0, 1.5 });
    twelve.push_back ({ 'P', 12500, 3.0, 2.0 });
    // Twenty: a room's automatic EQ, mostly cuts, with overlapping neighbours and a broad lift.
    std::vector<Cook> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back ({ 'P', 30.0 * std::pow (2.0, i * 0.45), i % 3 == 0 ? 1.5 : -2.5 - (i % 4), 1.0 + (i % 5) * 0.8 });
    // Shelves with Q on both ends, under a preamp.
    const std::vector<Cook> shelves = { { 'L', 80, 6.0, 0.5 },   { 'L', 300, -2.0, 1.0 }, { 'P', 1000, -2.0, 1.0 },
                                        { 'P', 2000, 1.5, 2.0 }, { 'P', 3000, -3.0, 4.0 }, { 'P', 5000, 2.0, 3.0 },
                                        { 'P', 150, -3.0, 2.0 }, { 'H', 6000, 3.0, 1.0 }, { 'H', 14000, -4.0, 0.5 } };
    struct Case { const char* name; std::vector<Cook> filters; double preamp, rms; };
    const Case cases[] = {
        { "10 filters", tenFilters, -4.7, 0.5 },
        { "12 filters", twelve, -5.0, 1.0 },
        { "20 filters", twenty, 0.0, 1.0 },
        { "shelves with Q", shelves, -6.0, 0.5 },
        // One band cannot follow its overshoot; two can.
        { "a shelf of Q 1.0", { { 'H', 4000, -11.4, 1.0 } }, 0.0, 0.3 },
    };
    for (const auto& c : cases)
    {
        channel (1).xover->gain->gain->setValue (0.0f); // a file without a preamp leaves it
        const auto eq = eqimport::parse (fileText (c.filters, c.preamp), false);
        ASSERT_TRUE (eq.ok) << c.name << ": " << eq.error;
        EXPECT_EQ (eq.filters.size(), c.filters.size());
        EXPECT_NE (eqimport::whyNotBandPerFilter (eq).find (c.filters.size() > 8 ? "more than eight active filters (" + std::to_string (c.filters.size())
                                                                                  : std::string ("line 1: HSC 4000 Hz -11.4 dB Q 1.00 is not reproducible")),
                   std::string::npos) << c.name;
        const auto r = eqimport::reproduce (eq);
        eqimport::apply (r, channel (1));
        const auto e = errorOf (channel (1), c.filters, c.preamp);
        EXPECT_LE (e.rms, c.rms) << c.name;
        EXPECT_LE (e.max, 3.0) << c.name;
        EXPECT_TRUE (r.within (eqimport::reproductionLimitDb)) << c.name << " " << r.figure();
        EXPECT_NEAR (r.rmsDb, e.rms, 0.05) << c.name; // the figure shown is the curve's
        EXPECT_NEAR (channel (1).xover->gain->gain->getValue(), c.preamp, 0.05) << c.name;
        // No boost where the file does not boost (beyond the fit's half-decibel skirt).
        for (double f : points())
            if (fileDb (c.filters, f) <= 0.0)
            {
                ASSERT_LE (bandsDb (channel (1), f), 0.5 + 1e-3) << c.name << " at " << f << " Hz";
            }
        std::printf ("[ %s ] %s (the test's points: %.2f dB RMS, %.2f at most)\n", c.name, r.figure().c_str(), e.rms, e.max);
    }
}

TEST_F (FactoryTree, IncludeChainsAreFollowedWithinTheirFolder)
{
    TempFolder temp;
    const auto folder = temp.file ("eq");
    folder.getChildFile ("room/more").createDirectory();
    const auto write = [&] (const std::string& name, const std::string& text) {
        std::ofstream (folder.getChildFile (name).getFullPathName().toStdString(), std::ios::binary) << text;
        return folder.getChildFile (name).getFullPathName().toStdString();
    };
    // Five filters here, five through two levels of Include:, paths relative to the file that names them.
    const std::vector<Cook> head (tenFilters.begin(), tenFilters.begin() + 5), tail (tenFilters.begin() + 5, tenFilters.end());
    const auto main = write ("main.txt", "Preamp: -3 dB\nInclude: room/bass.txt\n" + fileText (head));
    write ("room/bass.txt", fileLine (tail[0], 1) + fileLine (tail[1], 2) + "Include: more\\treble.txt\n");
    write ("room/more/treble.txt", "Preamp: -1.7 dB\n" + fileLine (tail[2], 1) + fileLine (tail[3], 2) + fileLine (tail[4], 3));
    const auto eq = eqimport::parseFile (main, false);
    ASSERT_TRUE (eq.ok) << eq.error;
    EXPECT_EQ (eq.filters.size(), 10u);
    EXPECT_FLOAT_EQ (eq.preamp, -4.7f);
    EXPECT_EQ (eq.included, (std::vector<std::string> { "room/bass.txt", "more/treble.txt" }));
    EXPECT_EQ (eq.filters[0].file, "room/bass.txt");
    EXPECT_EQ (eq.filters[2].file, "more/treble.txt");
    EXPECT_NE (eqimport::whyNotBandPerFilter (eq).find ("more than eight active filters (10)"), std::string::npos);
    const auto r = eqimport::reproduce (eq);
    eqimport::apply (r, channel (2));
    EXPECT_LE (errorOf (channel (2), tenFilters, -4.7).rms, 0.5);

    // Refusals name the file and line; the file outside the tree is read once named.
    write ("loop-a.txt", "Include: loop-b.txt\n");
    write ("loop-b.txt", "Filter: ON PK Fc 100 Hz Gain -1 dB Q 1\nInclude: loop-a.txt\n");
    for (int i = 0; i <= 9; ++i)
        write ("deep" + std::to_string (i) + ".txt", i < 9 ? "Include: deep" + std::to_string (i + 1) + ".txt\n"
                                                           : "Filter: ON PK Fc 100 Hz Gain -1 dB Q 1\n");
    write ("deep-ok.txt", "Include: deep2.txt\n");
    const auto outside = temp.file ("outside.txt").getFullPathName().toStdString();
    std::ofstream (outside) << "Filter: ON PK Fc 100 Hz Gain -1 dB Q 1\n";
    write ("out.txt", "Include: ../outside.txt\n");
    write ("missing.txt", "Include: nowhere.txt\n");
    struct Case { const char* file; std::vector<std::string> allowed; const char* error; };
    const Case cases[] = {
        { "loop-a.txt", {}, "loop-b.txt line 2: Include: loop-a.txt is already being read (a loop)" },
        { "deep0.txt", {}, "deep8.txt line 1: Include: more than 8 files deep" },
        { "deep-ok.txt", {}, nullptr },
        { "out.txt", {}, "line 1: Include: ../outside.txt lies outside the folder of out.txt" },
        { "out.txt", { outside }, nullptr },
        { "out.txt", { temp.folder.getFullPathName().toStdString() }, nullptr },
        { "missing.txt", {}, "line 1: Include: nowhere.txt: no such file" },
    };
    for (const auto& c : cases)
    {
        const auto read = eqimport::parseFile (folder.getChildFile (c.file).getFullPathName().toStdString(), false, {}, c.allowed);
        EXPECT_EQ (read.ok, c.error == nullptr) << c.file << ": " << read.error;
        if (c.error != nullptr)
        {
            EXPECT_NE (read.error.find (c.error), std::string::npos) << read.error;
        }
    }
    // A text alone has no folder to find an included file in.
    EXPECT_NE (eqimport::parse ("Include: main.txt\n", false).error.find ("line 1: Include: reads filters from another file"),
               std::string::npos);
}

TEST (PresetToolImportEq, FitBandsReproducesOrRefusesWithTheFigure)
{
    TempFolder temp;
    const auto in = temp.file ("show.kdp").getFullPathName().toStdString();
    const auto out = temp.file ("tuned.kdp").getFullPathName().toStdString();
    std::ofstream (in, std::ios::binary) << "Show\r\nBEGIN_OSC_DATA\r\n/channel/2/delay fi 1.5 0\r\nEND_OSC_DATA\r\n";
    const auto ten = temp.file ("ten.txt").getFullPathName().toStdString();
    std::ofstream (ten) << fileText (tenFilters, -4.7);
    // Twenty narrow peaks, alternately up and down: no eight bands come near.
    std::vector<Cook> comb;
    for (int i = 0; i < 20; ++i)
        comb.push_back ({ 'P', 40.0 * std::pow (2.0, i * 0.45), i % 2 == 0 ? 6.0 : -6.0, 5.0 });
    const auto hard = temp.file ("comb.txt").getFullPathName().toStdString();
    std::ofstream (hard) << fileText (comb);

    std::string said;
    EXPECT_EQ (run ({ "import-eq", ten, "--channel", "A", "--into", in, "--out", out }, &said), 1);
    EXPECT_NE (said.find ("line 10: more than eight active filters (10); the amplifier has eight bands per channel; "
                          "--fit-bands reproduces"), std::string::npos) << said;
    EXPECT_FALSE (juce::File (out).exists());

    EXPECT_EQ (run ({ "import-eq", hard, "--channel", "A", "--into", in, "--out", out, "--fit-bands" }, &said), 2);
    EXPECT_NE (said.find ("refused: the best eight bands reproduce it within "), std::string::npos) << said;
    EXPECT_NE (said.find ("beyond the 1.00 dB RMS (3.00 dB at most) allowed"), std::string::npos) << said;
    EXPECT_FALSE (juce::File (out).exists());
    EXPECT_EQ (run ({ "import-eq", hard, "--channel", "A", "--into", in, "--out", out, "--fit-bands", "--max-error", "2.5" }, &said), 0)
        << said;
    EXPECT_TRUE (juce::File (out).deleteFile());
    EXPECT_EQ (run ({ "import-eq", ten, "--channel", "A", "--into", in, "--out", out, "--max-error", "2" }), 64);
    EXPECT_EQ (run ({ "import-eq", ten, "--channel", "A", "--into", in, "--out", out, "--fit-bands", "--max-error", "x" }), 64);

    EXPECT_EQ (run ({ "import-eq", ten, "--channel", "B", "--into", in, "--out", out, "--fit-bands" }, &said), 0) << said;
    EXPECT_NE (said.find ("reproduced 10 filters with eight bands within 0."), std::string::npos) << said;
    // What was saved plays the file's curve.
    ScopedTree saved;
    readPresetText (juce::File (out).loadFileAsString().toStdString());
    EXPECT_LE (errorOf (*saved.root().channels[1], tenFilters, -4.7).rms, 0.5);
}
