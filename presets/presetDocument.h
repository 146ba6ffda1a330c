// The preset document: the whole parameter tree as one ".kdp" file.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

class RecentFiles;

class presetDocument final : public juce::FileBasedDocument
{
public:
    /** Reads the factory preset into theRoot. recents defaults to the editor's settings file. */
    explicit presetDocument (RecentFiles* recents = nullptr);
    ~presetDocument() override;

    juce::String getDocumentTitle() override;
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

    /** Replaces the preset title that saving writes as the first line. */
    void setTitle (const juce::String& title);

private:
    RecentFiles& recentFiles();

    RecentFiles* recents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (presetDocument)
};

/** The one document, made by the main window. */
extern presetDocument* theDocument;
