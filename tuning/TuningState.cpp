// Measurement and target per channel, kept per preset file in the editor's settings.
#include "TuningState.h"

#include "measure/PredictionCheck.h"

#include "capture/Loop.h"
#include "capture/MeasurementText.h"
#include "presets/PresetFile.h"
#include "presets/RecentFiles.h"
#include "presets/presetDocument.h"

namespace tuning
{
// Both functions are called anew at each use, so the state notices when another preset is opened.
// Either may be empty: without settings nothing is stored, and without a document function the
// preset counts as unsaved.
TuningState::TuningState (std::function<juce::PropertiesFile*()> settings, std::function<juce::File()> documentFile)
    : settingsFile (std::move (settings)), currentDocument (std::move (documentFile))
{
}

namespace
{
TuningState* installed = nullptr;
}

TuningState& TuningState::instance()
{
    if (installed != nullptr)
        return *installed;
    // Built only when a call finds no installed state, so code running under a ScopedTuningState
    // does not create it through here.
    static TuningState state { [] { return &RecentFiles::instance().settings(); },
                               [] { return theDocument != nullptr ? theDocument->getFile() : juce::File(); } };
    return state;
}

ScopedTuningState::ScopedTuningState (std::function<juce::PropertiesFile*()> settings, std::function<juce::File()> documentFile)
    : fresh (std::move (settings), std::move (documentFile)), previous (installed)
{
    installed = &fresh;
}

// Scopes may nest, but they must end in the reverse order of their creation, as each puts back the
// pointer it found.
ScopedTuningState::~ScopedTuningState()
{
    installed = previous;
}

juce::String TuningState::settingsKey (const juce::File& presetFile)
{
    // The full path is part of the key, so a preset moved or renamed outside the editor starts
    // without an entry.
    return "tuning " + presetFile.getFullPathName();
}

std::string TuningState::attachMeasurement (int index, const juce::File& file)
{
    // Catches up with the open preset first; otherwise the next followDocument call from a graph
    // would load that preset's entry over the measurement attached here.
    followDocument();
    const auto path = file.getFullPathName().toStdString();
    auto read = measure::readMeasurementFile (path);
    if (! read.ok)
        return read.error;
    attachMeasurement (index, file, std::move (read.measurement));
    return {};
}

void TuningState::attachMeasurement (int index, const juce::File& file, measure::Measurement written)
{
    followDocument();
    // Only index 1 means the second channel; other values, negative ones included, fall back to
    // the first, so the array is not overrun.
    auto& c = channels[index == 1 ? 1 : 0];
    c.measurement = std::move (written);
    c.measurementPath = file.getFullPathName().toStdString();
    // The repeat was compared with a prediction made from the old measurement, so it no longer
    // applies. The sum depends on both channels, and a new measurement in either one drops it.
    c.measuredAgain.reset();
    sumAgain.reset();
    store();
    ++changes;
    sendChangeMessage();
}

// The measurement's file stays on disk and the channel's target is kept; the stored entry gets an
// empty path, which load skips.
void TuningState::removeMeasurement (int index)
{
    followDocument();
    auto& c = channels[index == 1 ? 1 : 0];
    c.measurement.reset();
    c.measurementPath.clear();
    c.measuredAgain.reset();
    sumAgain.reset();
    store();
    ++changes;
    sendChangeMessage();
}

// Keeps the processing of both channels beside the result, so that sumMeasuredAgainWith can later
// tell whether it still matches.
void TuningState::setSumMeasuredAgain (measure::Measurement measured, measure::Deviation deviation,
                                       const measure::ChannelDsp& dspA, const measure::ChannelDsp& dspB)
{
    sumAgain = std::move (measured);
    sumDeviation = deviation;
    sumDsp[0] = dspA;
    sumDsp[1] = dspB;
    ++changes;
    sendChangeMessage();
}

void TuningState::setMeasuredAgain (int index, measure::Measurement measured, measure::Deviation deviation,
                                    const measure::ChannelDsp& dsp)
{
    auto& c = channels[index == 1 ? 1 : 0];
    c.measuredAgain = std::move (measured);
    c.againDeviation = deviation;
    c.againDsp = dsp;
    ++changes;
    sendChangeMessage();
}

bool TuningState::measuredAgainWith (int index, const measure::ChannelDsp& dsp) const
{
    const auto& c = channel (index);
    // Dropping a repeat measurement leaves its old processing in againDsp, so the value's presence
    // has to be tested as well as the settings.
    return c.measuredAgain.has_value() && measure::sameProcessing (c.againDsp, dsp);
}

bool TuningState::sumMeasuredAgainWith (const measure::ChannelDsp& dspA, const measure::ChannelDsp& dspB) const
{
    return sumAgain.has_value() && measure::sameProcessing (sumDsp[0], dspA) && measure::sameProcessing (sumDsp[1], dspB);
}

std::string TuningState::setTarget (int index, const std::string& targetText)
{
    followDocument();
    // Parsed before anything is assigned, so refused text leaves both target and targetText alone.
    // The text is kept too, because store writes it and load parses it again.
    auto read = measure::readTarget (targetText);
    if (! read.ok)
        return read.error;
    auto& c = channels[index == 1 ? 1 : 0];
    c.target = std::move (read.target);
    c.targetText = targetText;
    store();
    ++changes;
    sendChangeMessage();
    return {};
}

void TuningState::followDocument()
{
    // The file actually written and read ("show" is saved as "show.kdp"), so both name one entry.
    const auto file = currentDocument ? presetfile::withPresetExtension (currentDocument()) : juce::File();
    // Before the first call followedFile is an empty File, the same as for an unsaved preset. The
    // flag keeps the first call from taking that for a document already followed.
    if (followed && file == followedFile)
        return;
    const bool wasUnsaved = followed && followedFile == juce::File();
    followed = true;
    followedFile = file;
    auto* settings = settingsFile && file != juce::File() ? settingsFile() : nullptr;
    // Adoption happens only on the step from unsaved to a file without an entry. If "show.kdp"
    // already has one, or the previous document had a file too, the new file's entry replaces the
    // choices in memory. followedFile must be set by now, as store takes its key from it.
    if (wasUnsaved && settings != nullptr && ! settings->containsKey (settingsKey (file)))
    {
        // An unsaved preset saved under a name keeps what was attached to it, as files of its own.
        adoptFiles (file, juce::File (juce::String::fromUTF8 (capture::untitledPresetPath().c_str())));
        store();
    }
    else
        load (file);
    ++changes;
    sendChangeMessage();
}

namespace
{
/** Copies a measurement's text and its impulse responses to to, as one result; WAVs an earlier
    measurement left there go, so none is taken for this one's. */
bool copyMeasurement (const std::string& from, const std::string& to)
{
    const auto fileOf = [] (const std::string& path) { return juce::File (juce::String::fromUTF8 (path.c_str())); };
    if (fileOf (from) == fileOf (to))
        return true;
    // Everything is read into memory first and then replaced in one call, so a measurement text
    // that cannot be read within the 64 MiB limit stops the copy before any target is touched. An
    // impulse file that cannot be read is just left out.
    std::vector<std::pair<juce::File, std::string>> files (1);
    files[0].first = fileOf (to);
    if (presetfile::readContentLimited (fileOf (from), 64u << 20, files[0].second) != presetfile::ReadStatus::ok)
        return false;
    // The two lists are paired by index, so impulseFilesOf has to return as many names, in the
    // same order, for either path.
    const auto sources = capture::impulseFilesOf (from), targets = capture::impulseFilesOf (to);
    for (size_t i = 0; i < sources.size(); ++i)
    {
        std::string bytes;
        if (presetfile::readContentLimited (fileOf (sources[i]), 64u << 20, bytes) == presetfile::ReadStatus::ok)
            files.push_back ({ fileOf (targets[i]), std::move (bytes) });
    }
    if (presetfile::replaceContents (files).failed())
        return false;
    // Runs only after the replace went through, so a failed copy does not delete the WAVs already
    // there.
    for (size_t i = 0; i < targets.size(); ++i)
        if (! fileOf (sources[i]).existsAsFile())
            fileOf (targets[i]).deleteFile();
    return true;
}
} // namespace

void TuningState::adoptFiles (const juce::File& presetFile, const juce::File& previous)
{
    // What was measured again through these settings goes with them: the report and the next session
    // find it under the preset's own name.
    const auto keepAgain = [&] (int which)
    {
        const auto from = juce::File (juce::String::fromUTF8 (capture::measuredAgainPathFor (previous.getFullPathName().toStdString(), which).c_str()));
        const auto to = juce::File (juce::String::fromUTF8 (capture::measuredAgainPathFor (presetFile.getFullPathName().toStdString(), which).c_str()));
        std::string bytes;
        if (from != to && presetfile::readContentLimited (from, measure::maxMeasurementBytes, bytes) == presetfile::ReadStatus::ok)
            presetfile::replaceContent (to, bytes);
    };
    for (int c = 0; c < 2; ++c)
        if (channels[c].measuredAgain.has_value())
            keepAgain (c);
    if (sumAgain.has_value())
        keepAgain (capture::bothWays);

    // A saved preset refers to files of its own: another preset's (or an unsaved one's "Untitled")
    // files are overwritten by the next measurement made there.
    for (int c = 0; c < 2; ++c)
    {
        auto& channel = channels[c];
        if (! channel.measurementPath.empty())
        {
            // The path is switched only when the copy succeeded; otherwise the channel goes on
            // referring to the file it had.
            const auto own = capture::measuredPathFor (presetFile.getFullPathName().toStdString(), c);
            if (copyMeasurement (channel.measurementPath, own))
                channel.measurementPath = own;
        }
        const juce::File target (juce::String::fromUTF8 (channel.targetText.c_str()));
        if (juce::File::isAbsolutePath (target.getFullPathName()) && target.existsAsFile())
        {
            // For show.kdp this gives show.target-A.txt or show.target-B.txt in the preset's
            // folder. Target text that names no existing file does not get here and stays as it
            // was given.
            const auto own = presetFile.getParentDirectory().getChildFile (presetFile.getFileNameWithoutExtension()
                                                                           + ".target-" + (c == 1 ? "B" : "A") + ".txt");
            // Through the same checked, synced replace as every other file the editor writes.
            std::string bytes;
            if (target == own
                || (presetfile::readContentLimited (target, measure::maxMeasurementBytes, bytes) == presetfile::ReadStatus::ok
                    && presetfile::replaceContent (own, bytes).wasOk()))
                channel.targetText = own.getFullPathName().toStdString();
        }
    }
}

void TuningState::documentSavedAs (const juce::File& presetFile)
{
    // What is in memory belongs to the document as it was before the save (the caller followed it
    // then); a later repaint must not read the new name's entry, empty or stale, over it.
    const auto file = presetfile::withPresetExtension (presetFile);
    if (file == juce::File())
        return;
    const auto previous = followedFile != juce::File() ? followedFile : juce::File (juce::String::fromUTF8 (capture::untitledPresetPath().c_str()));
    // Marking the new file as followed makes the next followDocument return early, and makes store
    // write under the new key.
    followed = true;
    followedFile = file;
    adoptFiles (file, previous);
    store();
}

void TuningState::store()
{
    // An unsaved preset's choices stay in memory: there is no file to keep them for.
    auto* settings = settingsFile && followedFile != juce::File() ? settingsFile() : nullptr;
    if (settings == nullptr)
        return;
    auto* record = new juce::DynamicObject();
    for (int c = 0; c < 2; ++c)
    {
        const auto prefix = juce::String (c == 0 ? "a" : "b");
        record->setProperty (prefix + "Measurement", juce::String::fromUTF8 (channels[c].measurementPath.c_str()));
        record->setProperty (prefix + "Target", juce::String::fromUTF8 (channels[c].targetText.c_str()));
    }
    settings->setValue (settingsKey (followedFile), juce::JSON::toString (juce::var (record), true));
    settings->saveIfNeeded();
}

void TuningState::load (const juce::File& presetFile)
{
    // Both channels start from the defaults, no measurement and a flat target, so nothing is
    // carried over from the previous preset when an entry or a file cannot be read.
    for (auto& c : channels)
        c = ChannelTuning();
    auto* settings = settingsFile && presetFile != juce::File() ? settingsFile() : nullptr;
    if (settings == nullptr)
        return;
    const auto record = juce::JSON::parse (settings->getValue (settingsKey (presetFile)));
    if (! record.isObject())
        return;
    for (int c = 0; c < 2; ++c)
    {
        const auto prefix = juce::String (c == 0 ? "a" : "b");
        const auto measurement = record.getProperty (prefix + "Measurement", {}).toString();
        const auto target = record.getProperty (prefix + "Target", {}).toString();
        if (measurement.isNotEmpty())
        {
            // A failed read leaves the path empty in memory only. The settings entry keeps it
            // until the next store, so a file that is back before then is found by the next load.
            auto read = measure::readMeasurementFile (measurement.toStdString());
            if (read.ok)
            {
                channels[c].measurement = std::move (read.measurement);
                channels[c].measurementPath = measurement.toStdString();
            }
        }
        if (target.isNotEmpty())
        {
            auto read = measure::readTarget (target.toStdString());
            if (read.ok)
            {
                channels[c].target = std::move (read.target);
                channels[c].targetText = target.toStdString();
            }
        }
    }
}
} // namespace tuning
