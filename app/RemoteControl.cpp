// The main panel.
#include "RemoteControl.h"

#include "remote/RemoteBridge.h"
#include "history/ABCompare.h"
#include "history/EditHistory.h"
#include "EditCommands.h"

#include "AlertDialogs.h"

#include "graph/ui/Cscale.h"
#include "link/AmpCommands.h"
#include "capture/audio/SimulatedRoomDevice.h"
#include "link/DeviceFactory.h"
#include "link/SimulatedRack.h"
#include "model/Tree.h"
#include "pages/CConfigPage.h"
#include "pages/CDeqPage.h"
#include "pages/CPeqPage.h"
#include "pages/CSetupPage.h"
#include "pages/CXoverPage.h"
#include "resources/Artwork.h"
#include "presets/RecentFiles.h"
#include "pages/FileDialogs.h"

// Builds the main panel and wires its parts together: the tab pages, the HID port and OSC session,
// the editing core, undo history with A/B comparison, and the meters and lamps. The objects hold
// raw pointers, references and callbacks into one another, so the constructor makes what is
// pointed at first and the destructor unhooks and deletes in a deliberate order. Levels and lamp
// states come in through setMeters() and setLimitLeds(). Undo, redo and A/B ask the editing core
// first whether a locked amplifier refuses them. Without a tree there is no editing core, history
// or comparison, so the code that uses them tests for null.
RemoteControl* theRemoteControl = nullptr;

namespace
{
const juce::Colour labelGrey (0xffb8b8b8);

// One row of a label table. The name is also the key by which resized() finds the row again, so it
// must stay unique across headerLabels and versionLabel.
struct LabelLayout
{
    const char* name;
    const char* text;
    int x, y, w, h;
    float fontHeight;
    bool bold;
};

// Two columns: the input labels centre on about x = 780 (760 + 40 / 2) and the output labels on
// about 862 (842 + 40 / 2), over their meter pairs.
const LabelLayout headerLabels[] = {
    { "clip", "Clip", 760, 64, 40, 20, 14.0f, true },
    { "limit", "Limit", 842, 64, 40, 20, 14.0f, true },
    { "in", "INPUT", 750, 270, 60, 20, 15.0f, true },
    { "out", "OUTPUT", 832, 270, 60, 20, 15.0f, true },
    { "AB1", "A   B", 751, 248, 60, 20, 15.0f, true },
    { "AB2", "A   B", 834, 248, 60, 20, 15.0f, true },
};
const LabelLayout versionLabel = { "version", "V1.0", 860, 40, 46, 16, 15.0f, false };

// meterNames, ledNames, meterX and the arrays in setMeters() and setLimitLeds() share one index
// order: input A, input B, output A, output B. Reordering one means reordering them all.
const char* const meterNames[4] = { "input meter A", "input meter B", "output meter A", "output meter B" };
const char* const ledNames[4] = { "input clip led A", "input clip led B", "output limit led A", "output limit led B" };
// Meters are 18 wide, so a pair leaves a gap of 2 (761 + 18 = 779, the next at 781); the output
// pair sits 82 to the right of the input pair.
const int meterX[4] = { 761, 781, 843, 863 };
} // namespace

//==============================================================================
RemoteControl::RemoteControl (juce::DocumentWindow* mainWindow, std::unique_ptr<HidPort> port)
    : Component ("KDSseries"), window (mainWindow)
{
    // Installed as the default before the labels and pages exist, so they are built under it. JUCE
    // does not own the default, hence the reset at the end of the destructor.
    lookAndFeel = std::make_unique<DefaultLookAndFeel>();
    lookAndFeel->setColourScheme();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // The labels array owns each label. No bounds are set here: resized() places them by name.
    auto addLabel = [this] (const LabelLayout& layout) {
        auto* label = labels.add (new juce::Label (layout.name, layout.text));
        label->setFont (juce::Font (layout.fontHeight, layout.bold ? juce::Font::bold : juce::Font::plain));
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false, false, false);
        label->setColour (juce::Label::textColourId, labelGrey);
        addAndMakeVisible (label);
    };
    for (const auto& layout : headerLabels)
        addLabel (layout);

    tabComponent = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    tabComponent->setTabBarDepth (30);
    const juce::Colour tabColour (0xff5c5c5c);
    // Published before the pages are built, so code running in their constructors can already
    // reach the panel. At that point the page pointers that are not yet assigned are still null.
    theRemoteControl = this;
    // The tab component owns the pages, because addTab() is told to delete them; the page members
    // are plain pointers that go stale with the tabs.
    setupPage = new CSetupPage();
    setupPage->onModelChanged = [this] (int model) { setModel (model); };
    // Reads configPage when called, not now, which is why it can be installed before that page
    // exists. It must not run until the Configuration page is made.
    setupPage->describeOutputStage = [this] (ReportContext& context) {
        context.model = configPage->getModel();
        for (int c = 0; c < 2; ++c)
            context.loadId[c] = configPage->loadSelection (c);
    };
    tabComponent->addTab ("  Setup  ", tabColour, setupPage, true);
    configPage = new CConfigPage();
    tabComponent->addTab ("  Configuration  ", tabColour, configPage, true);
    xoverPage = new CXoverPage();
    tabComponent->addTab ("  Filter/Crossover  ", tabColour, xoverPage, true);
    peqPage = new CPeqPage();
    tabComponent->addTab ("  Parametric EQ  ", tabColour, peqPage, true);
    deqPage = new CDeqPage();
    tabComponent->addTab ("  Dynamic EQ  ", tabColour, deqPage, true);
    // Every page starts in the tree's mode; from then on each follows the tree's "ampmode".
    configPage->applyMode (configPage->getMode());
    tabComponent->setCurrentTabIndex (0);
    addAndMakeVisible (*tabComponent);

    addLabel (versionLabel);
    lockNotice.setFont (juce::Font (13.0f, juce::Font::bold));
    lockNotice.setJustificationType (juce::Justification::centred);
    lockNotice.setColour (juce::Label::textColourId, juce::Colour (0xffff6040));
    // A scale of 1 keeps the text from being squeezed sideways, so the long notice wraps within
    // its box.
    lockNotice.setMinimumHorizontalScale (1.0f);
    lockNotice.setColour (juce::Label::backgroundColourId, juce::Colour (0xf0202020));
    // Added as a hidden child; showLockedEdit() makes it visible.
    addChildComponent (lockNotice);

    for (int m = 0; m < 3; ++m)
        modelArtwork[m] = artwork::modelName (m);
    logo = artwork::brandLogo();

    // Setting the size calls resized(), which uses the tab component and the labels, so both must
    // exist by now. The meters, lamps and scale come later and set their own bounds.
    setSize (912, 516);

    // Must be read before port is moved from on the next line, after which it would be null in
    // both cases.
    const bool ownHidLayer = port == nullptr;
    hidPort = port != nullptr ? std::move (port) : createHidPort();
    followSimulatedAmplifier();
    dialogs = std::make_unique<AlertDialogs>();
    // Each kind of file's chooser opens where that kind was last chosen.
    fileDialogs = std::make_unique<RememberedFolders> (std::make_unique<ChooserFileDialogs>(),
                                                       [] { return &RecentFiles::instance().settings(); });
    // The session works on the port by reference, so hidPort has to outlive com.
    com = std::make_unique<osc::OscCom> (*hidPort);
    osc::theOscCom = com.get();
    // The window's editing core, on the window's tree and link: every page and remote edits through it.
    if (theRoot != nullptr)
    {
        // Made before the history and the A/B comparison, and given the session as a raw pointer,
        // so it must be destroyed before com.
        editing = std::make_unique<session::EditSession> (*theRoot, com.get());
        session::theSession = editing.get();
        // A mode change from any surface takes the page's way: its load rules, the pages reshaped.
        editing->setModeChange ([page = configPage] (int mode) { return page->changeAmpMode (mode); });
        // Called when an edit meets a locked amplifier. The destructor clears it, since the
        // editing core lives on for a while after the bubble is gone.
        editing->onLockedEdit = [this] { showLockedEdit(); };
    }
    setupPage->attachSession (*com);
    setupPage->setDialogs (dialogs.get());
    configPage->setDialogs (dialogs.get());
    setupPage->setFileDialogs (fileDialogs.get());
    peqPage->setDialogs (dialogs.get());
    peqPage->setFileDialogs (fileDialogs.get());
    xoverPage->setDialogs (dialogs.get());
    xoverPage->setFileDialogs (fileDialogs.get());
    com->setMeterDisplay (this);
    com->setSetupControl (setupPage);
    com->setDialogs (dialogs.get());
    if (ownHidLayer)
        setupPage->preferRememberedAmplifier(); // a test's HID layer comes with its own memory

    scale = std::make_unique<Cscale>();
    scale->setBounds (805, 96, 34, 150);
    addAndMakeVisible (*scale);
    for (int i = 0; i < 4; ++i)
    {
        meters[i] = std::make_unique<led_meter> (meterNames[i]);
        // From -60 to 0 dB over 21 segments makes 3 dB a segment, and the height of 147 gives each
        // exactly 7 pixels.
        meters[i]->setRange (-60.0, 0.0);
        meters[i]->setBounds (meterX[i], 100, 18, 147);
        addAndMakeVisible (*meters[i]);

        leds[i] = std::make_unique<led_clip> (ledNames[i]);
        // The lamp spans y = 87 to 91, inside the black slot that paint() draws from 84 to 94.
        leds[i]->setBounds (meterX[i], 87, 18, 4);
        addAndMakeVisible (*leds[i]);
        // The lamps are small: the meter under each says what its lamp means too.
        const juce::String channel = i % 2 == 0 ? "A" : "B";
        const juce::String tip = i < 2 ? "Input " + channel + ": level in dBFS; the Clip lamp above turns red when the input clips"
                                       : "Output " + channel + ": level in dBFS; the Limit lamp above turns red while the limiter lowers the level";
        meters[i]->setTooltip (tip);
        leds[i]->setTooltip (tip);
    }

    // The tuning workflow: undo and redo of every edit, A/B snapshots, and their keys.
    auto isOnline = [this] { return com->online.load() == 1 && com->sessionActive.load(); };
    if (theRoot != nullptr)
    {
        editHistory = std::make_unique<EditHistory> (*theRoot, theSpeaker, isOnline);
        // Lets the history tell a drag still under way from a finished edit: a held mouse button
        // counts as a gesture.
        editHistory->gestureInProgress = [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); };
        // Keeps a raw pointer to the history, so it is made after it and destroyed before it.
        ab = std::make_unique<ABCompare> (*theRoot, theSpeaker, editHistory.get(), isOnline);
        // These three callbacks use editHistory without a null test; the destructor therefore
        // clears them before it deletes the history.
        com->hasOfflineWork = [this] { return editHistory->offlineEdits() > 0; };
        com->onOnline = [this] { editHistory->markConnected(); };
        com->onEditsDropped = [this] { editHistory->markUnsentWork(); };
    }
    // The escaped bytes are the UTF-8 form of a right arrow, so the string has to go through
    // fromUTF8().
    copyAToBButton.setButtonText (juce::String::fromUTF8 ("A \xe2\x86\x92 B"));
    copyBToAButton.setButtonText (juce::String::fromUTF8 ("B \xe2\x86\x92 A"));
    for (auto* button : { &abButton, &copyAToBButton, &copyBToAButton, &undoButton, &redoButton })
        addAndMakeVisible (*button);
    abButton.setTooltip ("Switch between the A and B settings (Ctrl+B); only the groups that differ are sent");
    // The snapshots of the comparison, not the amplifier's channels A and B.
    copyAToBButton.setTooltip ("Copy the A settings of the A/B comparison to B (not channel A to channel B)");
    copyBToAButton.setTooltip ("Copy the B settings of the A/B comparison to A (not channel B to channel A)");
    undoButton.setTooltip ("Undo the last edit (Ctrl+Z)");
    redoButton.setTooltip ("Redo the last undone edit (Ctrl+Y)");
    abButton.onClick = [this] { toggleAB(); };
    copyAToBButton.onClick = [this] { copyAB (true); };
    copyBToAButton.onClick = [this] { copyAB (false); };
    updateABButton();
    keys = std::make_unique<EditCommands>();
    // A locked amplifier would refuse what undo, redo and A/B send: they change nothing then.
    auto refused = [this] { return editing != nullptr && editing->refusedWhileLocked(); };
    // The history is tested first, so without a tree the lock is not even asked about.
    keys->onUndo = [this, refused] { if (editHistory != nullptr && ! refused()) editHistory->undo(); };
    keys->onRedo = [this, refused] { if (editHistory != nullptr && ! refused()) editHistory->redo(); };
    // The buttons run the same functions as the keys, so the null and lock tests are written once.
    undoButton.onClick = [this] { if (keys->onUndo) keys->onUndo(); };
    redoButton.onClick = [this] { if (keys->onRedo) keys->onRedo(); };
    keys->onToggleAB = [this] { toggleAB(); };
    // Attached to the window where there is one, so the shortcuts also work when the focus is
    // outside this panel. The cast gives both branches a common type.
    keys->attachTo (window != nullptr ? static_cast<juce::Component&> (*window) : *this);

    // Starts with no model. This comes last because it also updates the Configuration page and the
    // window title.
    setModel (3);
}

void RemoteControl::showLockedEdit()
{
    lockNotice.setText (lockedText, juce::dontSendNotification);
    lockNotice.setVisible (true);
    // Numbers each showing so that an older timer cannot hide a newer notice. With refusals at 0 s
    // and 3 s, the first timer fires at 5 s holding 1 while the count is 2 and does nothing; the
    // second hides the notice at 8 s.
    const int shown = ++lockNoticeShown;
    // The delayed call can outlive the panel, so it holds a SafePointer and tests it first.
    juce::Timer::callAfterDelay (5000, [safe = juce::Component::SafePointer<RemoteControl> (this), shown] {
        if (safe != nullptr && safe->lockNoticeShown == shown)
            safe->lockNotice.setVisible (false);
    });

    // Beside the control that made the edit: the focused field, else the control under the mouse.
    juce::Component* where = juce::Component::getCurrentlyFocusedComponent();
    if (where == nullptr || ! isParentOf (where))
        where = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    // With neither a focused field nor a control under the mouse inside this panel, the side
    // notice alone tells the user.
    if (where == nullptr || ! isParentOf (where))
        return;
    // Replaces an earlier bubble, so at most one exists. It must be a child before showAt(), which
    // positions it within its parent.
    bubble = std::make_unique<juce::BubbleMessageComponent> (300);
    addChildComponent (*bubble);
    juce::AttributedString text;
    text.append (lockedText, juce::Font (14.0f), juce::Colours::white);
    text.setWordWrap (juce::AttributedString::byWord);
    // The last argument keeps the bubble from deleting itself after 4 seconds or a click; the
    // unique_ptr owns it, and a second delete would follow otherwise.
    bubble->showAt (where, text, 4000, true, false);
}

void RemoteControl::toggleAB()
{
    // Without an editing core nothing counts as locked. Leaving here also keeps the button text as
    // it was.
    if (ab == nullptr || (editing != nullptr && editing->refusedWhileLocked()))
        return;
    ab->toggle();
    updateABButton();
}

void RemoteControl::copyAB (bool aToB)
{
    if (ab == nullptr || (editing != nullptr && editing->refusedWhileLocked()))
        return;
    // A shown: A to B copies the shown one over the other; B to A brings the other in.
    const bool shownIsSource = (ab->shown() == 0) == aToB;
    if (shownIsSource)
        ab->copyShownToOther();
    else
        ab->copyOtherToShown();
    updateABButton();
}

void RemoteControl::updateABButton()
{
    // Falls back to "A" without a comparison, so the constructor can call this even when there is
    // no tree.
    abButton.setButtonText (juce::String ("A/B: ") + (ab != nullptr ? ab->shownName() : "A"));
}

void RemoteControl::followSimulatedAmplifier()
{
    // The measuring dialog's simulated room plays through what this window's simulated amplifier holds
    // (its first amplifier when it is a rack), read from its state as the amplifier itself keeps it.
    SimulatedAmplifier* simulated = dynamic_cast<SimulatedAmplifier*> (hidPort.get());
    if (auto* rack = dynamic_cast<SimulatedRack*> (hidPort.get()); rack != nullptr && rack->size() > 0)
        simulated = &rack->amplifier (0);
    if (simulated == nullptr)
        return;
    // The callback keeps a raw pointer into hidPort's object, so the destructor withdraws it
    // before the port goes.
    capture::setAmplifierSource ([simulated] (std::array<capture::AmplifierChannel, 2>& out, std::string& error)
    {
        // Rebuilds the state in a local amplifier from its text, so the channels are computed from
        // one snapshot. If the text does not apply, out stays untouched and false is returned.
        SimulatedAmplifier copy;
        if (! copy.applyStateText (simulated->stateText(), error))
            return false;
        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t> (c)] = capture::amplifierChannel (*copy.state().channels[c]);
        return true;
    });
}

RemoteControl::~RemoteControl()
{
    capture::setAmplifierSource (nullptr);
    bubble.reset();
    if (editing != nullptr)
        editing->onLockedEdit = nullptr;
    bridge.reset(); // before the pages and the session it reaches into
    // The commands call into the comparison and the history, so they go before both.
    keys.reset();
    com->hasOfflineWork = nullptr;
    com->onOnline = nullptr;
    com->onEditsDropped = nullptr;
    ab.reset();
    editHistory.reset();
    // The session goes first after the children: its threads must not call into a half-gone panel.
    com->setMeterDisplay (nullptr);
    com->setSetupControl (nullptr);
    com->setDialogs (nullptr);
    if (editing != nullptr)
        editing->setModeChange ({}); // the page that made the change goes with the tabs
    // Deletes the pages as well; the pointers to them are cleared straight after so that none is
    // left dangling.
    tabComponent.reset();
    setupPage = nullptr;
    configPage = nullptr;
    xoverPage = nullptr;
    peqPage = nullptr;
    deqPage = nullptr;
    // Cleared only if it still points at this panel's session, so one published since by another
    // panel is kept.
    if (osc::theOscCom == com.get())
        osc::theOscCom = nullptr;
    if (session::theSession == editing.get())
        session::theSession = nullptr;
    // The editing core holds a pointer to the session, so it goes first; the port follows as a
    // member after this body.
    editing.reset();
    com.reset();
    if (theRemoteControl == this)
        theRemoteControl = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void RemoteControl::setModel (int index)
{
    // Anything outside 0 to 3 becomes 3, no model: -1 and 7 both end up there. The result is used
    // as an array index below and in paint().
    modelIndex = index >= 0 && index <= 3 ? index : 3;
    if (configPage != nullptr)
        configPage->setModel (modelIndex);
    if (window != nullptr)
        window->setName (juce::String (" Tessaro ") + amp::deviceLabels[modelIndex]);
    repaint();
}

void RemoteControl::setMeters (float inA, float inB, float outA, float outB)
{
    const float levels[4] = { inA, inB, outA, outB };
    // The readings are converted first because setLevel() and the meter's range are in decibels.
    for (int i = 0; i < 4; ++i)
        meters[i]->setLevel (static_cast<float> (amp::meterDecibels (levels[i])));
}

void RemoteControl::setLimitLeds (int clipA, int clipB, int limitA, int limitB)
{
    const int states[4] = { clipA, clipB, limitA, limitB };
    // A count above zero lights the lamp; zero and negative values leave it dark.
    for (int i = 0; i < 4; ++i)
        leds[i]->setState (states[i] > 0);
}

void RemoteControl::resized()
{
    // The layout is fixed for the 912 by 516 panel and does not scale. The tabs lie 4 pixels
    // inside the outline, which runs from 4 to 732 across and 4 to 512 down.
    tabComponent->setBounds (8, 8, 720, 500);
    abButton.setBounds (750, 300, 146, 24);
    copyAToBButton.setBounds (750, 330, 70, 22);
    copyBToAButton.setBounds (826, 330, 70, 22);
    undoButton.setBounds (750, 358, 70, 22);
    redoButton.setBounds (826, 358, 70, 22);
    // Over the logo while it is shown, on a ground of its own.
    lockNotice.setBounds (742, 386, 160, 58);
    for (auto* label : labels)
    {
        for (const auto& layout : headerLabels)
            if (label->getName() == layout.name)
                label->setBounds (layout.x, layout.y, layout.w, layout.h);
        if (label->getName() == versionLabel.name)
            label->setBounds (versionLabel.x, versionLabel.y, versionLabel.w, versionLabel.h);
    }

    // Cleared first because resized() can run again and would otherwise add a second outline to
    // the path.
    outline.clear();
    outline.startNewSubPath (12, 4);
    outline.lineTo (724, 4);
    outline.cubicTo (728, 4, 732, 9, 732, 15);
    outline.lineTo (732, 500);
    outline.cubicTo (732, 507, 728, 512, 724, 512);
    outline.lineTo (12, 512);
    outline.cubicTo (8, 512, 4, 507, 4, 500);
    outline.lineTo (4, 15);
    outline.cubicTo (4, 9, 8, 4, 12, 4);
    outline.closeSubPath();
}

void RemoteControl::paint (juce::Graphics& g)
{
    const juce::Colour panelGrey (0xff333333);
    g.fillAll (juce::Colours::black);
    g.setColour (panelGrey);
    g.fillRoundedRectangle (735.0f, 4.0f, 174.0f, 508.0f, 10.0f);
    g.setColour (juce::Colours::black);
    g.fillRect (740, 37, 164, 470);
    g.setColour (panelGrey);
    g.fillPath (outline);
    g.fillRoundedRectangle (750.0f, 60.0f, 144.0f, 210.0f, 5.0f);

    g.setColour (juce::Colours::black);
    // One pair of slots behind the input meters and one behind the output meters: 758 to 802
    // encloses the pair at 761 to 799. The grey panel has to be filled before them.
    for (const float x : { 758.0f, 840.0f })
    {
        g.fillRoundedRectangle (x, 84.0f, 44.0f, 10.0f, 3.0f);
        g.fillRoundedRectangle (x, 96.0f, 44.0f, 152.0f, 3.0f);
    }

    // The index test comes first: modelArtwork has three entries, and index 3 for no model would
    // read past them.
    if (modelIndex < 3 && modelArtwork[modelIndex].isValid())
        g.drawImageAt (modelArtwork[modelIndex], 768, 15);
    if (logo.isValid())
        g.drawImageAt (logo, 772, 402);
}

bool RemoteControl::startRemote (int port, std::string& error, const std::string& bindAddress,
                                 const std::vector<std::string>& allow)
{
    remote::Options options;
    options.port = port;
    options.bindAddress = bindAddress;
    for (const auto& network : allow)
        if (! options.allow.add (network))
        {
            // Stops at the first bad entry, before the bridge is touched, so one that is already
            // running stays.
            error = network + " is not an IPv4 address or network";
            return false;
        }
    // A remote mode change goes through the window's editing core (the page's way, without its question).
    bridge = std::make_unique<remote::RemoteBridge> (*com, options);
    if (! bridge->start (error))
    {
        // Dropped on failure so that remoteBridge() returns null rather than a bridge that is not
        // listening.
        bridge.reset();
        return false;
    }
    return true;
}
