// tessaro-preset report and diff: files written, group differences printed, exit codes.
#include "CommandRun.h"
#include "TestHelpers.h"

#include "report/HtmlText.h"
#include "tools/PresetCommands.h"

#include <fstream>
#include <sstream>

using testing_helpers::TempFolder;

using testing_helpers::Run;
using testing_helpers::run;

namespace
{

// Gives a test its own temporary folder, so cases can name files freely without meeting those of
// another test.
struct Files
{
    TempFolder temp;
    std::string path (const char* name) const { return temp.file (name).getFullPathName().toStdString(); }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // command run next reads all of it. Binary mode keeps CR LF and zero bytes exactly as given.
    void write (const char* name, const std::string& bytes) const { std::ofstream (path (name), std::ios::binary) << bytes; }
};

// The path is joined from adjacent literals at compile time, so TESSARO_TEST_DATA has to be
// defined as a quoted string.
const std::string everyBlock = TESSARO_TEST_DATA "/every-block.kdp";
} // namespace

TEST (PresetToolReport, WritesTheReportOfAPresetFile)
{
    Files f;
    const auto written = run ({ "report", everyBlock, "-o", f.path ("out.html"), "--model", "KDS-900", "--load", "4" });
    // Stops here on failure, since the checks below read the file this run writes.
    ASSERT_EQ (written.code, 0) << written.err;
    EXPECT_EQ (written.out, "wrote " + f.path ("out.html") + "\n");
    const auto html = f.temp.file ("out.html").loadFileAsString().toStdString();
    // Searching backwards from position 0 can match only at the start, so 0 means the page begins
    // with the doctype and nothing precedes it.
    EXPECT_EQ (html.rfind ("<!DOCTYPE html>", 0), 0u);
    // The preset's own title line, escaped, is the default title; the file read is the source.
    EXPECT_NE (html.find ("<h1>Hall &amp; &quot;Stage&quot; &lt;Left/Right&gt;</h1>"), std::string::npos);
    EXPECT_NE (html.find ("<td>" + juce::File (everyBlock).getFullPathName().toStdString() + "</td>"), std::string::npos);
    EXPECT_NE (html.find ("<th>Model</th><td>KDS-900 (160 V peak)</td>"), std::string::npos);
    EXPECT_NE (html.find ("<th>Load</th><td>4 Ohm</td>"), std::string::npos);

    // --title wins; a preset without a title line is named after its file; "-" is standard output.
    f.write ("untitled.kdp", "BEGIN_OSC_DATA\n/channel/1/delay fi 1 0\nEND_OSC_DATA\n");
    // The option stands before the file here and after it above: both orders are accepted. The
    // given title replaces the heading only; the preset's own title still shows in its table row.
    const auto titled = run ({ "report", "--title", "Main <PA>", everyBlock, "-o", "-" });
    EXPECT_EQ (titled.code, 0);
    EXPECT_NE (titled.out.find ("<h1>Main &lt;PA&gt;</h1>"), std::string::npos);
    EXPECT_NE (titled.out.find ("<th>Preset title</th><td>Hall &amp;"), std::string::npos);
    const auto untitled = run ({ "report", f.path ("untitled.kdp"), "-o", "-" });
    EXPECT_NE (untitled.out.find ("<h1>untitled</h1>"), std::string::npos);
}

TEST (PresetToolReport, CommandLineAndFileErrors)
{
    Files f;
    struct Case { std::vector<std::string> args; int code; const char* message; };
    // Code 64 is for a command line that cannot be used, 2 for a file that cannot be read or
    // written. A load of 3 is refused as a value, while 2 is refused for the model: there --load
    // comes before --model, so the pair can be judged only once both are read.
    const Case cases[] = {
        { { "report", everyBlock }, 64, "-o OUT is missing" },
        { { "report", "-o", f.path ("x.html") }, 64, "no FILE given" },
        { { "report", everyBlock, "-o" }, 64, "-o needs a value" },
        { { "report", everyBlock, "-o", "a", "-o", "b" }, 64, "-o given twice" },
        { { "report", everyBlock, "-o", "a", "--model", "KDS-100" }, 64, "--model must be" },
        { { "report", everyBlock, "-o", "a", "--load", "3" }, 64, "--load must be" },
        { { "report", everyBlock, "-o", "a", "--colour" }, 64, "unknown option" },
        { { "report", f.path ("missing.kdp"), "-o", f.path ("x.html") }, 2, "no such file" },
        { { "report", everyBlock, "-o", f.path ("no/such/folder/x.html") }, 2, "Couldn't write to the file." },
        // The KDS-900 has no 2 Ohm (the page takes 4): a report of it would show what was never set.
        { { "report", everyBlock, "-o", f.path ("x.html"), "--load", "2", "--model", "KDS-900" }, 64,
          "--load 2 is not available on the KDS-900 (4, 8 or 16 ohms)" },
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.code, c.code) << c.message;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        // Errors go to the error stream alone, so output piped elsewhere never contains a message.
        EXPECT_TRUE (result.out.empty()) << c.message;
    }
    // Several refused cases name this one path as their output, so a single check after the loop
    // shows that none of them left a file behind.
    EXPECT_FALSE (f.temp.file ("x.html").exists());
}

TEST (PresetToolReport, ReadersWarnOfNoPresetDataAndTitlesCannotReorderThePage)
{
    // As print: a file with no preset data is reported on the factory values, with a warning.
    Files f;
    f.write ("empty.kdp", "");
    // The literal is split because the E after \x7f would be read as another hex digit. The length
    // of 8 keeps the two closing zero bytes, where a plain C string would end at the first.
    f.write ("binary.kdp", std::string ("\x7f" "ELF\x02\x01\0\0", 8));
    for (const char* name : { "empty.kdp", "binary.kdp" })
        for (const auto& args : std::vector<std::vector<std::string>> { { "report", f.path (name), "-o", "-" },
                                                                         { "response", f.path (name), "--curve", "peq", "--channel", "A" } })
        {
            const auto result = run (args);
            EXPECT_EQ (result.code, 0) << args[0] << " " << name << ": " << result.err;
            // Compared whole, so the warning is the only line on the error stream; the exit code
            // stays 0 because the command still produces its result.
            EXPECT_EQ (result.err, "tessaro-preset: " + f.path (name) + ": holds no preset data; the editor would refuse it\n");
        }

    // Embeddings, overrides and isolates in a title would show it (and what follows) reordered.
    f.write ("bidi.kdp", "Main \xE2\x80\xAE" "tfel\xE2\x80\xAC \xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\x8F" "end\n"
                         "BEGIN_OSC_DATA\n/channel/1/delay fi 1 0\nEND_OSC_DATA\n");
    const auto page = run ({ "report", f.path ("bidi.kdp"), "-o", "-" }).out;
    // U+FFFD, the Unicode replacement character, in UTF-8.
    const std::string replaced = "\xEF\xBF\xBD";
    // Four marks in the title are each replaced one for one. The fifth, before "end", is kept: it
    // is a plain direction mark that opens no span.
    EXPECT_NE (page.find ("<h1>Main " + replaced + "tfel" + replaced + " " + replaced + "x" + replaced + " \xE2\x80\x8F" "end</h1>"),
               std::string::npos);
    // Calls the escaping directly to cover the marks the title above does not use; the letters on
    // both sides show that the neighbouring text survives.
    for (const char* mark : { "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                              "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9" })
        EXPECT_EQ (html::escape (std::string ("a") + mark + "b"), "a" + replaced + "b");
}

TEST (PresetToolDiff, PrintsTheGroupsThatDifferWithExitCodes)
{
    Files f;
    const auto factory = run ({ "factory" }).out;
    // The baseline is what the tool itself prints, so the expected differences below are measured
    // from the factory values.
    f.write ("factory.kdp", factory);
    // The same settings written differently: other title, CR LF, "1k" for "1k00", extra spaces.
    f.write ("same.kdp", "Other title\r\nBEGIN_OSC_DATA\r\n/channel/1/peq/5 sfff PEQ 1k   +0.0 1.0\r\nEND_OSC_DATA\r\n");
    // Groups a file leaves out count as factory values, so only these two differ. Channel 2 is
    // written first on purpose, to show that the output order does not come from the file.
    f.write ("two.kdp", "T\nBEGIN_OSC_DATA\n/channel/2/delay fi 1.5 180\n/channel/1/peq/1 sfff LS6 80 -3 1\nEND_OSC_DATA\n");
    // A side check refuses (a damaged line, empty, binary) is no preset to compare: exit 2.
    f.write ("empty.kdp", "");
    // The zero bytes sit in the middle here, so without the length the file would hold only its
    // first four bytes.
    f.write ("binary.kdp", std::string ("\x7f" "ELF\0\0\x01\x02", 8));
    // The lines around the unknown address are good, yet the whole file is refused: a comparison
    // of the part that could be read would pass for a complete one.
    f.write ("stops.kdp", "T\nBEGIN_OSC_DATA\n/channel/1/delay fi 2 0\n/nowhere s X\n/channel/2/delay fi 9 0\nEND_OSC_DATA\n");
    // The address comes first, then "-" with the first file's group and "+" with the second's.
    // Values are written out afresh, not copied from the line: "80 -3 1" becomes "80.0  -3.0
    // 1.00".
    const std::string peq1 = "/channel/1/peq/1\n- /channel/1/peq/1 sfff PEQ 40.0  +0.0 1.00\n"
                             "+ /channel/1/peq/1 sfff LS6 80.0  -3.0 1.00\n";
    const std::string delay2 = "/channel/2/delay\n- /channel/2/delay fi   0.00 0\n+ /channel/2/delay fi   1.50 180\n";

    // Exit codes as a script would read them: 0 for equal, 1 for different, 2 for a file that is
    // no preset, 64 for a wrong command line.
    struct Case { std::vector<std::string> args; int code; std::string out; };
    const Case cases[] = {
        { { "diff", f.path ("factory.kdp"), f.path ("same.kdp") }, 0, "" },
        { { "diff", f.path ("factory.kdp"), f.path ("two.kdp") }, 1, peq1 + delay2 }, // preset order, not line order
        { { "diff", f.path ("factory.kdp"), f.path ("two.kdp"), "--brief" }, 1, "/channel/1/peq/1\n/channel/2/delay\n" },
        { { "diff", "--brief", f.path ("two.kdp"), f.path ("two.txt") }, 0, "" }, // the .kdp is read, as print does
        { { "diff", f.path ("factory.kdp"), f.path ("stops.kdp") }, 2, "" },
        { { "diff", f.path ("empty.kdp"), f.path ("factory.kdp") }, 2, "" },
        { { "diff", f.path ("factory.kdp"), f.path ("binary.kdp") }, 2, "" },
        { { "diff", f.path ("factory.kdp"), f.path ("missing.kdp") }, 2, "" },
        { { "diff", f.path ("missing.kdp"), f.path ("factory.kdp") }, 2, "" },
        { { "diff", f.path ("factory.kdp") }, 64, "" },
        { { "diff", f.path ("factory.kdp"), f.path ("two.kdp"), f.path ("same.kdp") }, 64, "" },
        { { "diff", f.path ("factory.kdp"), f.path ("two.kdp"), "--short" }, 64, "" },
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        // The full command line names the failing case, since many cases share the same code and
        // empty output.
        std::string label;
        for (const auto& a : c.args)
            label += a + " ";
        EXPECT_EQ (result.code, c.code) << label;
        EXPECT_EQ (result.out, c.out) << label;
        // A difference is a result, not an error: codes 0 and 1 leave the error stream empty, and
        // 2 and 64 must explain themselves there.
        EXPECT_EQ (result.err.empty(), c.code < 2) << label << ": " << result.err;
    }
}
