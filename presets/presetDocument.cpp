// The preset document.
#include "presetDocument.h"

#include "PresetFile.h"
#include "PresetText.h"
#include "RecentFiles.h"

presetDocument* theDocument = nullptr;

presetDocument::presetDocument (RecentFiles* recentList)
    : FileBasedDocument (".kdp", "*.kdp", "Open a preset file...", "Save as preset file..."),
      recents (recentList)
{
    applyPresetText (factoryPresetText);
}

presetDocument::~presetDocument() = default;

juce::String presetDocument::getDocumentTitle()
{
    return juce::String::fromUTF8 (documentTitle.data(), static_cast<int> (documentTitle.size()));
}

juce::Result presetDocument::loadDocument (const juce::File& file)
{
    return presetfile::load (file);
}

juce::Result presetDocument::saveDocument (const juce::File& file)
{
    // The framework remembers only files chosen in its dialog; a saved file counts as well.
    const auto result = presetfile::save (file);
    if (result.wasOk())
        setLastDocumentOpened (file);
    return result;
}

juce::File presetDocument::getLastDocumentOpened()
{
    return recentFiles().first();
}

void presetDocument::setLastDocumentOpened (const juce::File& file)
{
    // Remember the file actually read or written, so the entry still exists next time.
    const auto used = presetfile::withPresetExtension (file);
    recentFiles().add (used != juce::File() ? used : file);
}

void presetDocument::setTitle (const juce::String& title)
{
    documentTitle = title.toStdString();
}

RecentFiles& presetDocument::recentFiles()
{
    return recents != nullptr ? *recents : RecentFiles::instance();
}
