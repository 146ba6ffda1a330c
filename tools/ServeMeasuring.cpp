/*
 * Measures a loudspeaker channel for a browser page, keeps the result, and can check it against a
 * prediction or fit EQ to it. command() validates a request and starts a sweep; the outcome comes
 * back through done(), which collects positions until enough are kept. A single position goes
 * straight on to finish(), while a set of several waits for "attach". The pending positions belong
 * to one channel and one kind of run, held in channel and again, so both must stay fixed while
 * positions are kept. state() and progress() report from the same members.
 */
#include "ServeMeasuring.h"

#include "capture/Loop.h"
#include "capture/MeasurementText.h"
#include "measure/Align.h"
#include "measure/Figures.h"
#include "measure/PredictionCheck.h"
#include "model/Tree.h"
#include "presets/PresetFile.h"
#include "session/EditSession.h"
#include "web/MeasuringPanel.h"

namespace
{
const char* letter (int channel) { return channel == 1 ? "B" : "A"; }

// The range a repeated measurement is judged over. When the playing range is empty or reversed,
// the measurement's own span is used, held within 20 Hz to 20 kHz: one from 5 Hz to 24000 Hz gives
// 20 to 20000.
measure::FrequencyRange checkedRange (const measure::Measurement& m, const measure::ChannelDsp& dsp)
{
    const auto range = measure::playingRange (m, dsp, {});
    if (range.lowHz < range.highHz)
        return range;
    return { std::max (20.0f, m.lowestHz()), std::min (20000.0f, m.highestHz()) };
}
} // namespace

// measuring takes devices, so devices has to stay declared before it in the class. The callbacks
// write members declared after measuring, so they must not run until construction has ended;
// start() is called from command() alone.
ServeMeasuring::ServeMeasuring (capture::DeviceChoice device)
    : folder (juce::File (juce::String::fromUTF8 (capture::untitledPresetPath().c_str())).getParentDirectory()),
      measuring (devices, [this] (double p) { progressNow = p; }, [this] (capture::Measuring::Outcome o) { done (std::move (o)); })
{
    devices.setChoosingHint ("see tessaro-preset measure --list-devices");
    settings.device = std::move (device);
}

// An empty string means nothing stands in the way. command() uses theRoot without testing it, so
// this has to be asked first.
std::string ServeMeasuring::whyNot() const
{
    return theRoot == nullptr ? "No amplifier is connected." : std::string();
}

measure::ChannelDsp ServeMeasuring::dsp (int c) const
{
    return measure::channelDsp (*theRoot->channels[c]);
}

// Every status text goes through here because generation() returns the counter: a change that does
// not raise it looks like no change. Fit and apply raise it themselves, as they leave the text
// alone.
void ServeMeasuring::setStatus (std::string text)
{
    status = std::move (text);
    ++changes;
}

// Returns an empty string when the request was accepted, otherwise the sentence to show. An
// accepted "measure" has only started: its result arrives later in done().
std::string ServeMeasuring::command (const juce::var& message)
{
    std::string error;
    const auto request = web::readMeasureRequest (message, channel, error);
    if (request.what.empty())
        return error;
    const auto& what = request.what;
    const int c = request.channel;
    // Names the member channel, the one in use, not the channel asked for: a request for B during
    // a sweep of A says that A is being measured.
    const auto busy = [this] { return std::string ("Channel ") + letter (channel) + " is being measured from a browser page: wait for the sweep to end or stop it."; };
    if (what == "stop")
    {
        measuring.stop();
        return {};
    }
    if (what == "measure" || what == "again")
    {
        // All refusals come before the first member is changed, so a refused request leaves the
        // kept positions and their settings as they were.
        if (measuring.busy())
            return busy();
        const bool isAgain = what == "again";
        if (c == 1)
            if (const auto why = measure::whyChannelBFollows (*theRoot); ! why.empty())
                return "Channel B cannot be measured on its own: " + why + ".";
        // finish() dereferences this channel's stored measurement when again is set, so a repeat
        // may not start without one.
        if (isAgain && ! speakers[static_cast<size_t> (c)].has_value())
            return std::string ("Channel ") + letter (c) + " has no measurement to measure again: measure and attach one first.";
        // Kept positions are averaged together, so they must share a channel and a kind of run.
        // With two positions of A kept, a request for B is refused until they are attached or
        // removed.
        if (! positions.empty() && (c != channel || isAgain != again))
            return "The positions kept belong to another measurement: attach them or remove them first.";
        // With three wanted and three kept, a fourth sweep is refused; removing one leaves two and
        // opens the way again.
        if (! positions.empty() && static_cast<int> (positions.size()) >= wanted)
            return "Every position is measured: attach them, or remove one to measure it again.";
        channel = c;
        again = isAgain;
        // The number wanted can change only while nothing is kept, so a set keeps the size it
        // began with. A request without a positive number reuses the last one.
        if (request.positions > 0 && positions.empty())
            wanted = request.positions;
        // Each channel plays through its own output (A the first, B the next), as the editor's dialog does.
        auto playing = settings;
        // Added on a copy, so that settings keeps the output of channel A: with output 3 set, B
        // plays through 4 and the next sweep still counts from 3.
        playing.device.output = settings.device.output + c;
        // Kept in a member because finish() writes the level into the measurement's file after the
        // sweep has ended.
        played = capture::levelToPlay (settings.levelDbfs, ! capture::sessionHasSwept(), false);
        measuring.setWho ("a browser page (tessaro-preset serve), channel " + std::string (letter (c)));
        measuring.start (playing, played);
        // A fit rests on the measurement this sweep may replace, so a pending one for the same
        // channel is dropped. One for the other channel stays.
        if (proposalChannel == c)
            proposal.reset();
        setStatus ("Measuring" + std::string (wanted > 1 ? " position " + std::to_string (positions.size() + 1) + " of " + std::to_string (wanted) : "")
                   + " at " + measure::fixed (played, 1) + " dBFS...");
        return {};
    }
    if (what == "remove")
    {
        if (measuring.busy())
            return busy();
        // Positions count from zero in the request and from one in the status: with three kept, 2
        // is the last accepted and is reported as position 3.
        if (request.position >= static_cast<int> (positions.size()))
            return "There is no such position.";
        positions.erase (positions.begin() + request.position);
        setStatus ("Position " + std::to_string (request.position + 1) + " removed: measure it again.");
        return {};
    }
    if (what == "attach")
    {
        // Serves both kinds of run, since finish() chooses by again. The test for empty matters
        // because finish() reads the first position. It is also the way to retry after the files
        // could not be written.
        if (measuring.busy() || positions.empty() || static_cast<int> (positions.size()) < wanted)
            return "Nothing to attach yet: measure every position first.";
        finish();
        return {};
    }
    if (what == "fit")
    {
        channel = c;
        const auto& speaker = speakers[static_cast<size_t> (c)];
        if (! speaker.has_value())
            return std::string ("Channel ") + letter (c) + " has no measurement: measure and attach one first.";
        if (c == 1)
            if (const auto why = measure::whyChannelBFollows (*theRoot); ! why.empty())
                return "Channel B cannot be fitted: " + why + ".";
        // The result is only held as a proposal here; the amplifier's EQ changes with "apply". A
        // failed fit returns before the assignment, so an earlier proposal survives it.
        auto result = measure::fitChannel (*speaker, *theRoot->channels[c], {});
        if (! result.ok)
            return result.error + ". Nothing was changed.";
        proposal = std::move (result);
        proposalChannel = c;
        ++changes;
        return {};
    }
    // apply
    if (! proposal.has_value())
        return "Nothing to apply: fit to target first.";
    // The channel that was fitted decides where the EQ goes, whatever channel this request names.
    // Without confirmation the proposal stays, so the page can ask again.
    if (! request.confirmed)
        return std::string ("Apply changes channel ") + letter (proposalChannel) + "'s EQ on the amplifier: confirm it on the page.";
    session::current().applyFit (*proposal, proposalChannel);
    proposal.reset();
    ++changes;
    return {};
}

// Receives the end of each sweep, good or bad, and decides whether to wait for another position,
// wait for the user, or finish.
void ServeMeasuring::done (capture::Measuring::Outcome outcome)
{
    progressNow = 0.0;
    // A refused sweep does not count as one played, but any other failure does. The flag is passed
    // to levelToPlay() for the next sweep.
    if (outcome.analysis.problem != capture::Problem::refused)
        capture::sessionHasSwept() = true;
    // A failed sweep adds no position and removes none, so the same position can simply be
    // measured again.
    if (outcome.analysis.problem != capture::Problem::none)
        return setStatus (outcome.analysis.message);
    sampleRate = outcome.sampleRate;
    positions.push_back (std::move (outcome.analysis));
    if (static_cast<int> (positions.size()) < wanted)
        return setStatus ("Position " + std::to_string (positions.size()) + " of " + std::to_string (wanted)
                          + " kept: move the microphone and measure the next.");
    if (wanted > 1)
        return setStatus ("All " + std::to_string (wanted) + " positions measured: look at them (thin, behind their average), "
                          "remove any to measure it again, then " + (again ? "check them against the prediction." : "attach them."));
    finish();
}

// Turns the kept positions into one result; there must be at least one. A repeat is compared with
// the prediction, a first measurement becomes the channel's loudspeaker.
void ServeMeasuring::finish()
{
    std::vector<measure::Measurement> each;
    for (const auto& p : positions)
        each.push_back (p.measurement);
    const auto average = capture::averagePositions (each);
    const auto processing = dsp (channel);
    // Only a stem from which the measurement paths are derived; no preset is written under this
    // name here.
    const auto untitled = folder.getChildFile ("Untitled.kdp").getFullPathName().toStdString();
    folder.createDirectory();
    const auto c = static_cast<size_t> (channel);
    const auto fileOf = [] (const std::string& path) { return juce::File (juce::String::fromUTF8 (path.c_str())); };
    if (again)
    {
        // The repeat was recorded with the amplifier's processing in it, so it is compared as it
        // stands and nothing is taken away from it.
        const auto range = checkedRange (*speakers[c], processing);
        const auto deviation = measure::predictionDeviation (average, *speakers[c], processing, range);
        measuredAgain[c] = average;
        againDeviation[c] = deviation;
        // The processing in force is kept beside the deviation so that state() can tell whether
        // the check still describes the current settings.
        againDsp[c] = processing;
        const auto path = capture::measuredAgainPathFor (untitled, channel);
        const auto written = presetfile::replaceContent (fileOf (path), capture::measurementText (average, {
            std::string ("Channel ") + letter (channel) + ", measured again through the sound card, the amplifier's processing included",
            "deviation from the prediction: " + measure::fixed (deviation.rmsDb, 3) + " dB RMS, " + measure::fixed (deviation.maxDb, 3)
                + " dB at most, over " + capture::describeHz (range.lowHz) + " - " + capture::describeHz (range.highHz) }));
        positions.clear();
        again = false;
        return setStatus ("Measured again over " + capture::describeHz (range.lowHz) + " - " + capture::describeHz (range.highHz) + ": "
                          + measure::heldText (deviation) + "." + (written.wasOk() ? "" : " It could not be written to " + path + "."));
    }
    // The loudspeaker alone, as the editor attaches it: another output's sound is refused, not attached.
    if (const auto mismatch = capture::processingMismatch (average, processing); ! mismatch.empty())
    {
        // The whole set is dropped, so the next sweep starts a new one. A measurement attached
        // earlier stays in place.
        positions.clear();
        return setStatus (std::string ("Not attached: the measurement does not fit channel ") + letter (channel) + ": " + mismatch);
    }
    const auto speaker = capture::withoutProcessing (average, processing, positions.front().referenceSamples >= 0.0);
    const auto text = capture::measuredPathFor (untitled, channel);
    std::vector<std::pair<juce::File, std::string>> files { { fileOf (text), capture::measurementText (speaker, {
        std::string ("Channel ") + letter (channel) + ", measured through the sound card from a browser page: sweep "
            + measure::fixed (settings.lengthSeconds, 1) + " s, " + std::to_string (static_cast<int> (sampleRate)) + " Hz, whole response, "
            + std::to_string (positions.size()) + " position(s)",
        "The amplifier's processing (crossover, PEQ, gain, polarity) is taken away: the loudspeaker alone",
        "device " + settings.device.type + (settings.device.name.empty() ? std::string() : ":" + settings.device.name) + ", output "
            + std::to_string (settings.device.output + channel) + ", microphone input " + std::to_string (settings.device.input)
            + (settings.device.reference > 0 ? ", loop-back reference input " + std::to_string (settings.device.reference) : std::string()),
        "level " + measure::fixed (played, 1) + " dBFS" }) } };
    // Each position gets its own impulse file, numbered from one: three positions give 1 to 3 of
    // 3. They go with the text file in a single replaceContents() call.
    for (size_t p = 0; p < positions.size(); ++p)
        files.push_back ({ fileOf (capture::impulsePathFor (text, static_cast<int> (p) + 1, static_cast<int> (positions.size()))),
                           capture::impulseWavBytes (positions[p].impulse, sampleRate) });
    // The positions are kept on failure, so "attach" can write them again without new sweeps, and
    // the earlier attached measurement stays.
    if (const auto written = presetfile::replaceContents (files); written.failed())
        return setStatus ("The measurement could not be written to " + text + ": " + written.getErrorMessage().toStdString()
                          + " Nothing was attached.");
    speakers[c] = speaker;
    // An earlier check was made against the measurement just replaced, so it no longer applies.
    measuredAgain[c].reset();
    positions.clear();
    setStatus (std::string ("Attached to channel ") + letter (channel) + ": " + fileOf (text).getFileName().toStdString() + ".");
}

ServeMeasuring::Progress ServeMeasuring::progress() const
{
    return { measuring.busy(), progressNow, status };
}

// The panel points into this object's own measurements and proposal instead of copying them, so it
// must not be kept beyond this call.
juce::var ServeMeasuring::state()
{
    web::MeasuringPanel panel;
    const auto c = static_cast<size_t> (channel);
    panel.channel = channel;
    panel.busy = measuring.busy();
    panel.positionsWanted = wanted;
    // True only for a complete set of several positions with no sweep running, the moment when the
    // user looks them over and attaches.
    panel.review = ! panel.busy && wanted > 1 && static_cast<int> (positions.size()) >= wanted;
    panel.status = status;
    // The level the next sweep would use, worked out as command() does, not the level of the last
    // one.
    panel.levelDbfs = capture::levelToPlay (settings.levelDbfs, ! capture::sessionHasSwept(), false);
    for (const auto& p : positions)
        panel.positions.push_back (p.measurement);
    // dsp() needs theRoot, so without an amplifier the attached measurement, its check and the
    // proposal are all left out.
    if (speakers[c].has_value() && theRoot != nullptr)
    {
        panel.attached = &*speakers[c];
        panel.dsp = dsp (channel);
        if (measuredAgain[c].has_value())
        {
            panel.again = &*measuredAgain[c];
            panel.againCurrent = measure::sameProcessing (againDsp[c], panel.dsp);
            panel.againDeviation = againDeviation[c];
        }
        if (proposal.has_value() && proposalChannel == channel)
            panel.proposal = &*proposal;
    }
    return web::panelState (panel);
}
