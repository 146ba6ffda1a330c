// The rack window ("tessaro --rack"): every attached amplifier online at once in the rack view, the
// event log beside the settings.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

class HidPort;
class AlertDialogs;
class ChooserFileDialogs;
namespace rack
{
class EventLog;
class Rack;
class RackPage;
class RackRemote;
class RackView;
} // namespace rack

class RackWindow final : public juce::DocumentWindow
{
public:
    /** The remotes of this start: 0 turns one off. */
    struct Remotes
    {
        int oscPort = 0;             ///< on 127.0.0.1
        int httpPort = 0;            ///< the rack page
        std::string httpBind = "127.0.0.1";
        std::vector<std::string> allow; ///< the page's senders (empty: any)
    };

    /** systemFile: opened once the amplifiers are connected (none: empty). */
    RackWindow (const juce::File& systemFile, const Remotes& remotes, std::unique_ptr<HidPort> port = nullptr);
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
    std::unique_ptr<rack::RackPage> page;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackWindow)
};
