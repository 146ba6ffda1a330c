// The framework's file chooser, with one correction: what is typed in its file box is what is chosen.
#include "FileDialogs.h"

TypedNameWinsBrowser::TypedNameWinsBrowser (int flags, const juce::File& start, const juce::WildcardFileFilter* filter)
    : juce::FileBrowserComponent (flags, start, filter, nullptr), lastHighlighted (getHighlightedFile())
{
    // What the list highlighted while the framework built it counts as seen.
}

void TypedNameWinsBrowser::selectionChanged()
{
    // The framework also calls this when its file box loses the keyboard focus (to the Open button,
    // say) and then writes the highlighted file's name over what was typed: Open took the highlighted
    // file. Only a change of what the list highlights replaces the name now.
    const auto highlighted = getHighlightedFile();
    if (highlighted == lastHighlighted)
        return;
    lastHighlighted = highlighted;
    juce::FileBrowserComponent::selectionChanged();
}

namespace
{
std::optional<juce::File> runChooser (const juce::String& title, const juce::File& start, const juce::String& filter, bool save)
{
    const juce::WildcardFileFilter wildcard (filter, "*", filter);
    const int flags = (save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                    | juce::FileBrowserComponent::canSelectFiles;
    TypedNameWinsBrowser browser (flags, start, &wildcard);
    juce::FileChooserDialogBox box (title, {}, browser, save, juce::Colours::lightgrey);
    if (! box.show())
        return std::nullopt;
    return browser.getSelectedFile (0);
}
} // namespace

std::optional<juce::File> ChooserFileDialogs::chooseFileToLoad (const juce::String& title, const juce::File& start,
                                                                const juce::String& filter)
{
    return runChooser (title, start, filter, false);
}

std::optional<juce::File> ChooserFileDialogs::chooseFileToSave (const juce::String& title, const juce::File& start,
                                                                const juce::String& filter)
{
    return runChooser (title, start, filter, true);
}

RememberedFolders::RememberedFolders (std::unique_ptr<FileDialogs> chooser, std::function<juce::PropertiesFile*()> settingsFile)
    : inner (std::move (chooser)), settings (std::move (settingsFile))
{
}

juce::File RememberedFolders::startFor (const juce::File& start, const juce::String& filter) const
{
    auto* file = settings != nullptr ? settings() : nullptr;
    const juce::File folder (file != nullptr ? file->getValue ("chooserFolder " + filter) : juce::String());
    if (folder == juce::File() || ! folder.isDirectory())
        return start;
    // An existing file is the caller's own last file of the kind (the preset opened last); a
    // suggested name stays; a start that is a folder, or none, becomes the remembered folder.
    if (start.existsAsFile())
        return start;
    if (start == juce::File() || start.isDirectory())
        return folder;
    return folder.getChildFile (start.getFileName());
}

void RememberedFolders::remember (const std::optional<juce::File>& chosen, const juce::String& filter)
{
    auto* file = settings != nullptr ? settings() : nullptr;
    if (file == nullptr || ! chosen.has_value() || *chosen == juce::File())
        return;
    file->setValue ("chooserFolder " + filter, chosen->getParentDirectory().getFullPathName());
    file->saveIfNeeded();
}

std::optional<juce::File> RememberedFolders::chooseFileToLoad (const juce::String& title, const juce::File& start,
                                                               const juce::String& filter)
{
    auto chosen = inner->chooseFileToLoad (title, startFor (start, filter), filter);
    remember (chosen, filter);
    return chosen;
}

std::optional<juce::File> RememberedFolders::chooseFileToSave (const juce::String& title, const juce::File& start,
                                                               const juce::String& filter)
{
    auto chosen = inner->chooseFileToSave (title, startFor (start, filter), filter);
    remember (chosen, filter);
    return chosen;
}
