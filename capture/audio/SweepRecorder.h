// Plays the sweep on one output and records the microphone (and the loop-back reference) on the
// device's own thread; the message thread only reads progress. Never blocks, never allocates there.
#pragma once

#include "capture/Analysis.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace capture
{
/** Which device and which of its channels; channels count from 1, reference 0 for none. */
struct DeviceChoice
{
    std::string type;   // JUCE's name of the device type: "ALSA", "JACK", "Simulated room", ...
    std::string name;   // empty: the type's default device
    int output = 1, input = 1, reference = 0;
    /** A second output playing the same sweep at once (0: none): both ways of a crossover heard together. */
    int secondOutput = 0;
    double rate = 0.0;  // 0: the device's own
    int buffer = 0;     // 0: the device's own
};

/** "TYPE:NAME" (NAME may hold colons) or "TYPE". */
DeviceChoice parseDevice (const std::string& text);

class SweepRecorder final : public juce::AudioIODeviceCallback
{
public:
    explicit SweepRecorder (const std::vector<float>& signal, int outputIndex, int micIndex, int referenceIndex,
                            int secondOutputIndex = 0);

    /** 0..1 of the signal played. */
    double progress() const noexcept;
    bool finished() const noexcept { return done.load (std::memory_order_acquire); }
    /** The device stopped or failed before the end. */
    bool gone() const noexcept { return lost.load (std::memory_order_acquire); }
    std::string goneReason() const;
    /** The sweep fades out over the next fadeOutSeconds (a cut would be a step of the sweep's full
        size in the loudspeaker), then silence; the recording counts as stopped once it has faded. */
    void stop() noexcept { stopRequested.store (true, std::memory_order_release); }
    bool stopped() const noexcept
    {
        return stopRequested.load (std::memory_order_acquire)
               && (faded.load (std::memory_order_acquire) || ! started.load (std::memory_order_acquire)
                   || lost.load (std::memory_order_acquire));
    }
    /** Whether stop() was asked for (the fade may still be playing). */
    bool stopAsked() const noexcept { return stopRequested.load (std::memory_order_acquire); }
    static constexpr double fadeOutSeconds = 0.01;
    /** How many buffers the device has handed over: a count that stands still means a frozen device. */
    int callbacks() const noexcept { return callbackCount.load (std::memory_order_acquire); }

    const std::vector<float>& mic() const noexcept { return micRecording; }
    const std::vector<float>& reference() const noexcept { return referenceRecording; }
    bool hasReference() const noexcept { return referenceChannel > 0; }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int inputCount, float* const* outputs,
                                           int outputCount, int samples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;

private:
    const std::vector<float>& played;
    const int outputChannel, micChannel, referenceChannel, secondOutputChannel;
    // Positions among the active channels the device hands over (it packs them).
    std::atomic<int> outputSlot { -1 }, micSlot { -1 }, referenceSlot { -1 }, secondOutputSlot { -1 };
    std::vector<float> micRecording, referenceRecording;
    std::atomic<int> position { 0 };
    std::atomic<bool> done { false }, lost { false }, stopRequested { false }, started { false }, faded { false };
    std::atomic<int> callbackCount { 0 };
    std::atomic<double> deviceRate { 48000.0 };
    int fadeLeft = -1; // the device thread's own: samples of fade still to play, -1 before a stop
    juce::CriticalSection reasonLock;
    juce::String reason;
};
} // namespace capture
