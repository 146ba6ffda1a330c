// Which amplifier the editor talks to when several are attached: the user picks one from a list
// of model, name and serial; the pick is remembered and preferred at the next start.
#pragma once

#include "link/AmplifierDirectory.h"
#include "link/OscCom.h"

#include <functional>
#include <string>

class AmplifierChooser
{
public:
    /** Where the chosen amplifier's key (serial, or path without one) is kept. */
    struct Memory
    {
        std::function<std::string()> recall;
        std::function<void (const std::string&)> remember;
    };
    /** The editor's settings file, key "amplifierSerial". */
    static Memory settingsMemory();

    AmplifierChooser (osc::OscCom& session, osc::DialogService*& dialogs, Memory memory = settingsMemory());

    /** At start: aims the link at the remembered amplifier when it is attached. */
    void preferRemembered();

    /** Connect or Refresh: with one amplifier attached (or none) the link searches for it as
        before; with several the user chooses (Cancel changes nothing) and the link reconnects to
        the chosen one only. */
    void connectOrChoose();

    /** The link found several and has no choice: ask now. */
    void chooseNow();

    static constexpr const char* chooserTitle = "Several amplifiers connected";
    static constexpr const char* chooserMessage = "Choose the amplifier this editor works with:";

private:
    std::vector<AmplifierIdentity> probeWithLinkPaused();

    osc::OscCom& com;
    osc::DialogService*& dialogs;
    Memory memory;
};
