// Main panel, meters, LEDs and look and feel: rendered into images, no window needed.
#include "TestHelpers.h"

#include "app/DefaultLookAndFeel.h"
#include "app/JUCEStartupApplication.h"
#include "app/RemoteControl.h"
#include "app/led_clip.h"
#include "app/led_meter.h"
#include "link/SimulatedAmplifier.h"
#include "pages/CDeqPage.h"
#include "pages/CPeqPage.h"
#include "pages/CXoverPage.h"

#include "TessaroVersion.h"

#include <sstream>

using testing_helpers::FactoryTree;

namespace
{
/** Translucent pixels come back premultiplied and rounded: compare within a step or two. */
bool near (juce::Colour a, juce::Colour b)
{
    // Alpha is held tighter than the colours because un-premultiplying magnifies rounding: at
    // alpha 0x40 one stored step is about 255 / 64, or 4, in red, green or blue. The channels are
    // promoted to int before subtracting, so a negative difference reaches abs intact.
    return std::abs (a.getAlpha() - b.getAlpha()) <= 2 && std::abs (a.getRed() - b.getRed()) <= 6
        && std::abs (a.getGreen() - b.getGreen()) <= 6 && std::abs (a.getBlue() - b.getBlue()) <= 6;
}

juce::Image render (juce::Component& c)
{
    // Scale 1.0 keeps one image pixel per component unit, so tests can use layout coordinates
    // directly in getPixelAt.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Answers each prompt at once with a fixed choice, so a test never waits for a user.
struct ScriptedDialogs final : osc::DialogService
{
    bool confirm (const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    void warn (const std::string&, const std::string&, const std::string&) override {}
    // Offline work and a connect: keep the amplifier's settings.
    int ask (const std::string&, const std::string&, const std::vector<std::string>&) override { return 1; }
    // No choice list is ever offered here: were one, Cancel, said so.
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
};

/** A main panel over a given simulated amplifier, in a window that is never shown. */
struct PanelFixture : FactoryTree
{
    // The panel is given raw pointers to the window and the dialogs, so both are declared before
    // it and outlive it.
    juce::DocumentWindow window { "", juce::Colours::black, 0, false };
    ScriptedDialogs dialogs;
    std::unique_ptr<RemoteControl> panel;

    // The fault text decides what a test can expect of the link: LayoutTitleAndModel, on this
    // default, counts on a panel that starts unconnected, while MetersMoveOnceOnline runs on an
    // empty text and waits for model 1.
    explicit PanelFixture (const char* faults = "vanish=0")
    {
        panel = std::make_unique<RemoteControl> (&window, std::make_unique<SimulatedAmplifier> (1, SimulatorFaults::parse (faults)));
        // The session belongs to the panel, so its dialogs can be replaced only once the panel
        // exists; do this before pumping messages, or a prompt could reach other dialogs.
        panel->session().setDialogs (&dialogs);
    }
    // Ends the panel while the window, the scripted dialogs and the tree of the base class are all
    // still alive.
    ~PanelFixture() override { panel.reset(); }
};

// Adds nothing but a name: TEST_F takes its suite name from the fixture class.
struct MainPanel : PanelFixture {};
struct MainPanelWithAmplifier : PanelFixture
{
    MainPanelWithAmplifier() : PanelFixture ("") {}
};
} // namespace

TEST (LedMeter, SegmentsForLevels)
{
    led_meter meter ("m");
    meter.setRange (-60.0, 0.0);
    meter.setSize (18, 147);

    // The expected counts fit one segment for each 3 dB begun above -60, held at 0 below the
    // range: -59 gives 1/3, so 1 segment; -4 gives 56 / 3 = 18.7, so 19; 0 gives exactly 20. The
    // 21st lights only above 0 dB.
    struct Case { float db; int lit; };
    const Case cases[] = { { -100.0f, 0 }, { 0.0f, 20 }, { 1.0f, 21 }, { -60.0f, 0 }, { -59.0f, 1 }, { -4.0f, 19 } };
    for (const auto& c : cases)
    {
        meter.setLevel (c.db);
        int lit = 0;
        // Index 0 is the top segment, so with 19 of 21 lit the dark ones are 0 and 1.
        for (int i = 0; i < meter.getSegmentCount(); ++i)
            lit += meter.isSegmentLit (i) ? 1 : 0;
        EXPECT_EQ (lit, c.lit) << c.db << " dB";
        // Lit segments fill from the bottom up.
        for (int i = 0; i < meter.getSegmentCount(); ++i)
            EXPECT_EQ (meter.isSegmentLit (i), i >= meter.getSegmentCount() - c.lit) << c.db << " dB, segment " << i;
    }

    // Segments repeat every 7 pixels, 5 painted and 2 clear, and 21 of them fill the height of
    // 147. Row i * 7 + 2 is therefore the middle of segment i, and row 3 * 7 + 5 falls in the gap
    // under segment 3.
    meter.setLevel (-4.0f);
    const auto image = render (meter);
    EXPECT_TRUE (near (image.getPixelAt (9, 0 * 7 + 2), juce::Colour (0x665c5c5c)));  // 0 dB: dark
    EXPECT_EQ (image.getPixelAt (9, 2 * 7 + 2), juce::Colour (0xffffff00));          // -6 dB: yellow
    EXPECT_EQ (image.getPixelAt (9, 3 * 7 + 2), juce::Colour (0xff00ff00));          // -9 dB: green
    EXPECT_EQ (image.getPixelAt (9, 3 * 7 + 5).getAlpha(), 0);                       // the 2-pixel gap
}

TEST (LedClip, Colours)
{
    led_clip lamp ("l");
    lamp.setSize (18, 4);
    // The unlit colour is translucent and needs the tolerance of near; the lit one is opaque and
    // comes back exactly.
    EXPECT_TRUE (near (render (lamp).getPixelAt (5, 2), juce::Colour (0x40fd0107)));
    lamp.setState (true);
    EXPECT_EQ (render (lamp).getPixelAt (5, 2), juce::Colour (0xffff0000));
}

// What the editor cannot read is refused before any window opens, with the reason and 64, as the
// command-line tool does: an ignored option would leave a remote closed or on the wrong address.
TEST (AppCommandLine, AnswersVersionAndHelpRefusesWhatItCannotReadAndLeavesTheRestToTheEditor)
{
    // As in argv, args starts with the program name. A code of -1 means nothing was answered and
    // the editor should open; outStart and errStart are only the beginnings of the expected text.
    struct Case { std::vector<const char*> args; int code; std::string outStart, errStart; };
    // The -psn_ argument is one macOS has passed to applications opened from the Finder, so it
    // goes through although an unknown option such as -v is refused.
    const Case cases[] = {
        { { "tessaro", "--version" }, 0, std::string ("tessaro (Tessaro) ") + tessaro::version + "\n", "" },
        { { "tessaro", "--help" }, 0, "usage: tessaro [--version | --help] [--osc-port N [--bind ADDR] [--allow CIDR]...]\n", "" },
        { { "tessaro" }, -1, "", "" },
        { { "tessaro", "-psn_0_1" }, -1, "", "" },
        { { "tessaro", "--osc-port", "9463", "--bind", "127.0.0.2", "--allow", "127.0.0.0/8", "--allow", "10.0.0.7", "show.kdp" }, -1, "", "" },
        { { "tessaro", "--http-port", "8080", "--http-bind", "0.0.0.0" }, -1, "", "" },
        { { "tessaro", "--version", "--help" }, 64, "", "tessaro: --version takes no other arguments; see tessaro --help\n" },
        { { "tessaro", "--osc-prot", "9463" }, 64, "", "tessaro: unknown option --osc-prot; see tessaro --help\n" },
        { { "tessaro", "-v" }, 64, "", "tessaro: unknown option -v" },
        { { "tessaro", "--osc-port" }, 64, "", "tessaro: --osc-port needs a value" },
        { { "tessaro", "--osc-port", "70000" }, 64, "", "tessaro: --osc-port 70000: not a port number (0 to 65535)" },
        { { "tessaro", "--http-port", "80x" }, 64, "", "tessaro: --http-port 80x: not a port number" },
        { { "tessaro", "--osc-port", "9463", "--bind", "localhost" }, 64, "", "tessaro: --bind localhost: not an IPv4 address" },
        { { "tessaro", "--http-bind", "0.0.0" }, 64, "", "tessaro: --http-bind 0.0.0: not an IPv4 address" },
        { { "tessaro", "--allow", "10.0.0.0/33" }, 64, "", "tessaro: --allow 10.0.0.0/33: not an IPv4 address or network (a.b.c.d/n)" },
        { { "tessaro", "a.kdp", "b.kdp" }, 64, "", "tessaro: one preset file at a time (a.kdp, b.kdp)" },
    };
    for (const auto& c : cases)
    {
        std::ostringstream out, err;
        EXPECT_EQ (answerCommandLine ((int) c.args.size(), c.args.data(), out, err), c.code) << c.args.back();
        EXPECT_EQ (out.str().substr (0, c.outStart.size()), c.outStart) << c.args.back();
        EXPECT_EQ (err.str().substr (0, c.errStart.size()), c.errStart) << c.args.back();
        // An empty expected beginning matches any output, so the cases left to the editor need
        // this separate check that nothing was printed.
        if (c.code < 0)
        {
            EXPECT_TRUE (out.str().empty() && err.str().empty()) << out.str() << err.str();
        }
    }
}

TEST (AppCommandLine, ThePresetFileIsTheFirstArgumentThatIsNoOption)
{
    // Relative names are expected to resolve against the working directory, so the expected files
    // are built from it and the test can run from any folder.
    const auto here = juce::File::getCurrentWorkingDirectory();
    struct Case { juce::StringArray args; juce::File file; };
    // An option's value must be skipped along with the option, or 9000 would be taken for the
    // preset. Surrounding quotes are dropped, an absolute path is kept as it is, and no preset
    // gives an empty File.
    const Case cases[] = {
        { {}, {} },
        { { "--osc-port", "9000" }, {} },
        { { "--osc-port", "9000", "show.kdp" }, here.getChildFile ("show.kdp") },
        { { "--http-port", "8080", "--http-bind", "0.0.0.0", "show.kdp" }, here.getChildFile ("show.kdp") },
        { { "--bind", "127.0.0.2", "--allow", "127.0.0.0/8", "show.kdp" }, here.getChildFile ("show.kdp") },
        { { "\"My Show.kdp\"" }, here.getChildFile ("My Show.kdp") },
        { { here.getChildFile ("a/b.kdp").getFullPathName(), "c.kdp" }, here.getChildFile ("a/b.kdp") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (presetFileArgument (c.args), c.file) << c.args.joinIntoString (" ");
}

TEST (LookAndFeel, ArcStartAndEmptySphere)
{
    const float start = -2.0f, end = 2.5f;
    // The colour also selects where the arc begins: fully transparent black means the middle,
    // (-2.0 + 2.5) / 2 = 0.25, 0x00000001 means the end, and the two opaque colours mean the
    // start. The two zero-alpha values differ only in blue, so alpha alone cannot tell them apart.
    EXPECT_FLOAT_EQ (DefaultLookAndFeel::arcStartAngle (juce::Colour (0x00000000), start, end), 0.25f);
    EXPECT_FLOAT_EQ (DefaultLookAndFeel::arcStartAngle (juce::Colour (0x00000001), start, end), end);
    EXPECT_FLOAT_EQ (DefaultLookAndFeel::arcStartAngle (juce::Colour (0xff9f2f2f), start, end), start);
    EXPECT_FLOAT_EQ (DefaultLookAndFeel::arcStartAngle (juce::Colour (0xfff3f3f3), start, end), start);

    // The image starts cleared to transparent, so any alpha found below was painted by drawSphere.
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    DefaultLookAndFeel::drawSphere (g, 0, 0, 0.5f, juce::Colour (0xfffdbb30), 0.5f);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (MainPanel, LayoutTitleAndModel)
{
    EXPECT_EQ (panel->getName(), "KDSseries");
    EXPECT_EQ (panel->getWidth(), 912);
    EXPECT_EQ (panel->getHeight(), 516);
    EXPECT_EQ (window.getName(), " Tessaro [not connected!]");

    auto& tabs = panel->tabs();
    const char* const names[] = { "  Setup  ", "  Configuration  ", "  Filter/Crossover  ", "  Parametric EQ  ", "  Dynamic EQ  " };
    const char* const pages[] = { "SetupPage", "ConfigPage", "XoverPage", "PeqPage", "DeqPage" };
    ASSERT_EQ (tabs.getNumTabs(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (tabs.getTabNames()[i], names[i]);
        EXPECT_EQ (tabs.getTabContentComponent (i)->getName(), pages[i]);
    }
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    EXPECT_EQ (tabs.getBounds(), juce::Rectangle<int> (8, 8, 720, 500));
    // The height of 147 is the one the LedMeter test uses, 21 segments of 7 pixels; another height
    // would no longer fit that pitch.
    EXPECT_EQ (panel->meter (3).getBounds(), juce::Rectangle<int> (863, 100, 18, 147));

    // The lettering appears at (768, 15) only while a model is connected.
    auto letteringPixels = [this] {
        // Counts bright pixels in the 113 by 11 area of the lettering. The panel is rendered anew
        // on each call, so the count follows the latest setModel.
        const auto image = render (*panel);
        int white = 0;
        for (int y = 15; y < 26; ++y)
            for (int x = 768; x < 881; ++x)
                white += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
        return white;
    };
    EXPECT_EQ (letteringPixels(), 0);
    panel->setModel (1);
    EXPECT_EQ (window.getName(), " Tessaro [Device: KDS-500]");
    EXPECT_GT (letteringPixels(), 30);
    // Model 3 is expected to count as no model: the title returns to not connected and the
    // lettering goes.
    panel->setModel (3);
    EXPECT_EQ (window.getName(), " Tessaro [not connected!]");
    EXPECT_EQ (letteringPixels(), 0);
}

TEST_F (MainPanel, MetersAndLeds)
{
    // The inputs are linear, but the expected values are not their plain decibels: 20 log10 gives
    // about 0, -6, minus infinity and -60, while the meters must show 1, -4, -60 and -58. Silence
    // lands on -60, a finite level.
    panel->setMeters (1.0f, 0.5f, 0.0f, 0.001f);
    const double expected[] = { 1, -4, -60, -58 };
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ (panel->meter (i).getLevel(), expected[i]);

    panel->setLimitLeds (1, 0, 0, 1);
    const bool lit[] = { true, false, false, true };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel->led (i).getState(), lit[i]);
    EXPECT_EQ (panel->led (0).getName(), "input clip led A");
}

TEST_F (MainPanelWithAmplifier, MetersMoveOnceOnline)
{
    // Connecting needs the message loop, so the test pumps it for up to 3 seconds. Without a model
    // the later checks mean nothing, hence the ASSERT.
    ASSERT_TRUE (testing_helpers::pumpUntil ([this] { return panel->getModel() == 1; }, 3000));
    EXPECT_EQ (window.getName(), " Tessaro [Device: KDS-500]");
    // -60 is what a meter shows for zero input, so anything above it means a signal level has
    // arrived.
    EXPECT_TRUE (testing_helpers::pumpUntil ([this] { return panel->meter (0).getLevel() > -60.0; }, 3000));
}

TEST (MainPanelPages, PagesAreRegisteredAndStartInTheTreesMode)
{
    ScopedTree tree;
    applyPresetText (factoryPresetText);
    // The mode is set after the preset, which could otherwise replace it, and before the panel is
    // built, since the pages must pick it up as they start. PanelFixture builds its panel before
    // the test body runs, so this test makes its own.
    tree.root().ampmode->mode->readText ("STEREO");
    juce::DocumentWindow window { "", juce::Colours::black, 0, false };
    auto panel = std::make_unique<RemoteControl> (&window, std::make_unique<SimulatedAmplifier> (1, SimulatorFaults::parse ("vanish=0")));
    // The casts bring both sides to Component pointers, so this compares identity: the tab must
    // hold the very page the accessor returns, not another of the same kind.
    EXPECT_EQ (panel->tabs().getTabContentComponent (2), static_cast<juce::Component*> (&panel->xover()));
    EXPECT_EQ (panel->tabs().getTabContentComponent (3), static_cast<juce::Component*> (&panel->peq()));
    EXPECT_EQ (panel->tabs().getTabContentComponent (4), static_cast<juce::Component*> (&panel->deq()));
    // In STEREO both channels share one tab, so the expected list has a single entry.
    EXPECT_EQ (panel->peq().tabs().getTabNames(), juce::StringArray ("Channel A+B"));
    EXPECT_EQ (panel->deq().tabs().getTabNames(), juce::StringArray ("Channel A+B"));
    EXPECT_TRUE (panel->xover().isFollowingA());
}
