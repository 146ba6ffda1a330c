// Every command that writes a file writes a regular file only, and a replace keeps the file's
// permissions and hard links.
#include "TestHelpers.h"

#include "link/SimulatedAmplifier.h"
#include "presets/PresetFile.h"
#include "tools/PresetCommands.h"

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
namespace
{
struct Run
{
    int code;
    std::string out, err;
};

Run run (std::vector<std::string> args, HidPort* port = nullptr)
{
    std::ostringstream out, err;
    const int code = presetcli::run (args, out, err, port);
    return { code, out.str(), err.str() };
}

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
        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
        bound = ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }
    ~SocketFile() { ::close (handle); }
    int handle;
    bool bound;
};

mode_t kindOf (const std::string& path)
{
    struct stat status {};
    ::lstat (path.c_str(), &status);
    return status.st_mode & S_IFMT;
}
} // namespace

TEST (OutputFiles, EveryWriterRefusesTargetsThatAreNoRegularFile)
{
    TempFolder temp;
    const auto preset = temp.file ("in.kdp");
    ASSERT_TRUE (preset.replaceWithText ("T\nBEGIN_OSC_DATA\n/channel/1/delay fi 1 0\nEND_OSC_DATA\n"));
    const auto eq = temp.file ("eq.txt");
    ASSERT_TRUE (eq.replaceWithText ("Preamp: -6.5 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n"));

    // Each target is made anew for each writer; ".kdp" writers get names that already end so.
    struct Target { const char* name; std::function<bool (const std::string&)> make; mode_t kind; };
    const Target targets[] = {
        { "fifo.kdp", [] (const std::string& p) { return ::mkfifo (p.c_str(), 0644) == 0; }, S_IFIFO },
        { "socket.kdp", [] (const std::string& p) { return SocketFile (p).bound; }, S_IFSOCK },
        { "to-fifo.kdp", [&temp] (const std::string& p) {
              const auto pointee = pathOf (temp.file ("pointee-fifo"));
              return ::mkfifo (pointee.c_str(), 0644) == 0 && ::symlink (pointee.c_str(), p.c_str()) == 0;
          }, S_IFLNK },
    };
    using Writer = std::function<int (const std::string& target, std::string& err)>;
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
              SimulatedAmplifier amplifier (1);
              const auto r = run ({ "pull", t }, &amplifier);
              e = r.err;
              return r.code;
          } },
        { "editor save", [&] (const std::string& t, std::string& e) {
              const auto result = presetfile::save (juce::File (t));
              e = result.getErrorMessage().toStdString();
              return result.failed() ? 2 : 0;
          } },
    };

    for (const auto& [writer, write] : writers)
        for (const auto& target : targets)
        {
            const auto path = pathOf (temp.file (target.name));
            ::unlink (path.c_str());
            ::unlink (pathOf (temp.file ("pointee-fifo")).c_str());
            ASSERT_TRUE (target.make (path)) << target.name;
            std::string err;
            EXPECT_EQ (write (path, err), 2) << writer << " onto " << target.name;
            EXPECT_NE (err.find ("Not a regular file"), std::string::npos) << writer << " onto " << target.name << ": " << err;
            EXPECT_EQ (kindOf (path), target.kind) << writer << " replaced " << target.name;
        }
}

TEST (OutputFiles, AReplaceKeepsPermissionsAndHardLinks)
{
    TempFolder temp;
    const auto target = temp.file ("private.kdp");
    const auto target2 = temp.file ("other-name.kdp");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::chmod (pathOf (target).c_str(), 0600), 0);

    ASSERT_TRUE (presetfile::replaceContent (target, "first").wasOk());
    struct stat status {};
    ASSERT_EQ (::stat (pathOf (target).c_str(), &status), 0);
    EXPECT_EQ (status.st_mode & 07777, 0600u);

    ASSERT_EQ (::link (pathOf (target).c_str(), pathOf (target2).c_str()), 0);
    ASSERT_TRUE (presetfile::replaceContent (target, "second, longer than the first").wasOk());
    EXPECT_EQ (target2.loadFileAsString(), "second, longer than the first");
    ASSERT_TRUE (presetfile::replaceContent (target, "3rd").wasOk());
    EXPECT_EQ (target2.loadFileAsString(), "3rd");
    ASSERT_EQ (::stat (pathOf (target2).c_str(), &status), 0);
    EXPECT_EQ (status.st_nlink, 2u);
    EXPECT_EQ (status.st_mode & 07777, 0600u);
}

TEST (OutputFiles, StandardOutputThatCannotBeWrittenFailsWithExit2)
{
    // The shell does the redirection: a full device and a closed descriptor.
    for (const char* redirection : { "> /dev/full", ">&-" })
        for (const char* command : { "factory", "--help" })
        {
            const auto line = std::string ("'") + TESSARO_PRESET_TOOL + "' " + command + " " + redirection + " 2>/dev/null";
            const int status = std::system (line.c_str());
            ASSERT_TRUE (WIFEXITED (status)) << line;
            EXPECT_EQ (WEXITSTATUS (status), 2) << line;
        }
}
#endif
