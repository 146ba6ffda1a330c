// Preset files on disk.
#include "PresetFile.h"

#include "PresetText.h"

#include <cerrno>
#include <sys/stat.h>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace presetfile
{
juce::File withPresetExtension (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.getFileName().isEmpty())
        return {};
    return file.withFileExtension (".kdp");
}

std::string readContent (const juce::File& file)
{
    std::string content;
    readContentLimited (file, maxPresetFileBytes, content);
    return content;
}

juce::Result load (const juce::File& file)
{
    const auto target = withPresetExtension (file);
    if (target == juce::File())
        return juce::Result::fail ("Not a valid Preset (.kdp) file");

    std::string content;
    switch (readContentLimited (target, maxPresetFileBytes, content))
    {
        case ReadStatus::ok: break;
        case ReadStatus::missing: return juce::Result::fail ("The file does not exist.");
        case ReadStatus::unreadable: return juce::Result::fail ("The file cannot be read.");
        case ReadStatus::tooLarge: return juce::Result::fail ("The file is larger than 1 MiB: not a preset file.");
        case ReadStatus::notRegular: return juce::Result::fail ("Not a regular file: not a preset file.");
    }

    // A failing line still leaves the lines before it loaded; a text that changes nothing at all
    // is said to be no preset rather than shown as loaded.
    const auto previousTitle = documentTitle;
    const auto outcome = readPresetText (content);
    if (outcome.appliedLines == 0)
    {
        documentTitle = previousTitle;
        return juce::Result::fail ("The file holds no preset data (no lines between BEGIN_OSC_DATA and END_OSC_DATA).");
    }
    return juce::Result::ok();
}

std::string toFileText (const std::string& presetText)
{
    std::string out;
    out.reserve (presetText.size() + 64);
    for (char c : presetText)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
   #if JUCE_WINDOWS
    // st_ino is always 0 there: the volume and file index of an open handle tell files apart.
    struct Identity { bool ok; DWORD volume, high, low; };
    const auto identify = [] (const juce::File& f) {
        const HANDLE h = ::CreateFileW (f.getFullPathName().toWideCharPointer(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        Identity id { false, 0, 0, 0 };
        if (h == INVALID_HANDLE_VALUE)
            return id;
        BY_HANDLE_FILE_INFORMATION info {};
        if (::GetFileInformationByHandle (h, &info))
            id = { true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow };
        ::CloseHandle (h);
        return id;
    };
    const auto x = identify (a), y = identify (b);
    return x.ok && y.ok && x.volume == y.volume && x.high == y.high && x.low == y.low;
   #else
    struct stat x {}, y {};
    return ::stat (a.getFullPathName().toRawUTF8(), &x) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &y) == 0
           && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
   #endif
}

juce::Result save (const juce::File& file)
{
    const auto target = withPresetExtension (file);
    if (target == juce::File())
        return juce::Result::fail ("Couldn't write to the file.");
    return replaceContent (target, toFileText (writePresetText()));
}

namespace
{
enum class TargetKind { missing, regular, folder, notRegular };

struct TargetFacts
{
    TargetKind kind = TargetKind::missing;
    unsigned mode = 0;
    unsigned long links = 1;
};

TargetFacts inspectTarget (const juce::File& file)
{
    TargetFacts facts;
   #if JUCE_WINDOWS
    struct _stat64 status {};
    if (::_wstat64 (file.getFullPathName().toWideCharPointer(), &status) != 0)
        return facts;
    const auto type = status.st_mode & _S_IFMT;
    facts.kind = type == _S_IFREG ? TargetKind::regular : type == _S_IFDIR ? TargetKind::folder : TargetKind::notRegular;
   #else
    struct stat status {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return facts;
    // Not juce::File::isDirectory: it tests one bit of the type, which a socket has too.
    facts.kind = S_ISREG (status.st_mode) ? TargetKind::regular
               : S_ISDIR (status.st_mode) ? TargetKind::folder
                                          : TargetKind::notRegular;
    facts.mode = static_cast<unsigned> (status.st_mode & 07777);
    facts.links = static_cast<unsigned long> (status.st_nlink);
   #endif
    return facts;
}

void keepMode (const juce::File& file, unsigned mode)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (file, mode);
   #else
    ::chmod (file.getFullPathName().toRawUTF8(), static_cast<mode_t> (mode));
   #endif
}

bool overwriteInPlace (const juce::File& file, const std::string& bytes)
{
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
        return false;
    out.write (bytes.data(), bytes.size());
    out.flush();
    return ! out.getStatus().failed();
}
} // namespace

juce::Result replaceContent (const juce::File& target, const std::string& bytes)
{
    const auto failure = juce::Result::fail ("Couldn't write to the file.");
    // Replace the file a link points to, so the link (and whatever shares the file) stays.
    auto destination = target;
    for (int hops = 0; destination.isSymbolicLink() && hops < 40; ++hops)
    {
        const auto pointee = destination.getLinkedTarget();
        if (pointee == destination)
            break;
        destination = pointee;
    }
    // A folder is never replaced by a preset: rename refuses that on Linux, but a replace on
    // Windows (seen under Wine) took the folder and its contents with it.
    const auto existing = inspectTarget (destination);
    if (existing.kind == TargetKind::folder)
        return failure;
    // A device, FIFO or socket would be swapped for a plain file by the rename (as root, even
    // /dev/null): only regular files are ever written.
    if (existing.kind == TargetKind::notRegular)
        return juce::Result::fail (notRegularMessage);

    juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return failure;
        out.write (bytes.data(), bytes.size());
        out.flush();
        if (out.getStatus().failed())
            return failure;
    }
    if (existing.kind == TargetKind::regular && existing.links > 1)
    {
        // Renaming over a file with other names would part it from them: the complete text is
        // written (above, so a full disk fails before anything is touched) and then copied in place.
        return overwriteInPlace (destination, bytes) ? juce::Result::ok() : failure;
    }
    if (existing.kind == TargetKind::regular)
        keepMode (temporary.getFile(), existing.mode);
    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failure;
}
} // namespace presetfile

namespace presetfile
{
ReadStatus readContentLimited (const juce::File& file, std::size_t maxBytes, std::string& content)
{
    content.clear();
   #if JUCE_WINDOWS
    // The wide path: a narrow one is read in the ANSI code page and misses non-ASCII folders.
    struct _stat64 status {};
    if (::_wstat64 (file.getFullPathName().toWideCharPointer(), &status) != 0)
        return errno == ENOENT ? ReadStatus::missing : ReadStatus::unreadable;
    if ((status.st_mode & _S_IFMT) == _S_IFDIR)
        return ReadStatus::unreadable;
    if ((status.st_mode & _S_IFMT) != _S_IFREG)
        return ReadStatus::notRegular;
   #else
    struct stat status {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::unreadable;
    if (S_ISDIR (status.st_mode))
        return ReadStatus::unreadable;
    if (! S_ISREG (status.st_mode))
        return ReadStatus::notRegular;
   #endif

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return ReadStatus::unreadable;

    char buffer[16384];
    for (;;)
    {
        const int got = in.read (buffer, sizeof (buffer));
        if (got < 0)
            return ReadStatus::unreadable;
        if (got == 0)
            break;
        content.append (buffer, static_cast<std::size_t> (got));
        if (content.size() > maxBytes)
        {
            content.clear();
            return ReadStatus::tooLarge;
        }
    }
    if (in.getStatus().failed())
        return ReadStatus::unreadable;
    return ReadStatus::ok;
}
} // namespace presetfile
