// Every command that writes a file writes a regular file only, and a replace keeps the file's
// permissions and hard links.
#include "CommandRun.h"
#include "TestHelpers.h"

#include "link/SimulatedAmplifier.h"
#include "presets/PresetFile.h"
#include "tools/PresetCommands.h"

#include <cmath>
#include <fstream>
#include <sstream>

#if ! JUCE_WINDOWS
 #include <sys/socket.h>
 #include <sys/stat.h>
 #include <sys/un.h>
 #include <unistd.h>
#endif

using testing_helpers::TempFolder;

#if ! JUCE_WINDOWS
using testing_helpers::Run;
using testing_helpers::run;

namespace
{

// The commands and the POSIX calls take narrow strings. Where c_str() is used on the result
// directly, the temporary lives until that whole call has returned.
std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** A listening UNIX socket file at path; closed (the file stays) when the object goes. */
struct SocketFile
{
    explicit SocketFile (const std::string& path)
    {
        handle = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array, so the copy is bounded and terminated.
        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
        // It is bind that creates the file in the folder. The outcome is kept so that the caller
        // can tell a missing socket from a refused write.
        bound = ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }
    ~SocketFile() { ::close (handle); }
    int handle;
    bool bound;
};

// lstat looks at the name itself, so a symbolic link reports as a link and not as the FIFO behind
// it. If the name is gone, the zeroed status gives 0, which matches none of the expected kinds.
mode_t kindOf (const std::string& path)
{
    struct stat status {};
    ::lstat (path.c_str(), &status);
    return status.st_mode & S_IFMT;
}
} // namespace

// Every writer meets every target kind, twelve pairs in all. Each must end with 2, give the reason
// in its error text, and leave the target the kind of file it was.
TEST (OutputFiles, EveryWriterRefusesTargetsThatAreNoRegularFile)
{
    TempFolder temp;
    // Both inputs are well formed, so the refusal under test comes from the target and not from
    // what is read.
    const auto preset = temp.file ("in.kdp");
    ASSERT_TRUE (preset.replaceWithText ("T\nBEGIN_OSC_DATA\n/channel/1/delay fi 1 0\nEND_OSC_DATA\n"));
    const auto eq = temp.file ("eq.txt");
    ASSERT_TRUE (eq.replaceWithText ("Preamp: -6.5 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n"));

    // Each target is made anew for each writer; ".kdp" writers get names that already end so.
    struct Target { const char* name; std::function<bool (const std::string&)> make; mode_t kind; };
    // make reports whether the target could be created, and kind is what kindOf must still find
    // after the attempt. The socket object lives only for the return expression; its file remains,
    // which is all the test needs. The link points at a FIFO made beside it.
    const Target targets[] = {
        { "fifo.kdp", [] (const std::string& p) { return ::mkfifo (p.c_str(), 0644) == 0; }, S_IFIFO },
        { "socket.kdp", [] (const std::string& p) { return SocketFile (p).bound; }, S_IFSOCK },
        { "to-fifo.kdp", [&temp] (const std::string& p) {
              const auto pointee = pathOf (temp.file ("pointee-fifo"));
              return ::mkfifo (pointee.c_str(), 0644) == 0 && ::symlink (pointee.c_str(), p.c_str()) == 0;
          }, S_IFLNK },
    };
    using Writer = std::function<int (const std::string& target, std::string& err)>;
    // Each adapter brings one writer to the same shape: target path in, error text out through the
    // reference, exit code returned.
    const std::pair<const char*, Writer> writers[] = {
        { "report -o", [&] (const std::string& t, std::string& e) {
              const auto r = run ({ "report", pathOf (preset), "-o", t });
              e = r.err;
              return r.code;
          } },
        { "import-eq --out", [&] (const std::string& t, std::string& e) {
              const auto r = run ({ "import-eq", pathOf (eq), "--channel", "A", "--into", pathOf (preset), "--out", t });
              e = r.err;
              return r.code;
          } },
        { "pull", [&] (const std::string& t, std::string& e) {
              // pull needs a device to read from, so each attempt gets a new simulated one.
              SimulatedAmplifier amplifier (1);
              const auto r = run ({ "pull", t }, &amplifier);
              e = r.err;
              return r.code;
          } },
        { "editor save", [&] (const std::string& t, std::string& e) {
              // This path has no exit code of its own. A failed result is turned into 2 so that
              // the expectations below fit it as well.
              const auto result = presetfile::save (juce::File (t));
              e = result.getErrorMessage().toStdString();
              return result.failed() ? 2 : 0;
          } },
    };

    for (const auto& [writer, write] : writers)
        for (const auto& target : targets)
        {
            // The same names return for each writer, and mkfifo, bind and symlink all fail on a
            // name that exists. Both the target and the link's pointee are therefore removed
            // first; in the first round there is nothing to remove, so the results of unlink are
            // ignored.
            const auto path = pathOf (temp.file (target.name));
            ::unlink (path.c_str());
            ::unlink (pathOf (temp.file ("pointee-fifo")).c_str());
            // The assertion stops the test here if the target was not made, as the writer would
            // otherwise create an ordinary file and the later messages would mislead.
            ASSERT_TRUE (target.make (path)) << target.name;
            std::string err;
            // A writer that simply opened the FIFO for writing would block, since nothing reads
            // from it, so the kind of file has to be decided before such an open.
            EXPECT_EQ (write (path, err), 2) << writer << " onto " << target.name;
            EXPECT_NE (err.find ("Not a regular file"), std::string::npos) << writer << " onto " << target.name << ": " << err;
            // A writer that put a new file in place by renaming would be caught here, even if it
            // also returned 2.
            EXPECT_EQ (kindOf (path), target.kind) << writer << " replaced " << target.name;
        }
}

TEST (OutputFiles, AReplaceKeepsPermissionsAndHardLinks)
{
    TempFolder temp;
    const auto target = temp.file ("private.kdp");
    const auto target2 = temp.file ("other-name.kdp");
    ASSERT_TRUE (target.replaceWithText ("old"));
    // 0600 is narrower than the mode a new file usually gets, so a replacement that does not carry
    // the mode over shows up.
    ASSERT_EQ (::chmod (pathOf (target).c_str(), 0600), 0);

    ASSERT_TRUE (presetfile::replaceContent (target, "first").wasOk());
    struct stat status {};
    ASSERT_EQ (::stat (pathOf (target).c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ (status.st_mode & 07777, 0600u);

    // From here both names refer to one inode. The test writes through the first name and reads
    // through the second, which would still show the old text if a new file had been renamed over
    // the first.
    ASSERT_EQ (::link (pathOf (target).c_str(), pathOf (target2).c_str()), 0);
    ASSERT_TRUE (presetfile::replaceContent (target, "second, longer than the first").wasOk());
    EXPECT_EQ (target2.loadFileAsString(), "second, longer than the first");
    // The shorter text checks the other direction: the end of the longer content must not remain
    // behind it.
    ASSERT_TRUE (presetfile::replaceContent (target, "3rd").wasOk());
    EXPECT_EQ (target2.loadFileAsString(), "3rd");
    ASSERT_EQ (::stat (pathOf (target2).c_str(), &status), 0);
    EXPECT_EQ (status.st_nlink, 2u);
    EXPECT_EQ (status.st_mode & 07777, 0600u);
}

// Eight command lines name one of their inputs as the output, and each is tried with three
// spellings of that output. All must be refused with the input's content untouched.
TEST (OutputFiles, NoCommandWritesItsOutputOverOneOfItsInputs)
{
    TempFolder temp;
    // The lambda returns a path, so it uses EXPECT_TRUE; the ASSERT macros return without a value
    // and would not compile here.
    const auto write = [&temp] (const char* name, const std::string& text) {
        EXPECT_TRUE (temp.file (name).replaceWithText (text));
        return pathOf (temp.file (name));
    };
    std::string curve;
    // The 31 points are evenly spaced on a logarithmic axis from 20 Hz to 20 kHz: i = 0 gives 20,
    // i = 10 gives 200 and i = 30 gives 20000. The levels cycle through 0, 1 and 2.
    for (int i = 0; i <= 30; ++i)
        curve += std::to_string (20.0 * std::pow (1000.0, i / 30.0)) + " " + std::to_string (i % 3) + "\n";
    const std::string presetText = "T\nBEGIN_OSC_DATA\n/channel/1/delay fi 1 0\nEND_OSC_DATA\n";
    // Inputs under ".kdp" names, so the preset writers' extension rule does not move OUT off them.
    const auto preset = write ("in.kdp", presetText);
    const auto measurement = write ("m.kdp", curve);
    const auto measurementB = write ("mb.txt", curve);
    const auto target = write ("target.kdp", curve);
    const auto eq = write ("eq.kdp", "Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n");

    // input must be the very path that args holds after "-o" or "--out", because the loop below
    // finds the place to change by comparing the two.
    struct Case { const char* what; std::vector<std::string> args; std::string input; };
    const Case cases[] = {
        { "report over its preset", { "report", preset, "-o", preset }, preset },
        { "report over measurement A", { "report", preset, "-o", measurement, "--measurement-a", measurement }, measurement },
        { "report over measurement B", { "report", preset, "-o", measurementB, "--measurement-b", measurementB }, measurementB },
        { "report over its target", { "report", preset, "-o", target, "--measurement-a", measurementB, "--target", target }, target },
        { "fit over its measurement", { "fit", measurement, "--channel", "A", "--out", measurement }, measurement },
        { "fit over its target", { "fit", measurementB, "--channel", "A", "--target", target, "--out", target }, target },
        { "align over a measurement", { "align", measurementB, measurement, "--out", measurement }, measurement },
        { "import-eq over its EQ file", { "import-eq", eq, "--channel", "A", "--into", preset, "--out", eq }, eq },
    };
    // The output named as given, through a symbolic link and through a second hard link.
    const auto symlinkTo = [&temp] (const std::string& p) {
        // One link name is used for all cases, so the link of the previous case has to go before
        // the new one is made.
        const auto link = pathOf (temp.file ("link.kdp"));
        ::unlink (link.c_str());
        EXPECT_EQ (::symlink (p.c_str(), link.c_str()), 0);
        return link;
    };
    const auto hardLinkTo = [&temp] (const std::string& p) {
        const auto link = pathOf (temp.file ("hard.kdp"));
        ::unlink (link.c_str());
        // A hard link has a path of its own and nothing to resolve, so only the identity of the
        // file, not its name, shows that output and input are the same.
        EXPECT_EQ (::link (p.c_str(), link.c_str()), 0);
        return link;
    };
    const std::pair<const char*, std::function<std::string (const std::string&)>> ways[] = {
        { "same name", [] (const std::string& p) { return p; } }, { "symbolic link", symlinkTo }, { "hard link", hardLinkTo },
    };
    for (const auto& c : cases)
        for (const auto& [way, outputFor] : ways)
        {
            // Read before the command runs, for the comparison at the end of the round.
            const auto before = juce::File (c.input).loadFileAsString();
            auto args = c.args;
            const auto output = outputFor (c.input);
            // Only the argument after the output option is changed. In "report in.kdp -o in.kdp"
            // the second in.kdp becomes the link, while the first keeps its name and stays the
            // input.
            for (std::size_t i = 1; i < args.size(); ++i)
                if ((args[i - 1] == "-o" || args[i - 1] == "--out") && args[i] == c.input)
                    args[i] = output;
            const auto r = run (args);
            EXPECT_EQ (r.code, 2) << c.what << ", " << way << ": " << r.out << r.err;
            // The message must name the output as it was typed, link name included, and also the
            // input it collides with, so that the user can see which two arguments clash.
            EXPECT_NE (r.err.find (output), std::string::npos) << c.what << ", " << way << ": " << r.err;
            EXPECT_NE (r.err.find (c.input), std::string::npos) << c.what << ", " << way << ": " << r.err;
            EXPECT_NE (r.err.find ("nothing written"), std::string::npos) << c.what << ", " << way << ": " << r.err;
            EXPECT_EQ (juce::File (c.input).loadFileAsString(), before) << c.what << ", " << way;
        }

    // An edit in place stays allowed: import-eq and fit write over the preset they edit.
    EXPECT_EQ (run ({ "import-eq", pathOf (temp.file ("eq.kdp")), "--channel", "A", "--into", preset, "--out", preset }).code, 0);
    // Exit 0 alone would not show that anything was written; the preset must really differ from
    // its first text.
    EXPECT_NE (juce::File (preset).loadFileAsString().toStdString(), presetText);
    EXPECT_EQ (run ({ "fit", measurementB, "--channel", "B", "--into", preset, "--out", preset }).code, 0);
}

TEST (OutputFiles, StandardOutputThatCannotBeWrittenFailsWithExit2)
{
    // The shell does the redirection: a full device and a closed descriptor.
    for (const char* redirection : { "> /dev/full", ">&-" })
        for (const char* command : { "factory", "--help" })
        {
            // The tool's path is quoted for the shell. Writes to /dev/full fail for lack of space,
            // and ">&-" starts the tool with its standard output closed. Error output is discarded
            // to keep the test log quiet.
            const auto line = std::string ("'") + TESSARO_PRESET_TOOL + "' " + command + " " + redirection + " 2>/dev/null";
            // system() returns a wait status, not the exit code, so WIFEXITED has to hold before
            // WEXITSTATUS means anything.
            const int status = std::system (line.c_str());
            ASSERT_TRUE (WIFEXITED (status)) << line;
            EXPECT_EQ (WEXITSTATUS (status), 2) << line;
        }

    // The one rule when OUT was written and the printed text was not: exit 2, OUT stays whole,
    // and the help says so.
    TempFolder temp;
    std::string curve;
    for (int i = 0; i <= 30; ++i)
        curve += std::to_string (20.0 * std::pow (1000.0, i / 30.0)) + " " + std::to_string (i % 3) + "\n";
    ASSERT_TRUE (temp.file ("m.txt").replaceWithText (curve));
    // The output goes to a real file while only the printed text goes to the full device, which
    // separates the two failures.
    const auto out = temp.file ("out.kdp");
    const auto line = std::string ("'") + TESSARO_PRESET_TOOL + "' fit '" + pathOf (temp.file ("m.txt"))
                      + "' --channel A --out '" + pathOf (out) + "' > /dev/full 2>/dev/null";
    const int status = std::system (line.c_str());
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 2);
    // The marker closes the data block, so finding it shows that the preset was written to the end
    // of its data.
    EXPECT_TRUE (out.loadFileAsString().contains ("END_OSC_DATA"));
    EXPECT_NE (run ({ "--help" }).out.find ("cannot be written: then an OUT already written stays, whole"), std::string::npos);
}
#endif
