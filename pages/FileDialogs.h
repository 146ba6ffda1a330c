// File choosers behind an interface: the framework's dialogs in the editor, scripted answers in tests.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    /** The chosen file, an empty file when the chooser gave none, nothing when cancelled. */
    virtual std::optional<juce::File> chooseFileToLoad (const juce::String& title, const juce::File& start,
                                                        const juce::String& filter) = 0;
    /** As above, asking before an existing file is overwritten. */
    virtual std::optional<juce::File> chooseFileToSave (const juce::String& title, const juce::File& start,
                                                        const juce::String& filter) = 0;
};

/** The framework's file browser, where a name typed in the file box wins over the file the list
    highlights (the framework put the highlighted name back when the box lost the focus). */
class TypedNameWinsBrowser final : public juce::FileBrowserComponent
{
public:
    TypedNameWinsBrowser (int flags, const juce::File& start, const juce::WildcardFileFilter* filter);
    void selectionChanged() override;

private:
    juce::File lastHighlighted;
};

/** The framework's modal file choosers, with TypedNameWinsBrowser. */
class ChooserFileDialogs final : public FileDialogs
{
public:
    std::optional<juce::File> chooseFileToLoad (const juce::String& title, const juce::File& start,
                                                const juce::String& filter) override;
    std::optional<juce::File> chooseFileToSave (const juce::String& title, const juce::File& start,
                                                const juce::String& filter) override;
};

/** Choosers that open in the folder last used for their kind of file (kinds told apart by the
    filter: presets, reports, EQ texts, measurements), remembered in settings under
    "chooserFolder FILTER". A suggested name is kept; only its folder is replaced. */
class RememberedFolders final : public FileDialogs
{
public:
    RememberedFolders (std::unique_ptr<FileDialogs> chooser, std::function<juce::PropertiesFile*()> settings);
    std::optional<juce::File> chooseFileToLoad (const juce::String& title, const juce::File& start,
                                                const juce::String& filter) override;
    std::optional<juce::File> chooseFileToSave (const juce::String& title, const juce::File& start,
                                                const juce::String& filter) override;

private:
    juce::File startFor (const juce::File& start, const juce::String& filter) const;
    void remember (const std::optional<juce::File>& chosen, const juce::String& filter);

    std::unique_ptr<FileDialogs> inner;
    std::function<juce::PropertiesFile*()> settings;
};

