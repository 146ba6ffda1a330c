// The Setup tab: connect and disconnect, identification and rename, the amplifier's preset slots,
// lock and unlock, and preset files on the PC.
#pragma once

#include "AmplifierChooser.h"
#include "FileDialogs.h"

#include "link/OscCom.h"
#include "report/HandOverReport.h"
#include "session/AmplifierAdmin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>


class CSetupPage final : public juce::Component,
                         public juce::TextEditor::Listener,
                         public juce::ChangeListener,
                         public juce::Button::Listener,
                         public osc::SetupControl
{
public:
    CSetupPage();
    ~CSetupPage() override;

    /** The connected model changed (0..2, or 3 when none is connected): the main panel shows it. */
    std::function<void (int model)> onModelChanged;
    /** Fills the output stage the Configuration page shows (model, loads) into a report's context. */
    std::function<void (ReportContext&)> describeOutputStage;

    /** The session this page drives; the panel makes it after its pages. */
    void attachSession (osc::OscCom& session);
    void setDialogs (osc::DialogService* service) noexcept { dialogs = service; }
    void setFileDialogs (FileDialogs* service) noexcept { files = service; }

    // What the session reports.
    void setInfo (const std::string& name, int model) override;
    void showOfflineLabel() override;
    void setPresetName (int slot, const std::string& name) override;
    void presetLoaded (const std::string& name) override;
    void presetSaved (int slot, const std::string& name) override;
    void setAmpName (const std::string& name) override;
    void setLockState (std::int32_t code) override;
    void goOfflineUI() override;
    void connectUI() override;
    void severalAmplifiersFound() override;

    /** Where the chosen amplifier is remembered (the settings file unless a test says otherwise). */
    void setAmplifierMemory (AmplifierChooser::Memory memory);
    /** Loads a preset as "Load" does once a file is chosen: one undoable edit, sent when online.
        Also how a file named on the command line (a double-click in Explorer) is opened. */
    void loadPresetFile (const juce::File& file);
    /** Before the window closes: work held by neither a file nor the amplifier is saved, discarded
        or kept open, as the user answers. True when the window may close. */
    bool mayClose();
    static constexpr const char* closeTitle = "Unsaved settings";
    static constexpr const char* closeMessage =
        "The editor holds settings changed while it was not connected, and no file holds them. "
        "Save them before closing?";

    /** At start: the link prefers the amplifier chosen last time, when it is attached. */
    void preferRememberedAmplifier();

    void paint (juce::Graphics&) override;
    /** A click on the background takes the focus from a text box, which then drops unconfirmed text. */
    void mouseDown (const juce::MouseEvent&) override { unfocusAllComponents(); }
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    bool isOffline() const noexcept { return admin.offline(); }

    /** A lock code as the field shows it, and back: one character per code byte, lowest first. */
    static juce::String lockCodeText (std::int32_t code) { return session::AmplifierAdmin::lockCodeText (code); }
    static std::int32_t lockCodeOf (const juce::String& text) { return session::AmplifierAdmin::lockCodeOf (text); }
    int getSelectedSlot() const noexcept { return admin.selectedSlot(); }

    // Controls, for the panel's tests and end-to-end checks.
    juce::TextButton connectButton { "sync to amp" }, refreshButton { "search USB" };
    juce::TextButton loadButton { "Load" }, saveButton { "Save" }, reportButton { "Report" };
    juce::TextButton renameButton { "rename Amp" }, recallButton { "Recall" }, storeButton { "Store" };
    juce::TextButton unlockButton { "Unlock" }, lockButton { "Lock" };
    juce::Label modelLabel { "model", "- offline -" }, fileNameLabel { "File Name", "File Name" };
    juce::Label serialLabel { "serial", "" };
    juce::Label presetNameLabel { "Preset Name", "Preset Name" }, lockCodeLabel { "Output", "Lock code" };
    juce::TextEditor fileNameField { "file name" }, ampNameField { "devicename" };
    juce::TextEditor presetNameField { "preset name field" }, lockCodeField { "password", '*' };
    juce::OwnedArray<juce::ToggleButton> slotButtons;
    juce::OwnedArray<juce::TextEditor> slotNames;

private:
    void rename();
    void chooseAndLoadPresetFile();
    /** The save chooser; a chooser giving no file is said, and gives nothing. */
    std::optional<juce::File> chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& patterns);
    /** True when the preset was written. */
    bool savePresetFile();
    /** Where save and report choosers start: the last file's folder, else the home folder. */
    static juce::File startFolder();
    /** Writes the hand-over report of the current state (and, online, of the amplifier) to a chosen file. */
    void writeReport();
    void deselectSlot();
    void setOnlineControlsVisible (bool visible);

    session::AmplifierAdmin admin;
    osc::DialogService* dialogs = nullptr;
    AmplifierChooser::Memory amplifierMemory = AmplifierChooser::settingsMemory();
    std::unique_ptr<AmplifierChooser> chooser;
    FileDialogs* files = nullptr;

    juce::Image rangePicture, familyPicture, modelPictures[3];

    JUCE_DECLARE_WEAK_REFERENCEABLE (CSetupPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CSetupPage)
};

/** The one Setup page. */
extern CSetupPage* theSetupPage;
