// tessaro-preset response: designs the display filters from a preset file and samples the graphs' callbacks.
#include "ResponseCommand.h"
#include "CommandOpenings.h"

#include "PresetCommands.h"
#include "graph/ResponseFromTree.h"
#include "graph/ResponseMath.h"
#include "model/Tree.h"
#include "presets/PresetText.h"

#include <cmath>
#include <cstdio>

namespace presetcli
{
// Samples the editor's response curves for one preset and prints them as CSV. The command line
// becomes a Request, the preset is loaded while a FactoryScope is alive, and the filters are
// designed from that scope's tree. The graph callbacks take no tree or tables as arguments, so the
// display channel and the crossover switch must be set in the scoped tables before printRows calls
// them.
const char* const responseHelpText =
    "  response FILE --curve peq|xover|peq+xover|deq1|deq2 --channel A|B [--points N]\n"
    "                load FILE as print does and print as CSV the level in dB that the\n"
    "                editor's graph draws, at N (2..100000, default 200) log-spaced\n"
    "                frequencies from 20 Hz to 20 kHz: \"hz,db\", or for deq1 and deq2\n"
    "                one column per input level, \"hz,L-50,L-40,L-30,L-20,L-10,L0\";\n"
    "                -50 dB is the floor of the peq and xover curves\n";

namespace
{
enum class Curve
{
    peq,
    xover,
    peqAndXover,
    deq1,
    deq2
};

// The curve and channel defaults are never used, since parse insists on both options; points does
// fall back to 200.
struct Request
{
    std::string file;
    Curve curve = Curve::peq;
    int channel = 0;
    int points = 200;
};

// The help text and the --points message spell this number out, so they must change with it.
constexpr int maximumPoints = 100000;

bool parseCurve (const std::string& text, Curve& curve)
{
    static const struct { const char* name; Curve curve; } names[] = {
        { "peq", Curve::peq }, { "xover", Curve::xover }, { "peq+xover", Curve::peqAndXover },
        { "deq1", Curve::deq1 }, { "deq2", Curve::deq2 },
    };
    for (const auto& n : names)
        if (text == n.name)
        {
            curve = n.curve;
            return true;
        }
    return false;
}

// Accepts plain digits only, so "+5" and "1e3" are refused. points may hold an out-of-range number
// when false comes back, and the caller then gives up.
bool parsePoints (const std::string& text, int& points)
{
    // Six characters are enough for 100000 and keep stoi from overflowing: the largest text let
    // through, "999999", fits an int and fails the range test.
    if (text.empty() || text.size() > 6 || text.find_first_not_of ("0123456789") != std::string::npos)
        return false;
    points = std::stoi (text);
    return points >= 2 && points <= maximumPoints;
}

/** Fills request from the arguments, or explains on err what is wrong and returns false. */
bool parse (const std::vector<std::string>& args, Request& request, std::ostream& err)
{
    auto fail = [&err] (const std::string& message) {
        err << "tessaro-preset: response: " << message << "; see tessaro-preset --help\n";
        return false;
    };

    // These flags tell a repeated option from a first one, and a missing one from a field that
    // merely holds its default.
    bool haveFile = false, haveCurve = false, haveChannel = false, havePoints = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        if (a == "--curve" || a == "--channel" || a == "--points")
        {
            if (i + 1 >= args.size())
                return fail (a + " needs a value");
            const std::string& value = args[++i];
            if (a == "--curve")
            {
                if (haveCurve)
                    return fail ("--curve given twice");
                if (! parseCurve (value, request.curve))
                    return fail ("--curve must be peq, xover, peq+xover, deq1 or deq2, not \"" + value + "\"");
                haveCurve = true;
            }
            else if (a == "--channel")
            {
                if (haveChannel)
                    return fail ("--channel given twice");
                if (value != "A" && value != "B")
                    return fail ("--channel must be A or B, not \"" + value + "\"");
                request.channel = value == "A" ? 0 : 1;
                haveChannel = true;
            }
            else
            {
                if (havePoints)
                    return fail ("--points given twice");
                if (! parsePoints (value, request.points))
                    return fail ("--points must be a whole number from 2 to 100000, not \"" + value + "\"");
                havePoints = true;
            }
        }
        else if (a.size() > 1 && a[0] == '-')
            return fail ("unknown option \"" + a + "\"");
        else if (haveFile)
            return fail ("more than one FILE (\"" + request.file + "\" and \"" + a + "\")");
        else
        {
            // An argument of just "-" also arrives here, because the option test asks for more
            // than one character.
            request.file = a;
            haveFile = true;
        }
    }

    if (! haveFile)
        return fail ("no FILE given");
    if (! haveCurve)
        return fail ("--curve is missing");
    if (! haveChannel)
        return fail ("--channel is missing");
    return true;
}

// Needs at least 2 points, which parsePoints ensures; with 1, the division by points - 1 would be
// zero by zero.
void printRows (const Request& request, std::ostream& out)
{
    const bool deq = request.curve == Curve::deq1 || request.curve == Curve::deq2;
    out << (deq ? "hz,L-50,L-40,L-30,L-20,L-10,L0\n" : "hz,db\n");

    char buffer[32];
    for (int i = 0; i < request.points; ++i)
    {
        const double t = static_cast<double> (i) / static_cast<double> (request.points - 1);
        // Equal steps of t are equal frequency ratios: t = 0 gives 20 Hz, t = 1 gives 20000 Hz,
        // and with 3 points the middle row is 20 * sqrt(1000), about 632.46 Hz.
        const auto f = static_cast<float> (20.0 * std::pow (1000.0, t));
        std::snprintf (buffer, sizeof buffer, "%.2f", static_cast<double> (f));
        out << buffer;

        // Brings its own leading comma, so the frequency and any number of columns join up without
        // a trailing separator.
        auto column = [&] (float value) {
            std::snprintf (buffer, sizeof buffer, ",%.3f", static_cast<double> (value));
            out << buffer;
        };
        // The PEQ and crossover callbacks give 20 log10 of a squared magnitude: twice the level.
        switch (request.curve)
        {
            case Curve::peq:
            case Curve::peqAndXover: column (peq_response (0, f) / 2.0f); break;
            case Curve::xover: column (xover_response (request.channel, f) / 2.0f); break;
            case Curve::deq1:
                // DEQ_LEVEL_COUNT has to match the six level columns named in the header row, in
                // the same order.
                for (int k = 0; k < DEQ_LEVEL_COUNT; ++k)
                    column (deq_response_band1 (k, f));
                break;
            case Curve::deq2:
                for (int k = 0; k < DEQ_LEVEL_COUNT; ++k)
                    column (deq_response_band2 (k, f));
                break;
        }
        out << '\n';
    }
}
} // namespace

int response (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, PresetFileReader read)
{
    Request request;
    if (! parse (args, request, err))
        return exitUsage;

    std::string path, content;
    if (const int status = read (request.file, path, content, err); status != exitOk)
        return status;

    // The scope must outlive the design step below, which reads its tree.
    FactoryScope factory;
    readPresetOrWarn (path, content, err);

    // Declared in this function so that the tables last through printRows, whose callbacks depend
    // on them.
    ScopedResponseTables scoped;
    ResponseTables& t = scoped.tables();
    design_all_from_tree (factory.root());
    t.peq_display_channel = request.channel;
    t.deq_display_channel = request.channel;
    // peq and peq+xover share one callback in printRows; this switch is what sets them apart.
    t.peq_shows_xover = request.curve == Curve::peqAndXover;

    printRows (request, out);
    return exitOk;
}
} // namespace presetcli
