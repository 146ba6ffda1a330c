// Connecting, identity, preset slots, lock and report facts of the amplifier.
#include "AmplifierAdmin.h"

#include "link/AmpCommands.h"
#include "link/OscCom.h"

namespace session
{
bool AmplifierAdmin::linkOpen() const
{
    // com is null until attach is called, so it is tested before the transport is read.
    return com != nullptr && com->transport().linkState.load() > 0;
}

bool AmplifierAdmin::connect()
{
    if (! isOffline || ! linkOpen())
        return false;
    com->goOnline();
    // The link state is read again after goOnline, so com->online is set only if the link is still
    // open at this point.
    if (linkOpen())
        com->online = 1;
    isOffline = false;
    return true;
}

bool AmplifierAdmin::disconnect()
{
    if (isOffline)
        return false;
    if (com != nullptr)
        com->goOffline();
    isOffline = true;
    return true;
}

bool AmplifierAdmin::mustChoose() const
{
    return isOffline && com != nullptr && com->transport().getTarget().empty();
}

//==============================================================================
void AmplifierAdmin::identify (const std::string& name, int model)
{
    // Whatever lies outside 0..3, such as -1 or 7, becomes 3, so modelIndex stays within 0..3 for
    // its readers.
    modelIndex = model >= 0 && model <= 3 ? model : 3;
    deviceName = name;
}

std::string AmplifierAdmin::serialText() const
{
    const auto serial = com != nullptr ? com->transport().openDevice().serial : std::string();
    // The prefix is added only to a serial that exists; otherwise the caller would get the bare
    // word "serial ".
    return serial.empty() ? std::string() : "serial " + serial;
}

bool AmplifierAdmin::rename (const std::string& name)
{
    if (isOffline || com == nullptr)
        return false;
    com->sendAmpName (name);
    return true;
}

bool AmplifierAdmin::renameTaken() const
{
    if (com == nullptr)
        return false;
    if (linkOpen())
        return true;
    // This runs only when the link was lost after the rename. The method is const, yet it still
    // acts on the session com points to.
    com->requestReconnect();
    return false;
}

//==============================================================================
bool AmplifierAdmin::recall (const std::string& slotName)
{
    // Slot 0 may be recalled, although store refuses it; only -1, no choice, is turned away here.
    if (isOffline || slot < 0 || com == nullptr)
        return false;
    // The list counts from 0 and the message from 1, so slots 0..19 go out as 1..20. The third
    // argument is where store passes the mode; a recall passes 0.
    com->sendPresetMessage ("/preset/load", slot + 1, 0, slotName);
    return true;
}

AmplifierAdmin::Store AmplifierAdmin::store (const Croot* tree, const std::string& name)
{
    // Being offline is tested before the slot, so an offline editor reports offline even when the
    // slot is read-only too.
    if (isOffline || com == nullptr)
        return Store::offline;
    if (slot < 1 || slot > 19)
        return Store::readOnly;
    // The message carries the mode as an integer: its index in the mode list.
    const std::int32_t mode = tree != nullptr ? tree->ampmode->mode->getPosition() : 0;
    com->sendPresetMessage ("/preset/save", slot + 1, mode, name);
    return Store::sent;
}

bool AmplifierAdmin::sendLock (bool lock, const juce::String& code)
{
    // The length is checked here because lockCodeOf accepts other lengths: it drops what follows
    // the fourth character and packs a shorter text as it is.
    if (isOffline || com == nullptr || code.length() != 4)
        return false;
    com->sendIntMessage (lock ? "/lock" : "/unlock", lockCodeOf (code));
    return true;
}

juce::String AmplifierAdmin::lockCodeText (std::int32_t code)
{
    // Each byte is one character, so the text packs back into the same code.
    juce::String text;
    // Going through unsigned char keeps bytes from 0x80 up in the range 128..255. A signed char
    // would be sign-extended, and 0xE9 would no longer become character 233.
    for (const char byte : amp::unpackLockCode (code))
        text += juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (byte)));
    return text;
}

std::int32_t AmplifierAdmin::lockCodeOf (const juce::String& text)
{
    std::string bytes;
    // At most four characters are taken, each cut to its low byte, so characters up to 255 survive
    // the trip through lockCodeText and back.
    for (int i = 0; i < text.length() && i < 4; ++i)
        bytes += static_cast<char> (text[i] & 0xff);
    return amp::packLockCode (bytes);
}

//==============================================================================
juce::String AmplifierAdmin::reportTitle (const juce::String& presetName, const std::string& presetTitle, const juce::String& fileName)
{
    // Trimming makes a name of spaces count as empty, so the next source is tried.
    juce::String title = presetName.trim();
    if (title.isEmpty())
        title = juce::String::fromUTF8 (presetTitle.c_str());
    // The unchecked factory accepts a bare or empty file name, which the File constructor would
    // assert on. "Hall.xml" gives "Hall", and an empty name falls through to the fixed title.
    if (title.isEmpty())
        title = juce::File::createFileWithoutCheckingPath (fileName).getFileNameWithoutExtension();
    return title.isEmpty() ? juce::String ("Amplifier settings") : title;
}

ReportContext AmplifierAdmin::reportContext (const juce::String& title, const std::string& presetTitle, const juce::File& document,
                                             bool locked, std::vector<std::string> slotNames) const
{
    ReportContext context;
    context.title = title.toStdString();
    context.presetTitle = presetTitle;
    context.date = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M").toStdString();
    // A default-constructed File stands for settings that have no document yet.
    context.source = document == juce::File() ? "the editor (not saved to a file)" : document.getFullPathName().toStdString();
    // Offline, the amplifier facts are left unassigned, and locked and slotNames go unused.
    if (isOffline)
        return context;
    context.source += "; online with the amplifier, which sent its settings";
    AmplifierFacts amplifier;
    amplifier.name = deviceName;
    amplifier.model = modelIndex;
    amplifier.identification = com != nullptr ? com->infoText() : std::string();
    amplifier.locked = locked;
    amplifier.slotNames = std::move (slotNames);
    context.amplifier = amplifier;
    return context;
}
} // namespace session
