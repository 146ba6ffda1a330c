// The whole editor (main panel, every page, the real session and its threads) on a simulated
// amplifier, with scripted questions: for tests of what the screen and the amplifier hold.
#pragma once

#include "TestHelpers.h"

#include "app/RemoteControl.h"
#include "link/SimulatedAmplifier.h"
#include "pages/CConfigPage.h"
#include "pages/CDeqPage.h"
#include "pages/CPeqPage.h"
#include "pages/CSetupPage.h"
#include "pages/CXoverPage.h"
#include "presets/RecentFiles.h"
#include "presets/presetDocument.h"

#include <sstream>

namespace testing_helpers
{
struct AlwaysYes final : osc::DialogService
{
    bool answer = true;
    std::vector<std::string> asked, warnings;
    bool confirm (const std::string& title, const std::string&, const std::string&, const std::string&) override
    {
        asked.push_back (title);
        return answer;
    }
    void warn (const std::string& title, const std::string& message, const std::string&) override
    {
        warnings.push_back (title + " / " + message);
    }
    // Work done offline and then a connect: take the amplifier's settings, as "Connect" always did.
    int ask (const std::string& title, const std::string&, const std::vector<std::string>&) override
    {
        asked.push_back (title);
        return answer ? 1 : -1;
    }
    // No choice list is ever offered here: were one, Cancel, said so.
    int choose (const std::string&, const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
};

/** The amplifier's settings as preset lines ("/ampmode s DUAL", ...), read under its lock. */
inline std::vector<std::string> amplifierLines (SimulatedAmplifier& sim)
{
    std::vector<std::string> lines;
    std::istringstream text (sim.stateText());
    bool inside = false;
    for (std::string line; std::getline (text, line);)
    {
        if (line == "BEGIN_OSC_DATA")
            inside = true;
        else if (line == "END_OSC_DATA")
            break;
        else if (inside)
            lines.push_back (line);
    }
    return lines;
}

inline std::vector<std::string> editorLines()
{
    std::vector<std::string> lines;
    std::istringstream text (writePresetBody (*theRoot));
    for (std::string line; std::getline (text, line);)
        lines.push_back (line);
    return lines;
}

/** The editor's main panel in a window, with a preset document that is the editor's while it lives;
    files loaded in a test go to a recent-files list of its own, never the user's settings. */
struct EditorWindow
{
    TempFolder temp;
    RecentFiles recents { [this] { auto o = RecentFiles::editorOptions(); o.folderName = temp.folder.getFullPathName(); return o; }() };
    presetDocument document { &recents };
    presetDocument* previousDocument = theDocument;
    juce::DocumentWindow window { "", juce::Colours::black, 0, false };
    std::unique_ptr<RemoteControl> panel;

    EditorWindow() { theDocument = &document; }
    virtual ~EditorWindow()
    {
        panel.reset();
        theDocument = previousDocument;
    }
    /** The panel on amplifier, its link asking dialogs. */
    void open (std::unique_ptr<HidPort> amplifier, osc::DialogService& dialogs)
    {
        panel = std::make_unique<RemoteControl> (&window, std::move (amplifier));
        panel->session().setDialogs (&dialogs);
    }
};

/** The editor on a simulated amplifier over a fresh factory tree; usable inside any test. */
struct LiveSession
{
    ScopedTree tree;
    std::string savedTitle = documentTitle;
    AlwaysYes dialogs;
    SimulatedAmplifier* sim = nullptr;
    EditorWindow editor;
    std::unique_ptr<RemoteControl>& panel = editor.panel;

    /** prepare runs on the amplifier before anything talks to it. */
    explicit LiveSession (const char* faults = "", std::uint32_t seed = 1,
                          const std::function<void (SimulatedAmplifier&)>& prepare = {}, int model = 1)
    {
        applyPresetText (factoryPresetText);
        auto amplifier = std::make_unique<SimulatedAmplifier> (model, SimulatorFaults::parse (faults), seed);
        sim = amplifier.get();
        if (prepare)
            prepare (*sim);
        editor.open (std::move (amplifier), dialogs);
        panel->setup().setDialogs (&dialogs);
        panel->config().setDialogs (&dialogs);
        panel->peq().setDialogs (&dialogs);
        panel->xover().setDialogs (&dialogs);
    }
    ~LiveSession()
    {
        panel.reset();
        documentTitle = savedTitle;
    }

    osc::OscCom& com() { return panel->session(); }
    CConfigPage& config() { return panel->config(); }
    CXoverPage& xoverPage() { return panel->xover(); }
    CPeqPage& peqPage() { return panel->peq(); }
    CDeqPage& deqPage() { return panel->deq(); }

    bool connected()
    {
        return pumpUntil ([this] { return ! panel->setup().isOffline() && com().queuedCount() == 0
                                          && ! panel->setup().slotNames[19]->isEmpty(); }, 8000);
    }
    /** The queue empty and the change messages of the last answers handled. */
    bool drained (int timeoutMs = 8000)
    {
        // A meter poll may be queued while the change messages run: then wait for the queue again.
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        auto empty = [this] { return com().queuedCount() == 0; };
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= end || ! pumpUntil (empty, static_cast<int> (end - now)))
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
            if (empty())
                return true;
        }
    }

    JUCE_DECLARE_NON_COPYABLE (LiveSession)
};

struct LiveEditor : ::testing::Test, LiveSession
{
    using LiveSession::LiveSession;
};
} // namespace testing_helpers
