// Preset files on disk: the ".kdp" rule, reading onto the tree and the safe replace on save.
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace presetfile
{
/** The file actually used: the given one with its extension replaced by ".kdp". */
juce::File withPresetExtension (const juce::File& file);

/** Largest preset file read: a real one is about 1.6 KiB. */
constexpr std::size_t maxPresetFileBytes = 1u << 20;

/** The whole content as bytes; a missing, unreadable, special or over-large file reads as the empty text. */
std::string readContent (const juce::File& file);

/** Reads the preset file onto theRoot and sets the title. Fails, leaving tree and title as they
    were, for an empty file name ("Not a valid Preset (.kdp) file"), for anything but a regular
    file of at most 1 MiB, and for a text that holds no data line the tree takes. */
juce::Result load (const juce::File& file);

/** Writes the tree (titled documentTitle) through a temporary file that then replaces the
    target, so a failed save leaves an existing file as it was ("Couldn't write to the file.").
    A target that is a symbolic link has the file it points to replaced, not the link. */
juce::Result save (const juce::File& file);

/** The refusal for a target that exists but is no regular file (a device, FIFO or socket). */
constexpr const char* notRegularMessage = "Not a regular file (a device, FIFO or socket): nothing written.";

/** The first sentence of every failed write; the system's reason follows it. */
constexpr const char* writeFailedMessage = "Couldn't write to the file.";

/** Writes bytes through a temporary file that then replaces target, so a failed write leaves an
    existing file as it was ("Couldn't write to the file." and the reason, such as "No space left on
    device."). Every write is checked and the bytes reach the disk before the rename; a failed
    temporary file is removed. Only regular files are written: an existing target of any other kind
    is refused (notRegularMessage). A replaced file keeps its permission bits; one with several hard
    links is rewritten in place so every name keeps it. */
juce::Result replaceContent (const juce::File& target, const std::string& bytes);

/** Several files that are one result (a measurement's text and its impulse responses): each is
    written whole to its temporary file first, and only then are the targets replaced, so a failure
    in any leaves every old file as it was. */
juce::Result replaceContents (const std::vector<std::pair<juce::File, std::string>>& files);

/** Whether target can be written now (before a long job produces it): not a folder or special file,
    and a file can be created beside it. Writes nothing that stays. */
juce::Result checkWritable (const juce::File& target);

/** Whether a and b name one existing file: the same path, a symbolic link to it or another hard
    link of it. False when either does not exist. */
bool sameFile (const juce::File& a, const juce::File& b);

/** The text as written to disk: every line feed as carriage return plus line feed. */
std::string toFileText (const std::string& presetText);
} // namespace presetfile

namespace presetfile
{
enum class ReadStatus { ok, missing, unreadable, tooLarge, notRegular };

/** Reads at most maxBytes of a regular file (symbolic links followed); a larger file is refused,
    and devices, FIFOs and sockets are never opened, so nothing can block or grow without end. */
ReadStatus readContentLimited (const juce::File& file, std::size_t maxBytes, std::string& content);
} // namespace presetfile
