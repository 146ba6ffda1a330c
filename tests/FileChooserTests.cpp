// The file chooser every "Load", "Save", "Measurement...", "Target...", "Import EQ..." and calibration
// button opens: a name typed in its file box is what it chooses, whatever the list highlights.
#include "TestHelpers.h"

#include "pages/FileDialogs.h"

using testing_helpers::TempFolder;

namespace
{
juce::TextEditor* fileBox (juce::Component& browser)
{
    for (auto* child : browser.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
            return editor;
    return nullptr;
}
} // namespace

TEST (FileChooser, WhatIsTypedWinsOverWhatIsHighlighted)
{
    TempFolder temp;
    for (const char* name : { "Stage.kdp", "empty.kdp" })
        temp.file (name).replaceWithText ("x");
    const juce::WildcardFileFilter filter ("*.kdp", "*", "*.kdp");
    struct Case { juce::String typed; juce::File expected; int mode; };
    const Case cases[] = {
        { "empty.kdp", temp.file ("empty.kdp"), juce::FileBrowserComponent::openMode },
        { temp.file ("empty.kdp").getFullPathName(), temp.file ("empty.kdp"), juce::FileBrowserComponent::openMode },
        { "new name.kdp", temp.file ("new name.kdp"), juce::FileBrowserComponent::saveMode },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // The chooser opens on the recent file, which the list highlights.
        TypedNameWinsBrowser browser (c.mode | juce::FileBrowserComponent::canSelectFiles, temp.file ("Stage.kdp"), &filter);
        browser.setSize (600, 400);
        testing_helpers::pumpUntil ([&] { return browser.getHighlightedFile() == temp.file ("Stage.kdp"); }, 3000);
        ASSERT_EQ (browser.getHighlightedFile(), temp.file ("Stage.kdp"));
        auto* box = fileBox (browser);
        ASSERT_NE (box, nullptr);
        box->setText (c.typed, true);
        // Clicking Open takes the focus from the box: the framework then wrote "Stage.kdp" back.
        ASSERT_TRUE (box->onFocusLost);
        box->onFocusLost();
        testing_helpers::pumpUntil ([] { return false; }, 50);
        EXPECT_EQ (browser.getSelectedFile (0).getFullPathName(), c.expected.getFullPathName()) << box->getText();
    }
}
