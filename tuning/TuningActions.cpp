// Choosing measurements and targets, and confirming a fit or an alignment.
#include "TuningActions.h"
#include "measure/Figures.h"

#include "capture/Loop.h"

#include "model/Tree.h"
#include "session/EditSession.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace tuning
{
// The escaped bytes are the UTF-8 form of the ellipsis, written out so that the strings do not
// depend on how the source file is encoded.
const char* const measurementTitle = "Measurement\xe2\x80\xa6";
const char* const targetTitle = "Target\xe2\x80\xa6";
const char* const fitTitle = "Fit to target\xe2\x80\xa6";
const char* const alignTitle = "Align";
const char* const matchLevelsTitle = "Match levels";

namespace
{
using measure::fixed;
const char* const measurementFilter = "*.txt;*.frd;*.csv;*.zma";
// The order matters: chooseTarget() lists these after "Flat" and finds the chosen one again by its
// position.
const float tilts[] = { -0.5f, -1.0f, -1.5f, -2.0f, 0.5f, 1.0f };

std::string channelName (int channel) { return channel == 0 ? "A" : "B"; }

// Each line gets a line break, the last one too, and an empty entry becomes a blank line.
std::string joined (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}


// The path is decoded as UTF-8 explicitly, so names with accents or other scripts read correctly
// in the dialogs.
std::string fileName (const std::string& path) { return juce::File (juce::String::fromUTF8 (path.c_str())).getFileName().toStdString(); }
} // namespace

int chooseChannel (osc::DialogService* dialogs, const std::string& title)
{
    if (dialogs == nullptr)
        return -1;
    // The options stand in channel order, so the position of the answer is the channel number.
    return dialogs->choose (title, "For which channel?", { "Channel A", "Channel B" }, "Choose");
}

bool chooseForEitherChannel (bool measurement, TuningState& state, const ChooseFile& chooseFile, osc::DialogService* dialogs)
{
    const int channel = chooseChannel (dialogs, measurement ? measurementTitle : targetTitle);
    // Anything but 0 or 1, including the -1 for missing dialogs, ends here before it can be used
    // as a channel.
    if (channel != 0 && channel != 1)
        return false;
    return measurement ? chooseMeasurement (channel, state, chooseFile, dialogs) : chooseTarget (channel, state, chooseFile, dialogs);
}

bool chooseMeasurement (int channel, TuningState& state, const ChooseFile& chooseFile, osc::DialogService* dialogs)
{
    if (dialogs == nullptr || ! chooseFile)
        return false;
    // Must come before the question, which names the file attached at this moment.
    state.followDocument();
    if (state.hasMeasurement (channel))
    {
        // Answers are told apart by position: 0 goes on to the file chooser, 1 removes the
        // measurement, and any other value leaves everything as it was.
        const int choice = dialogs->ask (measurementTitle,
                                         "Channel " + channelName (channel) + " shows " + fileName (state.channel (channel).measurementPath) + ".",
                                         { "Choose another file\xe2\x80\xa6", "Remove it", "Cancel" });
        if (choice == 1)
        {
            state.removeMeasurement (channel);
            return true;
        }
        if (choice != 0)
            return false;
    }
    const auto file = chooseFile ("Choose a measurement of channel " + channelName (channel) + " (frequency response text or FRD)...",
                                  measurementFilter);
    // A cancelled chooser may return nothing or an empty file; both count as no choice.
    if (! file.has_value() || *file == juce::File())
        return false;
    // An empty text means the file was taken. Otherwise it holds the reason, which is shown after
    // the file's name.
    const auto error = state.attachMeasurement (channel, *file);
    if (! error.empty())
    {
        dialogs->warn (measurementTitle, file->getFileName().toStdString() + ": " + error + ". Nothing was changed.", "Ok");
        return false;
    }
    return true;
}

bool chooseTarget (int channel, TuningState& state, const ChooseFile& chooseFile, osc::DialogService* dialogs)
{
    if (dialogs == nullptr)
        return false;
    state.followDocument();
    // The list is "Flat" at 0, the six tilts at 1 to 6 and the file entry at 7. The code after the
    // dialog depends on this layout, so entries added or moved here need the same change there.
    std::vector<std::string> items { "Flat" };
    // Only positive tilts get a sign added, since negative ones bring their own: "Tilt +0.5
    // dB/octave", "Tilt -1.5 dB/octave".
    for (float t : tilts)
        items.push_back ("Tilt " + std::string (t > 0.0f ? "+" : "") + fixed (t, 1) + " dB/octave");
    items.push_back ("A target curve from a file\xe2\x80\xa6");
    const int choice = dialogs->choose (targetTitle,
                                        "Target of channel " + channelName (channel) + " (now "
                                            + state.channel (channel).target.describe() + "):",
                                        items, "Use this target");
    if (choice < 0 || choice >= static_cast<int> (items.size()))
        return false;

    // All three kinds of target are handed on as one text: "flat", "tilt=" with a number, or the
    // full path of a file.
    std::string targetText = "flat";
    // One is subtracted because "Flat" takes the first place: choice 2 reads tilts[1] and gives
    // "tilt=-1.0". Choice 7 is past the tilts and leads to the file branch.
    if (choice > 0 && choice <= static_cast<int> (std::size (tilts)))
        targetText = "tilt=" + fixed (tilts[choice - 1], 1);
    else if (choice > 0)
    {
        // The chooser is needed for this entry alone. Without one, flat and tilted targets still
        // work and the file entry acts as cancelled.
        const auto file = chooseFile ? chooseFile ("Choose a target curve for channel " + channelName (channel) + "...", measurementFilter)
                                     : std::nullopt;
        if (! file.has_value() || *file == juce::File())
            return false;
        targetText = file->getFullPathName().toStdString();
    }
    // The text is checked by the state, not here: a non-empty answer is the reason for refusing
    // it, and is shown to the user.
    const auto error = state.setTarget (channel, targetText);
    if (! error.empty())
    {
        dialogs->warn (targetTitle, error + ". Nothing was changed.", "Ok");
        return false;
    }
    return true;
}

std::optional<measure::FitResult> proposeFit (int channel, const TuningState& state, osc::DialogService* dialogs)
{
    // Nothing is returned for a refusal, a failed fit and a cancel alike. The caller need not tell
    // them apart, because refusals found further down have already been shown.
    if (dialogs == nullptr || theRoot == nullptr)
        return std::nullopt;
    const auto& tuned = state.channel (channel);
    if (! tuned.measurement.has_value())
    {
        dialogs->warn (fitTitle, "Channel " + channelName (channel) + " has no measurement: attach one with \"Measurement\xe2\x80\xa6\" first.", "Ok");
        return std::nullopt;
    }
    // Asked for channel B only, as it is the one that can follow the other. A non-empty reason
    // means that it does so now.
    if (channel == 1)
        if (const auto why = measure::whyChannelBFollows (*theRoot); ! why.empty())
        {
            dialogs->warn (fitTitle, "Channel B cannot be fitted: " + why + ". Nothing was changed.", "Ok");
            return std::nullopt;
        }
    // Checked before fitting, so that no bands are worked out from a measurement marked as not
    // belonging to this processing.
    if (const auto mismatch = capture::markedMismatch (tuned.measurementPath); ! mismatch.empty())
    {
        dialogs->warn (fitTitle, "Channel " + channelName (channel) + "'s measurement was attached although it does not fit "
                                 "the channel's processing (" + mismatch + "). Measure the channel again. Nothing was changed.", "Ok");
        return std::nullopt;
    }
    measure::FitOptions options;
    options.target = tuned.target;
    // The bands exist only in the result until the caller applies it, so cancelling needs no undo.
    auto result = measure::fitChannel (*tuned.measurement, *theRoot->channels[channel], options);
    if (! result.ok)
    {
        dialogs->warn (fitTitle, result.error + ". Nothing was changed.", "Ok");
        return std::nullopt;
    }
    const int choice = dialogs->ask (fitTitle,
                                     "Fit channel " + channelName (channel) + " to " + tuned.target.describe() + ":\n\n"
                                         + joined (measure::fitSummary (result, channel)),
                                     { "Apply", "Cancel" });
    if (choice != 0)
        return std::nullopt;
    return result;
}

std::optional<measure::AlignResult> proposeAlign (const TuningState& state, osc::DialogService* dialogs)
{
    if (dialogs == nullptr || theRoot == nullptr)
        return std::nullopt;
    // Takes the place of a missing measurement, so that alignWays() itself can refuse it in the
    // order given below.
    const measure::Measurement none;
    const auto& a = state.channel (0).measurement;
    const auto& b = state.channel (1).measurement;
    // Refused first for the mode (B follows A), then for a missing measurement or phase, then for the crossover.
    auto result = measure::alignWays (a ? *a : none, b ? *b : none, *theRoot);
    if (result.levelsDiffer)
    {
        // A delay would only hide a level mismatch: the gains are offered first, then the matched pair aligned.
        const auto& l = result.levels;
        // This text must be finished before the second alignment: l refers into result, which that
        // call overwrites.
        const std::string question = "The ways differ by " + fixed (std::fabs (l.mismatchDb), 1)
                                     + " dB at the crossover (A " + fixed (l.levelDb[0], 1) + " dB, B " + fixed (l.levelDb[1], 1)
                                     + " dB): a delay would only hide it.\n\nMatch levels first: output gain A "
                                     + fixed (l.gainDb[0], 1) + " dB, B " + fixed (l.gainDb[1], 1) + " dB, then align?";
        if (dialogs->ask (alignTitle, question, { "Match levels", "Cancel" }) != 0)
            return std::nullopt;
        // The whole alignment is run again instead of correcting the first result, since delay and
        // polarity have to be found for the matched levels. Its outcome passes through the same
        // check below as a first run without a mismatch.
        result = measure::alignWays (a ? *a : none, b ? *b : none, *theRoot, 10.0f, true);
    }
    if (! result.ok)
    {
        // An error that ends in a full stop is taken as complete and shown unchanged; others get
        // the usual ending. The test for an empty text comes first because back() needs at least
        // one character.
        const bool sentence = ! result.error.empty() && result.error.back() == '.';
        dialogs->warn (alignTitle, sentence ? result.error : result.error + ". Nothing was changed.", "Ok");
        return std::nullopt;
    }
    auto lines = measure::alignSummary (result);
    lines.push_back ({});
    lines.push_back ("Sum before -> after:");
    // A handful of frequencies across the span: enough to see the dip fill in.
    const std::size_t count = result.hz.size();
    // Seven evenly spaced rows including both ends: with 61 frequencies the indexes are 0, 10, 20
    // and so on up to 60. The test for more than one entry also keeps count - 1 from wrapping
    // around when the result is empty.
    for (std::size_t k = 0; count > 1 && k < 7; ++k)
    {
        const std::size_t i = k * (count - 1) / 6;
        lines.push_back ("  " + fixed (result.hz[i], 0) + " Hz: " + fixed (result.sumBefore[i], 1) + " -> "
                         + fixed (result.sumAfter[i], 1) + " dB");
    }
    const int choice = dialogs->ask (alignTitle, joined (lines), { "Apply", "Cancel" });
    if (choice != 0)
        return std::nullopt;
    return result;
}

std::optional<measure::WayLevels> proposeMatchLevels (const TuningState& state, osc::DialogService* dialogs)
{
    if (dialogs == nullptr || theRoot == nullptr)
        return std::nullopt;
    // Shows the reason and returns the empty result in one step, so each check below can refuse in
    // a single statement.
    const auto refuse = [dialogs] (const std::string& why) {
        dialogs->warn (matchLevelsTitle, why + ". Nothing was changed.", "Ok");
        return std::nullopt;
    };
    if (const auto why = measure::whyChannelBFollows (*theRoot); ! why.empty())
        return refuse (why);
    // Has to come before the levels are worked out, where both measurements are dereferenced
    // without a further test.
    if (! state.hasMeasurement (0) || ! state.hasMeasurement (1))
        return refuse ("Both ways need a measurement (Measurement... for channel A and channel B), from one microphone "
                       "in one session");
    const auto dspA = measure::channelDsp (*theRoot->channels[0]), dspB = measure::channelDsp (*theRoot->channels[1]);
    const float crossoverHz = measure::crossoverFrequency (dspA, dspB);
    // Zero or less means that the two channels have no crossover frequency in common, and so no
    // point at which to compare their levels.
    if (crossoverHz <= 0.0f)
        return refuse ("No crossover: channel A's low-pass and channel B's high-pass (or the other way round) must be on");
    const auto levels = measure::wayLevels (*state.channel (0).measurement, *state.channel (1).measurement, dspA, dspB, crossoverHz);
    const std::string at = "At the crossover (" + fixed (crossoverHz, 0) + " Hz): A " + fixed (levels.levelDb[0], 1) + " dB, B "
                           + fixed (levels.levelDb[1], 1) + " dB";
    // The proposed gains are absolute settings, not changes, so equality with the present ones
    // means there is nothing to do. The comparison is exact and both channels must agree; if
    // either differs, the user is asked.
    if (levels.gainDb[0] == theRoot->channels[0]->xover->gain->gain->getValue()
        && levels.gainDb[1] == theRoot->channels[1]->xover->gain->gain->getValue())
    {
        dialogs->warn (matchLevelsTitle, at + ": the ways meet as the crossover intends. Nothing was changed.", "Ok");
        return std::nullopt;
    }
    // The sign tells which way is louder and the text shows the size alone: a mismatch of 2.5
    // reads "A is 2.5 dB louder", one of -2.5 reads "B is 2.5 dB louder".
    const std::string louder = levels.mismatchDb > 0.0f ? "A" : "B";
    const std::string question = at + ": " + louder + " is " + fixed (std::fabs (levels.mismatchDb), 1)
                                 + " dB louder than the crossover intends.\n\nOutput gain A " + fixed (levels.gainDb[0], 1) + " dB, B "
                                 + fixed (levels.gainDb[1], 1) + " dB?";
    if (dialogs->ask (matchLevelsTitle, question, { "Apply", "Cancel" }) != 0)
        return std::nullopt;
    return levels;
}

void applyMatchedLevels (const measure::WayLevels& levels)
{
    if (theRoot == nullptr)
        return;
    std::string refused;
    // Both gains go to the session in one call, together with the levels they were derived from,
    // rather than being set on the channels here.
    session::current().applyLevels (levels, refused);
}

void applyAlignment (const measure::AlignResult& result)
{
    // A result that is not ok holds no alignment to write, so it is dropped here even if a caller
    // passes it on.
    if (theRoot == nullptr || ! result.ok)
        return;
    std::string refused;
    session::current().applyAlign (result, refused);
}
} // namespace tuning
