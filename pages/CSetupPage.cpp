// The Setup tab.
#include "CSetupPage.h"

#include "controls/Styling.h"
#include "history/EditHistory.h"
#include "link/AmpCommands.h"
#include "model/Tree.h"
#include "presets/PresetText.h"
#include "presets/PresetFile.h"
#include "presets/RecentFiles.h"
#include "presets/presetDocument.h"
#include "report/HandOverReport.h"
#include "resources/Artwork.h"
#include "session/EditSession.h"
#include "tuning/TuningState.h"

using namespace controls;

// Drives the connection to the amplifier, its lock, name and preset slots, and the loading, saving
// and reporting of presets from one panel. Clicks arrive in buttonClicked, which hands amplifier
// work to admin and the chooser, and file work to the page's own load, save and report methods.
// The set... methods, connectUI and goOfflineUI bring the panel in line with the amplifier's
// state. attachSession has to run before Connect can do anything, since it creates the chooser.
// Loading and saving also tell theEditHistory what is kept in a file, and mayClose relies on that
// when the program is about to end.
CSetupPage* theSetupPage = nullptr;


CSetupPage::CSetupPage() : Component ("SetupPage")
{
    theSetupPage = this;

    connectButton.setButtonText ("Connect");
    refreshButton.setButtonText ("Refresh");
    renameButton.setButtonText ("Rename Amp ");
    reportButton.setButtonText (juce::String::fromUTF8 ("Report\xe2\x80\xa6"));
    reportButton.setTooltip ("Write a hand-over report of every setting (HTML)");
    connectButton.setTooltip ("Connect to the amplifier: the editor reads every setting back from it");
    lockButton.setTooltip ("Lock the amplifier with the lock code: it refuses every edit until unlocked (red while locked)");
    unlockButton.setTooltip ("Unlock the amplifier with its lock code");
    for (auto* b : { &connectButton, &refreshButton, &loadButton, &saveButton, &reportButton, &renameButton,
                     &recallButton, &storeButton, &unlockButton, &lockButton })
    {
        styleDarkButton (*b);
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    // Sharing a group makes the two exclusive, so setLockState need only switch one on. The slot
    // buttons use another group number and stay independent of these.
    unlockButton.setRadioGroupId (5);
    lockButton.setRadioGroupId (5);
    lockButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffef464e));

    modelLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    modelLabel.setColour (juce::Label::textColourId, accent);
    serialLabel.setFont (juce::Font (12.0f));
    for (auto* l : { &modelLabel, &serialLabel, &fileNameLabel, &presetNameLabel, &lockCodeLabel })
    {
        // The model label already has its accent colour and keeps it.
        if (l != &modelLabel)
            l->setColour (juce::Label::textColourId, labelGrey);
        addAndMakeVisible (*l);
    }

    styleOverlayField (fileNameField, true, false, true);
    styleOverlayField (presetNameField, true, false, true);
    styleOverlayField (ampNameField, true, true, false);
    styleOverlayField (lockCodeField, true, true, true);
    // Both names are limited in length, but only the amplifier name is also held to a set of
    // characters.
    presetNameField.setInputRestrictions (amp::maxNameLength);
    ampNameField.setInputRestrictions (amp::maxNameLength, amp::ampNameCharacters);
    // One character per code byte: the amplifier keeps four bytes, so what is typed is what is sent.
    lockCodeField.setInputRestrictions (4, " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
    lockCodeField.setText ("****", false);
    // Seen again whenever setLockState clears the field for an unlocked amplifier.
    lockCodeField.setTextToShowWhenEmpty ("****", juce::Colours::black);
    lockCodeField.setIndents (6, 4);
    // With everything selected on focus, typing replaces the old code; otherwise a full field of
    // four characters would accept nothing more.
    lockCodeField.setSelectAllWhenFocused (true);
    ampNameField.setSelectAllWhenFocused (true);
    for (auto* e : { &fileNameField, &presetNameField, &ampNameField, &lockCodeField })
    {
        e->addListener (this);
        addAndMakeVisible (*e);
    }

    // Slots are numbered 1 to 20 for the user and in setPresetName, but 0 to 19 in these arrays
    // and in admin.
    for (int k = 0; k < 20; ++k)
    {
        auto* button = slotButtons.add (new juce::ToggleButton (juce::String (k + 1)));
        button->setRadioGroupId (1);
        button->setClickingTogglesState (true);
        button->setColour (juce::ToggleButton::textColourId, labelGrey);
        button->setTooltip ("Slot " + juce::String (k + 1) + ": click its dot to choose it for Recall and Store");
        button->addListener (this);
        addAndMakeVisible (button);

        auto* name = slotNames.add (new juce::TextEditor ("preset name"));
        styleOverlayField (*name, false, true, true, juce::Colour (0xfff0ffff));
        // The names are filled in by setPresetName, not typed; the name to store under is typed in
        // presetNameField.
        name->setReadOnly (true);
        name->setCaretVisible (false);
        addAndMakeVisible (name);
    }

    rangePicture = artwork::amplifierRange();
    familyPicture = artwork::familyLettering();
    for (int m = 0; m < 3; ++m)
        modelPictures[m] = artwork::modelFront (m);

    // The page starts offline. Connect stays disabled until setInfo or showOfflineLabel finds the
    // link open.
    connectButton.setEnabled (false);
    setOnlineControlsVisible (false);
    for (auto* name : slotNames)
        name->clear();
    setSize (720, 470);
}

CSetupPage::~CSetupPage()
{
    // A page created later may have taken the pointer over; then it is left alone.
    if (theSetupPage == this)
        theSetupPage = nullptr;
}

void CSetupPage::attachSession (osc::OscCom& session)
{
    admin.attach (session);
    // The chooser is built with the dialogs and the memory set so far, so both are best handed
    // over before this call.
    chooser = std::make_unique<AmplifierChooser> (session, dialogs, amplifierMemory);
}

void CSetupPage::setAmplifierMemory (AmplifierChooser::Memory memory)
{
    amplifierMemory = std::move (memory);
    // With a link attached the chooser is rebuilt around the new memory; without one,
    // attachSession will pick the memory up later.
    if (admin.link() != nullptr)
        chooser = std::make_unique<AmplifierChooser> (*admin.link(), dialogs, amplifierMemory);
}

void CSetupPage::preferRememberedAmplifier()
{
    if (chooser != nullptr)
        chooser->preferRemembered();
}

// The weak reference covers a page deleted before the queued call runs, and whether a choice is
// still needed is asked at that moment, not now.
void CSetupPage::severalAmplifiersFound()
{
    // Asked once the window is up and the current event is done, not from inside the dispatch.
    juce::MessageManager::callAsync ([page = juce::WeakReference<CSetupPage> (this)] {
        // Not when an amplifier was chosen meanwhile (the remembered one, at start).
        if (page != nullptr && page->chooser != nullptr && page->admin.mustChoose())
            page->chooser->chooseNow();
    });
}

void CSetupPage::resized()
{
    connectButton.setBounds (24, 30, 124, 24);
    refreshButton.setBounds (24, 62, 124, 24);
    modelLabel.setBounds (170, 30, 116, 24);
    serialLabel.setBounds (170, 54, 116, 16);
    loadButton.setBounds (336, 30, 56, 24);
    saveButton.setBounds (336, 62, 56, 24);
    fileNameLabel.setBounds (408, 54, 92, 20);
    fileNameField.setBounds (412, 30, 160, 24);
    reportButton.setBounds (588, 30, 76, 24);
    renameButton.setBounds (24, 126, 124, 24);
    ampNameField.setBounds (172, 126, 116, 24);
    recallButton.setBounds (336, 126, 56, 24);
    storeButton.setBounds (336, 158, 56, 24);
    presetNameLabel.setBounds (408, 150, 92, 20);
    presetNameField.setBounds (412, 126, 96, 24);
    unlockButton.setBounds (24, 180, 56, 24);
    lockButton.setBounds (90, 180, 56, 24);
    lockCodeLabel.setBounds (170, 180, 70, 22);
    lockCodeField.setBounds (244, 180, 44, 24);
    for (int k = 0; k < 20; ++k)
    {
        // Two columns of ten: index 13 gives x = 532 and y = 202 + 24 * 3 = 274.
        const int x = k < 10 ? 372 : 532, y = 202 + 24 * (k % 10);
        slotButtons[k]->setBounds (x, y, 144, 20);
        // The name starts 40 pixels in, leaving the button's dot and number free to be clicked.
        slotNames[k]->setBounds (x + 40, y, 100, 20);
    }
}

void CSetupPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (panelGrey);
    g.fillRect (0, 102, getWidth(), 2);

    if (admin.offline())
    {
        g.drawImageAt (rangePicture, 100, 104);
        g.drawImageAt (familyPicture, 16, 158);
    }
    else
    {
        g.drawImageAt (familyPicture, 100, 240);
        // There are pictures for models 0 to 2 only, so another number must not be used as an
        // index.
        if (admin.model() >= 0 && admin.model() < 3)
            g.drawImageAt (modelPictures[admin.model()], 10, 340);
    }
}

// Covers the controls that need an amplifier; loading, saving and reporting work offline and stay
// visible.
void CSetupPage::setOnlineControlsVisible (bool visible)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &storeButton, &recallButton, &presetNameField,
                                                                         &ampNameField, &renameButton, &lockButton,
                                                                         &unlockButton, &lockCodeField, &lockCodeLabel,
                                                                         &presetNameLabel })
        c->setVisible (visible);
    for (int k = 0; k < 20; ++k)
    {
        slotButtons[k]->setVisible (visible);
        slotNames[k]->setVisible (visible);
    }
}

//==============================================================================
void CSetupPage::setInfo (const std::string& name, int model)
{
    // Comes first because the labels below read model and serial text back from admin.
    admin.identify (name, model);
    ampNameField.setText (juce::String::fromUTF8 (name.c_str()), false);
    modelLabel.setText (amp::modelLabels[admin.model()], juce::dontSendNotification);
    serialLabel.setText (juce::String::fromUTF8 (admin.serialText().c_str()), juce::dontSendNotification);
    connectButton.setEnabled (admin.linkOpen());
}

void CSetupPage::showOfflineLabel()
{
    // Offline, an open link is still enough to offer Connect.
    connectButton.setEnabled (admin.linkOpen());
    modelLabel.setText ("- offline -", juce::dontSendNotification);
    serialLabel.setText ({}, juce::dontSendNotification);
}

void CSetupPage::setPresetName (int slot, const std::string& name)
{
    const auto text = juce::String::fromUTF8 (name.c_str());
    // Slot 0 means the current preset, whose name goes into the editable field; slot 20 is the
    // last list entry, index 19. Other numbers are ignored.
    if (slot >= 1 && slot <= 20)
        slotNames[slot - 1]->setText (text, false);
    else if (slot == 0)
        presetNameField.setText (text, false);
}

void CSetupPage::presetLoaded (const std::string& name)
{
    const auto text = juce::String::fromUTF8 (name.c_str());
    presetNameField.setText (text, false);
    // savePresetFile proposes the name in this field, so the next save is offered under the loaded
    // preset's name.
    fileNameField.setText (text, false);
}

void CSetupPage::presetSaved (int slot, const std::string& name)
{
    // For slot 0 there is no list entry to update, and the field is written below in any case.
    if (slot != 0)
        setPresetName (slot, name);
    presetNameField.setText (juce::String::fromUTF8 (name.c_str()), false);
}

void CSetupPage::setAmpName (const std::string& name)
{
    if (! admin.offline())
        ampNameField.setText (juce::String::fromUTF8 (name.c_str()), false);
}

void CSetupPage::setLockState (std::int32_t code)
{
    // Code 0 means unlocked. The buttons change without notification, because buttonClicked would
    // otherwise send a lock command in answer to a mere display update.
    if (code != 0)
    {
        lockCodeField.setText (lockCodeText (code), false);
        lockButton.setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        lockCodeField.clear();
        unlockButton.setToggleState (true, juce::dontSendNotification);
    }
}

void CSetupPage::connectUI()
{
    // When admin does not take up the connection, the panel stays as it is.
    if (! admin.connect())
        return;
    connectButton.setToggleState (true, juce::dontSendNotification);
    if (onModelChanged)
        onModelChanged (admin.model());
    // Refresh also leads to connectOrChoose, so it is disabled until goOfflineUI enables it again.
    refreshButton.setEnabled (false);
    setOnlineControlsVisible (true);
    repaint();
}

void CSetupPage::goOfflineUI()
{
    // The two buttons change only if admin reports that it disconnected; the rest runs in either
    // case and leaves the page in its offline look.
    if (admin.disconnect())
    {
        connectButton.setToggleState (false, juce::dontSendNotification);
        refreshButton.setEnabled (true);
    }
    // 3 is one past the models 0 to 2 that have a picture.
    if (onModelChanged)
        onModelChanged (3);
    setOnlineControlsVisible (false);
    // The names belong to the amplifier just left and must not be shown for the next one.
    for (auto* name : slotNames)
        name->clear();
    repaint();
}

//==============================================================================
void CSetupPage::buttonClicked (juce::Button* button)
{
    // For other buttons the cast gives null, which is not in the list, so the index is -1 and the
    // tests below go on.
    if (const int slot = slotButtons.indexOf (dynamic_cast<juce::ToggleButton*> (button)); slot >= 0)
        return admin.selectSlot (slot);
    // While online Connect means disconnect. This must be tested before the next condition, which
    // would start connecting again.
    if (button == &connectButton && ! admin.offline())
        return goOfflineUI();
    if ((button == &connectButton || button == &refreshButton) && chooser != nullptr)
        return chooser->connectOrChoose();
    // Without a chosen slot, as after deselectSlot, Recall does nothing.
    if (button == &recallButton && admin.selectedSlot() >= 0)
        admin.recall (slotNames[admin.selectedSlot()]->getText().toStdString());
    // The store itself happens inside this condition. Its result is tested before dialogs, so the
    // preset is stored even when there is nobody to show the warning.
    if (button == &storeButton && admin.store (theRoot, presetNameField.getText().toStdString()) == session::AmplifierAdmin::Store::readOnly
        && dialogs != nullptr)
        dialogs->warn ("Save Preset to Amp...", "INIT_DATA is read-only!", "Ok");
    // Both buttons use the same call; the first argument says whether to lock or unlock.
    if (button == &lockButton || button == &unlockButton)
        admin.sendLock (button == &lockButton, lockCodeField.getText());
    if (button == &renameButton)
        rename();
    if (button == &loadButton)
        chooseAndLoadPresetFile();
    if (button == &saveButton)
        savePresetFile();
    if (button == &reportButton)
        writeReport();
}

void CSetupPage::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    editor.selectAll();
    if (&editor == &ampNameField)
        rename();
}

void CSetupPage::textEditorFocusLost (juce::TextEditor& editor)
{
    // Moves back to the start, so a name longer than the field shows its beginning, and drops the
    // selection.
    editor.setCaretPosition (0);
    editor.setHighlightedRegion ({});
}

void CSetupPage::rename()
{
    const auto name = ampNameField.getText().toStdString();
    if (! admin.rename (name))
        return;
    // Give the amplifier a moment to take the name, without freezing the window meanwhile.
    juce::Timer::callAfterDelay (100, [page = juce::WeakReference<CSetupPage> (this), name] {
        // The name was captured by value, so the page shows what was sent even if the field has
        // been edited in the meantime. Unless admin finds the rename taken, the page is left
        // unchanged.
        if (page != nullptr && page->admin.renameTaken())
            page->setInfo (name, page->admin.model());
    });
}

void CSetupPage::deselectSlot()
{
    // The button is released before admin forgets the slot, since its index comes from there.
    if (admin.selectedSlot() >= 0)
        slotButtons[admin.selectedSlot()]->setToggleState (false, juce::dontSendNotification);
    admin.selectSlot (-1);
}

void CSetupPage::chooseAndLoadPresetFile()
{
    if (files == nullptr)
        return;
    // The chooser opens at the most recently used file; a cancelled choice loads nothing.
    const auto chosen = files->chooseFileToLoad ("Please select the preset you want to load...",
                                                 RecentFiles::instance().first(), "*.kdp");
    if (chosen.has_value())
        loadPresetFile (*chosen);
}

void CSetupPage::loadPresetFile (const juce::File& file)
{
    // Checked before the history or the document is touched, so a bad path leaves the current work
    // as it was.
    if (! file.existsAsFile())
    {
        if (dialogs != nullptr)
            dialogs->warn ("Failed to open file...", "This wasn't a valid file...", "Ok");
        return;
    }

    // A locked amplifier would refuse every group: the editor must not show the file as playing.
    if (theRoot != nullptr && session::current().refusedWhileLocked())
        return;

    // A load is an edit (and offline work a connect must not lose), undone in one step.
    if (theEditHistory != nullptr)
        theEditHistory->beginEdit();
    // The flag lets the document report a failed load itself. Without a document this counts as
    // not loaded.
    const bool loaded = theDocument != nullptr && theDocument->loadFrom (file, true).wasOk();
    fileNameField.setText (file.getFileName(), false);
    presetNameField.setText (juce::String::fromUTF8 (documentTitle.c_str()), false);
    // The editor now shows a file, not the slot last chosen, so no slot stays marked.
    deselectSlot();

    // Sent as edits are: channel B's copies stay unsent while B follows A.
    if (! admin.offline() && theRoot != nullptr)
        session::current().sendAll();
    // Closed now: an amplifier answering before this event ends (a file opened at start) must
    // already find it as work to keep.
    if (theEditHistory != nullptr)
    {
        // The load is closed as a step first, so the mark that follows covers it. After a failed
        // load the mark is left out and the work still counts as unkept.
        theEditHistory->commitNow();
        if (loaded)
            theEditHistory->markKeptInFile();
    }
}

bool CSetupPage::mayClose()
{
    // Closing goes ahead without a question when there is no unkept work, and also when there are
    // no dialogs to ask with.
    if (theEditHistory == nullptr || ! theEditHistory->holdsUnkeptWork() || dialogs == nullptr)
        return true;
    const int choice = dialogs->ask (closeTitle, closeMessage, { "Save", "Discard", "Cancel" });
    // The answer is the button's position: 0 Save, 1 Discard, 2 Cancel. Save allows closing only
    // if a file was really written, so cancelling the file chooser keeps the window open; any
    // answer other than 0 or 1 does too.
    if (choice == 0)
        return savePresetFile();
    return choice == 1;
}

juce::File CSetupPage::startFolder()
{
    auto folder = RecentFiles::instance().first();
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The recent entry may be a file, and then its folder is used: Presets/hall.kdp gives Presets.
    // With no recent file the home directory is returned.
    return folder.isDirectory() ? folder : folder.getParentDirectory();
}

std::optional<juce::File> CSetupPage::chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& patterns)
{
    // files must not be null here; both callers test it first. A cancelled choice and an empty
    // file both come back as no value, so callers need a single test.
    auto chosen = files->chooseFileToSave (title, start, patterns);
    if (chosen.has_value() && *chosen == juce::File())
    {
        // A chooser that returns no file at all: told, and nothing is written.
        if (dialogs != nullptr)
            dialogs->warn ("Failed to save file...", "This wasn't a valid file...", "Ok");
        return std::nullopt;
    }
    return chosen;
}

bool CSetupPage::savePresetFile()
{
    // False is returned for every outcome without a written file, because mayClose takes true as
    // leave to close.
    if (files == nullptr)
        return false;

    const auto folder = startFolder();
    // The file name goes before the preset name, so a loaded file is offered under its own name.
    const auto name = fileNameField.isEmpty() ? presetNameField.getText() : fileNameField.getText();

    const auto chosen = chooseFileToSave ("Save as preset file...", folder.getChildFile (name), "*.kdp");
    if (! chosen.has_value())
        return false;

    fileNameField.setText (chosen->getFileName(), false);
    bool saved = false;
    if (theDocument != nullptr)
    {
        // Set before saving, so the title is in place when the document is written.
        theDocument->setTitle (presetNameField.getText());
        // The measurement and target chosen for this preset go with it to its new name.
        auto& tuned = tuning::TuningState::instance();
        // Brings the tuning state to the current document before saveAs gives that document a new
        // file.
        tuned.followDocument();
        // No overwrite question and no second file chooser from the document, but it does report a
        // failure itself.
        saved = theDocument->saveAs (*chosen, false, false, true) == juce::FileBasedDocument::savedOk;
        // After a failed save nothing is marked as kept, so closing still asks.
        if (saved)
        {
            tuned.documentSavedAs (theDocument->getFile());
            if (theEditHistory != nullptr)
                theEditHistory->markKeptInFile();
        }
    }
    deselectSlot();
    return saved;
}

void CSetupPage::writeReport()
{
    if (files == nullptr || theRoot == nullptr)
        return;

    // A placeholder title counts as no title, so it does not end up in the report.
    const auto presetTitle = isUntitled (documentTitle) ? std::string() : documentTitle;
    const auto title = session::AmplifierAdmin::reportTitle (presetNameField.getText(), presetTitle, fileNameField.getText());
    // The title may hold characters a file name cannot, so they are removed for the proposed name.
    const auto start = startFolder().getChildFile (juce::File::createLegalFileName (title) + " report.html");
    auto chosen = chooseFileToSave ("Save hand-over report...", start, "*.html");
    if (! chosen.has_value())
        return;
    // hall.htm is kept as it is, while hall and hall.txt both become hall.html.
    if (! chosen->hasFileExtension ("html;htm"))
        chosen = chosen->withFileExtension ("html");

    // Empty names are kept too, so the position in the list still gives the slot: index 0 is slot
    // 1.
    std::vector<std::string> names;
    for (auto* name : slotNames)
        names.push_back (name->getText().toStdString());
    // The lock button's state serves as the lock state, because setLockState keeps it up to date.
    auto context = admin.reportContext (title, presetTitle, theDocument != nullptr ? theDocument->getFile() : juce::File(),
                                        lockButton.getToggleState(), std::move (names));
    if (describeOutputStage)
        describeOutputStage (context);
    // What each channel is tuned against, as the pages draw it and the command line's report does.
    auto& tuned = tuning::TuningState::instance();
    tuned.followDocument();
    measure::ChannelDsp dsp[2];
    for (int c = 0; c < 2; ++c)
    {
        // Worked out before the measurement test, since the check of the sum below needs both
        // channels even when one has no measurement.
        dsp[c] = measure::channelDsp (*theRoot->channels[c]);
        if (! tuned.hasMeasurement (c))
            continue;
        context.measurement[c] = tuned.channel (c).measurement;
        context.channelTarget[c] = tuned.channel (c).target;
        // What was measured again goes with the settings it was measured through.
        context.measuredAgain[c] = tuned.channel (c).measuredAgain;
        // True when a repeated measurement exists but was taken with other settings than the
        // channel has now, for instance after a band was changed since.
        context.againWithEarlierSettings[c] = context.measuredAgain[c].has_value() && ! tuned.measuredAgainWith (c, dsp[c]);
    }
    context.sumMeasuredAgain = tuned.sumMeasuredAgain();
    // The sum depends on both channels, so a change to either one makes it count as taken with
    // earlier settings.
    context.sumWithEarlierSettings = context.sumMeasuredAgain.has_value() && ! tuned.sumMeasuredAgainWith (dsp[0], dsp[1]);

    // The whole report is built as text and then written in one call; a failure is shown with the
    // reason given, success is silent.
    const auto result = presetfile::replaceContent (*chosen, HandOverReport (*theRoot, context).html());
    if (result.failed() && dialogs != nullptr)
        dialogs->warn ("Failed to save file...", result.getErrorMessage().toStdString(), "Ok");
}
