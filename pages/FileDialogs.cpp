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
