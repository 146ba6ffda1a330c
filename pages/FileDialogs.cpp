// The framework's modal file choosers.
#include "FileDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

std::optional<juce::File> ChooserFileDialogs::chooseFileToLoad (const juce::String& title, const juce::File& start,
                                                                const juce::String& filter)
{
    juce::FileChooser chooser (title, start, filter);
    if (! chooser.browseForFileToOpen())
        return std::nullopt;
    return chooser.getResult();
}

std::optional<juce::File> ChooserFileDialogs::chooseFileToSave (const juce::String& title, const juce::File& start,
                                                                const juce::String& filter)
{
    juce::FileChooser chooser (title, start, filter);
    if (! chooser.browseForFileToSave (true))
        return std::nullopt;
    return chooser.getResult();
}
