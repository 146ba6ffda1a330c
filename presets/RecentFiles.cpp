// The recent preset files.
#include "RecentFiles.h"

#include <mutex>

namespace
{
// The lock covers making and deleting the holder. The reference that instance() returns is used
// outside it, so callers must be done with it before releaseInstance() runs.
std::mutex holderLock;
std::unique_ptr<RecentFiles> holder;

const juce::Identifier recentFilesKey ("recentFiles");
const char* const keyMappingsKey = "keyMappings";
} // namespace

RecentFiles::RecentFiles (const juce::PropertiesFile::Options& options)
    : properties (std::make_unique<juce::PropertiesFile> (options))
{
    list.setMaxNumberOfItems (maximumFiles);
    list.restoreFromString (properties->getValue (recentFilesKey.toString()));
    // Missing files leave the list in memory here; the stored text still names them until
    // storeList() next runs.
    list.removeNonExistentFiles();
}

RecentFiles::~RecentFiles()
{
    properties->saveIfNeeded();
}

juce::File RecentFiles::first() const
{
    return list.getNumFiles() > 0 ? list.getFile (0) : juce::File();
}

void RecentFiles::add (const juce::File& file)
{
    list.addFile (file);
    // This changes the value in memory. The file itself is written by the delayed save, by save()
    // or by the destructor.
    storeList();
}

juce::StringArray RecentFiles::paths() const
{
    return list.getAllFilenames();
}

void RecentFiles::save()
{
    // Storing again first means that entries dropped by the constructor also leave the file, even
    // if add() was not called in this run.
    storeList();
    properties->saveIfNeeded();
}

void RecentFiles::storeList()
{
    properties->setValue (recentFilesKey.toString(), list.toString());
    properties->removeValue (keyMappingsKey);
}

juce::PropertiesFile::Options RecentFiles::editorOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tessaro";
    options.filenameSuffix = "settings";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = ".config/Tessaro";
   #else
    options.folderName = "Tessaro";
   #endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // The wait starts again with each change, so a burst of changes ends in one write three
    // seconds after the last.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

RecentFiles& RecentFiles::instance()
{
    const std::lock_guard<std::mutex> lock (holderLock);
    if (holder == nullptr)
        holder = std::make_unique<RecentFiles> (editorOptions());
    return *holder;
}

void RecentFiles::releaseInstance()
{
    const std::lock_guard<std::mutex> lock (holderLock);
    if (holder != nullptr)
        holder->save();
    // A later instance() call would open the settings file again and make a new holder.
    holder.reset();
}
