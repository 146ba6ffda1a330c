// "Simulated room": an audio device type of our own, offered with TESSARO_DEVICE=simulator. Its outputs
// drive the simulated amplifier's channels, its inputs are a microphone in front of the loudspeakers
// (TESSARO_SIM_SPEAKER_A, TESSARO_SIM_SPEAKER_B) and a loop-back reference.
#pragma once

#include "capture/SimulatedRoom.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace capture
{
constexpr const char* simulatedRoomType = "Simulated room";

/** Where the room reads what the amplifier holds; by default simulatedAmplifierChannels (its state file
    or factory state). The editor points it at its own simulated amplifier. Called on the message thread
    when the device opens. */
using AmplifierSource = std::function<bool (std::array<AmplifierChannel, 2>&, std::string& error)>;
void setAmplifierSource (AmplifierSource source);

/** What the amplifier holds now, through the installed source (on the message thread). */
bool readAmplifier (std::array<AmplifierChannel, 2>& channels, std::string& error);

/** Builds, on any thread, the room a device about to open at rate would build in open(): reading the
    loudspeaker files, their minimum phase and the filters take longer than the message thread may be
    held. The next open() at that rate with the same environment takes it instead of building its own.
    Empty, or why the room cannot be made (open() will then say it too). */
std::string prepareRoom (const std::array<AmplifierChannel, 2>& amplifier, double rate);

/** Drops a prepared room no device took (a sweep refused before its device opened). */
void discardPreparedRoom();

/** Whether TESSARO_DEVICE asks for the simulator. */
bool simulatorChosen();

/** The device type. Noise (TESSARO_SIM_ROOM_NOISE, dBFS, default -100), latency (TESSARO_SIM_ROOM_LATENCY,
    samples, default 480) and a device that goes away mid-sweep (TESSARO_SIM_ROOM_VANISH=MS) come from the
    environment when the device opens. */
std::unique_ptr<juce::AudioIODeviceType> makeSimulatedRoomType();
} // namespace capture
