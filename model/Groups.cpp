// Ranges, formats and texts of every parameter group.
#include "Groups.h"

namespace texts
{
// A text's index is the position the parameter holds, and position 0 of the three type tables is
// "OFF", which Cpeq relies on. The constructors below pass the table lengths as separate numbers,
// so a new entry needs its count changed there and in the header.
const char* const ampModes[5] = { "DUAL", "STEREO", "BIAMP1", "BIAMP2", "BRIDGE" };
const char* const peqTypes[6] = { "OFF", "PEQ", "LS6", "LS12", "HS6", "HS12" };
const char* const xoverTypes[11] = { "OFF", "BUT6", "BUT12", "BES12", "LR12", "BUT18", "BUT24", "BES24", "LR24", "BUT48", "LR48" };
const char* const deqFilterTypes[6] = { "OFF", "BP", "LP6", "LP12", "HP6", "HP12" };
} // namespace texts

namespace
{
// Ids carry the channel in the low byte and the band above it: channel 2, band 3 is 2 + 256 * 3 =
// 770.
constexpr int bandStride = 256;

// Returns the child with its own type, so a constructor can attach a node and store the typed
// pointer in one step. Callers adopt parameters in the order of the message's fields, for example
// type, freq, gain, qual for sfff.
template <typename Node>
Node* adopt (Cnode& parent, Node* child)
{
    parent.addChild (child);
    return child;
}

// One definition serves the EQ bands, the crossover sides and the dynamic filters, so their range
// and text format cannot drift apart; only the kind differs.
Cparam* frequency (Cnode& group, int kind)
{
    return adopt (group, new Cparam ("freq", kind, 20.0f, 20000.0f, 600, "%k1f", true));
}

Cparam* quality (Cnode& group, int kind)
{
    return adopt (group, new Cparam ("qual", kind, 0.1f, 10.0f, 100, "%4.2f", true));
}
} // namespace

Cioampmode::Cioampmode() : Cnode ("ampmode", kindAmpmode, 0)
{
    mode = adopt (*this, new Cparam ("mode", kindAmpmode, texts::ampModes, 5));
}

Ciospeaker::Ciospeaker() : Cnode ("speaker", kindSpeaker, 0)
{
    value = adopt (*this, new Cparam ("value", kindSpeaker, 100));
}

Cpeq::Cpeq (int channel, int band) : Cnode (band, kindPeq, channel + bandStride * band)
{
    type = adopt (*this, new Cparam ("type", kindPeq, texts::peqTypes, 6));
    freq = frequency (*this, kindPeq);
    gain = adopt (*this, new Cparam ("gain", kindPeq, -15.0f, 15.0f, 60, "%+5.1f"));
    qual = quality (*this, kindPeq);
}

// Position 0 is "OFF", so the kept type is used only then. A band on "LS12" returns 3, and still
// returns 3 after setType (0).
int Cpeq::typeWhenOn() const noexcept
{
    const int t = type->getPosition();
    return t > 0 ? t : remembered;
}

void Cpeq::setType (int t) noexcept
{
    // Read before the new position is set, since afterwards the old type is gone.
    const int before = type->getPosition();
    type->setPosition (t);
    keepTypeOnSwitchingOff (before);
}

// Changes only the kept type, not the parameter: a band that is on goes on reporting its own type.
void Cpeq::rememberType (int t) noexcept
{
    if (t >= 1 && t <= 5)
        remembered = t;
}

void Cpeq::keepTypeOnSwitchingOff (int before) noexcept
{
    // Only the step from on to off stores anything. Without the test on before, a second "OFF" in
    // a row would overwrite the kept type with 0.
    if (before > 0 && type->getPosition() == 0)
        remembered = before;
}

int Cpeq::readText (const char* text)
{
    // The base class overwrites the type while reading, so the old position is taken first and
    // compared afterwards. The base class's result is passed on unchanged.
    const int before = type->getPosition();
    const int result = Cnode::readText (text);
    keepTypeOnSwitchingOff (before);
    return result;
}

void Cpeq::receive (osc::ReceivedMessageArgumentIterator begin, osc::ReceivedMessageArgumentIterator end)
{
    // The same frame as in readText, so a band switched off by a message also keeps its type.
    const int before = type->getPosition();
    Cnode::receive (begin, end);
    keepTypeOnSwitchingOff (before);
}

Cpeqsection::Cpeqsection (int channel) : Cnode ("peq", kindPeq, channel)
{
    // Bands are numbered from 1 in names and ids: bands[0] is node 1, bands[7] is node 8.
    for (int b = 0; b < 8; ++b)
        bands[b] = adopt (*this, new Cpeq (channel, b + 1));
}

// Both sides share this class. For channel 1 the high pass has id 1 and the low pass 257; the gain
// follows with 513.
Cxover::Cxover (int channel, bool lowPass)
    : Cnode (lowPass ? "lp" : "hp", kindXover, lowPass ? channel + bandStride : channel)
{
    type = adopt (*this, new Cparam ("type", kindXover, texts::xoverTypes, 11));
    freq = frequency (*this, kindXover);
}

Cxovergain::Cxovergain (int channel) : Cnode ("gain", kindXover, channel + 2 * bandStride)
{
    gain = adopt (*this, new Cparam ("gain", kindXover, -12.0f, 12.0f, 240, "%+5.1f"));
}

Cxoversection::Cxoversection (int channel) : Cnode ("xover", kindXover, channel)
{
    hp = adopt (*this, new Cxover (channel, false));
    lp = adopt (*this, new Cxover (channel, true));
    gain = adopt (*this, new Cxovergain (channel));
}

// The three parts of a band start from the same band id and each adds its own bit, which gives
// them different ids.
Cdeqcomp::Cdeqcomp (int bandId) : Cnode ("comp", kindDeq, bandId | deqCompBit)
{
    mgain = adopt (*this, new Cparam ("mgain", kindDeq, -15.0f, 15.0f, 60, "%+5.1f"));
    thres = adopt (*this, new Cparam ("thres", kindDeq, -60.0f, 0.0f, 60, "%5.1f"));
    ratio = adopt (*this, new Cparam ("ratio", kindDeq, 2.0f, 100.0f, 196, "%3.1f"));
}

Cdeqtime::Cdeqtime (int bandId) : Cnode ("time", kindDeq, bandId | deqTimeBit)
{
    att = adopt (*this, new Cparam ("att", kindDeq, 0.0f, 200.0f, 400, "%4.1f"));
    rel = adopt (*this, new Cparam ("rel", kindDeq, 20.0f, 4000.0f, 1592, "%5.1f"));
}

Cdeqfilt::Cdeqfilt (int bandId) : Cnode ("filt", kindDeq, bandId | deqFiltBit)
{
    type = adopt (*this, new Cparam ("type", kindDeq, texts::deqFilterTypes, 6));
    freq = frequency (*this, kindDeq);
    qual = quality (*this, kindDeq);
}

Cdeq::Cdeq (int channel, int band) : Cnode (band, kindDeq, channel + bandStride * band)
{
    // The Cnode base is built before this body runs, so getId() can already be called here.
    comp = adopt (*this, new Cdeqcomp (getId()));
    time = adopt (*this, new Cdeqtime (getId()));
    filt = adopt (*this, new Cdeqfilt (getId()));
}

Cdeqsection::Cdeqsection (int channel) : Cnode ("deq", kindDeq, channel)
{
    for (int b = 0; b < 2; ++b)
        bands[b] = adopt (*this, new Cdeq (channel, b + 1));
}

Cdelay::Cdelay (int channel) : Cnode ("delay", kindDelay, channel)
{
    del = adopt (*this, new Cparam ("del", kindDelay, 0.0f, 300.0f, 30000, "%6.2f"));
    // field_rules::valueProblem finds this parameter by the name "pol" and accepts only 0 and 180.
    pol = adopt (*this, new Cparam ("pol", kindDelay, 180));
}

Climiter::Climiter (int channel) : Cnode ("limiter", kindLimiter, channel)
{
    // The range is the same for all models: its bottom equals lowestThresholdVolts and its top the
    // largest entry of maxPeakVolts. config_tables::limiterVolts applies the lower maximum of a
    // particular model.
    thres = adopt (*this, new Cparam ("thres", kindLimiter, 0.1f, 160.0f, 15989, "%4.1f"));
    rel = adopt (*this, new Cparam ("rel", kindLimiter, 20.0f, 4000.0f, 1592, "%5.1f"));
    hold = adopt (*this, new Cparam ("hold", kindLimiter, 0.0f, 2000.0f, 800, "%5.1f"));
}

// The five sections take the plain channel number as their id and differ in kind.
Cchannel::Cchannel (int channel) : Cnode (channel, kindChannel, channel)
{
    peq = adopt (*this, new Cpeqsection (channel));
    xover = adopt (*this, new Cxoversection (channel));
    deq = adopt (*this, new Cdeqsection (channel));
    delay = adopt (*this, new Cdelay (channel));
    limiter = adopt (*this, new Climiter (channel));
}

Croot::Croot() : Cnode ("", kindRoot, 0)
{
    channelContainer = new Cnode ("channel", kindChannel, 0);
    // Channels are numbered from 1, so channels[0] is node "1". Both are hung in the container
    // before the container joins the root.
    for (int c = 0; c < 2; ++c)
        channels[c] = adopt (*channelContainer, new Cchannel (c + 1));
    ampmode = new Cioampmode();

    // The mode is added ahead of the channels.
    addChild (ampmode);
    addChild (channelContainer);
}
