// The hand-over report: its blocks and tables, its plots against the response math, escaping, and the
// page a real browser draws from it.
#include "TestHelpers.h"

#include "graph/ResponseFromTree.h"
#include "graph/ResponseMath.h"
#include "report/HandOverReport.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;

namespace
{
// Reads in binary mode, so the CR LF line ends of a preset file arrive unchanged. A path that
// cannot be opened gives an empty string and no error of its own.
std::string fileText (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Counts hits that do not overlap, because the search resumes behind the whole match: "aaaa" holds
// "aa" twice. The part must not be empty, since an empty one would be found again at the same
// place without end.
std::size_t countOf (const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++n;
    return n;
}

/** The text of the cells of the first data row of the first table after `marker`, from `from` on. */
std::vector<std::string> firstRowAfter (const std::string& html, const std::string& marker, std::size_t from = 0)
{
    const auto at = html.find (marker, from);
    if (at == std::string::npos)
        return {};
    // The first </tr> inside the table closes its header row, so the data row starts right behind
    // it. The 5 added below is the length of "</tr>".
    const auto headerEnd = html.find ("</tr>", html.find ("<table>", at));
    const auto rowEnd = html.find ("</tr>", headerEnd + 5);
    const std::string row = html.substr (headerEnd + 5, rowEnd - headerEnd - 5);
    std::vector<std::string> cells;
    // Takes td cells with or without attributes and leaves entities as they are written. A cell
    // with a tag inside it does not match and drops out, which would shift the cells after it.
    static const std::regex cellPattern ("<td[^>]*>([^<]*)</td>");
    for (std::sregex_iterator i (row.begin(), row.end(), cellPattern), end; i != end; ++i)
        cells.push_back ((*i)[1]);
    return cells;
}

/** One inline SVG plot read back the way a reader reads it: through its labelled axes. */
struct PlotReading
{
    std::vector<std::vector<std::pair<float, float>>> curves; // x, y per point
    double x20 = 0, x20k = 0;                                  // x of the "20" and "20k" labels
    // Sorted by level, so the first and last entries are the lowest and highest labels; levelAt
    // uses them as the two ends of its scale.
    std::map<float, float> yOfDb;                              // labelled levels and their y

    // Has to succeed before levelAt is called. Curves are appended to what is already there, so a
    // second plot needs a fresh object.
    bool read (const std::string& html, const std::string& id)
    {
        const auto start = html.find ("<clipPath id=\"" + id + "-clip\"");
        if (start == std::string::npos)
            return false;
        // Cutting at the next </svg> keeps the labels and curves of the plots that follow out of
        // this reading.
        const std::string svg = html.substr (start, html.find ("</svg>", start) - start);

        static const std::regex xLabel ("<text class=\"xl\"[^>]* x=\"([-0-9.]+)\"[^>]*>([0-9]+k?)</text>");
        for (std::sregex_iterator i (svg.begin(), svg.end(), xLabel), end; i != end; ++i)
        {
            if ((*i)[2] == "20")
                x20 = std::stod ((*i)[1]);
            if ((*i)[2] == "20k")
                x20k = std::stod ((*i)[1]);
        }
        // The signs stay in the captured text because stof reads both "+6" and "-6".
        static const std::regex yLabel ("<text class=\"yl\"[^>]* y=\"([-0-9.]+)\"[^>]*>([-+0-9]+)</text>");
        for (std::sregex_iterator i (svg.begin(), svg.end(), yLabel), end; i != end; ++i)
            yOfDb[std::stof ((*i)[2])] = std::stof ((*i)[1]);

        static const std::regex curve ("<path class=\"curve\"[^>]* d=\"([^\"]+)\"");
        static const std::regex point ("[ML]([-0-9.]+),([-0-9.]+)");
        for (std::sregex_iterator i (svg.begin(), svg.end(), curve), end; i != end; ++i)
        {
            // The regex iterator keeps positions inside the string it walks, so the path data
            // needs a named copy that outlives the loop.
            const std::string d = (*i)[1];
            // One entry per path, in page order, which lets a curve index here stand for the curve
            // index of a response callback.
            curves.emplace_back();
            for (std::sregex_iterator p (d.begin(), d.end(), point); p != end; ++p)
                curves.back().emplace_back (std::stof ((*p)[1]), std::stof ((*p)[2]));
        }
        // levelAt divides by the distance between two label heights, so a plot with fewer than two
        // labelled levels counts as unreadable.
        return x20k > x20 && yOfDb.size() >= 2 && ! curves.empty();
    }

    /** The level the curve shows at hz, reading x and y through the axis labels. */
    double levelAt (std::size_t curveIndex, double hz) const
    {
        // The axis is logarithmic over a factor of 1000, from 20 Hz to 20 kHz. 200 Hz therefore
        // lies one third of the way across and 2000 Hz two thirds.
        const double x = x20 + (x20k - x20) * std::log (hz / 20.0) / std::log (1000.0);
        const auto& points = curves.at (curveIndex);
        std::size_t i = 1;
        // Stops at the first point at or right of x, or at the last point. Starting at 1 keeps i -
        // 1 valid; the curve needs two points or more.
        while (i + 1 < points.size() && points[i].first < x)
            ++i;
        const auto [x0, y0] = points[i - 1];
        const auto [x1, y1] = points[i];
        const double y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        // Works although SVG y grows downwards, because both differences change sign together.
        // With -10 dB at y 200 and +10 dB at y 100, a curve at y 150 reads -10 + 20 * (-50 / -100)
        // = 0 dB.
        const auto lo = *yOfDb.begin();
        const auto hi = *yOfDb.rbegin();
        return lo.first + (hi.first - lo.first) * (y - lo.second) / (hi.second - lo.second);
    }
};

struct ReportTest : FactoryTree
{
    // Tests change this and the tree first and call html() afterwards; the fixture fills in just
    // the title, date and source.
    ReportContext context;
    ReportTest()
    {
        context.title = "Test report";
        context.date = "2024-01-02 03:04";
        context.source = "/shows/test.kdp";
    }
    // The assertion needs a void function, and when it fails it leaves this helper but not the
    // calling test.
    void loadEveryBlock() { ASSERT_EQ (applyPresetText (fileText (TESSARO_TEST_DATA "/every-block.kdp")), 0); }
    void setMode (const char* mode) { theRoot->ampmode->mode->readText (mode); }
    // Builds a new report from the current tree and context on each call, so a test can change
    // either one and render again.
    std::string html() { return HandOverReport (root(), context).html(); }
};
} // namespace

TEST_F (ReportTest, FactoryPresetIsOneSelfContainedPageWithEveryBlockOff)
{
    const auto page = html();
    // rfind with start position 0 can match at the very beginning alone, which makes this a
    // "starts with" check.
    EXPECT_EQ (page.rfind ("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE (page.find ("<h1>Test report</h1>"), std::string::npos);
    EXPECT_NE (page.find ("<td>/shows/test.kdp</td>"), std::string::npos);
    EXPECT_NE (page.find ("<th>Amplifier mode</th><td>Dual</td>"), std::string::npos);
    EXPECT_NE (page.find ("<th>Load</th><td>not chosen</td>"), std::string::npos);

    // Nothing to run and nothing to fetch: the only URL is the SVG namespace, the only url() a clip path.
    for (const char* outside : { "<script", "<link", "<img", "src=", "href=", "@import", "https:" })
        EXPECT_EQ (page.find (outside), std::string::npos) << outside;
    // Equal counts mean that no "http:" stands outside a namespace declaration. The next check
    // does the same for url( and local references.
    EXPECT_EQ (countOf (page, "http:"), countOf (page, "xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_EQ (countOf (page, "url("), countOf (page, "url(#"));

    // Both channels: overall and crossover plots, two dynamic EQ plots, five blocks, none in use.
    EXPECT_NE (page.find ("id=\"channel-a\""), std::string::npos);
    EXPECT_NE (page.find ("id=\"channel-b\""), std::string::npos);
    // Two channels with four plots each make 8, and two channels with five blocks each make the 10
    // below.
    EXPECT_EQ (countOf (page, "<svg class=\"plot\""), 8u);
    EXPECT_EQ (countOf (page, "<div class=\"block inactive\">"), 10u);
    EXPECT_EQ (countOf (page, "<div class=\"block active\">"), 0u);
    EXPECT_EQ (countOf (page, "<td class=\"unused\">off</td>"), 10u);
    // No row is highlighted although the first band reads "on" below: a band that is on at 0 dB
    // does not count as active.
    EXPECT_EQ (countOf (page, "<tr class=\"active\">"), 0u);
    EXPECT_EQ (countOf (page, "<h3>Parametric EQ"), 2u);
    EXPECT_EQ (firstRowAfter (page, "<h3>Parametric EQ"),
               (std::vector<std::string> { "1", "on", "PEQ", "40.0", "+0.0", "1.00" }));
    EXPECT_EQ (firstRowAfter (page, "<h3>Delay and polarity"),
               (std::vector<std::string> { "0.00", "0.00", "0.00", "0 deg (normal)" }));
    // The context holds no amplifier facts in this test, so the page leaves that section out.
    EXPECT_EQ (page.find ("<h2>Amplifier</h2>"), std::string::npos);
}

TEST_F (ReportTest, AnyPolarityButZeroReadsAsTheInvertedToggle)
{
    // A received or loaded value between 0 and 180 is what the page shows as its toggle, on.
    for (const int polarity : { 1, 90, 180 })
    {
        channel (1).delay->pol->setPosition (polarity);
        const auto page = html();
        EXPECT_EQ (firstRowAfter (page, "<h3>Delay and polarity"),
                   (std::vector<std::string> { "0.00", "0.00", "0.00", "180 deg (inverted)" })) << polarity;
        // For 1 and 90 the raw number, such as "90 deg", must not show up on the page. 180 is also
        // the number in the toggle's own text, so there the same search stands on both sides.
        EXPECT_EQ (page.find (std::to_string (polarity) + " deg"), polarity == 180 ? page.find ("180 deg") : std::string::npos);
    }
}

TEST_F (ReportTest, EveryBlockActiveIsHighlightedWithThePagesUnits)
{
    loadEveryBlock();
    context.model = 1;
    // Load id 4 comes out as 8 Ohm on model 1. Without a chosen load the limiter table could not
    // give its power in watts.
    context.loadId[0] = context.loadId[1] = 4;
    const auto page = html();

    EXPECT_EQ (countOf (page, "<div class=\"block active\">"), 10u);
    EXPECT_EQ (countOf (page, "<td class=\"in-use\">in use</td>"), 10u);
    EXPECT_NE (page.find ("<th>Model</th><td>KDS-500 (85 V peak)</td>"), std::string::npos);
    EXPECT_NE (page.find ("<th>Load</th><td>8 Ohm</td>"), std::string::npos);

    // Both channels use the same headings, so B's tables are found by starting the search here.
    // Searches without a start position find A's.
    const auto channelB = page.find ("id=\"channel-b\"");
    ASSERT_NE (channelB, std::string::npos);
    EXPECT_EQ (firstRowAfter (page, "<h3>Crossover", channelB),
               (std::vector<std::string> { "High pass", "Linkwitz-Riley", "48 dB", "2k50" }));
    EXPECT_EQ (firstRowAfter (page, "<h3>Dynamic EQ"),
               (std::vector<std::string> { "1", "on", "BP", "120.0", "1.40", "-6.0", "-24.0", "1:4.0", "20.0", "300.0" }));
    // 12.8 ms is 4.39 m and 14.40 ft; polarity 180 is flagged.
    EXPECT_EQ (firstRowAfter (page, "<h3>Delay and polarity", channelB),
               (std::vector<std::string> { "12.80", "4.39", "14.40", "180 deg (inverted)" }));
    // 42.5 V of 85 V is -6 dBFS, 42.5^2 / 8 / 2 = 113 W.
    EXPECT_EQ (firstRowAfter (page, "<h3>Peak limiter"),
               (std::vector<std::string> { "-6.0", "42.5", "113", "10.0", "200.0" }));
    EXPECT_NE (page.find ("Power (W into 8 Ohm)"), std::string::npos);

    // Band 4 is off, band 6 on at 0 dB: neither highlighted.
    const auto peq = page.find ("<h3>Parametric EQ");
    // Ending the slice at the first </table> keeps channel B's bands out of the counts. Of A's
    // eight rows six are active, one is off, and band 6 has neither class.
    const auto peqEnd = page.find ("</table>", peq);
    EXPECT_EQ (countOf (page.substr (peq, peqEnd - peq), "<tr class=\"active\">"), 6u);
    EXPECT_EQ (countOf (page.substr (peq, peqEnd - peq), "<tr class=\"off\">"), 1u);
}

TEST_F (ReportTest, LimiterUnitsFollowModelLoadAndMode)
{
    loadEveryBlock(); // channel A's threshold is 42.5 V
    struct Case { const char* mode; int model, loadId; std::vector<std::string> cells; const char* channelA; };
    // The dBFS value is 20 log10 of the volts over the model's peak, so 42.5 V of 85 V gives -6.0.
    // The watts are V^2 / R / 2: 1806.25 / 2 / 2 = 452 into 2 ohm, and 226 into 4 ohm. In BRIDGE
    // 85 V into 8 ohm gives 7225 / 8 / 2 = 452.
    const Case cases[] = {
        { "DUAL", 3, 1, { "-7.4", "42.5", "- (no load chosen)", "10.0", "200.0" }, "Channel A" },
        { "DUAL", 0, 2, { "-1.4", "42.5", "452", "10.0", "200.0" }, "Channel A" },
        { "DUAL", 2, 2, { "-11.5", "42.5", "226", "10.0", "200.0" }, "Channel A" },  // no 2 ohm on model 2: 4 ohm
        { "BRIDGE", 1, 4, { "-6.0", "85.0", "452", "10.0", "200.0" }, "Channel A" }, // volts x2, watts x4
        { "BRIDGE", 1, 2, { "-6.0", "85.0", "- (no load chosen)", "10.0", "200.0" }, "Channel A" },
        { "STEREO", 1, 4, { "-6.0", "42.5", "113", "10.0", "200.0" }, "Channel A+B" },
    };
    for (const auto& c : cases)
    {
        // The mode lives in the tree, the model and load in the context. Each row sets all of
        // them, so no row depends on the one before it.
        setMode (c.mode);
        context.model = c.model;
        context.loadId[0] = context.loadId[1] = c.loadId;
        const auto page = html();
        const std::string label = std::string (c.mode) + " model " + std::to_string (c.model) + " load " + std::to_string (c.loadId);
        EXPECT_EQ (firstRowAfter (page, "<h3>Peak limiter"), c.cells) << label;
        EXPECT_NE (page.find (std::string ("<h2>") + c.channelA + "</h2>"), std::string::npos) << label;
        // B follows A in STEREO and BRIDGE, so it has no section of its own.
        EXPECT_EQ (page.find ("id=\"channel-b\"") == std::string::npos, std::string (c.mode) != "DUAL") << label;
    }
}

TEST_F (ReportTest, CurvesPassThroughTheResponseMathAtTheLabelledAxes)
{
    loadEveryBlock();
    // The page is finished before the test installs its own record below, so its plots cannot have
    // been drawn from that record.
    const auto page = html();

    ScopedResponseTables scoped;
    ResponseTables& t = scoped.tables();
    // Fills the scoped record from the same tree the page was made from; the expected levels are
    // read from it.
    design_all_from_tree (root());

    struct Plot { std::string id; int channel; std::function<float (int curve, float hz)> expected; std::size_t curves; };
    // The PEQ and crossover callbacks return twice the level in dB and are halved here. The
    // dynamic EQ callbacks return dB directly and have one curve for each of the six input levels.
    const Plot plots[] = {
        { "overall-0", 0, [] (int, float hz) { return peq_response (0, hz) / 2.0f; }, 1 },
        { "overall-1", 1, [] (int, float hz) { return peq_response (0, hz) / 2.0f; }, 1 },
        { "xover-1", 1, [] (int, float hz) { return xover_response (1, hz) / 2.0f; }, 1 },
        { "deq-0-0", 0, deq_response_band1, 6 },
        { "deq-0-1", 0, deq_response_band2, 6 },
        { "deq-1-0", 1, deq_response_band1, 6 },
    };
    const double testHz[] = { 31.5, 63.0, 120.0, 180.0, 400.0, 1000.0, 1600.0, 3000.0, 5000.0, 6300.0, 12000.0 };
    for (const auto& plot : plots)
    {
        PlotReading reading;
        ASSERT_TRUE (reading.read (page, plot.id)) << plot.id;
        ASSERT_EQ (reading.curves.size(), plot.curves) << plot.id;
        // The PEQ and dynamic EQ callbacks answer for the displayed channel, so it has to be set
        // before their levels are asked for.
        t.peq_display_channel = t.deq_display_channel = plot.channel;
        // Makes peq_response include the crossover, as the overall plots do.
        t.peq_shows_xover = true;
        const float lowest = reading.yOfDb.begin()->first, highest = reading.yOfDb.rbegin()->first;
        int compared = 0;
        for (std::size_t k = 0; k < plot.curves; ++k)
            for (const double hz : testHz)
            {
                const float expected = plot.expected (static_cast<int> (k), static_cast<float> (hz));
                if (expected < lowest + 0.5f || expected > highest - 0.5f)
                    continue; // clipped at the plot's edge
                EXPECT_NEAR (reading.levelAt (k, hz), expected, 0.15) << plot.id << " curve " << k << " at " << hz << " Hz";
                ++compared;
            }
        // Keeps the test from passing because nearly everything was skipped as clipped. A dynamic
        // EQ plot needs 24 comparisons out of 6 * 11 = 66.
        EXPECT_GE (compared, static_cast<int> (4 * plot.curves)) << plot.id;
    }
}

TEST_F (ReportTest, TextFromFilesAndTheAmplifierIsEscaped)
{
    context.title = "<script>alert(1)</script> & \"Co\"";
    context.presetTitle = "Bar's <b>";
    context.source = "/tmp/<x>/show.kdp";
    AmplifierFacts amplifier;
    amplifier.name = "<script>";
    amplifier.model = 2;
    amplifier.identification = "V2 & \x01<i>";
    amplifier.locked = true;
    // Two names for twenty slots, the second one shaped to close an attribute and open a tag of
    // its own.
    amplifier.slotNames = { "INIT_DATA", "\"><img src=x onerror=alert(1)>" };
    context.amplifier = amplifier;
    const auto page = html();

    // The page's own markup uses none of these tags, so a hit can only be text that went in
    // unescaped.
    for (const char* raw : { "<script", "<img", "<b>", "<i>", "<x>", "\x01" })
        EXPECT_EQ (page.find (raw), std::string::npos) << raw;
    EXPECT_NE (page.find ("<h1>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Co&quot;</h1>"), std::string::npos);
    EXPECT_NE (page.find ("<title>&lt;script&gt;alert(1)"), std::string::npos);
    EXPECT_NE (page.find ("<td>Bar&#39;s &lt;b&gt;</td>"), std::string::npos);
    EXPECT_NE (page.find ("<td>/tmp/&lt;x&gt;/show.kdp</td>"), std::string::npos);
    EXPECT_NE (page.find ("<th>Name</th><td>&lt;script&gt;</td>"), std::string::npos);
    // The control character comes out as U+FFFD, written here as its three UTF-8 bytes.
    EXPECT_NE (page.find ("<td>V2 &amp; \xEF\xBF\xBD&lt;i&gt;</td>"), std::string::npos);
    // The words "src=x onerror" remain on the page, but as plain text, because the quote and
    // brackets around them are entities.
    EXPECT_NE (page.find ("<td>&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</td>"), std::string::npos);
    EXPECT_NE (page.find ("<th>Model</th><td>KDS-900</td>"), std::string::npos);
    EXPECT_NE (page.find ("<th>Lock</th><td>locked with a code</td>"), std::string::npos);
    // Slots 1 to 20 in two columns, the names the amplifier did not send left empty.
    EXPECT_NE (page.find ("<td class=\"num\">10</td><td></td><td class=\"num\">20</td><td></td>"), std::string::npos);
}

TEST_F (ReportTest, TheRecordTheGraphsUseIsLeftAlone)
{
    ResponseTables& live = *theResponseTables;
    // Taken before the preset is loaded, so the checks cover both the loading and the rendering.
    const auto before = live.peq_sections[0][0].b0;
    const int channel = live.peq_display_channel;
    loadEveryBlock();
    // The text is dropped; what counts is whether rendering leaves traces in the live record.
    html();
    EXPECT_EQ (&live, theResponseTables);
    EXPECT_EQ (live.peq_sections[0][0].b0, before);
    EXPECT_EQ (live.peq_display_channel, channel);
}

//==============================================================================
namespace
{
juce::File findChromium()
{
    for (const char* candidate : { "/usr/bin/chromium", "/usr/bin/chromium-browser" })
        if (juce::File (candidate).existsAsFile())
            return juce::File (candidate);
    // An empty File means that neither path exists; the test compares against it and skips.
    return {};
}
} // namespace

TEST_F (ReportTest, AHeadlessBrowserDrawsThePlotsAndTables)
{
    const auto chromium = findChromium();
    if (chromium == juce::File())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";

    loadEveryBlock();
    context.model = 1;
    context.loadId[0] = context.loadId[1] = 4;
    TempFolder temp;
    const auto page = temp.file ("report.html");
    const auto png = temp.file ("report.png");
    // Written as UTF-8 without a byte order mark and with plain line feeds.
    ASSERT_TRUE (page.replaceWithText (juce::String::fromUTF8 (html().c_str()), false, false, "\n"));

    juce::ChildProcess browser;
    // The profile goes into the temporary folder, so the run does not use the user's own. The
    // screenshot covers the window, not the whole page, so the height has to take in the plots of
    // both channels.
    const juce::StringArray command { chromium.getFullPathName(), "--headless", "--no-sandbox", "--disable-gpu",
                                      "--disable-quic", "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + temp.file ("profile").getFullPathName(),
                                      "--screenshot=" + png.getFullPathName(), "--window-size=1200,3000",
                                      juce::URL (page).toString (false) };
    ASSERT_TRUE (browser.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Draining the output first keeps the browser from stalling on a full pipe while the test
    // waits for it to end.
    browser.readAllProcessOutput();
    ASSERT_TRUE (browser.waitForProcessToFinish (30000));

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid()) << png.getFullPathName();
    EXPECT_EQ (image.getWidth(), 1200);

    // Dark text, the amber curves of channel A and the blue ones of channel B are all on the page.
    int dark = 0, amber = 0, blue = 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Every second pixel of every second row is looked at, about a quarter of the image. The
    // minimum counts below are in these samples, so 2000 stands for roughly 8000 pixels.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto c = pixels.getPixelColour (x, y);
            // A comparison adds 1 when it is true and 0 otherwise.
            dark += c.getBrightness() < 0.3f;
            amber += c.getRed() > 200 && c.getGreen() > 130 && c.getGreen() < 175 && c.getBlue() < 40;
            blue += c.getRed() < 40 && c.getGreen() > 100 && c.getGreen() < 150 && c.getBlue() > 170;
        }
    EXPECT_GT (dark, 2000);
    EXPECT_GT (amber, 300);
    EXPECT_GT (blue, 100);
}
