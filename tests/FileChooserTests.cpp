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

// Each kind of file (told by its filter) opens where that kind was last chosen, across editor starts
// (the settings file); a suggested name keeps its name, an existing last file is left alone, and a
// cancelled chooser or a folder since removed changes nothing.
TEST (FileChooser, EachKindOpensInTheFolderLastUsedForIt)
{
    TempFolder temp;
    struct Script final : FileDialogs
    {
        juce::File startSeen;
        std::optional<juce::File> answer;
        std::optional<juce::File> chooseFileToLoad (const juce::String&, const juce::File& start, const juce::String&) override
        {
            startSeen = start;
            return answer;
        }
        std::optional<juce::File> chooseFileToSave (const juce::String& t, const juce::File& s, const juce::String& f) override
        {
            return chooseFileToLoad (t, s, f);
        }
    };
    const auto eqFolder = temp.file ("eq"), reports = temp.file ("reports"), home = temp.file ("home");
    for (const auto& folder : { eqFolder, reports, home })
        folder.createDirectory();
    const auto lastPreset = home.getChildFile ("Stage.kdp");
    lastPreset.replaceWithText ("x");

    auto remembered = [&temp] (Script*& script) {
        auto inner = std::make_unique<Script>();
        script = inner.get();
        auto settings = std::make_shared<juce::PropertiesFile> (temp.file ("Tessaro.settings"), juce::PropertiesFile::Options {});
        return std::make_unique<RememberedFolders> (std::move (inner), [settings] { return settings.get(); });
    };
    Script* script = nullptr;
    auto dialogs = remembered (script);

    // Nothing remembered yet: the caller's start.
    script->answer = eqFolder.getChildFile ("room.txt");
    dialogs->chooseFileToLoad ("EQ", {}, "*.txt");
    EXPECT_EQ (script->startSeen, juce::File());
    script->answer = reports.getChildFile ("Stage report.html");
    dialogs->chooseFileToSave ("Report", home.getChildFile ("Stage report.html"), "*.html");
    script->answer = std::nullopt; // cancelled: remembers nothing
    dialogs->chooseFileToLoad ("EQ", {}, "*.txt");

    dialogs = remembered (script); // a later start reads the settings back
    struct Case { const char* what; juce::File start; const char* filter; juce::File expected; };
    const Case cases[] = {
        { "EQ text", {}, "*.txt", eqFolder },
        { "report name kept, folder the reports'", home.getChildFile ("Evening report.html"), "*.html", reports.getChildFile ("Evening report.html") },
        { "a kind never chosen", home.getChildFile ("x.kdp"), "*.kdp", home.getChildFile ("x.kdp") },
        { "the last preset itself", lastPreset, "*.txt", lastPreset },
    };
    for (const auto& c : cases)
    {
        dialogs->chooseFileToLoad ("t", c.start, c.filter);
        EXPECT_EQ (script->startSeen, c.expected) << c.what;
    }
    eqFolder.deleteRecursively();
    dialogs->chooseFileToLoad ("EQ", {}, "*.txt");
    EXPECT_EQ (script->startSeen, juce::File()) << "a removed folder";
}
