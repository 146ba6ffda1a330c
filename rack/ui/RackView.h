// The rack view: a strip per amplifier (who it is, its link, meters and lamps, the slot last
// recalled and a "changed since" mark, gains and delays with the groups' offsets, one severity
// colour), the system file's groups with their gain and delay steps, its scenes, and lock and unlock
// of all. The strips stay live: the view polls the rack ten times a second.
#pragma once

#include "rack/Rack.h"
#include "rack/Strip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

class FileDialogs;
namespace osc
{
class DialogService;
}

namespace rack
{
class StripView;

class RackView final : public juce::Component, private juce::Timer
{
public:
    /** rack: connected already (or not: every strip then shows why); dialogs asks per amplifier
        what to do with an opened file; files chooses the system files. */
    RackView (Rack& rack, osc::DialogService& dialogs, FileDialogs& files);
    ~RackView() override;

    /** Opens a system file: its groups and scenes are shown; for each of its amplifiers that is
        attached and differs, the user chooses to send the file's settings, take the amplifier's or
        leave it (nothing is sent before). False, with the reason in the status line, when it cannot
        be read. */
    bool openSystem (const juce::File& file);
    /** Writes the rack as it is (each online amplifier's settings, the groups and scenes). */
    bool saveSystem (const juce::File& file);

    /** A group's offsets moved by a step (0.1 dB, 0.01 ms): false when refused (the status says why). */
    bool stepGroup (const std::string& name, int gainTenths, int delayHundredths);
    bool recallScene (const std::string& name);
    bool lockAll (bool lock, const std::string& code);
    /** Every online amplifier's current settings stored into its slot (2..20) under name. */
    bool storeOnAll (int slot, const std::string& name);
    /** A scene of what every online amplifier holds now (settings to send) and the groups' offsets;
        one of the same name is replaced. Kept in the file once it is saved. */
    bool saveScene (const std::string& name);

    /** The event log the view shows, filtered by severity and amplifier (null: none). */
    void setLog (EventLog* events);
    /** The log's lines as shown, newest last. */
    juce::String logShown() const { return logText.getText(); }
    juce::ComboBox severityBox, amplifierBox;

    /** Shows what changed elsewhere (a remote): the groups' offsets and every strip. */
    void refresh();
    /** Told after a group moved from this view, so the remotes tell their clients. */
    std::function<void (const ChannelGroup&)> onGroupMoved;

    const std::string& selected() const noexcept { return selectedSerial; }
    void select (const std::string& serial);
    std::function<void (const std::string& serial)> onSelect;

    juce::String statusText() const { return status.getText(); }
    int stripCount() const noexcept { return static_cast<int> (strips.size()); }
    StripView& strip (int index) { return *strips[static_cast<std::size_t> (index)]; }
    SystemFile& system() noexcept { return file; }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton openButton { "Open system..." }, saveButton { "Save system..." };
    juce::TextButton lockButton { "Lock all" }, unlockButton { "Unlock all" };
    juce::TextEditor codeField;
    juce::TextEditor slotField, storeNameField, sceneNameField;
    juce::TextButton storeButton { "Store on all" }, sceneButton { "Save as scene" };

private:
    void timerCallback() override;
    void rebuildStrips();
    void rebuildGroupsAndScenes();
    void say (const std::string& text, bool problem);
    void showLog();

    Rack& rack;
    osc::DialogService& dialogs;
    FileDialogs& files;
    SystemFile file;
    juce::File systemFile;
    std::string selectedSerial;
    std::vector<std::unique_ptr<StripView>> strips;
    juce::Label status;
    EventLog* events = nullptr;
    juce::TextEditor logText;
    int logShownAt = -1; ///< the log's count of events when it was last shown
    juce::OwnedArray<juce::Component> groupControls;
    juce::OwnedArray<juce::TextButton> sceneButtons;
};

/** One amplifier's strip. */
class StripView final : public juce::Component
{
public:
    explicit StripView (std::string serial) : serialNumber (std::move (serial)) {}

    void show (const Strip& strip, bool selected);
    const Strip& shown() const noexcept { return state; }
    const std::string& serial() const noexcept { return serialNumber; }
    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override
    {
        if (onClick)
            onClick();
    }

private:
    std::string serialNumber;
    Strip state;
    bool isSelected = false;
};
} // namespace rack
