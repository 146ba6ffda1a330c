// tessaro-preset: commands, exit codes and hostile files.
#include "CommandRun.h"
#include "TestHelpers.h"

#include "tools/PresetCommands.h"

#include "TessaroVersion.h"

#include <algorithm>
#include <fstream>
#include <sstream>

using testing_helpers::TempFolder;

using testing_helpers::Run;
using testing_helpers::run;

namespace
{

// Returns the expected text byte for byte: binary mode keeps line ends as stored. A file that
// cannot be opened yields an empty string rather than an error, so a wrong data folder shows up as
// a failed comparison in the caller.
std::string golden()
{
    std::ifstream in (TESSARO_TEST_DATA "/factory-saved.txt", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Only builds the absolute path and creates nothing, so tests also use it to name files that are
// absent on purpose or that a command is expected to write.
std::string path (const TempFolder& temp, const char* name)
{
    return temp.file (name).getFullPathName().toStdString();
}

// Binary mode lets "\r\n" and zero bytes reach the disk unchanged. The stream is a temporary,
// closed at the end of the statement, so a command run next sees the complete file. Writing to an
// existing name replaces its content, which the loops that reuse one name rely on.
void write (const TempFolder& temp, const char* name, const std::string& bytes)
{
    std::ofstream (path (temp, name), std::ios::binary) << bytes;
}
} // namespace

TEST (PresetTool, FactoryAndPrintMatchTheEditor)
{
    const auto factory = run ({ "factory" });
    EXPECT_EQ (factory.code, 0);
    // The command ends its output with one newline that the stored preset text does not have.
    EXPECT_EQ (factory.out, golden() + "\n");

    TempFolder temp;
    write (temp, "live.kdp", "Live\r\nBEGIN_OSC_DATA\r\n/channel/2/delay fi 1.5 180\r\nEND_OSC_DATA\r\n");
    // Asks for live.txt although only live.kdp was written: the command swaps the extension before
    // it opens the file.
    const auto printed = run ({ "print", path (temp, "live.txt") });
    EXPECT_EQ (printed.code, 0);
    // rfind with position 0 tests for a prefix, here and below. The input had CRLF line ends and
    // no /ampmode line, so this pins LF output and that print writes the whole tree, not just the
    // lines the file held.
    EXPECT_EQ (printed.out.rfind ("Live\nBEGIN_OSC_DATA\n/ampmode s DUAL\n", 0), 0u);
    // The value is reformatted on output: 1.5 comes back padded and with two decimals.
    EXPECT_NE (printed.out.find ("/channel/2/delay fi   1.50 180\n"), std::string::npos);
    // Channel 1 was not in the file and appears with its factory values.
    EXPECT_NE (printed.out.find ("/channel/1/delay fi   0.00 0\n"), std::string::npos);
}

TEST (PresetTool, CheckReportsTheFirstFailingLine)
{
    TempFolder temp;
    write (temp, "good.kdp", golden());
    write (temp, "bad.kdp", "T\r\nBEGIN_OSC_DATA\r\n/ampmode s DUAL\r\n/channel/1/delay ff 0 0\r\n/x s Y\r\nEND_OSC_DATA");
    write (temp, "nomark.kdp", "just a title\n/ampmode s DUAL\n");
    write (temp, "gone.kdp", "T\nBEGIN_OSC_DATA\n\n/channel/9/delay fi 0 0\nEND_OSC_DATA");
    write (temp, "blank.kdp", "T\nBEGIN_OSC_DATA\n/channel/1/delay fi \nEND_OSC_DATA");

    struct Case { const char* file; int code; std::string message; };
    const Case cases[] = {
        { "good.kdp", 0, "" },
        { "bad.kdp", 1, path (temp, "bad.kdp") + ":4: signature \"ff\" does not match \"fi\"\n" },
        { "gone.kdp", 1, path (temp, "gone.kdp") + ":4: no node at that address\n" },
        { "blank.kdp", 1, path (temp, "blank.kdp") + ":3: value unreadable\n" },
        { "nomark.kdp", 1, path (temp, "nomark.kdp") + ": no BEGIN_OSC_DATA line followed by an END_OSC_DATA line\n" },
    };
    for (const auto& c : cases)
    {
        const auto result = run ({ "check", path (temp, c.file) });
        EXPECT_EQ (result.code, c.code) << c.file;
        EXPECT_EQ (result.err, c.message) << c.file;
    }
}

TEST (PresetTool, CheckNamesEveryFieldThatLoadingWouldReadInPart)
{
    // Each line loads what it can, as before; check says which field did not read whole.
    struct Case { const char* line; const char* said; const char* printed; };
    // The printed column shows what a partly read line leaves behind. With type "HS13" the type
    // prints as PEQ while 3k00 and -3.0 are still taken. With "1e3" only the 1 is read, the
    // frequency prints as 20.0, and the gain stays at +0.0 although the line says -3.0.
    const Case cases[] = {
        { "/channel/1/peq/2 sfff HS13 3k00 -3.0 1.00", "field 1 (type): \"HS13\" is not one of OFF, PEQ, LS6, LS12, HS6, HS12",
          "/channel/1/peq/2 sfff PEQ 3k00  -3.0 1.00" },
        { "/channel/1/peq/2 sfff ls12 3k00 -3.0 1.00", "field 1 (type): \"ls12\" is not one of", nullptr },
        { "/channel/1/xover/hp sf LR25 80.0", "field 1 (type): \"LR25\" is not one of OFF, BUT6", nullptr },
        { "/ampmode s BRDGE", "field 1 (mode): \"BRDGE\" is not one of DUAL, STEREO, BIAMP1, BIAMP2, BRIDGE", "/ampmode s DUAL" },
        { "/channel/1/peq/2 sfff PEQ 1e3 -3.0 1.00", "field 2 (freq): \"1e3\" is not a number the editor reads whole: only \"1\" would be read",
          "/channel/1/peq/2 sfff PEQ 20.0  +0.0 1.00" },
        { "/channel/1/peq/2 sfff PEQ 1000,5 -3.0 1.00", "field 2 (freq): \"1000,5\" is not a number the editor reads whole", nullptr },
        { "/channel/1/delay fi 2.5 90", "field 2 (pol): polarity 90 is neither 0 nor 180", nullptr },
        { "/channel/1/delay fi 2.5 1", "field 2 (pol): polarity 1 is neither 0 nor 180", nullptr },
        { "/channel/1/peq/2 sfff PEQ 3k00 -3.0", "field 4 (qual): missing", nullptr },
        { "/channel/1/peq/2 sfff PEQ 3k00 -3.0 1.00 2", "field 5: \"2\" is more than the group's 4 fields", nullptr },
    };
    TempFolder temp;
    for (const auto& c : cases)
    {
        write (temp, "p.kdp", std::string ("T\nBEGIN_OSC_DATA\n") + c.line + "\n/channel/2/delay fi 1.5 180\nEND_OSC_DATA\n");
        const auto checked = run ({ "check", path (temp, "p.kdp") });
        EXPECT_EQ (checked.code, 1) << c.line;
        EXPECT_EQ (checked.err.rfind (path (temp, "p.kdp") + ":3: " + c.said, 0), 0u) << checked.err;
        EXPECT_EQ (std::count (checked.err.begin(), checked.err.end(), '\n'), 1) << checked.err;
        const auto printed = run ({ "print", path (temp, "p.kdp") }).out;
        EXPECT_NE (printed.find ("/channel/2/delay fi   1.50 180\n"), std::string::npos) << c.line; // later lines still load
        if (c.printed != nullptr)
        {
            // The added newline ties the match to the end of the line, so surplus text after the
            // last field would fail.
            EXPECT_NE (printed.find (std::string (c.printed) + "\n"), std::string::npos) << printed;
        }
    }

    // Every such line is named, and the line that stops the reading after them.
    write (temp, "many.kdp", "T\nBEGIN_OSC_DATA\n/ampmode s dual\n/channel/1/delay fi 1e3 0\n/x s Y\nEND_OSC_DATA\n");
    const auto many = run ({ "check", path (temp, "many.kdp") });
    const auto file = path (temp, "many.kdp");
    EXPECT_EQ (many.err, file + ":3: field 1 (mode): \"dual\" is not one of DUAL, STEREO, BIAMP1, BIAMP2, BRIDGE\n"
                       + file + ":4: field 1 (del): \"1e3\" is not a number the editor reads whole: only \"1\" would be read\n"
                       + file + ":5: no node at that address\n");
}

TEST (PresetTool, RefusesWhatIsNoPresetFile)
{
    TempFolder temp;
    // One byte above the limit is the smallest size that has to be refused.
    write (temp, "huge.kdp", std::string (presetcli::maximumFileSize + 1, 'a'));
    temp.file ("dir.kdp").createDirectory();

    struct Case { std::vector<std::string> args; int code; const char* errorPart; };
    // Exit code 2 means the file could not be used at all, 64 that the command line was wrong.
    // Both differ from 1, which check returns for a file it could read but found bad.
    const Case cases[] = {
        { { "check", path (temp, "missing.kdp") }, 2, "no such file" },
        { { "print", path (temp, "missing.kdp") }, 2, "no such file" },
        { { "check", path (temp, "huge.kdp") }, 2, "larger than 1 MiB" },
        { { "check", path (temp, "dir.kdp") }, 2, "cannot be read" },
        { { "check", "" }, 2, "Not a valid Preset" },
        { {}, 64, "usage" },
        { { "frobnicate" }, 64, "--help" },
        { { "print" }, 64, "--help" },
        { { "--version", "x" }, 64, "--help" },
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.code, c.code) << c.errorPart;
        // Errors are looked for in stderr, while the help and version texts below are expected in
        // stdout.
        EXPECT_NE (result.err.find (c.errorPart), std::string::npos) << result.err;
    }

    const auto help = run ({ "--help" });
    EXPECT_EQ (help.code, 0);
    EXPECT_NE (help.out.find ("exit codes"), std::string::npos);

    // Every command explains itself, whatever else its command line holds, with the part of the full
    // help that is its own; an unknown command still is no command.
    for (const char* command : { "factory", "print", "check", "list", "push", "pull", "response", "report", "diff",
                                 "import-eq", "fit", "align", "measure", "serve" })
    {
        // The file x.kdp is not created here; --help has to win before the command tries its
        // arguments.
        const auto own = run ({ command, "x.kdp", "--help" });
        EXPECT_EQ (own.code, 0) << command << own.err;
        EXPECT_EQ (own.out.rfind (std::string ("usage: tessaro-preset ") + command, 0), 0u) << own.out;
        // Cuts out the text between the first and second blank line, plus one newline. If the
        // first "\n\n" is at 10 and the second at 30, the part starts at 12 and is 30 - 10 - 1 =
        // 19 characters long, ending with the newline at 30. Without a second blank line the
        // length becomes huge and substr stops at the end of the text.
        const auto part = own.out.substr (own.out.find ("\n\n") + 2, own.out.find ("\n\n", own.out.find ("\n\n") + 2) - own.out.find ("\n\n") - 1);
        EXPECT_NE (help.out.find (part), std::string::npos) << command << ": " << part;
    }
    EXPECT_EQ (run ({ "frobnicate", "--help" }).code, 64);

    const auto version = run ({ "--version" });
    EXPECT_EQ (version.code, 0);
    // Only the first line is fixed; more may follow it.
    EXPECT_EQ (version.out.rfind (std::string ("tessaro-preset (Tessaro) ") + tessaro::version + "\n", 0), 0u)
        << version.out;
}

TEST (PresetTool, SurvivesHostileBytes)
{
    TempFolder temp;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (20261215);
    // 200000 bytes stay below the 1 MiB limit, so the noise gets past the size check and reaches
    // the parser.
    std::string noise (200000, 0);
    for (auto& c : noise)
        c = static_cast<char> (random.nextInt (256));
    write (temp, "noise.kdp", noise);
    // Random bytes alone would hardly form the two marks. Framing 5000 of them makes the line
    // parser work through the noise too.
    write (temp, "framed.kdp", "T\nBEGIN_OSC_DATA\n" + noise.substr (0, 5000) + "\nEND_OSC_DATA");
    // A single field of 100000 digits tests number reading far beyond any value that fits.
    write (temp, "long.kdp", "T\nBEGIN_OSC_DATA\n/channel/1/peq/1 sfff " + std::string (100000, '9') + "\nEND_OSC_DATA");
    write (temp, "zero-bytes.kdp", std::string ("T\0\nBEGIN_OSC_DATA\n/ampmode s \0DUAL\nEND_OSC_DATA", 45));

    for (const char* name : { "noise.kdp", "framed.kdp", "long.kdp", "zero-bytes.kdp" })
    {
        const auto checked = run ({ "check", path (temp, name) });
        // Either verdict on the content is fine. Code 2 is not, since these files exist, are small
        // enough and can be read.
        EXPECT_TRUE (checked.code == 0 || checked.code == 1) << name;
        // print succeeds even where check returns 1, because it shows whatever could be loaded on
        // top of the factory values.
        EXPECT_EQ (run ({ "print", path (temp, name) }).code, 0) << name;
    }
}

// Starts the built program as a child process, so the code that reaches the operating system is
// tested as well as the text.
TEST (PresetTool, BinaryRunsAndReportsItsExitCode)
{
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { TESSARO_PRESET_TOOL, "--help" }));
    // Reads to the end of the output before waiting. A child that fills its pipe while nobody
    // reads would block and never finish.
    const auto output = process.readAllProcessOutput();
    EXPECT_TRUE (output.contains ("tessaro-preset"));
    // The exit code means something only once the process has ended, hence ASSERT rather than
    // EXPECT.
    ASSERT_TRUE (process.waitForProcessToFinish (5000));
    EXPECT_EQ (process.getExitCode(), 0u);

    ASSERT_TRUE (process.start (juce::StringArray { TESSARO_PRESET_TOOL, "check", "/nonexistent/x.kdp" }));
    // The text is dropped, but reading it still keeps the child from blocking on a full pipe.
    process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (5000));
    EXPECT_EQ (process.getExitCode(), 2u);
}

TEST (PresetTool, EveryTextReaderTakesMarksUtf16AndCrlfAndRefusesNothing)
{
    TempFolder temp;
    // Widens each character with one zero byte, which is right for ASCII input only. 'A' becomes
    // 00 41 in big-endian order and 41 00 in little-endian order, after the matching byte order
    // mark. The initializer list is needed because a plain literal would end at the zero byte.
    auto utf16 = [] (const std::string& ascii, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii)
            out += bigEndian ? std::string ({ '\0', c }) : std::string ({ c, '\0' });
        return out;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::string titled = "Stage left\r\nBEGIN_OSC_DATA\r\n/channel/1/delay fi 1.5 0\r\nEND_OSC_DATA\r\n";
    const std::string untitled = "BEGIN_OSC_DATA\n/channel/1/delay fi 1.5 0\nEND_OSC_DATA\n";
    // The literal is split after \x7f because a hex escape would otherwise swallow the E. The
    // length 12 is seven non-zero bytes, four written zeros and the literal's own terminator.
    const std::string binary ("\x7f" "ELF\x02\x01\x01\0\0\0\0", 12);

    // Presets: check passes the readable encodings, and the title never keeps the mark.
    struct PresetCase { const char* name; std::string bytes; int code; const char* title; };
    // A null title marks the cases that check refuses, and print is not tried on them. For the
    // untitled file a mark left in place would spoil the first line, which is BEGIN_OSC_DATA
    // itself.
    const PresetCase presets[] = {
        { "bom-titled", bom + titled, 0, "Stage left\n" },
        { "bom-untitled", bom + untitled, 0, "BEGIN_OSC_DATA\n" },
        { "utf16le", utf16 (titled, false), 0, "Stage left\n" },
        { "utf16be", utf16 (titled, true), 0, "Stage left\n" },
        { "crlf", titled, 0, "Stage left\n" },
        { "empty", "", 1, nullptr },
        { "binary", binary, 1, nullptr },
    };
    for (const auto& c : presets)
    {
        write (temp, (std::string (c.name) + ".kdp").c_str(), c.bytes);
        const auto file = path (temp, (std::string (c.name) + ".kdp").c_str());
        EXPECT_EQ (run ({ "check", file }).code, c.code) << c.name;
        if (c.title != nullptr)
        {
            const auto printed = run ({ "print", file }).out;
            EXPECT_EQ (printed.rfind (c.title, 0), 0u) << c.name << ": " << printed.substr (0, 20);
            EXPECT_NE (printed.find ("/channel/1/delay fi   1.50 0\n"), std::string::npos) << c.name;
        }
    }

    // EQ files: a mark before "Preamp:" keeps the preamp; nothing to import is a refusal.
    write (temp, "base.kdp", untitled);
    const std::string eq = "Preamp: -6.5 dB\r\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\r\n";
    struct EqCase { const char* name; std::string bytes; int code; };
    // Code 1 covers files that can be read but hold no filter or preamp lines, including a valid
    // preset and a measurement table.
    const EqCase eqs[] = {
        { "bom.txt", bom + eq, 0 },
        { "utf16le.txt", utf16 (eq, false), 0 },
        { "utf16be.txt", utf16 (eq, true), 0 },
        { "empty.txt", "", 1 },
        { "binary.txt", binary, 1 },
        { "preset.txt", titled, 1 },
        { "measurement.txt", "Freq(Hz),SPL(dB)\n20,80.1\n25,81.0\n", 1 },
    };
    for (const auto& c : eqs)
    {
        write (temp, c.name, c.bytes);
        // Removes the result of the previous case; otherwise the test for existence below would
        // pass or fail on an old file.
        temp.file ("out.kdp").deleteFile();
        const auto result = run ({ "import-eq", path (temp, c.name), "--channel", "A", "--into", path (temp, "base.kdp"),
                                   "--out", path (temp, "out.kdp") });
        EXPECT_EQ (result.code, c.code) << c.name << ": " << result.err;
        // The output file must exist exactly when the import succeeded, so a refusal leaves
        // nothing behind.
        EXPECT_EQ (temp.file ("out.kdp").exists(), c.code == 0) << c.name;
        if (c.code == 0)
        {
            // The preamp of -6.5 dB lands in the crossover gain of channel 1, which is what
            // "--channel A" selects. A byte order mark read as part of "Preamp:" would lose it.
            EXPECT_NE (temp.file ("out.kdp").loadFileAsString().indexOf ("/channel/1/xover/gain f  -6.5"), -1) << c.name;
        }
    }
}

TEST (PresetTool, ImportEqRefusesWhatItCannotBuildOn)
{
    TempFolder temp;
    write (temp, "eq.txt", "Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n");
    write (temp, "base.kdp", "T\nBEGIN_OSC_DATA\n/channel/1/delay fi 1 0\nEND_OSC_DATA\n");
    write (temp, "empty.kdp", "");
    const auto eq = path (temp, "eq.txt"), base = path (temp, "base.kdp"), out = path (temp, "out.kdp");
    struct Case { std::vector<std::string> args; int code; const char* said; };
    // An input file that cannot serve gives 2, a repeated option gives 64. Repeating an option is
    // refused even when both values are the same, as with --into and --out here. The first entry
    // must stay the missing file, since it is run again after the loop.
    const Case cases[] = {
        { { "import-eq", path (temp, "missing.txt"), "--channel", "A", "--into", base, "--out", out }, 2, "no such file" },
        { { "import-eq", eq, "--channel", "A", "--into", path (temp, "empty.kdp"), "--out", out }, 2, "holds no preset data" },
        { { "import-eq", eq, "--channel", "A", "--channel", "B", "--into", base, "--out", out }, 64, "given twice" },
        { { "import-eq", eq, "--channel", "A", "--into", base, "--into", base, "--out", out }, 64, "given twice" },
        { { "import-eq", eq, "--channel", "A", "--into", base, "--out", out, "--out", out }, 64, "given twice" },
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.code, c.code) << c.said;
        EXPECT_NE (result.err.find (c.said), std::string::npos) << result.err;
        // No case may leave an output file, so nothing has to be deleted between them.
        EXPECT_FALSE (temp.file ("out.kdp").exists()) << c.said;
    }
    // The missing path is named once.
    const auto missing = run (cases[0].args).err;
    EXPECT_EQ (missing.find ("missing.txt"), missing.rfind ("missing.txt")) << missing;
}
