// Preset text: the factory lines, round trips and the line-by-line failure rules.
#include "TestHelpers.h"

#include <fstream>
#include <sstream>

using testing_helpers::FactoryTree;

namespace
{
// Returns an empty string when the file cannot be opened, so a missing golden file shows up as a
// failed comparison rather than an error here. Binary mode keeps the line endings as stored, since
// the comparison is byte for byte.
std::string goldenFactoryText()
{
    std::ifstream in (TESSARO_TEST_DATA "/factory-saved.txt", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// writePresetText puts the global documentTitle on its first line. Fixing it to "t" lets two trees
// be compared by their lines alone; the caller's title is put back because tests check it
// afterwards.
std::string treeLines()
{
    const auto saved = documentTitle;
    documentTitle = "t";
    auto text = writePresetText();
    documentTitle = saved;
    return text;
}
} // namespace

TEST_F (FactoryTree, WritesTheFactoryLinesExactly)
{
    // The first line is taken as the title even when it is the begin marker, as the third case of
    // MarkersAndTitle also shows.
    EXPECT_EQ (documentTitle, "BEGIN_OSC_DATA");
    EXPECT_EQ (writePresetText(), goldenFactoryText());
}

TEST_F (FactoryTree, RoundTripIsStableAfterTheFormatsHaveSpoken)
{
    const auto written = treeLines();
    // What is stable is the text, not the value: 15001 Hz is written with fewer digits, reads back
    // as 15000, and 15000 then writes the same text again. The 0.5 tolerance is what tells the two
    // apart.
    EXPECT_NEAR (channel (2).xover->lp->freq->getValue(), 15001.0f, 0.5f);

    ScopedTree other;
    EXPECT_EQ (applyPresetText (written), 0);
    EXPECT_EQ (documentTitle, "t");
    EXPECT_EQ (treeLines(), written);
    EXPECT_NEAR (other.root().channels[1]->xover->lp->freq->getValue(), 15000.0f, 0.5f);
}

TEST_F (FactoryTree, MarkersAndTitle)
{
    // Markers match in either case, after leading white space and with text behind them; CR LF, CR
    // and LF each end a line. An end marker met first stops the reading, so the fifth case applies
    // nothing although a full block follows. The return value is 0 whether or not a line was
    // applied.
    struct Case { const char* text; const char* title; bool applied; };
    const Case cases[] = {
        { "My show\r\n  begin_osc_data\r\n/channel/1/delay fi 5.5 180\r\nEND_OSC_DATA", "My show", true },
        { "T\rBEGIN_OSC_DATA and more\r/channel/1/delay fi 5.5 180\rEND_OSC_DATA\r", "T", true },
        { "\tBEGIN_OSC_DATA\n/channel/1/delay fi 5.5 180\n\tend_osc_data trailing", "\tBEGIN_OSC_DATA", true },
        { "only end\nEND_OSC_DATA\n/channel/1/delay fi 5.5 180", "only end", false },
        { "T\nEND_OSC_DATA\nBEGIN_OSC_DATA\n/channel/1/delay fi 5.5 180\nEND_OSC_DATA", "T", false },
        { "T\nBEGIN_OSC_DATA\n/channel/1/delay fi 5.5 180", "T", false },
        { "", "", false },
    };
    for (const auto& c : cases)
    {
        // The cases share one tree, so the delay goes back to zero first; otherwise the 180 of an
        // applied case would still be there for the next one.
        channel (1).delay->readText ("0 0");
        EXPECT_EQ (applyPresetText (c.text), 0) << c.text;
        EXPECT_EQ (documentTitle, c.title) << c.text;
        EXPECT_EQ (channel (1).delay->pol->getRawPosition(), c.applied ? 180 : 0) << c.text;
        if (c.applied)
        {
            EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 5.5f) << c.text;
        }
    }
}

TEST_F (FactoryTree, OneLine)
{
    auto& delay = *channel (1).delay;
    auto& band = *channel (1).peq->bands[0];

    EXPECT_EQ (applyPresetLine ("/channel/1/delay fi 5.5 180\n"), 0);
    EXPECT_FLOAT_EQ (delay.del->getValue(), 5.5f);
    EXPECT_EQ (delay.pol->getRawPosition(), 180);

    struct Case { const char* line; LineOutcome::Kind kind; };
    // The address is looked up before the signature counts: channel 3 has no node, while a
    // container or a single parameter has one that does not take these signatures. A line with
    // nothing after its signature, not even a space, is ignored.
    const Case cases[] = {
        { "/channel/3/delay fi 0 0\n", LineOutcome::noNode },
        { "/channel/1/delay ff 0 0\n", LineOutcome::signatureMismatch },
        { "/channel/1/peq sfff PEQ 1k 0 1\n", LineOutcome::signatureMismatch },
        { "/channel/1/delay/del f 1\n", LineOutcome::signatureMismatch },
        { "\n", LineOutcome::ignored },
        { "", LineOutcome::ignored },
        { "/channel/1/delay fi\n", LineOutcome::ignored },
        { "nospace\n", LineOutcome::ignored },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (applyPresetLineChecked (c.line).kind, c.kind) << c.line;
        EXPECT_FLOAT_EQ (delay.del->getValue(), 5.5f) << c.line;
    }
    // The plain call folds the outcome into a number: an ignored line gives 0 like an applied one,
    // a missing node gives -1.
    EXPECT_EQ (applyPresetLine ("/channel/1/delay fi\n"), 0);
    EXPECT_EQ (applyPresetLine ("/channel/3/delay fi 0 0\n"), -1);

    const auto mismatch = applyPresetLineChecked ("/channel/1/delay ff 0 0\n");
    EXPECT_EQ (mismatch.reason(), "signature \"ff\" does not match \"fi\"");

    // The k stands in for the decimal point, so 1k5 is 1500. The last two values are missing and
    // the line still succeeds.
    EXPECT_EQ (applyPresetLine ("/channel/1/peq/1 sfff PEQ 1k5\n"), 0);
    EXPECT_NEAR (band.freq->getValue(), 1500.0f, 1.0f);
    EXPECT_FLOAT_EQ (band.gain->getValue(), 0.0f);

    // A space after the signature and nothing else: the delay is set for 0 and the line fails.
    EXPECT_EQ (applyPresetLineChecked ("/channel/1/delay fi \n").kind, LineOutcome::unreadable);
    EXPECT_FLOAT_EQ (delay.del->getValue(), 0.0f);
}

TEST_F (FactoryTree, AFailingLineStopsTheReading)
{
    const char* text = "T\nBEGIN_OSC_DATA\n"
                       "/channel/1/delay fi 5.5 180\n"
                       "/channel/3/delay fi 0 0\n"
                       "/channel/2/delay fi 7 180\n"
                       "END_OSC_DATA";
    const auto outcome = readPresetText (text);
    EXPECT_EQ (outcome.result, -1);
    EXPECT_EQ (outcome.failedLine, 4);
    EXPECT_EQ (outcome.failure.reason(), "no node at that address");
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 5.5f);
    EXPECT_FLOAT_EQ (channel (2).delay->del->getValue(), 0.0f);
}

TEST_F (FactoryTree, HostileTextNeitherCrashesNorOverreads)
{
    std::string garbage = "T\nBEGIN_OSC_DATA\n";
    garbage += std::string ("/channel/1/peq/1 sfff ") + std::string (100000, 'k') + "\n";
    // The length is given because a plain literal would be cut at its NUL: 21 characters before
    // it, the NUL, and 4 after make 26.
    garbage += std::string ("/channel/1/delay fi 5\0 180", 26) + "\n";
    garbage += "/channel/1/peq/2 sfff \xff\xfe\x80\x81 1 1 1\n";
    garbage += "END_OSC_DATA";
    // Unknown type texts are stepped over, a NUL ends its line, odd bytes read as nothing.
    EXPECT_EQ (readPresetText (garbage).result, 0);
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 5.0f);
    EXPECT_EQ (channel (1).delay->pol->getRawPosition(), 0);
    EXPECT_FLOAT_EQ (channel (1).peq->bands[1]->freq->getValue(), 20.0f);
}

// Each band is given its type first and switched off by a second line, because OFF replaces the
// type text and the type must already be remembered by then.
TEST_F (FactoryTree, SwitchedOffBandsKeepTheirTypesAfterTheEndMarker)
{
    // A's band 3 an LS12 and B's band 5 an HS6, each switched off.
    for (const char* line : { "/channel/1/peq/3 sfff LS12 80 2 1\n", "/channel/1/peq/3 sfff OFF 80 2 1\n",
                              "/channel/2/peq/5 sfff HS6 5000 -3 1\n", "/channel/2/peq/5 sfff OFF 5000 -3 1\n" })
        ASSERT_EQ (applyPresetLine (line), 0);
    const auto written = treeLines();
    const auto end = written.find ("END_OSC_DATA");
    EXPECT_EQ (written.substr (0, end), "t\nBEGIN_OSC_DATA\n" + writePresetBody (root())) << "the group lines as they were";
    EXPECT_EQ (written.substr (end), "END_OSC_DATA\n[remembered types]\n/channel/1/peq/3=LS12\n/channel/2/peq/5=HS6");

    {
        ScopedTree other; // every band on as PEQ: the file's types come from its section
        applyPresetText (factoryPresetText);
        ASSERT_EQ (applyPresetText (written), 0);
        EXPECT_EQ (treeLines(), written);
    }
    {
        // Without the section the file reads as before: a band it switches off keeps the type it had here.
        ScopedTree other;
        applyPresetText (factoryPresetText);
        // The end marker is 12 characters long, so this cut keeps it and drops the section behind
        // it.
        ASSERT_EQ (applyPresetText (written.substr (0, end + 12)), 0);
        EXPECT_EQ (treeLines(), written.substr (0, end) + "END_OSC_DATA\n[remembered types]\n/channel/1/peq/3=PEQ\n"
                                                          "/channel/2/peq/5=PEQ");
    }
    // What does not name a band that is off, or a type it can play, is passed over, and is no problem.
    const auto outcome = readPresetText (written.substr (0, end) + "END_OSC_DATA\r\n[remembered types]\r\n"
                                         "/channel/1/peq/3=HS12 \r\n/channel/1/peq/1=LS6\r\n/channel/1/peq/30=LS6\r\n"
                                         "/channel/1/delay=LS6\r\n/channel/2/peq/5=OFF\r\n/channel/2/peq/5=xyz\r\n"
                                         "[other]\r\n/channel/2/peq/5=LS6\r\n");
    EXPECT_EQ (outcome.result, 0);
    EXPECT_TRUE (outcome.fieldProblems.empty());
    EXPECT_EQ (treeLines().substr (end), "END_OSC_DATA\n[remembered types]\n/channel/1/peq/3=HS12\n/channel/2/peq/5=HS6");
    EXPECT_STREQ (channel (1).peq->bands[0]->type->getText(), "PEQ");
}
