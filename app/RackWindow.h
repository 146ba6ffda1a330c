// The rack window ("tessaro --rack"): every attached amplifier online at once in the rack view, the
// event log beside the settings.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class HidPort;
class AlertDialogs;
class ChooserFileDialogs;
namespace rack
{
class EventLog;
class Rack;
class RackRemote;
class RackView;
} // namespace rack

class RackWindow final : public juce::DocumentWindow
{
public:
    /** systemFile: opened once the amplifiers are connected (none: empty); oscPort: the rack's OSC
        remote on 127.0.0.1 (0: none). */
    explicit RackWindow (const juce::File& systemFile, int oscPort = 0, std::unique_ptr<HidPort> port = nullptr);
    ~RackWindow() override;

    void closeButtonPressed() override;
    rack::RackView& view() noexcept { return *rackView; }

    /** The log's file: events.log in the settings folder. */
    static juce::File logFile();

private:
    std::unique_ptr<HidPort> hidPort;
    std::unique_ptr<AlertDialogs> dialogs;
    std::unique_ptr<ChooserFileDialogs> files;
    std::unique_ptr<rack::EventLog> log;
    std::unique_ptr<rack::Rack> amplifiers;
    std::unique_ptr<rack::RackView> rackView;
    std::unique_ptr<rack::RackRemote> remote;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackWindow)
};
