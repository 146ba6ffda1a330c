// The recent preset files, kept in the user's settings file across runs.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

class RecentFiles
{
public:
    static constexpr int maximumFiles = 10;

    /** Opens (or creates) the settings file and reads the list; missing files are dropped. */
    explicit RecentFiles (const juce::PropertiesFile::Options& options);
    /** Writes the list if anything is pending. */
    ~RecentFiles();

    /** The newest file, or no file when the list is empty. */
    juce::File first() const;
    /** Puts file first: an equal path is removed, the list is cut to its maximum. */
    void add (const juce::File& file);
    juce::StringArray paths() const;

    /** Stores the list under "recentFiles" now (and drops "keyMappings"). */
    void save();

    /** The editor's settings file, which other stored choices share (one object per file, so
        no save drops another's keys). */
    juce::PropertiesFile& settings() noexcept { return *properties; }

    /** The options of the editor's own settings file. */
    static juce::PropertiesFile::Options editorOptions();

    /** The process-wide holder, made on first use under a lock. */
    static RecentFiles& instance();
    /** Writes and deletes the process-wide holder (at shut-down). */
    static void releaseInstance();

private:
    void storeList();

    juce::RecentlyOpenedFilesList list;
    std::unique_ptr<juce::PropertiesFile> properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecentFiles)
};
