// A link to a scripted amplifier on a clock moved by hand: nothing happens until a test says so.
#pragma once

#include "FakeHid.h"

#include "link/OscCom.h"

struct FakeLink
{
    ManualClock clock;
    FakeHidState hid;
    FakeHidPort port { hid };
    osc::OscCom com { port, clock, false };
};
