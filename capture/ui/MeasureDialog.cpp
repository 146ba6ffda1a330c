/*
 * Lets the user set up a sweep, play it at one or more microphone positions and use the averaged
 * result. The controls are read into one settings object, current, which is saved and shown again;
 * begin() hands a copy to measuring, whose outcome comes back through done(). Good outcomes gather
 * in positions until there are enough, and finish() then averages them and either attaches the
 * average to a channel or holds it against the prediction. The flag again tells these two kinds of
 * series apart, and the buttons' rules keep them from mixing in positions.
 */
#include "MeasureDialog.h"

#include "controls/Styling.h"
#include "presets/PresetFile.h"

#include "capture/Loop.h"
#include "capture/MeasurementText.h"
#include "measure/PredictionCheck.h"
#include "model/Tree.h"
#include "tuning/TuningActions.h"

#include <algorithm>
#include <cmath>

namespace capture
{
const char* const measureTitle = "Measure\xe2\x80\xa6";
const char* const measureAgainTitle = "Measure again";


namespace
{
// In milliseconds, 0 being no gate. The values must stay whole numbers, because the box's item ids
// are made from them.
const double gates[] = { 0.0, 3.0, 5.0, 10.0, 20.0, 50.0 };
// Denominators of an octave; each also serves as its item's id in the box.
const int smoothings[] = { 48, 24, 12, 6, 3, 1 };
// How many channels the boxes offer, whatever the device has. A channel the device lacks is
// refused only when the sweep starts.
const int channelCount = 8;

juce::String channelLetter (int c) { return c == 1 ? "B" : "A"; }

juce::String oneDecimal (double v) { return juce::String (v, 1); }
} // namespace

AudioDevices& editorAudioDevices()
{
    // Made at the first call and kept until the program ends, so one dialog after another shares
    // the same device manager.
    static AudioDevices devices;
    // A refused device choice points at the dialog's boxes, not the command line's --list-devices.
    static const bool hinted = (devices.setChoosingHint ("choose one in the Audio system and Device boxes above"), true);
    (void) hinted;
    return devices;
}

// A c other than 1 becomes channel 0, so a dialog for both ways loads and saves channel A's
// settings; both tells the two cases apart. The callbacks given to measuring capture this dialog.
MeasureDialog::MeasureDialog (AudioDevices& d, tuning::TuningState& s, int c, osc::DialogService* service, ChooseFile chooser)
    : devices (d), state (s), channel (c == 1 ? 1 : 0), both (c == bothWays), dialogs (service), chooseFile (std::move (chooser)),
      current (MeasureSettings::load (s.settings(), c == 1 ? 1 : 0)),
      measuring (d, [this] (double p) { progress = p; progressBar.repaint(); },
                 [this] (Measuring::Outcome o) { done (std::move (o)); })
{
    setWantsKeyboardFocus (true);
    // Item ids start at 1, since JUCE keeps 0 for nothing selected.
    int typeId = 0;
    for (auto* type : devices.manager().getAvailableDeviceTypes())
        typeBox.addItem (type->getTypeName(), ++typeId);
    for (auto* box : { &typeBox, &deviceBox })
        addAndMakeVisible (*box);
    // A device's name means nothing in another audio system, so it is cleared before the list is
    // filled anew. readDeviceChoice() then finds no item above id 1 selected and saves the default
    // device.
    typeBox.onChange = [this] { current.device.type = typeBox.getText().toStdString(); current.device.name.clear(); fillDevices(); readDeviceChoice(); };
    deviceBox.onChange = [this] { readDeviceChoice(); };
    auto label = [this] (juce::Label& l, const char* text)
    {
        l.setText (text, juce::dontSendNotification);
        addAndMakeVisible (l);
    };
    // Light text on the dialog's dark ground (the look's own grey could hardly be read there).
    for (auto* l : { &typeLabel, &deviceLabel, &outputLabel, &micLabel, &referenceLabel, &lengthLabel, &levelLabel, &gateLabel, &smoothingLabel,
                     &positionsLabel, &calibrationLabel, &gateValidity, &outputMeaning, &statusLabel })
        l->setColour (juce::Label::textColourId, juce::Colour (0xffd8d8d8));
    positionList.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff2c2c2c));
    label (typeLabel, "Audio system");
    label (deviceLabel, "Device");
    label (outputLabel, both ? "Outputs to A (B: next)" : "Output to the amplifier");
    label (micLabel, "Microphone input");
    label (referenceLabel, "Loop-back reference");
    label (lengthLabel, "Sweep length (s)");
    label (levelLabel, "Level (dBFS)");
    label (gateLabel, "Window");
    label (smoothingLabel, "Smoothing");
    label (positionsLabel, "Positions");
    addAndMakeVisible (calibrationLabel);
    addAndMakeVisible (gateValidity);
    addAndMakeVisible (outputMeaning);
    addAndMakeVisible (statusLabel);
    statusLabel.setJustificationType (juce::Justification::topLeft);
    // Id 1 is taken by "None", so reference channel 3 has id 4. readControls() takes the 1 off
    // again, which leaves 0 for no reference.
    referenceBox.addItem ("None", 1);
    for (int i = 1; i <= channelCount; ++i)
    {
        outputBox.addItem (juce::String (i), i);
        micBox.addItem (juce::String (i), i);
        referenceBox.addItem (juce::String (i), i + 1);
    }
    // The id is the gate plus 1, because an id of 0 is not allowed: the whole response gets 1 and
    // a gate of 5 ms gets 6.
    for (double g : gates)
        gateBox.addItem (g == 0.0 ? juce::String ("Whole response") : "Gate " + juce::String (static_cast<int> (g)) + " ms",
                         static_cast<int> (g) + 1);
    for (int o : smoothings)
        smoothingBox.addItem ("1/" + juce::String (o) + " octave", o);
    for (auto* box : { &outputBox, &micBox, &referenceBox, &gateBox, &smoothingBox })
    {
        addAndMakeVisible (box);
        box->onChange = [this] { readControls(); };
    }
    lengthSlider.setRange (shortestSweepSeconds, longestSweepSeconds, 0.5);
    levelSlider.setRange (-60.0, 0.0, 1.0);
    positionsSlider.setRange (1.0, 16.0, 1.0);
    for (auto* slider : { &lengthSlider, &levelSlider, &positionsSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearBar);
        // The bar's value in black: the look's light grey on the bar's light grey could not be read.
        slider->setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
        slider->setColour (juce::Slider::trackColourId, juce::Colour (0xff5a6a7a));
        slider->setColour (juce::Slider::thumbColourId, juce::Colour (0xff5a6a7a));
        slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff2c2c2c));
        addAndMakeVisible (slider);
        // Only a level moved by the user raises the flag, as the code's own setValue() calls send
        // no notification. The flag must be set before readControls(), which otherwise leaves the
        // stored level alone.
        slider->onValueChange = [this, slider]
        {
            if (slider == &levelSlider)
                levelSetByUser = true;
            readControls();
        };
    }
    calibrationButton.setButtonText (juce::String::fromUTF8 ("Calibration\xe2\x80\xa6"));
    calibrationButton.onClick = [this]
    {
        // Without a chooser the button does nothing.
        if (! chooseFile)
            return;
        const auto file = chooseFile ("Choose the microphone's calibration file (frequency and dB)...", "*.txt;*.cal;*.frd");
        // Cancelling the chooser keeps the calibration there was.
        if (! file.has_value())
            return;
        current.calibrationPath = file->getFullPathName().toStdString();
        current.save (state.settings(), channel);
        showControls();
    };
    measureButton.onClick = [this] { measure(); };
    againButton.setButtonText (measureAgainTitle);
    againButton.setTooltip ("Measure with the same settings and hold the result against the prediction");
    againButton.onClick = [this] { measureAgain(); };
    stopButton.setButtonText ("Stop");
    stopButton.onClick = [this] { stop(); };
    removeButton.setButtonText ("Remove position");
    removeButton.onClick = [this] { removePosition (positionList.getSelectedRow()); };
    closeButton.setButtonText ("Close");
    // The sweep is stopped before the window goes, so closing never leaves it playing on. Ending
    // the modal state is what closes the window.
    closeButton.onClick = [this]
    {
        stop();
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    for (auto* b : { &calibrationButton, &measureButton, &againButton, &stopButton, &removeButton, &closeButton })
        addAndMakeVisible (b);
    pageToggle.setButtonText ("Allow measuring from the browser page");
    pageToggle.setTooltip ("A page of the browser remote may then play sweeps through this computer's sound card with "
                           "these settings, attach, fit and apply.");
    pageToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffd8d8d8));
    // There may be no settings to read, and the box then keeps its unticked state. Ticking it
    // saves at once, apart from the sweep's own settings.
    if (auto* settings = state.settings())
        pageToggle.setToggleState (settings->getBoolValue (pageMeasuringKey, false), juce::dontSendNotification);
    pageToggle.onClick = [this]
    {
        if (auto* settings = state.settings())
        {
            settings->setValue (pageMeasuringKey, pageToggle.getToggleState());
            settings->saveIfNeeded();
        }
    };
    addAndMakeVisible (pageToggle);
    addAndMakeVisible (progressBar);
    positionList.setModel (this);
    addAndMakeVisible (positionList);
    // Comes after the boxes are filled, since it selects their items by id.
    showControls();
    setSize (640, 586);
}

MeasureDialog::~MeasureDialog()
{
    // The list must let go of its model first: it would otherwise still point at this dialog while
    // the dialog is being taken apart.
    positionList.setModel (nullptr);
}

// Both ways together is offered only when each channel already has a measurement, because that
// mode can only measure again and needs both for its prediction. The third choice, index 2,
// becomes bothWays; a negative answer opens nothing.
void MeasureDialog::showForCrossover (tuning::TuningState& state, osc::DialogService* dialogs, ChooseFile chooseFile)
{
    int c = -1;
    if (state.hasMeasurement (0) && state.hasMeasurement (1) && dialogs != nullptr)
        c = dialogs->choose (measureTitle, "Which way?", { "Channel A", "Channel B", "Both ways together (measure again)" }, "Choose");
    else
        c = tuning::chooseChannel (dialogs, measureTitle);
    if (c >= 0)
        show (state, c == 2 ? bothWays : c, dialogs, std::move (chooseFile));
}

// Returns at once while the window stays open. The window owns the dialog, so the returned pointer
// is good only until the window closes.
MeasureDialog* MeasureDialog::show (tuning::TuningState& state, int channel, osc::DialogService* dialogs, ChooseFile chooseFile)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = juce::String::fromUTF8 (measureTitle) + (channel == bothWays ? juce::String (" both ways") : " channel " + channelLetter (channel));
    auto* dialog = new MeasureDialog (editorAudioDevices(), state, channel, dialogs, std::move (chooseFile));
    options.content.setOwned (dialog);
    options.escapeKeyTriggersCloseButton = false; // Esc stops the sweep
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.launchAsync();
    return dialog;
}

std::vector<measure::Measurement> MeasureDialog::positionMeasurements() const
{
    std::vector<measure::Measurement> each;
    for (const auto& p : positions)
        each.push_back (p.measurement);
    return each;
}

// Shows the new settings but does not save them; they are saved at the next change of a control.
void MeasureDialog::setSettings (const MeasureSettings& s)
{
    current = s;
    showControls();
}

// Brings the controls in line with current. Each value is set without notification: the onChange
// handlers call readControls(), which ends by calling this method, and a notification would start
// the round again.
void MeasureDialog::showControls()
{
    if (current.device.type.empty() && typeBox.getNumItems() > 0)
        current.device.type = typeBox.getItemText (0).toStdString();
    // The devices are listed anew only when the audio system differs from the one shown, because
    // listing them scans the system each time.
    if (typeBox.getText().toStdString() != current.device.type)
    {
        for (int i = 0; i < typeBox.getNumItems(); ++i)
            if (typeBox.getItemText (i).toStdString() == current.device.type)
                typeBox.setSelectedItemIndex (i, juce::dontSendNotification);
        fillDevices();
    }
    // Default is selected first and gives way to the stored name where the list has it.
    deviceBox.setSelectedId (1, juce::dontSendNotification);
    for (int i = 0; i < deviceBox.getNumItems(); ++i)
        if (! current.device.name.empty() && deviceBox.getItemText (i).toStdString() == current.device.name)
            deviceBox.setSelectedItemIndex (i, juce::dontSendNotification);
    outputBox.setSelectedId (current.device.output, juce::dontSendNotification);
    // Which amplifier input the sweep feeds, in words: a wrong output measures the other way.
    outputMeaning.setText (both ? "Output " + juce::String (current.device.output) + " -> amplifier input A, output "
                                      + juce::String (current.device.output + 1) + " -> input B"
                                : "Output " + juce::String (current.device.output) + " -> amplifier input " + channelLetter (channel),
                           juce::dontSendNotification);
    micBox.setSelectedId (current.device.input, juce::dontSendNotification);
    referenceBox.setSelectedId (current.device.reference + 1, juce::dontSendNotification);
    gateBox.setSelectedId (static_cast<int> (current.gateMs) + 1, juce::dontSendNotification);
    // Turns the width back into the item's id: 1/12 octave gives 12. It is rounded because the
    // division need not come out whole.
    smoothingBox.setSelectedId (juce::roundToInt (1.0 / current.smoothingOctaves), juce::dontSendNotification);
    lengthSlider.setValue (current.lengthSeconds, juce::dontSendNotification);
    // The level that will play: a session's first sweep is held down unless the user set the level.
    levelSlider.setValue (levelToPlay (current.levelDbfs, ! sessionHasSwept(), levelSetByUser), juce::dontSendNotification);
    positionsSlider.setValue (current.positions, juce::dontSendNotification);
    // The limit is the frequency with three periods inside the gate: 5 ms gives 3000 / 5 = 600 Hz,
    // 20 ms gives 150 Hz. No gate would divide by 0 and has its own text.
    gateValidity.setText (current.gateMs > 0.0 ? "valid from " + juce::String (describeHz (3000.0 / current.gateMs)) + " up"
                                               : juce::String ("valid from 20 Hz (room included)"),
                          juce::dontSendNotification);
    calibrationLabel.setText (current.calibrationPath.empty() ? juce::String ("No calibration")
                                                              : juce::File (current.calibrationPath).getFileName(),
                              juce::dontSendNotification);
    refreshButtons();
}

void MeasureDialog::fillDevices()
{
    // The chosen system's devices: for JACK its clients, listed as `measure --list-devices` lists them.
    deviceBox.clear (juce::dontSendNotification);
    // Default holds id 1 and the devices follow from 2, which is what readDeviceChoice() goes by.
    deviceBox.addItem ("Default", 1);
    int id = 1;
    for (const auto& name : devices.deviceNames (current.device.type))
        deviceBox.addItem (name, ++id);
}

void MeasureDialog::readDeviceChoice()
{
    // An empty name stands for the default device, and SweepRun::start() looks the default up when
    // the sweep begins.
    current.device.name = deviceBox.getSelectedId() > 1 ? deviceBox.getText().toStdString() : std::string();
    current.save (state.settings(), channel);
}

// Runs at each change by the user, reads all the controls and saves them. The lower limits cover a
// box with nothing selected, whose id is 0: output and microphone then fall back to channel 1, the
// reference to none.
void MeasureDialog::readControls()
{
    current.device.output = juce::jmax (1, outputBox.getSelectedId());
    current.device.input = juce::jmax (1, micBox.getSelectedId());
    current.device.reference = juce::jmax (0, referenceBox.getSelectedId() - 1);
    current.gateMs = juce::jmax (0, gateBox.getSelectedId() - 1);
    current.smoothingOctaves = 1.0 / juce::jmax (1, smoothingBox.getSelectedId());
    current.lengthSeconds = lengthSlider.getValue();
    // Before the session's first sweep the slider may show a level held down by levelToPlay().
    // Reading that back after a change to some other control would overwrite the level the user
    // had stored.
    if (levelSetByUser || sessionHasSwept())
        current.levelDbfs = levelSlider.getValue();
    current.positions = static_cast<int> (positionsSlider.getValue());
    current.save (state.settings(), channel);
    // Updates the texts that follow from the settings, such as the gate's lowest valid frequency
    // and the number on the Measure button.
    showControls();
}

// Must be called after any change to positions, again or the running sweep, since the buttons'
// text and state are worked out from these three and the settings.
void MeasureDialog::refreshButtons()
{
    const bool running = measuring.busy();
    const int next = static_cast<int> (positions.size()) + 1;
    measureButton.setButtonText (awaitingReview()          ? finishText()
                                 : current.positions > 1 ? "Measure position " + juce::String (next) + " of " + juce::String (current.positions)
                                                         : juce::String ("Measure"));
    // Both ways are only measured again: each is first measured alone, through its own channel.
    measureButton.setEnabled (awaitingReview() || (! running && ! both && ! (again && ! positions.empty())));
    // A first series and a repeated one may not share positions: with two positions of a first
    // series kept, measuring again stays off until they are finished or removed.
    againButton.setEnabled (! running && canMeasureAgain() && (positions.empty() || again));
    stopButton.setEnabled (running);
    removeButton.setEnabled (! running && ! positions.empty());
    typeBox.setEnabled (! running);
    deviceBox.setEnabled (! running);
}

void MeasureDialog::setStatus (const juce::String& text)
{
    statusText = text;
    statusLabel.setText (text, juce::dontSendNotification);
}

// The prediction is made from an earlier measurement, so each channel taking part needs one.
bool MeasureDialog::canMeasureAgain() const
{
    return both ? state.hasMeasurement (0) && state.hasMeasurement (1) : state.hasMeasurement (channel);
}

// The button has two uses: with all positions in, it finishes the series, else it plays the next
// sweep. The tests repeat those of refreshButtons(), so a call that does not come from the button
// keeps to the same rules.
void MeasureDialog::measure()
{
    if (awaitingReview())
        return finish();
    if (both || (again && ! positions.empty()))
        return;
    again = false;
    begin (false);
}

void MeasureDialog::measureAgain()
{
    if (awaitingReview() || ! canMeasureAgain() || (! positions.empty() && ! again))
        return;
    // Set before begin() and kept for the whole series, because done() and finish() choose by it
    // what becomes of the result.
    again = true;
    begin (true);
}

void MeasureDialog::begin (bool isAgain)
{
    if (measuring.busy())
        return;
    // One input cannot be both: the loop-back would time the microphone against itself.
    if (current.device.reference == current.device.input)
    {
        setStatus ("The microphone and the reference must be different inputs.");
        return;
    }
    // The first sweep of a session may play below the stored level, unless the user has set the
    // level. The status, the sweep and later the file's comments use this played level.
    const double level = levelToPlay (current.levelDbfs, ! sessionHasSwept(), levelSetByUser);
    progress = 0.0;
    setStatus ((isAgain ? "Measuring again" : "Measuring") + juce::String (current.positions > 1 ? " position " + juce::String (positions.size() + 1) + " of " + juce::String (current.positions) : juce::String())
               + " at " + oneDecimal (level) + " dBFS... (Esc stops)");
    // This is what a sweep refused elsewhere is told is playing. nextSweepFor names another asker
    // for one sweep only; it is cleared here, and the next sweep is the window's own again.
    const auto what = both ? juce::String ("both ways") : "channel " + channelLetter (channel);
    measuring.setWho (((nextSweepFor.isNotEmpty() ? nextSweepFor : juce::String ("the editor's window")) + ", " + what).toStdString());
    nextSweepFor.clear();
    // The second output goes into a copy, so it does not reach the saved settings. With output 3
    // chosen for both ways, A plays on 3 and B on 4.
    auto playing = current;
    playing.device.secondOutput = both ? current.device.output + 1 : 0;
    playedLevelDbfs = level;
    measuring.start (playing, level);
    refreshButtons();
    // Esc reaches keyPressed() only while the dialog has the keyboard, which a clicked box or
    // button may have taken.
    grabKeyboardFocus();
}

void MeasureDialog::stop()
{
    measuring.stop();
}

// Esc counts as handled even when nothing plays, so it does not travel on to the window.
bool MeasureDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        stop();
        return true;
    }
    return false;
}

// An index of -1, which the list gives when no row is selected, is ignored. Later positions move
// up: after position 2 of 4 is removed, the old 3 is shown as 2 and the next sweep is again number
// 4.
void MeasureDialog::removePosition (int index)
{
    if (index < 0 || index >= static_cast<int> (positions.size()) || measuring.busy())
        return;
    positions.erase (positions.begin() + index);
    // With the last position gone the series is over, and either kind may be started.
    if (positions.empty())
        again = false;
    else
        setStatus ("Position " + juce::String (index + 1) + " removed: " + juce::String (positions.size()) + " of "
                   + juce::String (current.positions) + " kept; measure the next.");
    positionList.updateContent();
    refreshButtons();
    repaint();
}

// Takes each sweep's outcome. A problem leaves positions as they were; a good analysis is added,
// and the count then decides whether to ask for the next position, wait for a review or finish at
// once.
void MeasureDialog::done (Measuring::Outcome outcome)
{
    progress = 0.0;
    // A sweep the device refused never played; one stopped or checked did.
    if (outcome.analysis.problem != Problem::refused && ! sessionHasSwept())
    {
        sessionHasSwept() = true;
        // The box showed the quiet first level; from now on the level chosen plays, and the box says so.
        levelSlider.setValue (current.levelDbfs, juce::dontSendNotification);
    }
    if (outcome.analysis.problem == Problem::dropouts && ! dropoutRetried)
    {
        // One lost buffer can be chance: the same sweep once more before refusing.
        dropoutRetried = true;
        // begin() writes its own status, so the reason for the repeat is set after it. again is
        // passed on, so the repeat belongs to the same series.
        begin (again);
        setStatus (juce::String::fromUTF8 (outcome.analysis.message.c_str()) + "\nPlaying the sweep once more.");
        return;
    }
    // Reached by any outcome that is not a first dropout, so the next sweep has its one repeat
    // again. A second dropout in a row falls through to the refusal below.
    dropoutRetried = false;
    if (outcome.analysis.problem != Problem::none)
    {
        // Nothing half-made: the positions kept so far stay, this one is not added.
        setStatus (juce::String::fromUTF8 (outcome.analysis.message.c_str()));
        refreshButtons();
        return;
    }
    // Kept for turning arrival samples into milliseconds and for writing the impulse responses; a
    // later sweep overwrites it. The analysis is moved from on the next line and must not be read
    // after that.
    sampleRate = outcome.sampleRate;
    positions.push_back (std::move (outcome.analysis));
    positionList.updateContent();
    repaint();
    if (static_cast<int> (positions.size()) < current.positions)
    {
        setStatus ("Position " + juce::String (positions.size()) + " of " + juce::String (current.positions)
                   + " kept: move the microphone and measure the next.");
        refreshButtons();
        return;
    }
    if (current.positions > 1)
    {
        // Several positions are looked at before they count: one spoilt by a door or a cough is removed
        // and measured again.
        setStatus ("All " + juce::String (current.positions) + " positions measured: look at them (thin, behind their average), "
                   "remove any to measure it again, then " + finishText() + ".");
        refreshButtons();
        return;
    }
    finish();
}

juce::String MeasureDialog::finishText() const
{
    return again ? "Check against the prediction" : "Attach";
}

// At least as many, not exactly as many: if 4 positions are kept and the user lowers the number to
// 3, the series is ready for review. A single position is never reviewed, since done() finishes it
// at once.
bool MeasureDialog::awaitingReview() const noexcept
{
    return ! measuring.busy() && current.positions > 1 && static_cast<int> (positions.size()) >= current.positions;
}

// Averages what is kept and hands it on by the kind of series. The positions may be cleared only
// afterwards, because attach() still reads their impulse responses and their number.
void MeasureDialog::finish()
{
    if (positions.empty())
        return;
    const auto each = positionMeasurements();
    const auto average = averagePositions (each);
    if (again && both)
        checkSumAgainstPrediction (average);
    else if (again)
        checkAgainstPrediction (average);
    else
        attach (average);
    // Cleared whatever came of the result, also when the user declined to attach it, so the next
    // sweep begins a new series.
    positions.clear();
    again = false;
    positionList.updateContent();
    refreshButtons();
}

// Turns the average into the channel's loudspeaker measurement: compare it with the channel's
// processing, ask if they do not fit, take the processing away, write the files and only then
// attach. Leaving at an earlier step attaches nothing.
void MeasureDialog::attach (const measure::Measurement& average)
{
    if (theRoot == nullptr)
        return;
    // The loudspeaker alone: what the amplifier did to the sweep is taken away, so the prediction adds
    // the processing as it is now, as it does for a file.
    const bool delayInPhase = positions.front().referenceSamples >= 0.0;
    // Another output (the other channel's loudspeaker) divided by this channel's processing would be
    // "the loudspeaker alone" 100 dB wrong, and the fit's bands one Apply away.
    const auto mismatch = processingMismatch (average, measure::channelDsp (*theRoot->channels[channel]));
    // An empty text means the measurement fits. Without a dialog service nobody can agree to
    // attach it anyway, which counts as a refusal.
    if (! mismatch.empty())
    {
        const auto question = "This measurement does not fit channel " + channelLetter (channel).toStdString() + ": " + mismatch
                             + "\n\nCheck the output (now " + std::to_string (current.device.output) + "). Attach it anyway? "
                               "It is marked, and \"Fit to target\" refuses it.";
        if (dialogs == nullptr || ! dialogs->confirm (measureTitle, question, "Attach anyway", "Cancel"))
        {
            setStatus ("Not attached: the measurement does not fit channel " + channelLetter (channel) + ": "
                       + juce::String::fromUTF8 (mismatch.c_str()));
            return;
        }
    }
    const auto speaker = withoutProcessing (average, measure::channelDsp (*theRoot->channels[channel]), delayInPhase);
    juce::File preset = state.documentFile();
    if (preset == juce::File())
        preset = juce::File (juce::String::fromUTF8 (untitledPresetPath().c_str()));
    const juce::File text (juce::String::fromUTF8 (measuredPathFor (preset.getFullPathName().toStdString(), channel).c_str()));
    text.getParentDirectory().createDirectory();
    std::vector<std::string> comments {
        "Channel " + channelLetter (channel).toStdString() + ", measured through the sound card: sweep "
            + oneDecimal (current.lengthSeconds).toStdString() + " s, " + std::to_string (juce::roundToInt (sampleRate)) + " Hz, "
            + (current.gateMs > 0.0 ? "gate " + std::to_string (static_cast<int> (current.gateMs)) + " ms" : std::string ("whole response"))
            + ", " + std::to_string (positions.size()) + " position(s)",
        "The amplifier's processing (crossover, PEQ, gain, polarity) is taken away: the loudspeaker alone",
        // What it was measured with, as the command line's header says it: enough to measure alike again.
        "device " + current.device.type + (current.device.name.empty() ? std::string() : ":" + current.device.name) + ", output "
            + std::to_string (current.device.output) + ", microphone input " + std::to_string (current.device.input)
            + (current.device.reference > 0 ? ", loop-back reference input " + std::to_string (current.device.reference) : std::string()),
        "level " + oneDecimal (playedLevelDbfs).toStdString() + " dBFS",
        current.calibrationPath.empty() ? std::string ("no microphone calibration") : "calibration: " + current.calibrationPath };
    if (const auto leftOut = leftOutComment (positions, AnalysisOptions().snrLimitDb); ! leftOut.empty())
        comments.push_back (leftOut);
    // The mark travels inside the file with the reason, so the doubt is still there when the file
    // is read later.
    if (! mismatch.empty())
        comments.push_back (std::string (mismatchMark) + " " + mismatch);
    // The text and its impulse responses are one result: all whole, or the old ones kept.
    std::vector<std::pair<juce::File, std::string>> files { { text, measurementText (speaker, comments) } };
    // One impulse response for each position, numbered from 1; the path also depends on how many
    // there are. They join the text in one list, to be replaced together.
    for (size_t p = 0; p < positions.size(); ++p)
        files.push_back ({ juce::File (juce::String::fromUTF8 (impulsePathFor (text.getFullPathName().toStdString(), static_cast<int> (p) + 1,
                                                                               static_cast<int> (positions.size())).c_str())),
                           impulseWavBytes (positions[p].impulse, sampleRate) });
    if (const auto written = presetfile::replaceContents (files); written.failed())
    {
        setStatus ("The measurement could not be written to " + text.getFullPathName() + ": " + written.getErrorMessage()
                   + " Nothing was attached.");
        return;
    }
    // The impulse responses of an earlier measurement with more positions would pass for this one's.
    for (const auto& path : impulseFilesOf (text.getFullPathName().toStdString()))
        if (std::none_of (files.begin(), files.end(), [&path] (const auto& f) { return f.first.getFullPathName().toStdString() == path; }))
            juce::File (juce::String::fromUTF8 (path.c_str())).deleteFile();
    // Comes after the files are written, so the attached measurement has its text on disk.
    state.attachMeasurement (channel, text, speaker);
    setStatus ("Attached to channel " + channelLetter (channel) + ": " + text.getFileName() + " (impulse response beside it).");
}

// Holds a repeated measurement against what the first one and the present processing predict. The
// processing is read once, and the same copy is used for the range, the deviation and the state,
// so all three speak of the same settings.
void MeasureDialog::checkAgainstPrediction (const measure::Measurement& average)
{
    const auto& tuned = state.channel (channel);
    if (! tuned.measurement.has_value() || theRoot == nullptr)
        return;
    const auto dsp = measure::channelDsp (*theRoot->channels[channel]);
    auto range = measure::playingRange (*tuned.measurement, dsp, tuned.target);
    // Written as a negation so that a limit that is not a number is caught too. The fallback is
    // what was measured, within 20 Hz to 20 kHz: a measurement from 35 Hz to 22 kHz is held over
    // 35 Hz to 20 kHz.
    if (! (range.lowHz < range.highHz))
        range = { juce::jmax (20.0f, tuned.measurement->lowestHz()), juce::jmin (20000.0f, tuned.measurement->highestHz()) };
    const auto deviation = measure::predictionDeviation (average, *tuned.measurement, dsp, range);
    state.setMeasuredAgain (channel, average, deviation, dsp);
    keepMeasuredAgain (average, "Channel " + channelLetter (channel), deviation, range);
}

// The same check for both channels playing at once: the prediction is their sum, so it needs both
// measurements and the processing of both channels.
void MeasureDialog::checkSumAgainstPrediction (const measure::Measurement& average)
{
    const auto& a = state.channel (0);
    const auto& b = state.channel (1);
    if (! a.measurement.has_value() || ! b.measurement.has_value() || theRoot == nullptr)
        return;
    const auto range = measure::sumRange (*a.measurement, *b.measurement);
    const auto dspA = measure::channelDsp (*theRoot->channels[0]), dspB = measure::channelDsp (*theRoot->channels[1]);
    const auto deviation = measure::sumPredictionDeviation (average, *a.measurement, *b.measurement, dspA, dspB, range);
    state.setSumMeasuredAgain (average, deviation, dspA, dspB);
    keepMeasuredAgain (average, "Both ways together", deviation, range);
}

// Writes the repeated measurement to its file and tells the result. The callers have already put
// it into the state, so a failed write costs only the file: the deviation is still shown, with the
// error below it.
void MeasureDialog::keepMeasuredAgain (const measure::Measurement& average, const juce::String& what,
                                       const measure::Deviation& deviation, measure::FrequencyRange range)
{
    const juce::String held = "Measured again over " + juce::String (describeHz (range.lowHz)) + " - " + juce::String (describeHz (range.highHz))
                            + ": " + juce::String (measure::heldText (deviation)) + ".";
    // Kept beside the first measurement, as measured (processing included), with what it was held to:
    // other programs and scripts read both.
    juce::File preset = state.documentFile();
    if (preset == juce::File())
        preset = juce::File (juce::String::fromUTF8 (untitledPresetPath().c_str()));
    const juce::File text (juce::String::fromUTF8 (measuredAgainPathFor (preset.getFullPathName().toStdString(), both ? bothWays : channel).c_str()));
    text.getParentDirectory().createDirectory();
    const std::vector<std::string> comments {
        what.toStdString() + ", measured again through the sound card, the amplifier's processing included",
        "deviation from the prediction: " + juce::String (deviation.rmsDb, 3).toStdString() + " dB RMS, "
            + juce::String (deviation.maxDb, 3).toStdString() + " dB at most, over " + describeHz (range.lowHz) + " - " + describeHz (range.highHz) };
    const auto written = presetfile::replaceContent (text, measurementText (average, comments));
    setStatus (held + (written.wasOk() ? juce::String() : "\nIt could not be written to " + text.getFullPathName() + ": " + written.getErrorMessage()));
}

// Rows beyond the kept positions are left undrawn, as the list also asks for empty rows and for
// ones just removed.
void MeasureDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= static_cast<int> (positions.size()))
        return;
    // Its own dark ground: the list's is white, and white on white hid every row but the selected one.
    g.fillAll (selected ? juce::Colours::darkgrey : juce::Colour (0xff2c2c2c));
    g.setColour (juce::Colours::white);
    const auto& p = positions[static_cast<size_t> (row)];
    // The arrival is turned from samples into milliseconds: 480 samples at 48000 Hz give 10.00 ms.
    // The lower limit of 1 keeps a rate not yet known from dividing by 0.
    g.drawText ("Position " + juce::String (row + 1) + ": signal-to-noise " + juce::String (juce::roundToInt (p.worstSnrDb))
                    + " dB at its lowest, valid from " + juce::String (describeHz (p.validFromHz)) + ", arrival "
                    + juce::String (1000.0 * p.arrivalSamples / juce::jmax (1.0, sampleRate), 2) + " ms",
                4, 0, width - 8, height, juce::Justification::centredLeft);
}

// Draws the plot on the dialog's own ground, working the average out anew at each repaint from the
// positions still kept. Removing one therefore shows at once in the average.
void MeasureDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff202020));
    // The positions kept, thin, behind their power average.
    const auto area = juce::Rectangle<float> (330.0f, 204.0f, 300.0f, 200.0f);
    g.setColour (juce::Colours::black);
    g.fillRect (area);
    if (positions.empty())
        return;
    const auto each = positionMeasurements();
    const auto average = averagePositions (each);
    // The average's highest level sets the scale, so the plot fits at any playing level.
    float top = -200.0f;
    for (float hz : average.hz)
        top = std::max (top, average.levelAt (hz));
    auto draw = [&] (const measure::Measurement& m, juce::Colour colour, float width)
    {
        juce::Path path;
        for (int x = 0; x < static_cast<int> (area.getWidth()); ++x)
        {
            // A logarithmic scale over three decades: the left edge is 20 Hz, the middle 20 times
            // the root of 1000, about 632 Hz, and the right edge nears 20 kHz.
            const float hz = 20.0f * std::pow (1000.0f, x / area.getWidth());
            // The height covers 50 dB and starts 5 dB above the average's peak. At 200 pixels the
            // peak lies 20 pixels down, and what is 45 dB or more below it is held at the bottom
            // edge.
            const float y = area.getY() + juce::jlimit (0.0f, area.getHeight(), (top + 5.0f - m.levelAt (hz)) * area.getHeight() / 50.0f);
            if (x == 0)
                path.startNewSubPath (area.getX(), y);
            else
                path.lineTo (area.getX() + static_cast<float> (x), y);
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (width));
    };
    // The single positions come first, so that the average lies on top of them.
    for (const auto& m : each)
        draw (m, juce::Colours::grey, 0.8f);
    // In the channel's own colour, as the pages draw it.
    draw (average, channel == 1 ? controls::channelBBlue : controls::accent, 2.0f);
}

// Fixed places for a window that cannot be resized. The plot has no component of its own: paint()
// draws it at 330, 204 with a height of 200, so the space between the Remove button and the
// buttons at 426 must stay free.
void MeasureDialog::resized()
{
    typeLabel.setBounds (10, 10, 150, 22);
    typeBox.setBounds (165, 10, 250, 22);
    deviceLabel.setBounds (10, 36, 150, 22);
    deviceBox.setBounds (165, 36, 450, 22);
    int y = 68;
    // Puts a label and its control on the next line and moves y on by 26. The texts without a
    // control of their own step y by the same amount by hand.
    auto row = [&y] (juce::Label& label, juce::Component& control, int width = 150)
    {
        label.setBounds (10, y, 150, 22);
        control.setBounds (165, y, width, 22);
        y += 26;
    };
    row (outputLabel, outputBox, 80);
    outputMeaning.setBounds (10, y, 310, 22);
    y += 26;
    row (micLabel, micBox, 80);
    row (referenceLabel, referenceBox, 80);
    row (lengthLabel, lengthSlider);
    row (levelLabel, levelSlider);
    row (gateLabel, gateBox);
    gateValidity.setBounds (10, y, 310, 22);
    y += 26;
    row (smoothingLabel, smoothingBox);
    row (positionsLabel, positionsSlider);
    calibrationButton.setBounds (10, y, 110, 22);
    calibrationLabel.setBounds (125, y, 200, 22);
    pageToggle.setBounds (10, y + 32, 320, 22);
    positionList.setBounds (330, 68, 300, 100);
    removeButton.setBounds (330, 172, 130, 24);
    y = 426;
    measureButton.setBounds (10, y, 180, 28);
    againButton.setBounds (200, y, 130, 28);
    stopButton.setBounds (340, y, 80, 28);
    closeButton.setBounds (550, y, 80, 28);
    progressBar.setBounds (10, y + 36, 620, 20);
    statusLabel.setBounds (10, y + 62, 620, 90);
}
} // namespace capture
