// Preset files on disk.
#include "PresetFile.h"

#include "PresetText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#if JUCE_WINDOWS
 #include <io.h>
 #include <windows.h>
#else
 #include <unistd.h>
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
        return juce::Result::fail (writeFailedMessage);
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

/** The system's reason for the last failure, as a sentence. */
std::string reasonFromErrno (int code)
{
    std::string reason = code != 0 ? std::strerror (code) : "the write was incomplete";
    return reason + ".";
}

/** Writes every byte (a short write is retried, then a failure), flushes the file to the disk and
    closes it; any step failing is the failure, with the system's reason. truncate: start from empty. */
juce::Result writeBytes (const juce::File& file, const std::string& bytes)
{
    const auto fail = [] (int code) { return juce::Result::fail (std::string (writeFailedMessage) + " " + reasonFromErrno (code)); };
   #if JUCE_WINDOWS
    const int handle = ::_wopen (file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                                 _S_IREAD | _S_IWRITE);
    if (handle < 0)
        return fail (errno);
    int code = 0;
    for (std::size_t done = 0; code == 0 && done < bytes.size();)
    {
        const auto chunk = static_cast<unsigned> (std::min<std::size_t> (bytes.size() - done, 1u << 20));
        const int wrote = ::_write (handle, bytes.data() + done, chunk);
        if (wrote <= 0)
            code = wrote < 0 ? errno : ENOSPC;
        else
            done += static_cast<std::size_t> (wrote);
    }
    if (code == 0 && ::_commit (handle) != 0)
        code = errno;
    if (::_close (handle) != 0 && code == 0)
        code = errno;
   #else
    const int handle = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0)
        return fail (errno);
    int code = 0;
    for (std::size_t done = 0; code == 0 && done < bytes.size();)
    {
        const ssize_t wrote = ::write (handle, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            code = wrote < 0 ? errno : ENOSPC;
        else
            done += static_cast<std::size_t> (wrote);
    }
    // The rename that follows must not reach the disk before the bytes do.
    if (code == 0 && ::fsync (handle) != 0)
        code = errno;
    if (::close (handle) != 0 && code == 0)
        code = errno;
   #endif
    return code == 0 ? juce::Result::ok() : fail (code);
}

/** Makes the rename in folder durable (best effort: some file systems refuse to sync a folder). */
void syncFolder (const juce::File& folder)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (folder);
   #else
    const int handle = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0)
    {
        ::fsync (handle);
        ::close (handle);
    }
   #endif
}

/** The file a write to target lands on: a symbolic link's target, so the link (and whatever shares
    the file) stays. */
juce::File followLinks (const juce::File& target)
{
    auto destination = target;
    for (int hops = 0; destination.isSymbolicLink() && hops < 40; ++hops)
    {
        const auto pointee = destination.getLinkedTarget();
        if (pointee == destination)
            break;
        destination = pointee;
    }
    return destination;
}

/** The refusal for a target no file may replace, or ok. */
juce::Result refuseTarget (const TargetFacts& existing)
{
    // A folder is never replaced by a file: rename refuses that on Linux, but a replace on
    // Windows (seen under Wine) took the folder and its contents with it.
    if (existing.kind == TargetKind::folder)
        return juce::Result::fail (std::string (writeFailedMessage) + " It is a folder.");
    // A device, FIFO or socket would be swapped for a plain file by the rename (as root, even
    // /dev/null): only regular files are ever written.
    if (existing.kind == TargetKind::notRegular)
        return juce::Result::fail (notRegularMessage);
    return juce::Result::ok();
}

/** One file of a replace: where it lands, what it was, its bytes written whole to a hidden
    temporary file beside it (removed again unless it replaces the target). */
struct PendingFile
{
    juce::File destination;
    TargetFacts existing;
    std::unique_ptr<juce::TemporaryFile> temporary;
    const std::string* bytes = nullptr;

    juce::Result write()
    {
        if (auto refused = refuseTarget (existing); refused.failed())
            return refused;
        temporary = std::make_unique<juce::TemporaryFile> (destination, juce::TemporaryFile::useHiddenFile);
        if (auto result = writeBytes (temporary->getFile(), *bytes); result.failed())
        {
            temporary->getFile().deleteFile();
            return result;
        }
        return juce::Result::ok();
    }

    juce::Result commit()
    {
        if (existing.kind == TargetKind::regular && existing.links > 1)
        {
            // Renaming over a file with other names would part it from them: the complete text was
            // written first (so a full disk fails before anything is touched), then goes in place.
            temporary->getFile().deleteFile();
            return writeBytes (destination, *bytes);
        }
        if (existing.kind == TargetKind::regular)
            keepMode (temporary->getFile(), existing.mode);
        if (! temporary->overwriteTargetFileWithTemporary())
            return juce::Result::fail (std::string (writeFailedMessage) + " The file could not be replaced.");
        syncFolder (destination.getParentDirectory());
        return juce::Result::ok();
    }
};
} // namespace

juce::Result replaceContent (const juce::File& target, const std::string& bytes)
{
    return replaceContents ({ { target, bytes } });
}

juce::Result replaceContents (const std::vector<std::pair<juce::File, std::string>>& files)
{
    std::vector<PendingFile> pending (files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        pending[i].destination = followLinks (files[i].first);
        pending[i].existing = inspectTarget (pending[i].destination);
        pending[i].bytes = &files[i].second;
        if (auto refused = refuseTarget (pending[i].existing); refused.failed())
            return refused;
    }
    // Every file whole before any is replaced: a failure leaves every old file as it was.
    for (auto& file : pending)
        if (auto result = file.write(); result.failed())
            return result;
    for (auto& file : pending)
        if (auto result = file.commit(); result.failed())
            return result;
    return juce::Result::ok();
}

juce::Result checkWritable (const juce::File& target)
{
    const auto destination = followLinks (target);
    if (auto refused = refuseTarget (inspectTarget (destination)); refused.failed())
        return refused;
    // What the replace will do, once, with nothing: a missing or read-only folder fails here.
    juce::TemporaryFile probe (destination, juce::TemporaryFile::useHiddenFile);
    auto result = writeBytes (probe.getFile(), {});
    probe.getFile().deleteFile();
    return result;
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
