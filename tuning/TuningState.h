// What each channel is tuned against in the editor: an attached measurement and a target, remembered
// in the editor's settings for the preset file they were used with (never in the preset itself).
#pragma once

#include "measure/Prediction.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <optional>
#include <string>

namespace tuning
{
struct ChannelTuning
{
    std::optional<measure::Measurement> measurement;
    /** The file the measurement was read from (full path, UTF-8). */
    std::string measurementPath;
    measure::Target target;
    /** As the CLI takes it: "flat", "tilt=DB_PER_OCT" or a file's path. */
    std::string targetText = "flat";
    /** A measurement made again after an edit, as it played (through the processing): drawn over the
        prediction; dropped when the measurement changes. Never stored. */
    std::optional<measure::Measurement> measuredAgain;
    /** How far it lay from the prediction over the fit's range. */
    measure::Deviation againDeviation;
    /** The processing it was made through: with other settings it is only "measured with earlier
        settings", and its figure says nothing. */
    measure::ChannelDsp againDsp {};
};

/** Both channels' measurement and target. Broadcasts on every change so both pages' graphs repaint.
    Message thread only. */
class TuningState final : public juce::ChangeBroadcaster
{
public:
    /** settings: where the choices are kept (the editor's settings file); documentFile: the preset file
        open now (no file for an unsaved preset, whose choices live only in memory). */
    TuningState (std::function<juce::PropertiesFile*()> settings, std::function<juce::File()> documentFile);

    /** The one the pages use: the editor's settings file and theDocument's file, unless a
        ScopedTuningState has installed another. */
    static TuningState& instance();

    const ChannelTuning& channel (int index) const noexcept { return channels[index == 1 ? 1 : 0]; }
    bool hasMeasurement (int index) const noexcept { return channel (index).measurement.has_value(); }
    /** Counts the changes of measurement or target: a drawing may keep what it looked up until it moves. */
    int generation() const noexcept { return changes; }

    /** Reads the file and attaches it to the channel; the reason when it was refused (then the channel
        keeps what it had). */
    std::string attachMeasurement (int index, const juce::File& file);
    /** A measurement just written to file by the editor itself: attached without reading it back, which
        would hold the message thread longer than a frame. */
    void attachMeasurement (int index, const juce::File& file, measure::Measurement written);
    void removeMeasurement (int index);
    /** A measurement made again through dsp (the channel's processing at that sweep) and how far it lay
        from the prediction. */
    void setMeasuredAgain (int index, measure::Measurement measured, measure::Deviation deviation, const measure::ChannelDsp& dsp);
    /** Whether the channel's measurement made again was made through dsp (the settings now). */
    bool measuredAgainWith (int index, const measure::ChannelDsp& dsp) const;
    /** Both ways measured again together (one microphone) through dspA and dspB, and how far that lay from
        their predicted sum; dropped when either measurement changes. Never stored. */
    void setSumMeasuredAgain (measure::Measurement measured, measure::Deviation deviation, const measure::ChannelDsp& dspA,
                              const measure::ChannelDsp& dspB);
    const std::optional<measure::Measurement>& sumMeasuredAgain() const noexcept { return sumAgain; }
    const measure::Deviation& sumAgainDeviation() const noexcept { return sumDeviation; }
    /** Whether both ways were measured again together through these settings. */
    bool sumMeasuredAgainWith (const measure::ChannelDsp& dspA, const measure::ChannelDsp& dspB) const;

    /** The settings file the choices are kept in (the measuring dialog keeps its own there), or null. */
    juce::PropertiesFile* settings() const { return settingsFile ? settingsFile() : nullptr; }
    /** The preset file open now (none for an unsaved preset). */
    juce::File documentFile() const { return currentDocument ? currentDocument() : juce::File(); }
    /** targetText as the command line takes it ("flat", "tilt=-1.0", a file); the reason when refused. */
    std::string setTarget (int index, const std::string& targetText);

    /** When another preset file is open than the one the choices belong to, reads that file's choices
        from the settings (a file named there that cannot be read any more is left out). Cheap otherwise:
        the graphs call it before drawing. */
    void followDocument();
    /** The open preset was saved under a new name (Save as): its choices are kept for that name
        at once, whether or not a graph has been drawn since, and whatever the name held before.
        Call followDocument before the save, so the choices are the saved document's. */
    void documentSavedAs (const juce::File& presetFile);

    /** The settings key of a preset file. */
    static juce::String settingsKey (const juce::File& presetFile);

private:
    void store();
    void load (const juce::File& presetFile);

    std::optional<measure::Measurement> sumAgain;
    measure::Deviation sumDeviation;
    measure::ChannelDsp sumDsp[2] {};
    std::function<juce::PropertiesFile*()> settingsFile;
    std::function<juce::File()> currentDocument;
    /** Copies the measurements (text and impulse responses) and target files beside presetFile
        under its name and refers to those. */
    void adoptFiles (const juce::File& presetFile, const juce::File& previous);
    juce::File followedFile;
    bool followed = false;
    int changes = 0;
    ChannelTuning channels[2];
};
/** Installs a fresh state as TuningState::instance() while it lives (tests: pages built meanwhile use it),
    and restores the previous one afterwards. */
class ScopedTuningState
{
public:
    ScopedTuningState (std::function<juce::PropertiesFile*()> settings, std::function<juce::File()> documentFile);
    ~ScopedTuningState();
    ScopedTuningState (const ScopedTuningState&) = delete;
    ScopedTuningState& operator= (const ScopedTuningState&) = delete;

    TuningState& state() noexcept { return fresh; }

private:
    TuningState fresh;
    TuningState* previous;
};
} // namespace tuning
