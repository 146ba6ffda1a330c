// One sweep through a chosen device: open it, check what it granted, play and record, close it. The
// editor polls it from a timer and the command line from its loop; neither ever waits on the device.
#pragma once

#include "SweepLock.h"
#include "SweepRecorder.h"

#include "capture/SimulatedRoom.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace capture
{
/** JUCE's device types for the platform (ALSA and JACK on Linux), plus "Simulated room" when the simulator
    is chosen. No device is opened until a sweep starts. */
class AudioDevices
{
public:
    AudioDevices();
    ~AudioDevices();
    juce::AudioDeviceManager& manager() noexcept { return *deviceManager; }
    /** "TYPE:NAME (outputs N, inputs M)", one per device. */
    std::vector<std::string> list();
    /** The devices of the type named (scanned now): its outputs, then inputs not among them. For JACK, its
        clients. Empty for an unknown type. */
    juce::StringArray deviceNames (const std::string& type);

    /** Where a refused device choice tells the user to look: the command line's --list-devices, or the
        window's boxes. */
    void setChoosingHint (std::string hint) { choosingHint = std::move (hint); }
    const std::string& hint() const noexcept { return choosingHint; }

    /** Leaves the open device, and the manager holding it, undeleted and starts afresh: for a JACK device
        whose server went away, which libjack may still call after JUCE has let go of its client. */
    void abandonDevice();

private:
    void addTypes();
    std::unique_ptr<juce::AudioDeviceManager> deviceManager = std::make_unique<juce::AudioDeviceManager>();
    std::string choosingHint = "see --list-devices";
};

class SweepRun
{
public:
    /** who: what a refused sweep elsewhere is told is playing ("the editor's window, channel A"). */
    SweepRun (AudioDevices& devices, DeviceChoice choice, SweepSettings sweep, std::string who = "another sweep");
    ~SweepRun();

    /** What start() would otherwise do itself while the message thread waits, in two halves: gather reads
        what must be read on the message thread (what the simulated amplifier holds); prepare, on any
        thread, makes the sweep and its inverse and, for the simulated room, the room. Both are optional:
        start() makes what was not prepared, or what was prepared for another rate than the device's. */
    void gather();
    void prepare();

    /** Opens the device and starts the sweep; false with problem() refused (the message names what). */
    bool start();
    double progress() const;
    /** Playing and recording; false once finished, gone or stopped. */
    bool running() const;
    void stop();

    /** After running() ends: closes the device and analyses (or says why there is nothing to analyse). */
    Analysis finish (const AnalysisOptions& options);

    /** Closes the device now (the message thread does, before the analysis goes to another thread). */
    void close();

    const SweepPlan* plan() const noexcept { return sweepPlan.get(); }
    Problem problem() const noexcept { return refusal.problem; }
    const std::string& message() const noexcept { return refusal.message; }

private:
    AudioDevices& devices;
    DeviceChoice choice;
    SweepSettings sweep;
    std::string who;
    std::unique_ptr<SweepLock> lock;   // held while the device is open
    std::unique_ptr<SweepPlan> sweepPlan;
    std::unique_ptr<SweepRecorder> recorder;
    Analysis refusal;
    bool open = false, attached = false;
    bool simulated = false, amplifierRead = false;
    std::array<AmplifierChannel, 2> amplifier;
    std::string roomProblem;
    // The frozen-device watch, kept by running() as it is polled.
    static constexpr int silentDeviceMs = 2000;
    mutable int seenCallbacks = -1;
    mutable double seenAtMs = 0.0;
    mutable bool frozen = false;
    int xrunsAtStart = -1, xrunsDuring = 0;
};
} // namespace capture
