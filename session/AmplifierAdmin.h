// What the editor decides about the amplifier beside its settings: connecting and going offline, its
// name and model, its preset slots and lock, and what a hand-over report says about it. The Setup
// page shows it and dispatches its buttons here.
#pragma once

#include "model/Groups.h"
#include "report/HandOverReport.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace osc
{
class OscCom;
}

namespace session
{
class AmplifierAdmin
{
public:
    void attach (osc::OscCom& session) noexcept { com = &session; }
    osc::OscCom* link() const noexcept { return com; }
    /** The transport holds an amplifier. */
    bool linkOpen() const;

    //==============================================================================
    bool offline() const noexcept { return isOffline; }
    /** Online, when offline with the link open; false when nothing was done. */
    bool connect();
    /** Offline; false when it already was. */
    bool disconnect();
    /** Several amplifiers are attached and none is chosen yet (nor connected). */
    bool mustChoose() const;

    //==============================================================================
    /** What the amplifier says it is: model 0..2, 3 for none or unknown. */
    void identify (const std::string& name, int model);
    const std::string& name() const noexcept { return deviceName; }
    int model() const noexcept { return modelIndex; }
    /** "serial N" of the open device (several in a rack tell themselves apart by it); empty without one. */
    std::string serialText() const;
    /** Sends the new name; false when offline. */
    bool rename (const std::string& name);
    /** A moment after a rename: true when the link held (the name stands), else a reconnect is asked. */
    bool renameTaken() const;

    //==============================================================================
    /** The slot chosen in the list, 0..19 (0 is INIT_DATA), or -1. */
    int selectedSlot() const noexcept { return slot; }
    void selectSlot (int index) noexcept { slot = index; }
    /** Recalls the selected slot; false when offline or none is selected. */
    bool recall (const std::string& slotName);
    enum class Store
    {
        sent,
        readOnly, ///< INIT_DATA, or no slot chosen
        offline
    };
    /** Stores the editor's settings under name in the selected slot, with the tree's mode. */
    Store store (const Croot* tree, const std::string& name);
    /** Locks or unlocks with a code of exactly four characters; false otherwise or offline. */
    bool sendLock (bool lock, const juce::String& code);

    /** A lock code as the field shows it, and back: one character per code byte, lowest first. */
    static juce::String lockCodeText (std::int32_t code);
    static std::int32_t lockCodeOf (const juce::String& text);

    //==============================================================================
    /** The name the user knows the settings by: the preset name shown, else the preset's own title,
        else the file's name, else a plain "Amplifier settings". */
    static juce::String reportTitle (const juce::String& presetName, const std::string& presetTitle, const juce::String& fileName);
    /** A report's context as far as the editor's state decides it: titles, date, where the settings
        came from, and, online, the amplifier's facts. */
    ReportContext reportContext (const juce::String& title, const std::string& presetTitle, const juce::File& document,
                                 bool locked, std::vector<std::string> slotNames) const;

private:
    osc::OscCom* com = nullptr;
    bool isOffline = true;
    int modelIndex = 3;
    std::string deviceName;
    int slot = -1;
};
} // namespace session
