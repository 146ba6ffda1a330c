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
// Root of the sample EQ files. The path is joined from adjacent string literals, so
// TESSARO_TEST_DATA must itself be a literal, and the trailing slash lets a bare file name be
// appended. Tests that need one exact line or error build their text in place and hand it to parse
// instead of parseFile.
const std::string data = TESSARO_TEST_DATA "/eq/";

// The band as its preset text, without the first character writeText puts down. An OFF band
// collapses to "OFF", so a comparison does not depend on the numbers such a band still holds.
std::string bandLine (Cpeq& band)
{
    char text[64];
    band.writeText (text, sizeof (text));
    return std::string (band.type->getText()) == "OFF" ? "OFF" : text + 1;
}

// True when some line contains part, so a test can pin the words that matter and leave the rest of
// a message free. An empty list gives false.
bool mentions (const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& l : lines)
        if (l.find (part) != std::string::npos)
            return true;
    return false;
}
} // namespace

// Five filters fill bands 1 to 5 in file order, and applying them must also switch off the three
// bands left over.
TEST_F (FactoryTree, ImportsTheMeasurementProgramsFilterSettings)
{
    const auto eq = eqimport::parseFile (data + "rew-generic.txt", false);
    ASSERT_TRUE (eq.ok) << eq.error;
    // Fatal on a mismatch, because filters[2] is indexed further down.
    ASSERT_EQ (eq.filters.size(), 5u); // None and OFF are not filters
    EXPECT_FALSE (eq.hasPreamp);

    // A recognisable value on a band the five filters do not reach: if apply reset unused bands
    // instead of only turning them off, 4321 would be gone.
    channel (2).peq->bands[6]->freq->setValue (4321.0f);
    const auto moved = eqimport::apply (eq, channel (2));
    std::vector<std::string> bands;
    for (auto* band : channel (2).peq->bands)
        bands.push_back (bandLine (*band));
    // Shelves sit where their curve puts them; Q 12 is beyond the band's range, so that peak is placed by its curve too.
    EXPECT_EQ (bands, (std::vector<std::string> { "PEQ 53.9  -5.0 4.00", "LS12 39.0  +4.5 1.00", "PEQ 112.5  -7.0 10.0",
                                                  "HS6 8k93  -2.0 1.00", "PEQ 2k50  -1.5 1.41", "OFF", "OFF", "OFF" }));
    EXPECT_NEAR (channel (2).peq->bands[6]->freq->getValue(), 4321.0f, 0.1f); // an OFF band keeps its values
    EXPECT_NEAR (channel (2).peq->bands[0]->freq->getValue(), 53.9f, 0.01f); // the fine position, as typed
    // What was placed by its curve says how near it lies instead of which number moved.
    EXPECT_TRUE (moved.empty()) << moved.front();
    // The third filter is the one of Q 12: the band plays -7.0 dB at Q 10 for the file's -7.3 dB
    // at Q 12. Despite both differences it adds nothing to moved, as its distance from the curve
    // is reported in the summary instead.
    EXPECT_TRUE (eq.filters[2].placed);
    EXPECT_LT (eq.filters[2].rmsDb, 0.3);
    // The expected text stops at "within 0.0", so any figure below 0.1 passes and a small change
    // in the fit does not break the test.
    EXPECT_TRUE (mentions (eqimport::summary (eq, 1), "Band 3: PEQ 112.5 Hz -7.0 dB Q 10.00 (placed by its curve: the file's Modal 112.5 Hz -7.3 dB Q 12.00, within 0.0"));
    EXPECT_EQ (channel (1).peq->bands[0]->type->getPosition(), 1); // the other channel is untouched
}

// Covers what a preamp and shelves add to an import: the summed preamp goes to the channel's
// output gain, and the shelves are placed by curve while the one peak is rounded value by value.
TEST_F (FactoryTree, ImportsEqualizerApoTextWithPreampsAndShelves)
{
    const auto eq = eqimport::parseFile (data + "apo-autoeq.txt", false);
    ASSERT_TRUE (eq.ok) << eq.error;
    ASSERT_TRUE (eq.hasPreamp);
    EXPECT_NEAR (eq.preamp, -5.1f, 1e-4f); // two preamp lines add up

    // Band 1 receives a low shelf. Setting its Q to 3.0 beforehand shows whether apply writes a Q
    // to a shelf band; it must not.
    channel (1).peq->bands[0]->qual->setValue (3.0f);
    const auto moved = eqimport::apply (eq, channel (1));
    std::vector<int> types;
    for (auto* band : channel (1).peq->bands)
        types.push_back (band->type->getPosition());
    // Positions of the type control: 0 is OFF, 1 PEQ, 2 and 3 the 6 and 12 dB low shelves, 5 the
    // 12 dB high shelf. The trailing zeros are the bands without a filter.
    EXPECT_EQ (types, (std::vector<int> { 3, 1, 5, 2, 5, 0, 0, 0 })); // LS12 PEQ HS12 LS6 HS12
    EXPECT_NEAR (channel (1).peq->bands[0]->qual->getValue(), 3.0f, 0.01f); // a shelf keeps the band's Q
    EXPECT_FLOAT_EQ (channel (1).xover->gain->gain->getValue(), -5.1f);
    // Index 1 is missing because it is the peak, which is not placed by its curve; its changes
    // appear in moved.
    for (std::size_t f : { 0u, 2u, 3u, 4u }) // the shelves, Q 1.2 included, each near enough to one band
    {
        EXPECT_TRUE (eq.filters[f].placed);
        EXPECT_LT (eq.filters[f].rmsDb, 0.3);
    }
    EXPECT_TRUE (eq.unreproducible.empty());
    // Only the peak reports moved numbers, frequency before gain. 2375 Hz lies halfway between the
    // writable 2k37 and 2k38 and goes up to 2380.
    EXPECT_EQ (moved, (std::vector<std::string> { "line 4: frequency 2375.00 Hz becomes 2380.00 Hz",
                                                  "line 4: gain -3.20 dB becomes -3.00 dB" }));
}

// Each refusal must name its line and leave the preset text of the whole tree as it was. Files
// that parse but do not fit band for band, and filters left out on request, follow after the
// table.
TEST_F (FactoryTree, RefusalsNameTheLineAndChangeNothing)
{
    // skip is passed on to parse as the permission to leave out unsupported filters; error is a
    // part of the expected message, not all of it.
    struct Case { std::string text; bool skip; const char* error; };
    std::string nine;
    // Kept out of the table below because nine filters are not a parse error.
    for (int i = 1; i <= 9; ++i)
        nine += "Filter " + std::to_string (i) + ": ON PK Fc 100 Hz Gain -1 dB Q 1\n";
    // The filter errors run with skip off, the commands with skip on, which proves that the
    // permission covers filters only. The text with a NUL needs its explicit length: 15
    // characters, the NUL, 3 more and the literal's own terminator make 20, whereas a plain
    // conversion would stop at the first NUL and lose what the case is about.
    const Case cases[] = {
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
        // Commands that change what the filters do: importing the filters alone would mislead.
        { "Filter 1: ON PK Fc 100 Hz Gain -1 dB Q 1\nInclude: speakers.txt\n", true, "line 2: Include: reads filters from another file" },
        { "Copy: L=R\nFilter 1: ON PK Fc 100 Hz Gain -1 dB Q 1\n", true, "line 1: the amplifier has no equivalent for Copy:" },
        { "# room\nDelay: 2 ms\nFilter 1: ON PK Fc 100 Hz Gain -1 dB Q 1\n", true, "line 2: the amplifier has no equivalent for Delay:" },
        { "If: sampleRate == 48000\nFilter 1: ON PK Fc 100 Hz Gain -1 dB Q 1\nEndIf:\n", true, "line 1: the amplifier has no equivalent for If:" },
        { "Channel:\nFilter 1: ON PK Fc 100 Hz Gain -1 dB Q 1\n", true, "line 1: Channel: names no channel" },
    };
    // Taken once before the loop and compared once after it, so a change made by any of the cases
    // shows up.
    const auto before = writePresetBody (root());
    for (const auto& c : cases)
    {
        const auto eq = eqimport::parse (c.text, c.skip);
        EXPECT_FALSE (eq.ok) << c.text;
        EXPECT_NE (eq.error.find (c.error), std::string::npos) << eq.error;
    }
    EXPECT_EQ (writePresetBody (root()), before);

    // More filters than bands are read; only reproducing the curve imports them.
    const auto nineRead = eqimport::parse (nine, false);
    ASSERT_TRUE (nineRead.ok);
    EXPECT_EQ (eqimport::whyNotBandPerFilter (nineRead), "line 9: more than eight active filters (9); the amplifier has eight bands per channel");

    // Asked to, the unsupported filters are left out and listed.
    const auto skipped = eqimport::parse ("Filter 1: ON LP Fc 80 Hz\nFilter 2: ON PK Fc 100 Hz Gain -1 dB Q 1\n", true);
    // The same kind of filter that is refused in the table now passes, and its line number still
    // refers to the file, not to the filters kept.
    ASSERT_TRUE (skipped.ok);
    EXPECT_EQ (skipped.filters.size(), 1u);
    EXPECT_EQ (skipped.skipped, (std::vector<std::string> { "line 1: LP filter left out" }));
}

// Lines ahead of the first Channel: count for every channel, and a later Channel: line replaces
// the selection. The source argument picks whose lines are kept; without one, parsing succeeds
// only if the named channels get the same lines.
TEST_F (FactoryTree, ChannelSectionsAreImportedOneChannelAtATime)
{
    const std::string stereo = "Preamp: -4 dB\n"
                               "Channel: L\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 2\nFilter 2: ON PK Fc 200 Hz Gain -2 dB Q 2\n"
                               "Channel: 2\nPreamp: -1 dB\nFilter 1: ON PK Fc 300 Hz Gain -6 dB Q 2\n"
                               "Channel: all\nFilter 9: ON HSC Fc 8000 Hz Gain -1 dB\n";
    // A null note means that no warning at all may be given.
    struct Case { std::string text, source; std::vector<float> frequencies; float preamp; const char* note; };
    // The source is matched whatever its case ("r"). ALL keeps what every named channel gets: with
    // a section for L R and then a preamp for L alone, the 50 Hz filter stays and the -2 dB is
    // dropped, leaving 0. In the last case the eight filters of L do not count against R, which
    // imports one.
    const Case cases[] = {
        { stereo, "L", { 100.0f, 200.0f, 8000.0f }, -4.0f, "line 5: the lines for channel R are left out (importing channel L)" },
        { stereo, "r", { 300.0f, 8000.0f }, -5.0f, "line 2: the lines for channel L are left out (importing channel R)" },
        { stereo, "ALL", { 8000.0f }, -4.0f, "line 2: the lines for channel L are left out (importing what every channel gets)" },
        // Sections that give every named channel the same lines need no choice.
        { "Channel: L R\nFilter: ON PK Fc 50 Hz Gain -3 dB Q 2\nChannel: R 1\nPreamp: -2 dB\n", "", { 50.0f }, -2.0f, nullptr },
        { "Channel: L\nFilter: ON PK Fc 60 Hz Gain -3 dB Q 2\n", "", { 60.0f }, 0.0f, nullptr },
        { "Channel: L R\nFilter: ON PK Fc 50 Hz Gain -3 dB Q 2\nChannel: L\nPreamp: -2 dB\n", "ALL", { 50.0f }, 0.0f,
          "line 3: the lines for channel L are left out" },
        // Nine filters in the file, at most eight for either channel.
        { "Channel: L\n" + [] { std::string f; for (int i = 0; i < 8; ++i) f += "Filter: ON PK Fc 70 Hz Gain -1 dB Q 2\n"; return f; }()
              + "Channel: R\nFilter: ON PK Fc 80 Hz Gain -1 dB Q 2\n", "R", { 80.0f }, 0.0f, "line 1: the lines for channel L" },
    };
    for (const auto& c : cases)
    {
        const auto eq = eqimport::parse (c.text, false, c.source);
        ASSERT_TRUE (eq.ok) << c.source << ": " << eq.error;
        std::vector<float> frequencies;
        for (const auto& f : eq.filters)
            frequencies.push_back (f.written.frequency);
        // written holds the frequency as the file gives it. The high shelf at 8000 Hz may sit
        // elsewhere on its band once placed by its curve, so only the written value can be
        // compared exactly.
        EXPECT_EQ (frequencies, c.frequencies) << c.source;
        EXPECT_FLOAT_EQ (eq.preamp, c.preamp) << c.source;
        // The failure message is evaluated only when the check fails. A missing note can come with
        // an empty list, hence the guard before front(); in the other branch a failure itself
        // means there is a warning to show.
        if (c.note != nullptr)
            EXPECT_TRUE (mentions (eq.warnings, c.note)) << c.source << ": " << (eq.warnings.empty() ? "" : eq.warnings.front());
        else
            EXPECT_TRUE (eq.warnings.empty()) << eq.warnings.front();
    }

    // Channels that differ were merged into one before: now a choice is asked for.
    const auto unchosen = eqimport::parse (stereo, false);
    EXPECT_FALSE (unchosen.ok);
    // The names are filled in although parsing failed, so a caller can offer the choice. The
    // section written as 2 is listed as R.
    EXPECT_EQ (unchosen.sourceChannels, (std::vector<std::string> { "L", "R" }));
    EXPECT_NE (unchosen.error.find ("filters for several channels (L, R)"), std::string::npos) << unchosen.error;
    EXPECT_NE (eqimport::parse (stereo, false, "C").error.find ("no Channel: section for C; the file has L, R"), std::string::npos);
    // An unsupported filter of the channel left out does not stand in the way.
    EXPECT_TRUE (eqimport::parse (stereo + "Channel: R\nFilter: ON LP Fc 80 Hz\n", false, "L").ok);
    // Unlike Copy: or Delay:, a Device: line does not stop the import; it is passed over with a
    // warning.
    const auto device = eqimport::parse ("Device: Speakers\nFilter: ON PK Fc 50 Hz Gain -3 dB Q 2\n", false);
    ASSERT_TRUE (device.ok);
    EXPECT_TRUE (mentions (device.warnings, "line 1: Device: is not applied"));
}

// Exercises the rounding in apply alone, on a filter built by hand, and checks that the band's
// text and the reported note agree.
TEST_F (FactoryTree, ImportedValuesAreRoundedToTheirTextAndSaid)
{
    // The text cuts ("1k99" for 1999.9) and a preset holds the text: the value takes the nearest.
    struct Case { float frequency; const char* text; const char* note; };
    // From 1 kHz up the text has two decimals of a kilohertz, so steps of 10 Hz; below that it has
    // tenths of a hertz. 1999.9 therefore goes to 2000, not down to 1990, and 112.47 to 112.5. A
    // null note expects no report.
    const Case cases[] = {
        { 1999.9f, "2k00", "frequency 1999.90 Hz becomes 2000.00 Hz" },
        { 6829.0f, "6k83", "frequency 6829.00 Hz becomes 6830.00 Hz" },
        { 6824.0f, "6k82", "frequency 6824.00 Hz becomes 6820.00 Hz" },
        { 15790.0f, "15k79", nullptr }, // its nearest position writes one step low
        { 112.47f, "112.5", "frequency 112.47 Hz becomes 112.50 Hz" },
        { 53.9f, "53.9", nullptr },
    };
    for (const auto& c : cases)
    {
        // No parsing takes place, so the line number is simply the one the note must repeat. Gain
        // -1 and Q 2 can be held exactly, which leaves the frequency as the only value that may be
        // reported.
        eqimport::ParsedEq eq;
        eqimport::Filter peak;
        peak.line = 4;
        peak.frequency = c.frequency;
        peak.gain = -1.0f;
        peak.hasQ = true;
        peak.q = 2.0f;
        eq.filters.push_back (peak);
        const auto moved = eqimport::apply (eq, channel (1));
        char text[64];
        channel (1).peq->bands[0]->writeText (text, sizeof (text));
        // The space after the number closes it, so a text with further digits does not match.
        EXPECT_NE (std::string (text).find (std::string ("PEQ ") + c.text + " "), std::string::npos) << text;
        if (c.note != nullptr)
            EXPECT_EQ (moved, (std::vector<std::string> { std::string ("line 4: ") + c.note }));
        else
            EXPECT_TRUE (moved.empty()) << moved.front();
    }
}

// Runs the command in process and checks three things together: the exit code, what is said, and
// that a refused import writes no output file.
TEST (PresetToolImportEq, ExitCodesAndOutputOnlyWhenDone)
{
    TempFolder temp;
    const auto in = temp.file ("show.kdp").getFullPathName().toStdString();
    const auto out = temp.file ("tuned.kdp").getFullPathName().toStdString();
    // Binary mode keeps the CRLF line ends as written on every platform. The temporary stream
    // closes at the end of the statement, so the file is complete before the command reads it. Its
    // single delay line shows later whether other settings survive.
    std::ofstream (in, std::ios::binary) << "Show\r\nBEGIN_OSC_DATA\r\n/channel/2/delay fi 1.5 0\r\nEND_OSC_DATA\r\n";
    const auto lp = temp.file ("lp.txt").getFullPathName().toStdString();
    // One filter to refuse or skip, and one whose gain of -1.2 dB has to be rounded, so a single
    // file serves both outcomes.
    std::ofstream (lp) << "Filter 1: ON LP Fc 80 Hz\nFilter 2: ON PK Fc 100 Hz Gain -1.2 dB Q 1\n";

    // Returns the exit code and, if asked, the error stream only. Notes and warnings are expected
    // there even when the command succeeds.
    auto run = [] (std::vector<std::string> args, std::string* err = nullptr) {
        std::ostringstream o, e;
        const int code = presetcli::run (args, o, e);
        if (err != nullptr)
            *err = e.str();
        return code;
    };
    std::string said;
    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "A", "--into", in, "--out", out }, &said), 1);
    EXPECT_NE (said.find ("line 1: the amplifier has no equivalent for a LP filter (--skip-unsupported leaves such filters out)"),
               std::string::npos) << said;
    EXPECT_FALSE (juce::File (out).exists());

    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "B", "--into", in, "--out", out, "--skip-unsupported" }, &said), 0);
    EXPECT_NE (said.find ("skipped: line 1: LP filter left out"), std::string::npos) << said;
    EXPECT_NE (said.find ("gain -1.20 dB becomes -1.00 dB"), std::string::npos) << said;
    const auto text = juce::File (out).loadFileAsString();
    EXPECT_TRUE (text.contains ("/channel/2/peq/1 sfff PEQ 100.0  -1.0 1.00")) << text;
    EXPECT_TRUE (text.contains ("/channel/2/peq/2 sfff OFF")) << text;
    EXPECT_TRUE (text.contains ("/channel/2/delay fi   1.50 0")) << text;
    // The input has no line for channel 1, so this comes from the state the command starts with:
    // the output holds the full settings, not just those read or imported.
    EXPECT_TRUE (text.contains ("/channel/1/peq/1 sfff PEQ 40.0")) << text;

    // Wrong arguments give 64. Without --skip-unsupported this file would be refused with 1, so
    // the codes also show that the arguments are judged before the filters.
    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "C", "--into", in, "--out", out }), 64);
    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "A", "--into", in, "--out", out, "--source-channel", "SUB" }), 64);

    const auto stereo = temp.file ("stereo.txt").getFullPathName().toStdString();
    std::ofstream (stereo) << "Channel: L\nFilter: ON PK Fc 100 Hz Gain -3 dB Q 2\nChannel: R\nFilter: ON PK Fc 300 Hz Gain -6 dB Q 2\n";
    // The successful run above left its output behind; without this the check that a refusal
    // writes nothing would fail.
    juce::File (out).deleteFile();
    EXPECT_EQ (run ({ "import-eq", stereo, "--channel", "A", "--into", in, "--out", out }, &said), 1);
    EXPECT_NE (said.find ("filters for several channels (L, R): choose the channel to import with --source-channel L, R or ALL"),
               std::string::npos) << said;
    EXPECT_FALSE (juce::File (out).exists());
    // --source-channel selects the file's channel and --channel the amplifier's, independently: R
    // of the file ends up on A, written as /channel/1.
    EXPECT_EQ (run ({ "import-eq", stereo, "--channel", "A", "--into", in, "--out", out, "--source-channel", "R" }, &said), 0);
    EXPECT_NE (said.find ("warning: line 1: the lines for channel L are left out"), std::string::npos) << said;
    EXPECT_TRUE (juce::File (out).loadFileAsString().contains ("/channel/1/peq/1 sfff PEQ 300.0  -6.0 2.00"));
    EXPECT_EQ (run ({ "import-eq", TESSARO_TEST_DATA "/eq/none.txt", "--channel", "A", "--into", in, "--out", out }), 2);
    // A preset that does not exist gives 2, distinct from 1 for filters that cannot be imported as
    // asked.
    EXPECT_EQ (run ({ "import-eq", lp, "--channel", "A", "--into", in + ".missing", "--out", out }), 2);
}
