// Preset files and the document: the ".kdp" rule, safe replace, recent files.
#include "TestHelpers.h"

#include "presets/PresetFile.h"
#include "presets/RecentFiles.h"
#include "presets/presetDocument.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

using testing_helpers::FactoryTree;
using testing_helpers::TempFolder;

namespace
{
// Takes the editor's own settings options but points them at the temporary folder, so the tests
// neither read nor change the user's recent files. Two calls with the same folder name the same
// settings file, which is how a second list can find what the first one stored.
juce::PropertiesFile::Options optionsIn (const TempFolder& temp)
{
    auto options = RecentFiles::editorOptions();
    options.folderName = temp.folder.getFullPathName();
    return options;
}
} // namespace

// A foreign extension is replaced, a missing one added, and only the last one counts, so "a.b.kdp"
// stays as it is. An empty File stays empty instead of turning into a file called ".kdp", which
// lets load refuse it with its own message.
TEST (PresetFileRule, ExtensionIsAlwaysKdp)
{
    const juce::File dir ("/tmp/x");
    EXPECT_EQ (presetfile::withPresetExtension (dir.getChildFile ("live.txt")), dir.getChildFile ("live.kdp"));
    EXPECT_EQ (presetfile::withPresetExtension (dir.getChildFile ("show")), dir.getChildFile ("show.kdp"));
    EXPECT_EQ (presetfile::withPresetExtension (dir.getChildFile ("a.b.kdp")), dir.getChildFile ("a.b.kdp"));
    EXPECT_EQ (presetfile::withPresetExtension (juce::File()), juce::File());
    EXPECT_EQ (presetfile::load (juce::File()).getErrorMessage(), "Not a valid Preset (.kdp) file");
}

TEST_F (FactoryTree, SaveWritesCrLfThroughATemporaryFileAndLoadRestores)
{
    TempFolder temp;
    documentTitle = "Main hall";
    channel (1).peq->bands[2]->gain->setValue (4.5f);

    // Saves under "show" and expects show.kdp, so the extension rule applies to saving too.
    ASSERT_TRUE (presetfile::save (temp.file ("show")).wasOk());
    const auto saved = temp.file ("show.kdp");
    ASSERT_TRUE (saved.existsAsFile());
    // One entry in the folder means the temporary file used for writing is gone after the save.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    const auto bytes = presetfile::readContent (saved);
    EXPECT_EQ (bytes.rfind ("Main hall\r\nBEGIN_OSC_DATA\r\n/ampmode s DUAL\r\n", 0), 0u);
    // The 14 characters are "\r\n" plus the 12 of END_OSC_DATA: the file ends right after the
    // mark, without a line break.
    EXPECT_EQ (bytes.substr (bytes.size() - 14), "\r\nEND_OSC_DATA");

    // Changes the value and the title after saving, so the checks below can pass only if load
    // brings both back.
    channel (1).peq->bands[2]->gain->setValue (0.0f);
    documentTitle = "other";
    // There is no show.txt; the name is mapped to show.kdp before the file is looked up.
    ASSERT_TRUE (presetfile::load (temp.file ("show.txt")).wasOk());
    EXPECT_EQ (documentTitle, "Main hall");
    EXPECT_FLOAT_EQ (channel (1).peq->bands[2]->gain->getValue(), 4.5f);
}

TEST_F (FactoryTree, FailedSaveLeavesWhatIsThere)
{
    TempFolder temp;
    // A non-empty folder where the file should go cannot be replaced.
    const auto blocked = temp.file ("blocked.kdp");
    // Creating the child also creates blocked.kdp as its parent folder.
    blocked.getChildFile ("keep.txt").create();
    const auto result = presetfile::save (temp.file ("blocked"));
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Couldn't write to the file. It is a folder.");
    EXPECT_TRUE (blocked.getChildFile ("keep.txt").existsAsFile());

    // Missing parent folders are not created; the save fails instead.
    EXPECT_TRUE (presetfile::save (temp.file ("no/such/folder/x")).failed());
}

TEST_F (FactoryTree, LoadingMissingOrBadFilesKeepsTheTree)
{
    TempFolder temp;
    channel (1).delay->del->setValue (8.0f);

    documentTitle = "Before";
    // A missing file is refused before anything is touched, so title and delay keep the values set
    // above.
    EXPECT_EQ (presetfile::load (temp.file ("missing.kdp")).getErrorMessage(), "The file does not exist.");
    EXPECT_EQ (documentTitle, "Before");
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 8.0f);

    // The unknown address in the middle stops the reading but does not fail the load. The title
    // and the delay of 2 before it are applied; the delay of 3 for channel 2 comes after it and is
    // not, so that channel stays at 0.
    temp.file ("bad.kdp").replaceWithText ("Bad\r\nBEGIN_OSC_DATA\r\n/channel/1/delay fi 2 0\r\n"
                                          "/nowhere s X\r\n/channel/2/delay fi 3 0\r\nEND_OSC_DATA");
    ASSERT_TRUE (presetfile::load (temp.file ("bad.kdp")).wasOk());
    EXPECT_EQ (documentTitle, "Bad");
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 2.0f);
    EXPECT_FLOAT_EQ (channel (2).delay->del->getValue(), 0.0f);
}

TEST_F (FactoryTree, HostileFilesAreRefusedWithoutReadingForeverAndChangeNothing)
{
    TempFolder temp;
   #if ! JUCE_WINDOWS // no FIFOs or endless device files to point at
    const auto fifo = temp.file ("fifo.kdp").getFullPathName();
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (temp.file ("zero.kdp"), true));
   #endif
    // 1 << 20 is 1048576 bytes, or 1 MiB, so this file is one byte too large.
    temp.file ("big.kdp").replaceWithText (juce::String::repeatedString ("x", (1 << 20) + 1));
    // Both marks are there with nothing between them, which is refused although the frame is
    // complete.
    temp.file ("nodata.kdp").replaceWithText ("Nothing\r\nBEGIN_OSC_DATA\r\nEND_OSC_DATA\r\n");
    temp.file ("title.kdp").replaceWithText ("end_osc_data hides\r\nBEGIN_OSC_DATA\r\n/channel/1/delay fi 4 0\r\nEND_OSC_DATA");

    struct Case { const char* name; const char* error; };
    const Case cases[] = {
        { "fifo.kdp", "Not a regular file: not a preset file." },   // would block forever
        { "zero.kdp", "Not a regular file: not a preset file." },   // would grow without end
        { "big.kdp", "The file is larger than 1 MiB: not a preset file." },
        { "nodata.kdp", "The file holds no preset data (no lines between BEGIN_OSC_DATA and END_OSC_DATA)." },
    };
    // Gives title and delay values that none of the files contain, so any partial load in the loop
    // would show.
    channel (1).delay->del->setValue (8.0f);
    documentTitle = "Before";
    for (const auto& c : cases)
    {
        if (! temp.file (c.name).exists())
            continue; // the POSIX-only cases on Windows
        EXPECT_EQ (presetfile::load (temp.file (c.name)).getErrorMessage(), c.error) << c.name;
        EXPECT_EQ (documentTitle, "Before") << c.name;
        EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 8.0f) << c.name;
    }

    // A title that reads like the end marker is still only the title.
    EXPECT_TRUE (presetfile::load (temp.file ("title.kdp")).wasOk());
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 4.0f);

    // A title with line breaks (an amplifier name, say) is saved on one line and loads back.
    documentTitle = "Two\r\nEND_OSC_DATA lines";
    ASSERT_TRUE (presetfile::save (temp.file ("saved")).wasOk());
    // Moves the delay away from 4 so that the check at the end proves it was loaded.
    channel (1).delay->del->setValue (1.0f);
    ASSERT_TRUE (presetfile::load (temp.file ("saved.kdp")).wasOk());
    EXPECT_EQ (documentTitle, "Two  END_OSC_DATA lines");
    EXPECT_FLOAT_EQ (channel (1).delay->del->getValue(), 4.0f);
}

TEST_F (FactoryTree, SavingThroughASymbolicLinkWritesItsTarget)
{
    TempFolder temp;
    // The target lies in a different folder from the link, so the save has to follow the link to
    // find where to write.
    const auto target = temp.file ("shows").getChildFile ("real.kdp");
    target.getParentDirectory().createDirectory();
    target.replaceWithText ("old");
    const auto link = temp.file ("link.kdp");
   #if JUCE_WINDOWS
    if (! target.createSymbolicLink (link, true))
        GTEST_SKIP() << "symbolic links need a privilege on Windows";
   #else
    ASSERT_TRUE (target.createSymbolicLink (link, true));
   #endif

    ASSERT_TRUE (presetfile::save (link).wasOk());
    // Replacing the file at the link's own path would turn the link into a regular file and leave
    // "old" in the target. Both checks together rule that out.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_NE (target.loadFileAsString().indexOf ("BEGIN_OSC_DATA"), -1);
}

TEST (RecentFilesList, NewestFirstWithoutDuplicatesAndCut)
{
    TempFolder temp;
    // The files have to exist, because the list drops paths whose file is gone.
    for (int i = 0; i < 12; ++i)
        temp.file ("p" + juce::String (i) + ".kdp").create();
    {
        // The inner scope ends this list before a second one opens the same settings file, so the
        // later checks see what was really stored.
        RecentFiles recents (optionsIn (temp));
        EXPECT_EQ (recents.first(), juce::File());
        for (int i = 0; i < 11; ++i)
            recents.add (temp.file ("p" + juce::String (i) + ".kdp"));
        // After p0 to p10 the limit of ten has pushed out p0. Adding p5 again moves it to the
        // front instead of adding an entry, giving p5, p10, p9 and so on down to p1.
        recents.add (temp.file ("p5.kdp"));

        const auto paths = recents.paths();
        ASSERT_EQ (paths.size(), 10);
        EXPECT_EQ (paths[0], temp.file ("p5.kdp").getFullPathName());
        EXPECT_EQ (paths[1], temp.file ("p10.kdp").getFullPathName());
        EXPECT_FALSE (paths.contains (temp.file ("p0.kdp").getFullPathName()));
    }

    // Kept across runs under "recentFiles"; files gone since are dropped.
    temp.file ("p10.kdp").deleteFile();
    RecentFiles again (optionsIn (temp));
    // Ten stored entries minus the deleted p10 leave nine, with p5 still first.
    EXPECT_EQ (again.paths().size(), 9);
    EXPECT_EQ (again.first(), temp.file ("p5.kdp"));

    const auto settings = optionsIn (temp).getDefaultFile();
    EXPECT_TRUE (settings.loadFileAsString().contains ("recentFiles"));
}

TEST_F (FactoryTree, DocumentLoadsSavesAndRemembers)
{
    TempFolder temp;
    RecentFiles recents (optionsIn (temp));
    // The document is given the address of the list, so the list is declared first and is
    // destroyed after it.
    presetDocument document (&recents);

    EXPECT_EQ (document.getDocumentTitle(), "BEGIN_OSC_DATA");
    EXPECT_NEAR (channel (2).xover->lp->freq->getValue(), 15001.0f, 0.5f);

    // The title holds a non-ASCII letter as two UTF-8 bytes, to show that it survives saving and
    // loading. The explicit UTF-8 pointer is needed because a plain char literal is taken as ASCII
    // by juce::String.
    document.setTitle (juce::CharPointer_UTF8 ("B\xc3\xbchne"));
    channel (2).limiter->hold->setValue (100.0f);
    // The three false arguments turn off the overwrite warning, the file chooser and the failure
    // message, so no dialog can hold up the test.
    ASSERT_EQ (document.saveAs (temp.file ("stage.kdp"), false, false, false), juce::FileBasedDocument::savedOk);
    EXPECT_EQ (recents.first(), temp.file ("stage.kdp"));

    channel (2).limiter->hold->setValue (0.0f);
    document.setTitle ("x");
    // The decoy has to exist, since the document base class refuses a missing file before the
    // extension rule gets its turn.
    temp.file ("stage.txt").replaceWithText ("not read: the .kdp beside it is");
    ASSERT_TRUE (document.loadFrom (temp.file ("stage.txt"), false).wasOk());
    EXPECT_EQ (document.getDocumentTitle(), juce::String (juce::CharPointer_UTF8 ("B\xc3\xbchne")));
    EXPECT_FLOAT_EQ (channel (2).limiter->hold->getValue(), 100.0f);
    // Loading through the .txt name is remembered as the same stage.kdp, so the list does not
    // grow.
    EXPECT_EQ (recents.paths().size(), 1);
    EXPECT_EQ (document.getLastDocumentOpened(), temp.file ("stage.kdp"));

    // This wording comes from the document base class and differs from the message of
    // presetfile::load, which is not reached here.
    EXPECT_EQ (document.loadFrom (temp.file ("absent.kdp"), false).getErrorMessage(), "The file doesn't exist");
}
