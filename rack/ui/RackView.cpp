/*
 * Draws the rack's amplifiers as strips and turns the buttons into calls on the rack, with
 * outcomes reported in one status label. A 100 ms timer polls the rack and hands the strips fresh
 * states, which they compare with their last ones to decide how much to repaint. Opening, saving,
 * group steps and scenes work on one SystemFile in memory, and this view writes it to disk only in
 * saveSystem. The group and scene controls are built from that SystemFile, so code that changes
 * its groups or scenes must rebuild them. Strips find their amplifiers by serial, not by pointer.
 */
#include "RackView.h"

#include "link/AmpCommands.h"
#include "link/SessionInterfaces.h"
#include "pages/FileDialogs.h"
#include "presets/PresetFile.h"
#include "rack/AmplifierTrees.h"

namespace rack
{
namespace
{
// Pixels, except perRow. The constructor derives the window's width from these: 4 * 270 + 5 * 8 =
// 1120. resized() places the strips with the same values, so a change here moves both together.
constexpr int stripWidth = 270, stripHeight = 172, gap = 8, perRow = 4, header = 44, rowHeight = 30;
constexpr int waitMs = 4000;

// One palette for the border, the alarm text, the "changed since" mark and the lamps, so a colour
// means the same thing wherever it appears. Alarm::none leaves the switch and gets the neutral
// grey.
juce::Colour alarmColour (Alarm alarm)
{
    switch (alarm)
    {
        case Alarm::clip: return juce::Colour (0xffff2a2a);
        case Alarm::limit: return juce::Colour (0xffff8c1a);
        case Alarm::changed: return juce::Colour (0xffe0c020);
        case Alarm::offline: return juce::Colour (0xff6a8cb0);
        case Alarm::none: break;
    }
    return juce::Colour (0xff5c5c5c);
}

juce::Colour linkColour (LinkState link)
{
    return link == LinkState::online ? juce::Colour (0xff70d070)
         : link == LinkState::locked ? juce::Colour (0xffff6040)
                                     : juce::Colour (0xffa0a0a0);
}

std::int64_t nowMs()
{
    return juce::Time::currentTimeMillis();
}

juce::TextButton* styled (juce::TextButton* button)
{
    button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3c3c3c));
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    return button;
}
} // namespace

//==============================================================================
void StripView::show (const Strip& strip, bool selected)
{
    // Eight strips at 10 Hz: only what changed is painted again.
    if (strip == state && selected == isSelected)
        return;
    // Most ticks change only the meters and lamps: their column alone is painted again.
    auto withoutMeters = strip;
    // The old meters and lamps are copied over the new ones, so the comparison below sees only the
    // other fields. If nothing but metersDb[0] moved, withoutMeters equals state again.
    std::copy (state.metersDb, state.metersDb + 4, withoutMeters.metersDb);
    std::copy (state.clip, state.clip + 2, withoutMeters.clip);
    std::copy (state.limit, state.limit + 2, withoutMeters.limit);
    // Full equality has already returned above, so true here means that meters or lamps differ and
    // nothing else does. It must be worked out before state is overwritten.
    const bool onlyMeters = withoutMeters == state && selected == isSelected;
    state = strip;
    isSelected = selected;
    if (onlyMeters)
        repaint (getLocalBounds().reduced (12, 8).removeFromRight (96));
    else
        repaint();
}

void StripView::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colour (0xff262626));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (alarmColour (state.alarm));
    // An alarm doubles the border from 1.5 to 3 pixels as well as colouring it. The selection is a
    // separate white frame 4 pixels further in, so both can be seen at once.
    g.drawRoundedRectangle (area, 6.0f, state.alarm == Alarm::none ? 1.5f : 3.0f);
    if (isSelected)
    {
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (area.reduced (4.0f), 4.0f, 2.0f);
    }

    auto text = getLocalBounds().reduced (12, 8);
    // The column is cut off before any text is laid out, so long names are shortened instead of
    // running under the meters.
    auto meters = text.removeFromRight (96);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText (state.model + "  " + state.name, text.removeFromTop (20), juce::Justification::centredLeft, true);
    g.setFont (juce::Font (13.0f));
    auto line = text.removeFromTop (18);
    g.setColour (juce::Colour (0xffb0b0b0));
    g.drawText (state.serial + "  ", line, juce::Justification::centredLeft, true);
    g.setColour (linkColour (state.link));
    // The link text starts where the serial ends, so its offset is measured with the same 13 point
    // font that draws the serial. Changing one size without the other would make them overlap or
    // drift apart.
    g.drawText (linkStateText (state.link), line.withTrimmedLeft (juce::Font (13.0f).getStringWidth (state.serial + "  ")),
                juce::Justification::centredLeft, true);
    line = text.removeFromTop (18);
    g.setColour (juce::Colour (0xffb0b0b0));
    // Zero or a negative slot number means that no slot is known to be recalled.
    const std::string slot = state.recalledSlot > 0 ? "Slot " + std::to_string (state.recalledSlot) : std::string ("No slot recalled");
    g.drawText (slot, line, juce::Justification::centredLeft, true);
    if (state.changedSince)
    {
        g.setColour (alarmColour (Alarm::changed));
        g.drawText ("changed since", line.withTrimmedLeft (juce::Font (13.0f).getStringWidth (slot + "  ")), juce::Justification::centredLeft, true);
    }
    text.removeFromTop (4);
    g.setFont (juce::Font (12.0f));
    for (int c = 0; c < 2; ++c)
    {
        // A channel without a gain text takes no space: if A is empty, B's two lines move up into
        // its place.
        if (state.gain[c].empty())
            continue;
        g.setColour (juce::Colours::white);
        g.drawText (std::string (c == 0 ? "A  gain " : "B  gain ") + state.gain[c] + " dB", text.removeFromTop (15), juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0xffc8c8c8));
        g.drawText ("    delay " + state.delay[c] + " ms", text.removeFromTop (15), juce::Justification::centredLeft, true);
    }
    if (state.alarm != Alarm::none)
    {
        g.setColour (alarmColour (state.alarm));
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        // Placed from the strip's bottom edge and not from what is left of the text area, so it
        // stays put whether one, two or no channels are listed above.
        g.drawText (juce::String (alarmText (state.alarm)).toUpperCase(), getLocalBounds().reduced (12, 8).removeFromBottom (16),
                    juce::Justification::centredLeft, false);
    }

    // Meters: in A, in B, out A, out B, then the lamps under them.
    const char* const names[4] = { "In A", "In B", "Out A", "Out B" };
    // Four bars of 24 pixels fill the 96 pixel column exactly. Each loses 14 of its 104 pixels to
    // its label, which leaves a bar 90 pixels high.
    auto bars = meters.removeFromTop (104);
    for (int m = 0; m < 4; ++m)
    {
        auto bar = bars.removeFromLeft (24).reduced (4, 0);
        auto label = bar.removeFromBottom (14);
        g.setColour (juce::Colour (0xff101010));
        g.fillRect (bar);
        // Maps the meter's floor to 0 and its top to 1. The next line clamps the result, so
        // readings outside that range draw an empty or a full bar. A level halfway between them
        // gives 0.5 and fills 45 of the 90 pixels.
        const float level = static_cast<float> (state.metersDb[m] - amp::meterFloorDb) / static_cast<float> (amp::meterTopDb - amp::meterFloorDb);
        const int height = juce::roundToInt (static_cast<float> (bar.getHeight()) * juce::jlimit (0.0f, 1.0f, level));
        // From 0 dB up the whole bar turns orange, not just the part above 0.
        g.setColour (state.metersDb[m] >= 0 ? juce::Colour (0xffff8c1a) : juce::Colour (0xff40c040));
        g.fillRect (bar.removeFromBottom (height));
        g.setColour (juce::Colour (0xff909090));
        g.setFont (juce::Font (9.0f));
        g.drawText (names[m], label.expanded (4, 0), juce::Justification::centred, false);
    }
    meters.removeFromTop (4);
    const bool lit[4] = { state.clip[0], state.clip[1], state.limit[0], state.limit[1] };
    const char* const lamps[4] = { "Clip A", "Clip B", "Lim A", "Lim B" };
    for (int l = 0; l < 4; ++l)
    {
        // The lamps form a two by two grid: l % 2 picks the channel's column and l / 2 the row,
        // clip above limit. Lamp 3, "Lim B", lands 48 pixels right and 14 down. The order of lit
        // and lamps must match this.
        auto lamp = juce::Rectangle<int> (meters.getX() + (l % 2) * 48, meters.getY() + (l / 2) * 14, 48, 14);
        g.setColour (lit[l] ? (l < 2 ? alarmColour (Alarm::clip) : alarmColour (Alarm::limit)) : juce::Colour (0xff404040));
        g.fillEllipse (lamp.removeFromLeft (12).reduced (2).toFloat());
        g.setColour (juce::Colour (0xff909090));
        g.setFont (juce::Font (9.0f));
        g.drawText (lamps[l], lamp, juce::Justification::centredLeft, false);
    }
}

//==============================================================================
RackView::RackView (Rack& r, osc::DialogService& d, FileDialogs& f) : rack (r), dialogs (d), files (f)
{
    for (auto* button : { &openButton, &saveButton, &lockButton, &unlockButton })
        addAndMakeVisible (styled (button));
    codeField.setTextToShowWhenEmpty ("code", juce::Colour (0xff808080));
    // The field only caps the length at four; lockAll refuses anything shorter.
    codeField.setInputRestrictions (4);
    addAndMakeVisible (codeField);
    status.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (status);

    openButton.onClick = [this] {
        // An empty optional and an empty File both count as no choice, and then nothing is opened.
        // The same test guards saving below.
        if (const auto chosen = files.chooseFileToLoad ("Open a system file", systemFile, "*.kdr"); chosen && *chosen != juce::File())
            openSystem (*chosen);
    };
    saveButton.onClick = [this] {
        // The extension is forced here, so a name typed without one, or with another, still ends
        // up as a system file.
        if (const auto chosen = files.chooseFileToSave ("Save the system file", systemFile, "*.kdr"); chosen && *chosen != juce::File())
            saveSystem (chosen->withFileExtension (SystemFile::extension));
    };
    lockButton.onClick = [this] { lockAll (true, codeField.getText().toStdString()); };
    unlockButton.onClick = [this] { lockAll (false, codeField.getText().toStdString()); };

    for (auto* field : { &slotField, &storeNameField, &sceneNameField })
    {
        field->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2c2c2c));
        addAndMakeVisible (field);
    }
    slotField.setTextToShowWhenEmpty ("slot", juce::Colour (0xff808080));
    // Two digits still allow 0 to 99, and an empty field reads as 0, so the range check stays in
    // storeOnAll.
    slotField.setInputRestrictions (2, "0123456789");
    storeNameField.setTextToShowWhenEmpty ("name", juce::Colour (0xff808080));
    storeNameField.setInputRestrictions (amp::maxNameLength, amp::ampNameCharacters);
    sceneNameField.setTextToShowWhenEmpty ("scene name", juce::Colour (0xff808080));
    for (auto* button : { &storeButton, &sceneButton })
        addAndMakeVisible (styled (button));
    storeButton.onClick = [this] { storeOnAll (slotField.getText().getIntValue(), storeNameField.getText().toStdString()); };
    // Trimmed before the call, so a name made of spaces arrives empty and saveScene refuses it.
    sceneButton.onClick = [this] { saveScene (sceneNameField.getText().trim().toStdString()); };

    // Item ids start at 1, because a ComboBox uses 0 for "nothing selected". showLog subtracts 1
    // to get the lowest severity, so the items must stay in the order of the Severity values.
    severityBox.addItemList ({ "Everything", "Warnings and errors", "Errors" }, 1);
    severityBox.setSelectedId (1, juce::dontSendNotification);
    severityBox.onChange = [this] { showLog(); };
    amplifierBox.onChange = [this] { showLog(); };
    logText.setMultiLine (true);
    logText.setReadOnly (true);
    logText.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain));
    logText.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff141414));
    // Added without being made visible: the log controls stay hidden until setLog gets a log.
    for (auto* c : std::initializer_list<juce::Component*> { &severityBox, &amplifierBox, &logText })
        addChildComponent (c);

    // The strips must exist before setSize, whose resized() call places them at the real size. The
    // timer starts last, when everything that its callback touches has been set up.
    rebuildStrips();
    setSize (perRow * stripWidth + (perRow + 1) * gap, 760);
    startTimer (100);
}

RackView::~RackView() = default;

// Returns nothing, so callers write "return say (...), false": the comma operator shows the reason
// first and then returns false.
void RackView::say (const std::string& text, bool problem)
{
    status.setText (text, juce::dontSendNotification);
    status.setColour (juce::Label::textColourId, problem ? juce::Colour (0xffff6040) : juce::Colours::white);
}

// Keeps a plain pointer that the timer reads on later ticks, so the log must outlive the view or
// be replaced with null first. The amplifier list is filled from the rack as it stands at this
// call.
void RackView::setLog (EventLog* log)
{
    events = log;
    amplifierBox.clear (juce::dontSendNotification);
    amplifierBox.addItem ("Every amplifier", 1);
    // Id 1 is "Every amplifier", so the first amplifier gets 1 + 1 = 2. showLog relies on this and
    // treats ids above 1 as a filter.
    for (auto& a : rack.amplifiers())
        amplifierBox.addItem (a.identity.key(), amplifierBox.getNumItems() + 1);
    amplifierBox.setSelectedId (1, juce::dontSendNotification);
    for (auto* c : std::initializer_list<juce::Component*> { &severityBox, &amplifierBox, &logText })
        c->setVisible (events != nullptr);
    showLog();
}

void RackView::showLog()
{
    if (events == nullptr)
        return;
    // Noted before reading, so an event written after this point makes the counts differ and the
    // next tick reads again.
    logShownAt = events->written();
    // "Warnings and errors" has id 2 and gives 1. With nothing selected the id is 0, and max keeps
    // the result from becoming -1.
    const auto minimum = static_cast<Severity> (std::max (0, severityBox.getSelectedId() - 1));
    const auto amplifier = amplifierBox.getSelectedId() > 1 ? amplifierBox.getText().toStdString() : std::string();
    const auto all = events->read (minimum, amplifier);
    juce::String text;
    // The newest lines fit the panel; the file keeps the rest.
    for (std::size_t i = all.size() > 200 ? all.size() - 200 : 0; i < all.size(); ++i)
    {
        const auto& e = all[i];
        const auto line = EventLog::line (e);
        // Takes eight characters from position 11 of the log's own line, so it depends on the
        // layout that EventLog::line produces. A line shorter than 11 characters would make substr
        // throw.
        text << line.substr (11, 8) << "  " << (e.amplifier.empty() ? std::string ("rack   ") : e.amplifier) << "  "
             << (e.severity == Severity::info ? "" : std::string (EventLog::severityName (e.severity)) + ": ") << e.text << "\n";
    }
    // Setting equal text would still move the caret and scroll the panel, so a reader's place is
    // kept when the filtered lines have not changed.
    if (text != logText.getText())
    {
        logText.setText (text, false);
        logText.moveCaretToEnd();
    }
}

void RackView::rebuildStrips()
{
    strips.clear();
    for (auto& a : rack.amplifiers())
    {
        auto strip = std::make_unique<StripView> (a.identity.key());
        const auto serial = a.identity.key();
        // The serial is captured by value, because the loop's local is gone by the time of a
        // click.
        strip->onClick = [this, serial] { select (serial); };
        addAndMakeVisible (*strip);
        strips.push_back (std::move (strip));
    }
    // The first strip becomes the default selection only when none was made before. onSelect is
    // not called for it, so an owner that needs the initial choice must ask selected().
    if (selectedSerial.empty() && ! strips.empty())
        selectedSerial = strips.front()->serial();
    // Fills the new strips at once instead of leaving them blank until the first tick.
    timerCallback();
    resized();
}

// The strips are updated before onSelect runs, so the callback already finds the new selection
// marked. A serial without a strip marks none, but is still passed on.
void RackView::select (const std::string& serial)
{
    selectedSerial = serial;
    timerCallback();
    if (onSelect)
        onSelect (serial);
}

// Also called directly after actions whose effect should show without waiting for a tick, so it
// must stay harmless to run at any moment between ticks.
void RackView::timerCallback()
{
    if (events != nullptr && events->written() != logShownAt)
        showLog(); // the file is read again only when it grew
    // One time is used for the poll and for all strips, so they are judged against the same
    // moment. Polling comes first, so the strips show its results.
    const auto now = nowMs();
    rack.poll (now);
    for (auto& strip : strips)
        if (auto* a = rack.find (strip->serial()))
            strip->show (stripOf (*a, file.groups, now), strip->serial() == selectedSerial);
}

// Builds a flat list with seven controls for each group, the label and then six steps, and
// resized() walks it in sevens. Adding or removing a step means changing the loop there too.
// Clearing the arrays deletes the old controls, which also removes them from the view.
void RackView::rebuildGroupsAndScenes()
{
    groupControls.clear();
    sceneButtons.clear();
    for (auto& g : file.groups)
    {
        auto* label = new juce::Label ({}, g.name + "   gain " + tenthsText (g.gainTenths) + " dB   delay " + hundredthsText (g.delayHundredths) + " ms");
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        groupControls.add (label);
        addAndMakeVisible (label);
        // Each step is a gain in tenths of a dB and a delay in hundredths of a ms: "+1 dB" is 10
        // tenths and "+0.1 ms" is 10 hundredths.
        const std::pair<const char*, std::pair<int, int>> steps[] = {
            { "-1 dB", { -10, 0 } }, { "-0.1", { -1, 0 } }, { "+0.1", { 1, 0 } }, { "+1 dB", { 10, 0 } },
            { "-0.1 ms", { 0, -10 } }, { "+0.1 ms", { 0, 10 } },
        };
        // The buttons remember the group by name, not by reference, since opening another file
        // replaces file.groups.
        const auto name = g.name;
        for (const auto& [text, step] : steps)
        {
            auto* button = styled (new juce::TextButton (text));
            // A plain copy, because lambdas could not capture structured bindings before C++20.
            const auto s = step;
            button->onClick = [this, name, s] { stepGroup (name, s.first, s.second); };
            // The same step texts appear for each group, so the component name adds the group to
            // tell the buttons apart. The text on the button stays as it is.
            button->setName (name + " " + text);
            groupControls.add (button);
            addAndMakeVisible (button);
        }
    }
    for (const auto& s : file.scenes)
    {
        auto* button = styled (new juce::TextButton ("Recall " + s.name));
        const auto name = s.name;
        button->onClick = [this, name] { recallScene (name); };
        sceneButtons.add (button);
        addAndMakeVisible (button);
    }
    resized();
}

// Reads into a local SystemFile and replaces the view's own only after the questions are answered,
// so a file that cannot be read or parsed leaves the current system as it was.
bool RackView::openSystem (const juce::File& chosen)
{
    std::string content, error;
    // Content is limited to 16 MiB, and any status but ok ends here.
    if (presetfile::readContentLimited (chosen, 16 * 1024 * 1024, content) != presetfile::ReadStatus::ok)
        return say (chosen.getFullPathName().toStdString() + ": cannot be read", true), false;
    SystemFile read;
    if (! readSystem (content, read, error))
        return say (chosen.getFileName().toStdString() + ": " + error, true), false;

    // The file names amplifiers by serial; an attached one that was swapped is found by name or model.
    std::vector<Match> matches;
    // The original stays unchanged as the input while read takes the matched result. The loop
    // below needs one entry in matches for each amplifier, in the same order.
    const SystemFile asFound = read;
    read = matchedToRack (asFound, rack, matches);
    std::vector<Rack::Choice> choices;
    for (std::size_t f = 0; f < read.amplifiers.size(); ++f)
    {
        auto& inFile = read.amplifiers[f];
        auto* a = matches[f].attached >= 0 ? rack.find (inFile.serial) : nullptr;
        // An amplifier that is not attached or not online counts as having no differences, so it
        // gets "leave" without a question.
        const auto differing = a != nullptr && a->online() ? Rack::differences (inFile.settings, *a->tree).size() : 0;
        if (differing == 0)
        {
            choices.push_back (Rack::Choice::leave);
            continue;
        }
        // Nothing is sent before the user has chosen, amplifier by amplifier.
        const auto answer = dialogs.ask ("Open system file",
                                         a->label() + (matches[f].how == "serial" ? "" : " (matched by " + matches[f].how + ")") + ": "
                                             + std::to_string (differing) + " settings differ from the file's.",
                                         { "Send the file's", "Take the amplifier's", "Leave it" });
        // Any answer but 0 or 1 counts as "leave". One choice is added for each amplifier of the
        // file, so choices stays in step with read.amplifiers.
        choices.push_back (answer == 0 ? Rack::Choice::sendFile : answer == 1 ? Rack::Choice::takeAmplifier : Rack::Choice::leave);
    }
    const auto report = rack.applyChoices (read, choices, waitMs);
    file = read;
    systemFile = chosen;
    rebuildGroupsAndScenes();
    // With no parts in the report only "opened" is shown. If some parts failed, the text is marked
    // as a problem, yet the file counts as opened and the result is still true.
    say (chosen.getFileName().toStdString() + " opened" + (report.parts.empty() ? std::string() : "; " + report.summary ("took the file's settings")),
         report.done() != static_cast<int> (report.parts.size()));
    return true;
}

// Merges the rack into the file by serial before writing. With A and B in the file and A and C
// online, A is refreshed, B keeps its stored settings and C is appended.
bool RackView::saveSystem (const juce::File& target)
{
    for (auto& a : rack.amplifiers())
    {
        if (! a.online())
            continue;
        SystemAmplifier entry { a.identity.key(), a.identity.name, a.identity.model, settingsOf (*a.tree) };
        bool replaced = false;
        for (auto& existing : file.amplifiers)
            if (existing.serial == entry.serial)
                existing = entry, replaced = true;
        if (! replaced)
            file.amplifiers.push_back (entry);
    }
    // On failure systemFile keeps its old value, so the dialogs still start from the last file
    // that worked. The merged settings remain in memory.
    if (const auto result = presetfile::replaceContent (target, writeSystem (file)); result.failed())
        return say (target.getFullPathName().toStdString() + ": " + result.getErrorMessage().toStdString(), true), false;
    systemFile = target;
    say ("Saved " + target.getFileName().toStdString(), false);
    return true;
}

void RackView::refresh()
{
    // The labels contain the offsets as text, so a change made elsewhere shows only once they are
    // built anew.
    rebuildGroupsAndScenes();
    timerCallback();
}

bool RackView::stepGroup (const std::string& name, int gainTenths, int delayHundredths)
{
    auto* group = file.group (name);
    if (group == nullptr)
        return false;
    std::string reason;
    // The step is relative, but moveGroup takes the target: a group at 15 tenths stepped by 10 is
    // asked to go to 25, which is 2.5 dB.
    const bool moved = rack.moveGroup (*group, group->gainTenths + gainTenths, group->delayHundredths + delayHundredths, waitMs, reason);
    say (moved ? "Group \"" + name + "\": gain " + tenthsText (group->gainTenths) + " dB, delay " + hundredthsText (group->delayHundredths) + " ms"
               : reason,
         ! moved);
    // Only a move that succeeded is announced, while the refresh below also follows a refusal.
    if (moved && onGroupMoved)
        onGroupMoved (*group);
    refresh();
    return moved;
}

bool RackView::recallScene (const std::string& name)
{
    const auto* scene = file.scene (name);
    if (scene == nullptr)
        return false;
    // A summary is shown in either case; the result is true only when every part was done. A
    // report without parts also counts as success, since 0 equals 0.
    const auto report = rack.recallScene (file, *scene, waitMs);
    say (report.summary ("recalled"), report.done() != static_cast<int> (report.parts.size()));
    rebuildGroupsAndScenes();
    timerCallback();
    return report.done() == static_cast<int> (report.parts.size());
}

bool RackView::storeOnAll (int slot, const std::string& name)
{
    // Checked here as well as limited in the fields, since this method is public and can be called
    // without them.
    if (slot < 2 || slot > 20 || name.empty())
        return say ("Store on all: a slot from 2 to 20 (1 is INIT_DATA) and a name.", true), false;
    const auto report = rack.storeAll (slot, name, waitMs);
    say (report.summary ("stored in slot " + std::to_string (slot)), report.done() != static_cast<int> (report.parts.size()));
    // Shows new log entries at once instead of at the next tick.
    showLog();
    return report.done() == static_cast<int> (report.parts.size());
}

bool RackView::saveScene (const std::string& name)
{
    if (name.empty())
        return say ("A scene needs a name.", true), false;
    Scene scene;
    scene.name = name;
    // Only online amplifiers enter the scene. Saving again under the same name replaces the whole
    // scene, so an amplifier that has since gone offline drops out of it.
    for (auto& a : rack.amplifiers())
        if (a.online())
            scene.parts.push_back ({ a.identity.key(), 0, settingsOf (*a.tree) });
    for (const auto& g : file.groups)
        scene.offsets.push_back ({ g.name, g.gainTenths, g.delayHundredths });
    // Every amplifier a scene names is one of the file's.
    for (auto& a : rack.amplifiers())
        if (a.online() && file.amplifier (a.identity.key()) == nullptr)
            file.amplifiers.push_back ({ a.identity.key(), a.identity.name, a.identity.model, settingsOf (*a.tree) });
    const auto existing = std::find_if (file.scenes.begin(), file.scenes.end(), [&] (const Scene& s) { return s.name == name; });
    if (existing != file.scenes.end())
        *existing = scene;
    else
        file.scenes.push_back (scene);
    rebuildGroupsAndScenes();
    say ("Scene \"" + name + "\" holds " + std::to_string (scene.parts.size()) + " amplifiers' settings; save the system file to keep it", false);
    return true;
}

bool RackView::lockAll (bool lock, const std::string& code)
{
    if (code.size() != 4)
        return say ("A lock code has four characters.", true), false;
    // Partial success is possible: the status then shows the summary as a problem and the result
    // is false.
    const auto report = rack.lockAll (lock, code, waitMs);
    say (report.summary (lock ? "locked" : "unlocked"), report.done() != static_cast<int> (report.parts.size()));
    timerCallback();
    return report.done() == static_cast<int> (report.parts.size());
}

void RackView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1c1c));
    if (strips.empty())
    {
        g.setColour (juce::Colours::white);
        g.drawText ("No amplifier attached.", getLocalBounds().withTrimmedTop (header), juce::Justification::centred);
    }
}

// Cuts the window into pieces from top to bottom. Each removeFrom call shrinks the rectangle that
// the next one uses, so the order of the lines is the layout.
void RackView::resized()
{
    auto top = getLocalBounds().removeFromTop (header).reduced (gap, 8);
    for (auto* button : { &openButton, &saveButton })
        button->setBounds (top.removeFromLeft (120)), top.removeFromLeft (6);
    top.removeFromLeft (12);
    codeField.setBounds (top.removeFromLeft (60));
    top.removeFromLeft (6);
    for (auto* button : { &lockButton, &unlockButton })
        button->setBounds (top.removeFromLeft (90)), top.removeFromLeft (6);
    // The status gets whatever width the buttons and the code field leave, so a wider button
    // shortens it.
    status.setBounds (top.withTrimmedLeft (6));

    int bottom = header;
    for (std::size_t i = 0; i < strips.size(); ++i)
    {
        // Strip 5 falls in row 1, column 1: x is 8 + 278 = 286 and y is 44 + 180 = 224.
        const int row = static_cast<int> (i) / perRow, column = static_cast<int> (i) % perRow;
        const juce::Rectangle<int> bounds (gap + column * (stripWidth + gap), header + row * (stripHeight + gap), stripWidth, stripHeight);
        strips[i]->setBounds (bounds);
        // The last strip is always in the lowest row, so its bottom ends the grid. Without strips,
        // bottom stays at the header and the rest moves up.
        bottom = bounds.getBottom();
    }
    auto rest = getLocalBounds().withTrimmedTop (bottom + 2 * gap).reduced (gap, 0);
    // Each group: its label, then its six steps.
    for (int i = 0; i < groupControls.size(); i += 7)
    {
        auto row = rest.removeFromTop (rowHeight).reduced (0, 2);
        groupControls[i]->setBounds (row.removeFromLeft (420));
        for (int b = 1; b <= 6 && i + b < groupControls.size(); ++b)
            groupControls[i + b]->setBounds (row.removeFromLeft (70)), row.removeFromLeft (4);
    }
    rest.removeFromTop (gap);
    auto scenes = rest.removeFromTop (rowHeight).reduced (0, 2);
    for (auto* button : sceneButtons)
        button->setBounds (scenes.removeFromLeft (140)), scenes.removeFromLeft (6);

    // Under them: storing and saving a scene on the left, the event log on the right.
    rest.removeFromTop (gap);
    // At a width of 1104 the left half gets 552 - 8 = 544, then 16 are skipped, and 544 remain for
    // the log.
    auto left = rest.removeFromLeft (rest.getWidth() / 2 - gap);
    rest.removeFromLeft (2 * gap);
    auto store = left.removeFromTop (rowHeight).reduced (0, 2);
    slotField.setBounds (store.removeFromLeft (44));
    store.removeFromLeft (6);
    storeNameField.setBounds (store.removeFromLeft (120));
    store.removeFromLeft (6);
    storeButton.setBounds (store.removeFromLeft (110));
    left.removeFromTop (4);
    auto sceneRow = left.removeFromTop (rowHeight).reduced (0, 2);
    sceneNameField.setBounds (sceneRow.removeFromLeft (170));
    sceneRow.removeFromLeft (6);
    sceneButton.setBounds (sceneRow.removeFromLeft (110));
    auto filters = rest.removeFromTop (rowHeight).reduced (0, 2);
    severityBox.setBounds (filters.removeFromLeft (180));
    filters.removeFromLeft (6);
    amplifierBox.setBounds (filters.removeFromLeft (150));
    logText.setBounds (rest.withTrimmedBottom (gap));
}
} // namespace rack
