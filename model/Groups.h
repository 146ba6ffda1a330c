// The parameter groups of the tree: one class per OSC message, plus the containers above them.
#pragma once

#include "Cnode.h"

/** Enumeration tables, in position order. */
namespace texts
{
extern const char* const ampModes[5];
extern const char* const peqTypes[6];
extern const char* const xoverTypes[11];
extern const char* const deqFilterTypes[6];
} // namespace texts

/** "/ampmode" s: the amplifier mode. */
class Cioampmode final : public Cnode
{
public:
    Cioampmode();
    Cparam* mode;
};

/** "/speaker" i: the speaker load; lives outside the tree. */
class Ciospeaker final : public Cnode
{
public:
    Ciospeaker();
    Cparam* value;
};

/** /channel/c/peq/b sfff: one parametric EQ band. A band switched "OFF" keeps the type it had, as the
    amplifier does, and plays it again when switched on. That type is part of the band's state (history,
    A/B, preset files) but never of its line or its message, which say "OFF". */
class Cpeq final : public Cnode
{
public:
    Cpeq (int channel, int band);
    Cparam* type;
    Cparam* freq;
    Cparam* gain;
    Cparam* qual;

    /** The type the band plays when on (1..5): its own while on, the one it keeps while "OFF". */
    int typeWhenOn() const noexcept;
    /** Sets the type (0 "OFF", 1..5); switching off keeps the type the band had. */
    void setType (int t) noexcept;
    /** The type an "OFF" band plays when switched on again (1..5; anything else is ignored). */
    void rememberType (int t) noexcept;

    /** As a group's, and a band that the text or message switches off keeps the type it had. */
    int readText (const char* text) override;
    void receive (osc::ReceivedMessageArgumentIterator begin, osc::ReceivedMessageArgumentIterator end) override;

private:
    void keepTypeOnSwitchingOff (int before) noexcept;

    int remembered = 1; // "PEQ"
};

class Cpeqsection final : public Cnode
{
public:
    explicit Cpeqsection (int channel);
    Cpeq* bands[8];
};

/** /channel/c/xover/hp and /lp sf: one side of the crossover. */
class Cxover final : public Cnode
{
public:
    Cxover (int channel, bool lowPass);
    Cparam* type;
    Cparam* freq;
};

/** /channel/c/xover/gain f: the output gain. */
class Cxovergain final : public Cnode
{
public:
    explicit Cxovergain (int channel);
    Cparam* gain;
};

class Cxoversection final : public Cnode
{
public:
    explicit Cxoversection (int channel);
    Cxover* hp;
    Cxover* lp;
    Cxovergain* gain;
};

/** .../deq/b/comp fff */
class Cdeqcomp final : public Cnode
{
public:
    explicit Cdeqcomp (int bandId);
    Cparam* mgain;
    Cparam* thres;
    Cparam* ratio;
};

/** .../deq/b/time ff */
class Cdeqtime final : public Cnode
{
public:
    explicit Cdeqtime (int bandId);
    Cparam* att;
    Cparam* rel;
};

/** .../deq/b/filt sff */
class Cdeqfilt final : public Cnode
{
public:
    explicit Cdeqfilt (int bandId);
    Cparam* type;
    Cparam* freq;
    Cparam* qual;
};

class Cdeq final : public Cnode
{
public:
    Cdeq (int channel, int band);
    Cdeqcomp* comp;
    Cdeqtime* time;
    Cdeqfilt* filt;
};

class Cdeqsection final : public Cnode
{
public:
    explicit Cdeqsection (int channel);
    Cdeq* bands[2];
};

/** /channel/c/delay fi: delay in ms and polarity in degrees. */
class Cdelay final : public Cnode
{
public:
    explicit Cdelay (int channel);
    Cparam* del;
    Cparam* pol;
};

/** /channel/c/limiter fff: threshold (V peak), release and hold (ms). */
class Climiter final : public Cnode
{
public:
    explicit Climiter (int channel);
    Cparam* thres;
    Cparam* rel;
    Cparam* hold;
};

class Cchannel final : public Cnode
{
public:
    explicit Cchannel (int channel);
    Cpeqsection* peq;
    Cxoversection* xover;
    Cdeqsection* deq;
    Cdelay* delay;
    Climiter* limiter;
};

/** The tree root: "ampmode" and "channel" with channels "1" and "2". */
class Croot final : public Cnode
{
public:
    Croot();
    Cchannel* channels[2];
    Cioampmode* ampmode;
    Cnode* channelContainer;
};
