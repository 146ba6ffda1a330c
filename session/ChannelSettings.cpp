// The output stage's editing rules: channel link, limiter units, loads, and mode changes.
#include "ChannelSettings.h"

#include "EditSession.h"

#include "model/AmpModes.h"
#include "model/ConfigTables.h"
#include "model/NumberText.h"
#include "model/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace amp_modes;
using namespace config_tables;

namespace session
{
bool typedNumber (const juce::String& text, float& value)
{
    const auto utf8 = text.toStdString();
    // A scan that succeeds can still give infinity or NaN, which must not reach a parameter.
    // Callers use value only after true.
    return kscanFloat (utf8.c_str(), value) >= 1 && std::isfinite (value);
}

ChannelSettings::ChannelSettings (Croot& tree, Ciospeaker& reported) : ampmode (tree.ampmode), speaker (reported)
{
    for (int c = 0; c < 2; ++c)
    {
        // Only pointers into the tree are kept, so the tree must outlive this object.
        delays[c] = tree.channels[c]->delay;
        limiters[c] = tree.channels[c]->limiter;
    }
}

std::vector<int> ChannelSettings::reach (int c) const
{
    // c comes first because callers send in this order. While one channel is shown linked() is
    // false, so the other is not reached even with the link on.
    if (linked())
        return { c, 1 - c };
    return { c };
}

template <typename Group>
void ChannelSettings::send (EditSession& session, Group* (&groups)[2], int c)
{
    // The commit comes before the copy, so channel B receives what A holds after it.
    session.commit (*groups[c]);
    // Channel B follows A exactly (the amplifier plays B with A's settings); it is not sent.
    if (single && c == 0)
        copyPositions (*groups[0], *groups[1]);
}

//==============================================================================
bool ChannelSettings::setModel (int model)
{
    modelIndex = modelOrNone (model);
    // Id 0 means no load chosen. The loads are dropped because which ones are allowed depends on
    // the model.
    loadIds[0] = loadIds[1] = 0;
    return modelHasMode (modelIndex, shownMode);
}

void ChannelSettings::showMode (int mode)
{
    // The mode fields are set before the loads are checked, since the check below depends on
    // bridge.
    shownMode = mode;
    single = followsA (mode);
    bridge = is (mode, AmpMode::bridge);
    // Entering or leaving Bridge changes what channel A's list offers (2 ohm becomes none chosen).
    for (int c = 0; c < 2; ++c)
        loadIds[c] = allowedLoadId (loadIds[c], modelIndex, c == 0 && bridge);
    if (single)
    {
        // Only B's positions in the tree change here; nothing is committed.
        copyPositions (*delays[0], *delays[1]);
        copyPositions (*limiters[0], *limiters[1]);
    }
}

//==============================================================================
float ChannelSettings::editDelay (EditSession& session, int c, float ms)
{
    delays[c]->del->setValue (ms);
    // The parameter may round what it is given, so the value is read back and the other channel
    // gets exactly that one.
    const float held = delays[c]->del->getValue();
    if (linked())
    {
        delays[1 - c]->del->setValue (held);
        session.commit (*delays[1 - c]);
    }
    send (session, delays, c);
    return held;
}

juce::String ChannelSettings::delayText (int c, int unit) const
{
    return juce::String (delays[c]->del->getValue() * delayUnitFactor[unit], 2);
}

bool ChannelSettings::typeDelay (EditSession& session, int c, int unit, const juce::String& text)
{
    float typed = 0.0f;
    // Confirming the box unchanged must not write its two-decimal rounding over a finer value held
    // by the parameter.
    if (text.trim() == delayText (c, unit) || ! typedNumber (text, typed))
        return false;
    // Dividing by the unit's factor undoes the multiplication in delayText and gives milliseconds.
    // The parameter rounds that to its own grid, and editDelay then links and sends the result.
    delays[c]->del->setValue (typed / delayUnitFactor[unit]);
    editDelay (session, c, delays[c]->del->getValue());
    return true;
}

void ChannelSettings::delayChanged (int c)
{
    if (single && c == 0)
        copyPositions (*delays[0], *delays[1]);
}

void ChannelSettings::setPolarity (EditSession& session, int c, bool inverted)
{
    for (const int ch : reach (c))
    {
        // Polarity is stored as a phase position in degrees, 0 or 180.
        delays[ch]->pol->setPosition (inverted ? 180 : 0);
        send (session, delays, ch);
    }
}

//==============================================================================
float ChannelSettings::thresholdVolts (int c) const
{
    return limiterVolts (limiters[c]->thres->getValue(), modelIndex);
}

float ChannelSettings::thresholdDbfs (int c) const
{
    return limiterDbfs (limiters[c]->thres->getValue(), modelIndex);
}

juce::String ChannelSettings::voltsText (int c) const
{
    const float volts = thresholdVolts (c);
    // The limiter holds volts per channel, so a bridged 150 V is shown as "300.0". typeVolts
    // halves the typed number to match.
    return juce::String (bridge ? 2.0f * volts : volts, 1);
}

juce::String ChannelSettings::wattsText (int c) const
{
    // The namespace is needed: unqualified, the name would find this member, which takes one
    // argument. The volts passed are per channel, with the bridge flag beside them.
    return config_tables::wattsText (thresholdVolts (c), loadIds[c], bridge);
}

juce::String ChannelSettings::knobDbfsText (double knobValue, float heldDbfs, juce::Range<double> knobRange)
{
    const double rest = knobRange.clipValue (heldDbfs);
    // Within 0.05 of its rest position the knob counts as unmoved. With a range starting at -20
    // and -32.4 held, it rests at -20 and the text reads "-32.4"; moved to -19.5 it reads "-19.5".
    const double shown = std::round ((std::abs (knobValue - rest) < 0.05 ? heldDbfs : knobValue) * 10.0) / 10.0;
    return juce::String (shown + 0.0, 1); // + 0.0: never "-0.0"
}

void ChannelSettings::setThresholdVolts (int c, float dB)
{
    // The argument is in dBFS, and the factor 0.05 is 1/20 for a voltage ratio: 0 gives the
    // model's maximum and -20 a tenth of it.
    limiters[c]->thres->setValue (maxPeakVolts[modelIndex] * std::pow (10.0f, dB * 0.05f));
}

void ChannelSettings::editLimiter (EditSession& session, int c, LimiterItem item, float value)
{
    for (const int ch : reach (c))
    {
        Climiter& l = *limiters[ch];
        switch (item)
        {
            // The threshold arrives in dBFS and is converted to volts; hold and release are
            // already in the parameter's milliseconds.
            case LimiterItem::threshold: setThresholdVolts (ch, value); break;
            case LimiterItem::hold: l.hold->setValue (value); break;
            case LimiterItem::release: l.rel->setValue (value); break;
        }
        send (session, limiters, ch);
    }
}

float ChannelSettings::typedDbfs (float dB, int model, float knobStop)
{
    dB = juce::jlimit (limiterDbfs (lowestThresholdVolts, model), 0.0f, dB);
    // With the stop at -20, -12.34 becomes -12.3, a step the knob can show, while -25.37 stays as
    // typed.
    return dB >= knobStop ? std::round (dB * 10.0f) / 10.0f : dB;
}

std::optional<float> ChannelSettings::typeThresholdDbfs (EditSession& session, int c, const juce::String& text,
                                                         const juce::String& shown, float knobStop)
{
    float dB = 0.0f;
    if (text.trim() == shown || ! typedNumber (text, dB))
        return std::nullopt;
    dB = typedDbfs (dB, modelIndex, knobStop);
    // Counting up instead of using reach sends channel A first even when the text was typed for B.
    for (int ch = 0; ch < 2; ++ch)
        if (ch == c || linked())
        {
            setThresholdVolts (ch, dB);
            send (session, limiters, ch);
        }
    return dB;
}

bool ChannelSettings::typeVolts (EditSession& session, int c, const juce::String& text)
{
    float typed = 0.0f;
    if (text.trim() == voltsText (c) || ! typedNumber (text, typed))
        return false;
    limiters[c]->thres->setValue (std::min (bridge ? 0.5f * typed : typed, maxPeakVolts[modelIndex]));
    send (session, limiters, c);
    if (linked())
    {
        // The other channel takes the value read back from the first, so both hold the same
        // threshold after any rounding.
        limiters[1 - c]->thres->setValue (limiters[c]->thres->getValue());
        session.commit (*limiters[1 - c]);
    }
    return true;
}

//==============================================================================
int ChannelSettings::chooseLoad (EditSession& session, int c, int id)
{
    // The Bridge restriction applies to channel A's list only, hence the test on c.
    id = allowedLoadId (id, modelIndex, c == 0 && bridge);
    for (const int ch : reach (c))
        loadIds[ch] = id;
    session.commit (*limiters[c]);
    // The index is channel A's even when c is 1, so an unlinked choice for B leaves the speaker on
    // A's load.
    speaker.value->setPosition (loadOhms[loadIds[0]]);
    return id;
}

void ChannelSettings::speakerReported()
{
    // As the lists can show it: a 2 ohm report bridged leaves channel A with none chosen.
    const int reported = loadIdForSpeaker (speaker.value->getPosition());
    for (int c = 0; c < 2; ++c)
        loadIds[c] = allowedLoadId (reported, modelIndex, c == 0 && bridge);
}

//==============================================================================
void ChannelSettings::setLink (EditSession& session, bool on)
{
    // Switching the link off ends here: both channels keep the values they have.
    link = on;
    if (! on)
        return;
    // Channel A is the source whichever channel was edited last, so B's own settings are
    // overwritten. B is committed only once all its values are in place.
    delays[1]->del->setPosition (delays[0]->del->getPosition());
    delays[1]->pol->setPosition (delays[0]->pol->getPosition());
    limiters[1]->thres->setValue (limiters[0]->thres->getValue());
    limiters[1]->rel->setValue (limiters[0]->rel->getValue());
    limiters[1]->hold->setValue (limiters[0]->hold->getValue());
    loadIds[1] = loadIds[0];
    session.commit (*delays[1]);
    session.commit (*limiters[1]);
}

void ChannelSettings::finishModeChange (EditSession& session, bool readBack)
{
    // This must follow reshape, because the load is checked against the bridge flag that showMode
    // sets. The limiter goes first, then the mode, and the read-back of B comes last.
    chooseLoad (session, 0, loadIds[0]);
    session.commit (*ampmode);
    if (readBack)
        session.readBackChannelB();
}

bool ChannelSettings::changeMode (EditSession& session, int mode, const std::function<void()>& reshape)
{
    // The range is checked first, so modelHasMode is asked only about modes 0..4.
    if (mode < 0 || mode > 4 || ! modelHasMode (modelIndex, mode))
        return false;
    // This has to be worked out before reshape, whose showMode overwrites shownMode. STEREO to
    // DUAL gives true, STEREO to BRIDGE false.
    const bool leavesFollowing = followsA (shownMode) && ! followsA (mode);
    ampmode->mode->setPosition (mode);
    reshape();
    finishModeChange (session, leavesFollowing);
    return true;
}

void ChannelSettings::leaveToDual (EditSession& session, bool tellAmplifier, const std::function<void()>& reshape)
{
    ampmode->mode->setPosition (index (AmpMode::dual));
    reshape();
    // Without tellAmplifier only the tree and the views change: no limiter or mode is committed
    // and B is not read back.
    if (tellAmplifier)
        finishModeChange (session, true);
}

bool ChannelSettings::followReceivedMode (EditSession& session, int mode, const std::function<void()>& reshape)
{
    if (! modelHasMode (modelIndex, mode))
        return false;
    const bool leavesFollowing = followsA (shownMode) && ! followsA (mode);
    // The tree already holds the received mode, so it is neither set nor committed again; only the
    // views follow.
    reshape();
    if (leavesFollowing)
        session.readBackChannelB();
    return true;
}
} // namespace session
