/*
 * Plays a prepared signal through the device callback and records the inputs at the same sample
 * positions, so played and recorded samples share one index. The device thread moves position
 * forward and ends in done or faded; the device's own notices can set lost instead. Other threads
 * follow through atomics, and the reason text alone needs a lock. The recordings are complete once
 * finished() returns true.
 */
#include "SweepRecorder.h"

#include <algorithm>
#include <cmath>

namespace capture
{
// Splits at the first colon: "ALSA:hw:1,0" gives type "ALSA" and name "hw:1,0". Without a colon
// the whole text is the type and the name stays empty.
DeviceChoice parseDevice (const std::string& text)
{
    DeviceChoice choice;
    const auto colon = text.find (':');
    choice.type = text.substr (0, colon);
    if (colon != std::string::npos)
        choice.name = text.substr (colon + 1);
    return choice;
}

// The signal is kept by reference and must outlive the recorder. Both recordings get their full
// length here, so the callback never allocates; without a reference channel that one stays empty.
SweepRecorder::SweepRecorder (const std::vector<float>& signal, int outputIndex, int micIndex, int referenceIndex,
                              int secondOutputIndex)
    : played (signal), outputChannel (outputIndex), micChannel (micIndex), referenceChannel (referenceIndex),
      secondOutputChannel (secondOutputIndex),
      micRecording (signal.size(), 0.0f), referenceRecording (referenceIndex > 0 ? signal.size() : 0, 0.0f)
{
}

double SweepRecorder::progress() const noexcept
{
    return played.empty() ? 1.0 : static_cast<double> (position.load (std::memory_order_relaxed)) / played.size();
}

std::string SweepRecorder::goneReason() const
{
    const juce::ScopedLock hold (reasonLock);
    return reason.toStdString();
}

// Turns a channel counted from 1 into its place among the active ones: with channels 1 and 3
// active, channel 3 is slot 1. Channel 0 or an inactive channel gives -1, which the callback
// skips.
static int slotOf (const juce::BigInteger& active, int channel)
{
    if (channel <= 0 || ! active[channel - 1])
        return -1;
    int slot = 0;
    for (int i = 0; i < channel - 1; ++i)
        slot += active[i] ? 1 : 0;
    return slot;
}

void SweepRecorder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    outputSlot = slotOf (device->getActiveOutputChannels(), outputChannel);
    secondOutputSlot = slotOf (device->getActiveOutputChannels(), secondOutputChannel);
    micSlot = slotOf (device->getActiveInputChannels(), micChannel);
    referenceSlot = slotOf (device->getActiveInputChannels(), referenceChannel);
    if (device->getCurrentSampleRate() > 0.0)
        deviceRate.store (device->getCurrentSampleRate());
    started = true;
}

void SweepRecorder::audioDeviceIOCallbackWithContext (const float* const* inputs, int inputCount, float* const* outputs,
                                                      int outputCount, int samples, const juce::AudioIODeviceCallbackContext&)
{
    callbackCount.fetch_add (1, std::memory_order_release);
    // Cleared first, so the early returns, unused outputs and the rest of a last, partly filled
    // buffer are silence.
    for (int c = 0; c < outputCount; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], samples);
    if (done.load (std::memory_order_relaxed) || faded.load (std::memory_order_relaxed))
        return;
    const int at = position.load (std::memory_order_relaxed);
    const int total = static_cast<int> (played.size());
    if (stopRequested.load (std::memory_order_relaxed))
    {
        // A half-cosine from where the sweep was to nothing; the recording is not kept.
        const int fadeLength = std::max (1, static_cast<int> (fadeOutSeconds * deviceRate.load (std::memory_order_relaxed)));
        if (fadeLeft < 0)
            fadeLeft = fadeLength;
        // At 48000 Hz the fade is 480 samples: buffers of 128 play 128, 128, 128 and 96 of it. It
        // ends sooner if the signal does.
        const int count = std::min ({ samples, fadeLeft, total - at });
        for (const int slot : { outputSlot.load (std::memory_order_relaxed), secondOutputSlot.load (std::memory_order_relaxed) })
            if (slot >= 0 && slot < outputCount && outputs[slot] != nullptr)
                for (int i = 0; i < count; ++i)
                {
                    // left runs from 1 towards 0, so the gain starts at 0.5 - 0.5 cos(pi) = 1,
                    // passes 0.5 halfway and nears 0.
                    const double left = static_cast<double> (fadeLeft - i) / fadeLength;
                    outputs[slot][i] = played[static_cast<size_t> (at + i)]
                                     * static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * left));
                }
        fadeLeft -= count;
        position.store (at + count, std::memory_order_release);
        if (fadeLeft <= 0 || at + count >= total)
            faded.store (true, std::memory_order_release);
        return;
    }
    const int count = std::min (samples, total - at);
    for (const int slot : { outputSlot.load (std::memory_order_relaxed), secondOutputSlot.load (std::memory_order_relaxed) })
        if (slot >= 0 && slot < outputCount && outputs[slot] != nullptr)
            std::copy (played.begin() + at, played.begin() + at + count, outputs[slot]);
    const int mic = micSlot.load (std::memory_order_relaxed);
    if (mic >= 0 && mic < inputCount && inputs[mic] != nullptr)
        std::copy (inputs[mic], inputs[mic] + count, micRecording.begin() + at);
    const int ref = referenceSlot.load (std::memory_order_relaxed);
    if (ref >= 0 && ref < inputCount && inputs[ref] != nullptr && ! referenceRecording.empty())
        std::copy (inputs[ref], inputs[ref] + count, referenceRecording.begin() + at);
    // Stored after the copies with release order, as is done below: a thread that sees finished()
    // through its acquire load also sees the recorded samples.
    position.store (at + count, std::memory_order_release);
    if (at + count >= total)
        done.store (true, std::memory_order_release);
}

void SweepRecorder::audioDeviceStopped()
{
    // A stop before the start, after the last sample or after stop() was asked for is no loss. A
    // reason already given by audioDeviceError() is kept, being more exact than this one.
    if (started && ! done.load() && ! stopRequested.load())
    {
        {
            const juce::ScopedLock hold (reasonLock);
            if (reason.isEmpty())
                reason = "the device stopped";
        }
        lost.store (true, std::memory_order_release);
    }
}

void SweepRecorder::audioDeviceError (const juce::String& message)
{
    {
        const juce::ScopedLock hold (reasonLock);
        // Written before lost is set, so whoever sees gone() also finds the reason.
        reason = message;
    }
    if (! done.load())
        lost.store (true, std::memory_order_release);
}
} // namespace capture
