// tessaro-preset report and diff.
#include "ReportCommands.h"
#include "CommandOpenings.h"

#include "PresetCommands.h"
#include "model/Tree.h"
#include "presets/PresetDiff.h"
#include "presets/PresetFile.h"
#include "presets/PresetText.h"
#include "report/HandOverReport.h"

namespace presetcli
{
// Turns a preset file into an HTML hand-over report, or compares two preset files group by group.
// Both commands receive the file reader as a function pointer, write messages to err and return an
// exit code. For a report, the command line is parsed whole, OUT is held against the inputs, and
// the preset is loaded while a FactoryScope is alive, whose root the page is later built from.
// Measurements and target are read next and writing comes last, so an earlier failure leaves OUT
// untouched. The comparison hands both texts to presetdiff::compare and turns its list into lines
// and an exit code.
const char* const reportHelpText =
    "  report FILE -o OUT [--title TEXT] [--model KDS-200|KDS-500|KDS-900] [--load 2|4|8|16]\n"
    "      [--measurement-a M] [--measurement-b M] [--target flat|tilt=DB_PER_OCT|FILE]\n"
    "      [--again-a M] [--again-b M] [--again-ab M]\n"
    "                load FILE as print does and write a hand-over report of every\n"
    "                setting to OUT (\"-\": standard output), one HTML file with the\n"
    "                response plots; the title defaults to the preset's, the limiter's\n"
    "                volts and watts use the model's voltage and the load in ohms\n"
    "                (the KDS-900 has no 2 Ohm);\n"
    "                a channel with a measurement also gets measurement, prediction\n"
    "                and target drawn (levelled where the loudspeaker plays); --again-a/-b\n"
    "                draw a channel measured again through these settings over its\n"
    "                prediction, --again-ab both ways measured together over their\n"
    "                predicted sum, each with how closely it matches\n";

const char* const diffHelpText =
    "  diff A B [--brief]\n"
    "                load A and B as print does and print, for each group that differs,\n"
    "                its address and both lines (\"- \" A, \"+ \" B) in preset order;\n"
    "                --brief prints the addresses only. Exit 0 equal, 1 different,\n"
    "                2 when a file is unreadable or check refuses it\n";

namespace
{
// Holds what parse took from the command line. An empty measurement or target string means the
// option was not given, which is why parse refuses empty values for those options.
struct ReportRequest
{
    // In the two-element arrays index 0 is channel A and index 1 is channel B.
    std::string file, output, title, measurement[2], target, again[2], againBoth;
    // Kept apart from the text, because --title "" asks for an empty title and must not fall back
    // to the preset's.
    bool haveTitle = false;
    // parseModel assigns 0 to 2, so 3 remains only when --model was absent.
    int model = 3;
    // parseLoad assigns 2 to 5, so 1 remains only when --load was absent.
    int loadId = 1;
};

// Stores the name's position in the table, so KDS-500 gives 1. The order matters, as parse tests
// for the KDS-900 as model 2. Without an exact match, model keeps its value.
bool parseModel (const std::string& text, int& model)
{
    static const char* const names[3] = { "KDS-200", "KDS-500", "KDS-900" };
    for (int m = 0; m < 3; ++m)
        if (text == names[m])
        {
            model = m;
            return true;
        }
    return false;
}

bool parseLoad (const std::string& text, int& loadId)
{
    static const char* const ohms[4] = { "2", "4", "8", "16" };
    for (int i = 0; i < 4; ++i)
        if (text == ohms[i])
        {
            // The ids start at 2 and are not ohms: "4" gives 3, "8" gives 4 and "16" gives 5.
            loadId = i + 2;
            return true;
        }
    return false;
}

// Walks the arguments once, then checks how the options fit together. It stops at the first
// problem, so request may be partly filled when false comes back.
bool parse (const std::vector<std::string>& args, ReportRequest& request, std::ostream& err)
{
    auto fail = [&err] (const std::string& message) {
        err << "tessaro-preset: report: " << message << "; see tessaro-preset --help\n";
        return false;
    };

    bool haveFile = false, haveOutput = false, haveModel = false, haveLoad = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // This reference stays on the option's name after ++i has moved to its value, so the
        // messages below still name the option.
        const std::string& a = args[i];
        if (a == "--measurement-a" || a == "--measurement-b" || a == "--target" || a == "--again-a" || a == "--again-b"
            || a == "--again-ab")
        {
            if (i + 1 >= args.size())
                return fail (a + " needs a value");
            std::string& slot = a == "--target"          ? request.target
                                : a == "--again-a"       ? request.again[0]
                                : a == "--again-b"       ? request.again[1]
                                : a == "--again-ab"      ? request.againBoth
                                : a == "--measurement-a" ? request.measurement[0]
                                                         : request.measurement[1];
            // A filled slot doubles as the seen flag, which works because an empty value is
            // refused just below.
            if (! slot.empty())
                return fail (a + " given twice");
            slot = args[++i];
            if (slot.empty())
                return fail (a + " needs a value");
        }
        else if (a == "-o" || a == "--title" || a == "--model" || a == "--load")
        {
            if (i + 1 >= args.size())
                return fail (a + " needs a value");
            // The value is taken whatever it looks like, so "-o -" stores "-" and does not read it
            // as an option.
            const std::string& value = args[++i];
            // These options need flags, since an empty title or a default model could not show
            // that the option was seen. The title's flag lives in request because report needs it
            // later.
            bool& seen = a == "-o" ? haveOutput : a == "--title" ? request.haveTitle : a == "--model" ? haveModel : haveLoad;
            if (seen)
                return fail (a + " given twice");
            seen = true;
            if (a == "-o")
                request.output = value;
            else if (a == "--title")
                request.title = value;
            else if (a == "--model" && ! parseModel (value, request.model))
                return fail ("--model must be KDS-200, KDS-500 or KDS-900, not \"" + value + "\"");
            else if (a == "--load" && ! parseLoad (value, request.loadId))
                return fail ("--load must be 2, 4, 8 or 16 (ohms), not \"" + value + "\"");
        }
        else if (a.size() > 1 && a[0] == '-')
            return fail ("unknown option \"" + a + "\"");
        else if (haveFile)
            return fail ("more than one FILE (\"" + request.file + "\" and \"" + a + "\")");
        else
        {
            // A lone "-" has size 1 and so lands here as a file name, not as an unknown option.
            request.file = a;
            haveFile = true;
        }
    }
    // The checks between options wait for the end of the loop, because the options may come in any
    // order.
    if (! haveFile)
        return fail ("no FILE given");
    if (! haveOutput || request.output.empty())
        return fail ("-o OUT is missing");
    if (! request.target.empty() && request.measurement[0].empty() && request.measurement[1].empty())
        return fail ("--target needs --measurement-a or --measurement-b");
    // Measured again is held against the prediction from the loudspeaker's own measurement.
    if (! request.again[0].empty() && request.measurement[0].empty())
        return fail ("--again-a needs --measurement-a");
    if (! request.again[1].empty() && request.measurement[1].empty())
        return fail ("--again-b needs --measurement-b");
    if (! request.againBoth.empty() && (request.measurement[0].empty() || request.measurement[1].empty()))
        return fail ("--again-ab needs --measurement-a and --measurement-b");
    // The page turns 2 Ohm into 4 Ohm on this model; the report would show watts for a load never set.
    if (request.model == 2 && request.loadId == 2)
        return fail ("--load 2 is not available on the KDS-900 (4, 8 or 16 ohms)");
    return true;
}

// Resolves a relative path against the working directory; an absolute path comes through
// getChildFile unchanged. The bytes are taken as UTF-8, so names outside ASCII survive.
juce::File fileFor (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}
} // namespace

int report (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read)
{
    ReportRequest request;
    if (! parse (args, request, err))
        return exitUsage;

    if (request.output != "-")
    {
        // rfind with position 0 can match at the start only, which makes it a prefix test:
        // "tilt=-1" is no file, while "my-tilt=1" counts as one.
        const bool targetIsFile = request.target != "flat" && request.target.rfind ("tilt=", 0) != 0;
        // The preset's name goes through withPresetExtension first, so OUT is held against that
        // name and not the bare argument. Options not given leave empty entries.
        const std::vector<InputFile> inputs {
            { "the preset", presetfile::withPresetExtension (fileFor (request.file)).getFullPathName().toStdString() },
            { "the measurement", request.measurement[0] },
            { "the measurement", request.measurement[1] },
            { "the measurement made again", request.again[0] },
            { "the measurement made again", request.again[1] },
            { "the measurement made again", request.againBoth },
            { "the target", targetIsFile ? request.target : std::string() },
        };
        if (const int status = refuseOutputOverInput ("report", request.output, fileFor (request.output), inputs, err);
            status != exitOk)
            return status;
    }

    std::string path, content;
    if (const int status = read (request.file, path, content, err); status != exitOk)
        return status;

    // Loading can replace the global documentTitle, so the old one is put back once the report has
    // its copy, before the later steps that can return early.
    const auto savedTitle = documentTitle;
    FactoryScope factory;
    readPresetOrWarn (path, content, err);

    ReportContext context;
    context.presetTitle = isUntitled (documentTitle) ? std::string() : documentTitle;
    documentTitle = savedTitle;
    // First --title, then the preset's own title, then the file's name: with neither title, a path
    // ending in hall.x gives "hall".
    context.title = request.haveTitle ? request.title
                    : ! context.presetTitle.empty() ? context.presetTitle
                                                    : fileFor (path).getFileNameWithoutExtension().toStdString();
    context.date = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M").toStdString();
    context.source = fileFor (path).getFullPathName().toStdString();
    context.model = request.model;
    context.loadId[0] = context.loadId[1] = request.loadId;
    // Leaves into without a value when no file was named. A file that cannot be read gives 2; one
    // that was read but refused gives 1.
    const auto readInto = [&err] (const std::string& file, std::optional<measure::Measurement>& into)
    {
        if (file.empty())
            return exitOk;
        auto measured = measure::readMeasurementFile (file);
        if (! measured.ok)
        {
            err << "tessaro-preset: " << file << ": " << (measured.unreadable ? "" : "refused: ") << measured.error << "\n";
            return measured.unreadable ? exitFileError : exitCheckFailed;
        }
        into = std::move (measured.measurement);
        return exitOk;
    };
    for (int c = 0; c < 2; ++c)
    {
        if (const int status = readInto (request.measurement[c], context.measurement[c]); status != exitOk)
            return status;
        if (const int status = readInto (request.again[c], context.measuredAgain[c]); status != exitOk)
            return status;
    }
    if (const int status = readInto (request.againBoth, context.sumMeasuredAgain); status != exitOk)
        return status;
    if (! request.target.empty())
    {
        auto target = measure::readTarget (request.target);
        if (! target.ok)
        {
            err << "tessaro-preset: report: target " << target.error << "\n";
            return target.unreadable ? exitFileError : exitCheckFailed;
        }
        context.target = std::move (target.target);
    }

    // Must run while factory is in scope, as the page is built from its tree. The whole page is in
    // memory before OUT is replaced.
    const auto html = HandOverReport (factory.root(), context).html();
    if (request.output == "-")
    {
        out << html;
        return exitOk;
    }
    const auto target = fileFor (request.output);
    if (const auto result = presetfile::replaceContent (target, html); result.failed())
    {
        err << "tessaro-preset: " << request.output << ": " << result.getErrorMessage() << "\n";
        return exitFileError;
    }
    // Printed for a real file only; with "-", out carries nothing but the page.
    out << "wrote " << target.getFullPathName() << "\n";
    return exitOk;
}

// Both files must be read and pass checkFailure before they are compared, so 1 means a difference
// and 2 a file that could not be used.
int diff (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read)
{
    std::vector<std::string> files;
    bool brief = false;
    for (const auto& a : args)
    {
        // A second --brief fails this test and drops into the refusal below.
        if (a == "--brief" && ! brief)
            brief = true;
        else if (a.size() > 1 && a[0] == '-')
        {
            err << "tessaro-preset: diff: unknown option \"" << a << "\"; see tessaro-preset --help\n";
            return exitUsage;
        }
        else
            files.push_back (a);
    }
    if (files.size() != 2)
    {
        err << "tessaro-preset: diff: needs two files, A and B; see tessaro-preset --help\n";
        return exitUsage;
    }

    std::string contents[2];
    for (int i = 0; i < 2; ++i)
    {
        std::string path;
        if (const int status = read (files[static_cast<std::size_t> (i)], path, contents[i], err); status != exitOk)
            return status;
        // A side check refuses is no preset: compared, an empty file looked like the factory's.
        if (const auto failure = checkFailure (path, contents[i]); ! failure.empty())
        {
            err << "tessaro-preset: diff: " << failure << "\n";
            return exitFileError;
        }
    }

    // before belongs to A and after to B, so swapping the arguments swaps the "- " and "+ " lines.
    const auto changes = presetdiff::compare (contents[0], contents[1]);
    for (const auto& change : changes)
    {
        out << change.address << '\n';
        if (! brief)
            out << "- " << change.before << "\n+ " << change.after << '\n';
    }
    // --brief changes the printing alone; the exit code follows the list of changes either way.
    return changes.empty() ? exitOk : exitDifferent;
}
} // namespace presetcli
