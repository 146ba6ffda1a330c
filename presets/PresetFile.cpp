// Preset files on disk.
#include "PresetFile.h"

#include "PresetText.h"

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
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
        return {};
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

juce::Result load (const juce::File& file)
{
    const auto target = withPresetExtension (file);
    if (target == juce::File())
        return juce::Result::fail ("Not a valid Preset (.kdp) file");

    // A text without markers or with a failing line loads what it can and still counts as loaded.
    readPresetText (readContent (target));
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

juce::Result save (const juce::File& file)
{
    const auto target = withPresetExtension (file);
    if (target == juce::File())
        return juce::Result::fail ("Couldn't write to the file.");
    return replaceContent (target, toFileText (writePresetText()));
}

juce::Result replaceContent (const juce::File& target, const std::string& bytes)
{
    const auto failure = juce::Result::fail ("Couldn't write to the file.");
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return failure;
        out.write (bytes.data(), bytes.size());
        out.flush();
        if (out.getStatus().failed())
            return failure;
    }
    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failure;
}
} // namespace presetfile

namespace presetfile
{
ReadStatus readContentLimited (const juce::File& file, std::size_t maxBytes, std::string& content)
{
    content.clear();
    if (! file.exists())
        return ReadStatus::missing;
    if (file.isDirectory())
        return ReadStatus::unreadable;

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
