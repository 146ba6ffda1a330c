// What the session relies on the Setup page for (going offline and connecting), done as the page
// does it: for the session's tests and the received-report fuzzer.
#pragma once

#include "link/OscCom.h"

struct SetupPageStandIn : osc::SetupControl
{
    osc::OscCom* com = nullptr;
    bool pageOnline = false;

    void goOfflineUI() override
    {
        if (pageOnline)
            com->goOffline();
        pageOnline = false;
    }
    void connectUI() override
    {
        if (! pageOnline && com->transport().linkState.load() > 0)
        {
            com->goOnline();
            pageOnline = true;
        }
    }
};
