// A venue's amplifiers as one document: each amplifier by serial with its name, model and settings,
// the channel groups across them, and the system scenes. Text like the preset files, versioned, and
// readable without any amplifier attached.
#pragma once

#include <string>
#include <vector>

namespace rack
{
/** One channel of one amplifier: serial and 0 for A, 1 for B. */
struct ChannelRef
{
    std::string serial;
    int channel = 0;

    bool operator== (const ChannelRef& other) const { return serial == other.serial && channel == other.channel; }
    /** "SIM0002 A". */
    std::string text() const;
};

/** Named channels moved together. The offsets are kept on the output gain's grid (0.1 dB) and the
    delay's (0.01 ms), so adding and taking them back never drifts. */
struct ChannelGroup
{
    std::string name;
    std::vector<ChannelRef> members;
    int gainTenths = 0;      ///< the group's gain offset, in 0.1 dB
    int delayHundredths = 0; ///< the group's delay offset, in 0.01 ms

    bool contains (const ChannelRef& channel) const;
};

/** What a scene does to one amplifier: recall one of its slots (1..20), or send settings. */
struct ScenePart
{
    std::string serial;
    int slot = 0;         ///< 1..20 to recall; 0 when settings are sent
    std::string settings; ///< the 39 group lines ("...\n" each) when slot is 0
};

struct GroupOffsets
{
    std::string group;
    int gainTenths = 0;
    int delayHundredths = 0;
};

/** A system scene: each amplifier's part, and the groups' offsets its settings carry (recalling it
    sets the groups' offsets to these; the amplifiers' values already hold them). */
struct Scene
{
    std::string name;
    std::vector<ScenePart> parts;
    std::vector<GroupOffsets> offsets;
};

struct SystemAmplifier
{
    std::string serial;
    std::string name;
    int model = 3;        ///< 0..2, 3 when unknown
    std::string settings; ///< the 39 group lines, "...\n" each
};

struct SystemFile
{
    static constexpr int version = 1;
    /** The extension of the file on disk. */
    static constexpr const char* extension = ".kdr";

    std::vector<SystemAmplifier> amplifiers;
    std::vector<ChannelGroup> groups;
    std::vector<Scene> scenes;

    const SystemAmplifier* amplifier (const std::string& serial) const;
    ChannelGroup* group (const std::string& name);
    const Scene* scene (const std::string& name) const;
};

/** The file's text (CR LF line ends, as the preset files). */
std::string writeSystem (const SystemFile& system);

/** Reads text into system. False, with "line N: reason" in error, for a text that is not a system
    file, one of a newer version, a settings line the editor cannot apply, a member or scene part of
    an amplifier the file does not list, a duplicate serial, group or scene, or an offset beyond what
    a channel can carry. */
bool readSystem (const std::string& text, SystemFile& system, std::string& error);

/** "+1.5" for 15 tenths of a dB, "-0.25" for -25 hundredths of a ms (never "-0.0"). */
std::string tenthsText (int tenths);
std::string hundredthsText (int hundredths);
} // namespace rack
