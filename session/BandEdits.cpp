// Editing a PEQ or dynamic EQ band.
#include "BandEdits.h"

#include "EditSession.h"

#include "model/NumberText.h"
#include "model/Tree.h"

#include <algorithm>
#include <cmath>

namespace band_edits
{
std::string parameterText (Cparam& parameter)
{
    // The zeroed buffer yields an empty string if nothing is written into it, and the size passed
    // on limits the text to these 32 bytes.
    char text[32] = {};
    parameter.writeText (text, sizeof (text));
    return text;
}

Cparam* twinParameter (const Croot& root, Cparam& parameter)
{
    Cnode* group = parameter.getParent();
    Cnode* twin = group != nullptr ? channelBTwin (root, *group) : nullptr;
    if (twin == nullptr)
        return nullptr;
    // Both child lists are walked in step and matched by place alone, so a group and its twin must
    // keep their children in the same order. The walk stops at the end of the shorter list.
    for (auto *own = group->firstChildOrNull(), *other = twin->firstChildOrNull(); own != nullptr && other != nullptr;
         own = group->childAfter (own), other = twin->childAfter (other))
        if (own == &parameter)
            return dynamic_cast<Cparam*> (other);
    return nullptr;
}

void copyIntoTwin (const Croot& root, Cnode& group)
{
    if (Cnode* twin = channelBTwin (root, group))
        copyPositions (group, *twin);
}

void commit (session::EditSession& session, Cnode& group, bool linked)
{
    // The edited group is committed first; the twin is then copied from what the group holds after
    // that.
    session.commit (group);
    if (linked)
        copyIntoTwin (session.root(), group);
}

void setValue (Cparam& parameter, Cparam* twin, float value)
{
    parameter.setValue (value);
    if (twin != nullptr)
        twin->setValue (value);
}

void setPosition (Cparam& parameter, Cparam* twin, int position)
{
    parameter.setPosition (position);
    if (twin != nullptr)
        twin->setPosition (position);
}

namespace
{
int truncated (float value) noexcept
{
    // Knob values are bounded by the knob ranges; the limit only keeps the conversion defined.
    if (std::isnan (value))
        return 0;
    // The cast drops the fraction towards zero, so 9.7 gives 9. NaN has to be caught before this,
    // because clamp would let it through.
    return static_cast<int> (std::clamp (value, -1.0e6f, 1.0e6f));
}
} // namespace

void setKnobPosition (Cparam& parameter, Cparam* twin, float knobValue)
{
    setPosition (parameter, twin, truncated (knobValue));
}

void setQualityKnob (Cparam& quality, Cparam* twin, float knobValue)
{
    // The test is on the untruncated knob value, so 100.5 is refused rather than cut to 100.
    if (knobValue <= 100.0f)
        setKnobPosition (quality, twin, knobValue);
}

namespace
{
std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\n\v\f\r");
    if (first == std::string::npos)
        return {};
    // At least one other character exists here, so the second search succeeds. For " ab " it finds
    // 2, first is 1, and the length is 2.
    return text.substr (first, text.find_last_not_of (" \t\n\v\f\r") - first + 1);
}
} // namespace

bool readTypedText (Cparam& parameter, Cparam* twin, const std::string& typed)
{
    if (trimmed (typed) == trimmed (parameterText (parameter)))
        return false;
    float probe = 0.0f;
    // probe is thrown away; the scan only tells whether the text starts with a number before the
    // parameter reads it itself.
    if (kscanFloat (typed.c_str(), probe) >= 1)
        parameter.readText (typed.c_str());
    if (twin != nullptr)
        twin->setPosition (parameter.getPosition());
    // Text without a number also ends here with true; false means only that the text matched what
    // was shown.
    return true;
}

//==============================================================================
void setPeqType (Cpeq& band, Cpeq* twin, int type)
{
    band.setType (type);
    if (twin != nullptr)
        twin->setType (type);
}

void rememberPeqType (session::EditSession& session, Cpeq& band, Cpeq* twin, int type)
{
    band.rememberType (type);
    if (twin != nullptr)
        twin->rememberType (type);
    // The session is given the band through keep, not commit, because the band is off and its new
    // type must not be sent.
    session.keep (band);
}

void resetPeqBand (Cpeq& band, Cpeq* twin, int index)
{
    static const char* const frequencies[8] = { "40", "100", "200", "400", "1000", "2000", "4000", "10000" };
    setPeqType (band, twin, 1);
    // Clamping keeps the index within the table: -1 uses the first entry and 9 the last.
    band.freq->readText (frequencies[std::clamp (index, 0, 7)]);
    setValue (*band.gain, twin != nullptr ? twin->gain : nullptr, 0.0f);
    setPosition (*band.qual, twin != nullptr ? twin->qual : nullptr, 9);
}

std::vector<int> PeqBypass::begin (Bands bands)
{
    // The calls must run begin, switch off the returned bands, then settled. With the flag down in
    // between, endedByEdit ignores those changes.
    bypassed = false;
    std::vector<int> on;
    for (int i = 0; i < 8; ++i)
    {
        wasOn[i] = bands[i]->type->getPosition() > 0;
        if (wasOn[i])
            on.push_back (i);
    }
    return on;
}

void PeqBypass::settled (Bands bands)
{
    // The snapshot is the text of the whole group, so a later change to whatever that text holds
    // counts, not only the type.
    for (int i = 0; i < 8; ++i)
        asBypassed[i] = groupText (*bands[i]);
    bypassed = true;
}

std::vector<int> PeqBypass::end()
{
    std::vector<int> off;
    if (! bypassed)
        return off;
    // The flag falls before the caller switches the bands on again, so that is not taken for an
    // edit. A second call returns an empty list.
    bypassed = false;
    for (int i = 0; i < 8; ++i)
        if (wasOn[i])
            off.push_back (i);
    return off;
}

bool PeqBypass::endedByEdit (Bands bands)
{
    if (! bypassed)
        return false;
    for (int i = 0; i < 8; ++i)
        if (groupText (*bands[i]) != asBypassed[i])
        {
            // The end is reported once: after this the flag is down, so later calls return false
            // and end() has no bands to restore.
            bypassed = false;
            return true;
        }
    return false;
}

//==============================================================================
int deqRatioChoice (float ratio) noexcept
{
    // The first match is the nearest only because deqRatios rises. A ratio of 2.5 skips 2 and
    // stops at 3, choice 2; 12 passes all four and gives 0.
    for (int k = 0; k < 4; ++k)
        if (deqRatios[k] >= ratio)
            return k + 1;
    return 0;
}
} // namespace band_edits
