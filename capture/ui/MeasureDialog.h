// "Measure…": the device and its channels, the sweep, the window, smoothing, the microphone's
// calibration and the positions; a progress bar and Stop (Esc). A measurement is attached to the
// channel only when it is whole; "Measure again" holds a new one against the prediction.
#pragma once

#include "capture/audio/Measuring.h"

#include "capture/Loop.h"

#include "link/SessionInterfaces.h"
#include "tuning/TuningState.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <optional>

namespace capture
{
extern const char* const measureTitle;
extern const char* const measureAgainTitle;

/** The editor's audio devices, made when first asked for (nothing is opened then). */
AudioDevices& editorAudioDevices();


class MeasureDialog final : public juce::Component, private juce::ListBoxModel
{
public:
    using ChooseFile = std::function<std::optional<juce::File> (const juce::String& title, const juce::String& filter)>;

    MeasureDialog (AudioDevices& devices, tuning::TuningState& state, int channel, osc::DialogService* dialogs,
                   ChooseFile chooseFile);
    ~MeasureDialog() override;

    /** Shows it in a window of its own (not modal: the pages stay usable and the graphs redraw); the
        window owns it. */
    static MeasureDialog* show (tuning::TuningState& state, int channel, osc::DialogService* dialogs, ChooseFile chooseFile);
    /** "Measure…" on the crossover page: asks which channel, or, with both ways measured (after Align,
        say), offers both ways measured again together against their sum. */
    static void showForCrossover (tuning::TuningState& state, osc::DialogService* dialogs, ChooseFile chooseFile);

    /** What the buttons do, for the keys and the tests. With several positions, once all are measured
        the Measure button attaches them (or checks them against the prediction). */
    void measure();
    void measureAgain();
    void stop();
    bool busy() const noexcept { return measuring.busy(); }
    void removePosition (int index);

    const MeasureSettings& settings() const noexcept { return current; }
    void setSettings (const MeasureSettings& s);
    /** Said after the last sweep: what was attached, a check that refused the recording, the prediction held. */
    const juce::String& status() const noexcept { return statusText; }
    int positionsKept() const noexcept { return static_cast<int> (positions.size()); }
    double progressShown() const noexcept { return progress; }
    double longestMessageThreadMs() const noexcept { return measuring.longestMessageThreadMs(); }
    /** The level the level box shows: what the next sweep plays at. */
    double levelShown() const { return levelSlider.getValue(); }
    /** Who the next sweep is for, as a sweep refused elsewhere names it ("a browser page"); after it, the
        window's own again. */
    void nextSweepIsFor (const juce::String& who) { nextSweepFor = who; }
    /** The positions measured so far (the curves the dialog draws thin), and how many are asked for. */
    std::vector<measure::Measurement> positionMeasurements() const;
    int positionsWanted() const noexcept { return current.positions; }
    int channelMeasured() const noexcept { return both ? bothWays : channel; }
    /** Every position measured, waiting for Attach (or the check) after the user looked at them. */
    bool awaitingReview() const noexcept;
    /** "TYPE:NAME" as the device boxes show them ("Default" for the type's default device). */
    juce::String deviceShown() const { return typeBox.getText() + ":" + deviceBox.getText(); }

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    int getNumRows() override { return static_cast<int> (positions.size()); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    void begin (bool again);
    void done (Measuring::Outcome outcome);
    void attach (const measure::Measurement& average);
    void checkAgainstPrediction (const measure::Measurement& average);
    void checkSumAgainstPrediction (const measure::Measurement& average);
    void keepMeasuredAgain (const measure::Measurement& average, const juce::String& what, const measure::Deviation& deviation,
                            measure::FrequencyRange range);
    bool canMeasureAgain() const;
    void readControls();
    void showControls();
    void refreshButtons();
    void setStatus (const juce::String& text);

    AudioDevices& devices;
    tuning::TuningState& state;
    const int channel;
    const bool both;
    osc::DialogService* dialogs;
    ChooseFile chooseFile;
    MeasureSettings current;
    bool levelSetByUser = false;
    bool dropoutRetried = false;
    bool again = false;
    Measuring measuring;
    std::vector<Analysis> positions;
    double progress = 0.0, sampleRate = 48000.0;
    /** The level the last sweep played at, for the measurement's header. */
    double playedLevelDbfs = -30.0;
    juce::String statusText, nextSweepFor;

    /** The audio system and its device (for JACK: the client to play into and record from). Our own
        boxes: the library's chooser showed "<< none >>" whenever the device was closed, which it is
        between sweeps. */
    juce::Label typeLabel, deviceLabel;
    juce::ComboBox typeBox, deviceBox;
    void fillDevices();
    void readDeviceChoice();
    juce::String finishText() const;
    /** Averages the positions and attaches the result, or holds it against the prediction. */
    void finish();
    juce::Label outputLabel, micLabel, referenceLabel, lengthLabel, levelLabel, gateLabel, smoothingLabel,
        positionsLabel, calibrationLabel, gateValidity, outputMeaning, statusLabel;
    juce::ComboBox outputBox, micBox, referenceBox, gateBox, smoothingBox;
    juce::Slider lengthSlider, levelSlider, positionsSlider;
    juce::TextButton calibrationButton, measureButton, againButton, stopButton, removeButton, closeButton;
    /** Lets a browser page run this loop with these settings (it plays sound through this computer). */
    juce::ToggleButton pageToggle;
    juce::ProgressBar progressBar { progress };
    juce::ListBox positionList;
};
} // namespace capture
