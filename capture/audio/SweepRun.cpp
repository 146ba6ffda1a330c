/*
 * Plays one measuring sweep through a chosen audio device and turns the recording into an
 * analysis, or into the reason why there is none. SweepRun borrows the JUCE device manager that
 * AudioDevices owns: start() takes the lock, opens and checks the device and attaches the
 * recorder, running() is polled until it turns false, and finish() closes and analyses. A refusal
 * in start() is kept and handed back by finish(). close() may be called more than once, since its
 * flags say what is left to undo.
 */
#include "SweepRun.h"

#include "SimulatedRoomDevice.h"

#include <cmath>

namespace capture
{
AudioDevices::AudioDevices()
{
    addTypes();
}

AudioDevices::~AudioDevices()
{
    deviceManager->closeAudioDevice();
}

// Called for the first manager and again for its replacement, since a new manager knows nothing of
// a simulated room added to the old one.
void AudioDevices::addTypes()
{
    if (simulatorChosen())
        deviceManager->addAudioDeviceType (makeSimulatedRoomType());
}

void AudioDevices::abandonDevice()
{
    // When the server dies, libjack calls the client's shutdown callback, in which JUCE forgets the
    // client without closing it; libjack's thread can then call it once more, with the device as its
    // argument. Deleting the device there crashed the program (at its exit, in about one run of five).
    // So the device is never deleted: its manager is left to the process's end.
    [[maybe_unused]] auto* abandoned = deviceManager.release();
    // release() comes first: assigning over the old manager would delete it, and its device with
    // it. References taken from manager() before this still mean the abandoned one, so callers
    // must ask again.
    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    addTypes();
}

juce::StringArray AudioDevices::deviceNames (const std::string& typeName)
{
    juce::StringArray names;
    for (auto* type : deviceManager->getAvailableDeviceTypes())
        if (type->getTypeName().toStdString() == typeName)
        {
            type->scanForDevices();
            names = type->getDeviceNames (false);
            for (const auto& input : type->getDeviceNames (true))
                names.addIfNotAlreadyThere (input);
        }
    return names;
}

std::vector<std::string> AudioDevices::list()
{
    std::vector<std::string> lines;
    for (auto* type : deviceManager->getAvailableDeviceTypes())
    {
        const auto names = deviceNames (type->getTypeName().toStdString());
        for (const auto& name : names)
        {
            const bool hasOutput = type->getDeviceNames (false).contains (name);
            const bool hasInput = type->getDeviceNames (true).contains (name);
            // The device is created only to count its channels and is not opened here; a side that
            // lacks the name gets an empty string. createDevice() hands over ownership, and a null
            // result is listed with 0 outputs and 0 inputs.
            std::unique_ptr<juce::AudioIODevice> device (type->createDevice (hasOutput ? name : juce::String(),
                                                                             hasInput ? name : juce::String()));
            const int outputs = device != nullptr ? device->getOutputChannelNames().size() : 0;
            const int inputs = device != nullptr ? device->getInputChannelNames().size() : 0;
            lines.push_back ((type->getTypeName() + ":" + name).toStdString() + " (outputs " + std::to_string (outputs)
                             + ", inputs " + std::to_string (inputs) + ")");
        }
    }
    return lines;
}

// simulated reads the member choice, not c, which has been moved from by then; that relies on
// choice being declared before simulated.
SweepRun::SweepRun (AudioDevices& d, DeviceChoice c, SweepSettings s, std::string w)
    : devices (d), choice (std::move (c)), sweep (s), who (std::move (w)), simulated (choice.type == simulatedRoomType)
{
}

void SweepRun::gather()
{
    if (simulated)
        amplifierRead = readAmplifier (amplifier, roomProblem);
}

void SweepRun::prepare()
{
    // The simulated room opens at the asked rate, else at 48 kHz; another device's rate is a guess that
    // start() corrects when the device grants another.
    const double rate = choice.rate > 0.0 ? choice.rate : (simulated ? 48000.0 : (sweep.sampleRate > 0.0 ? sweep.sampleRate : 48000.0));
    // A copy takes the guessed rate; sweep itself keeps the asked settings until start() knows the
    // granted rate.
    SweepSettings at = sweep;
    at.sampleRate = rate;
    sweepPlan = std::make_unique<SweepPlan> (at);
    if (simulated && amplifierRead)
        prepareRoom (amplifier, rate);
}

SweepRun::~SweepRun()
{
    close();
}

bool SweepRun::start()
{
    // Refusing also undoes what start() has done so far: close() gives back the lock and closes a
    // device already opened.
    auto refuse = [this] (const std::string& message)
    {
        refusal.problem = Problem::refused;
        refusal.message = message;
        close();
        return false;
    };
    std::string holder;
    if (lock = SweepLock::take (who, holder); lock == nullptr)
        return refuse ("Another sweep is playing (" + holder + "): one at a time on this computer. Measure when it has ended.");
    auto& manager = devices.manager();
    juce::AudioIODeviceType* type = nullptr;
    for (auto* t : manager.getAvailableDeviceTypes())
        if (t->getTypeName() == juce::String (choice.type))
            type = t;
    if (type == nullptr)
        return refuse ("There is no audio device type \"" + choice.type + "\" (" + devices.hint() + ").");
    type->scanForDevices();
    juce::String output = choice.name, input = choice.name;
    // An empty name means the type's default devices. A default index below 0 is raised to the
    // first, and a StringArray read out of range yields an empty name. A given name is refused
    // only if neither the outputs nor the inputs have it.
    if (choice.name.empty())
    {
        const auto outputs = type->getDeviceNames (false), inputs = type->getDeviceNames (true);
        output = outputs[juce::jmax (0, type->getDefaultDeviceIndex (false))];
        input = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
    }
    else if (! type->getDeviceNames (false).contains (output) && ! type->getDeviceNames (true).contains (input))
        return refuse ("There is no device \"" + choice.name + "\" of type " + choice.type + " (" + devices.hint() + ").");

    manager.setCurrentAudioDeviceType (choice.type, false);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = output;
    setup.inputDeviceName = input;
    setup.sampleRate = choice.rate;
    setup.bufferSize = choice.buffer;
    // With the defaults on, JUCE would pick the channels itself and ignore the bits set below.
    // Channels count from 1 and bits from 0: output 3 sets bit 2.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.setBit (choice.output - 1);
    if (choice.secondOutput > 0)
        setup.outputChannels.setBit (choice.secondOutput - 1);
    setup.inputChannels.setBit (choice.input - 1);
    if (choice.reference > 0)
        setup.inputChannels.setBit (choice.reference - 1);
    const juce::String error = manager.setAudioDeviceSetup (setup, false);
    auto* device = manager.getCurrentAudioDevice();
    // Set before the checks below, so that a refusal closes the device that was opened.
    open = device != nullptr;
    if (error.isNotEmpty() || device == nullptr)
        return refuse ("The audio device could not be opened: " + (error.isNotEmpty() ? error.toStdString() : std::string ("no device")));
    for (int out : { choice.output, choice.secondOutput })
        if (out > device->getOutputChannelNames().size())
            return refuse ("The device has no output " + std::to_string (out) + " (it has "
                           + std::to_string (device->getOutputChannelNames().size()) + ").");
    for (int in : { choice.input, choice.reference })
        if (in > device->getInputChannelNames().size())
            return refuse ("The device has no input " + std::to_string (in) + " (it has "
                           + std::to_string (device->getInputChannelNames().size()) + ").");
    // The granted rate may differ from the asked one: 96000 asked and 48000 granted is refused,
    // while an asked rate of 0 accepts whatever the device runs at.
    const double rate = device->getCurrentSampleRate();
    if (choice.rate > 0.0 && std::abs (rate - choice.rate) > 0.5)
        return refuse ("The device refused the sample rate of " + std::to_string (static_cast<int> (choice.rate))
                       + " Hz: it runs at " + std::to_string (static_cast<int> (rate)) + " Hz.");
    if (choice.buffer > 0 && device->getCurrentBufferSizeSamples() != choice.buffer)
        return refuse ("The device refused the buffer of " + std::to_string (choice.buffer) + " samples: it uses "
                       + std::to_string (device->getCurrentBufferSizeSamples()) + ".");

    sweep.sampleRate = rate;
    // A plan prepared for 48000 Hz is kept if the device runs at 48000 and made anew if it runs at
    // 44100. This must be settled before the recorder is given the plan's signal.
    if (sweepPlan == nullptr || std::abs (sweepPlan->rate() - rate) > 0.5)
        sweepPlan = std::make_unique<SweepPlan> (sweep);
    recorder = std::make_unique<SweepRecorder> (sweepPlan->signal(), choice.output, choice.input, choice.reference, choice.secondOutput);
    xrunsAtStart = device->getXRunCount(); // -1 where the device does not count them
    // From here the device's thread calls the recorder, so it must stay alive until close() has
    // removed it. The xrun count is read before this, which leaves earlier losses out.
    manager.addAudioCallback (recorder.get());
    attached = true;
    return true;
}

double SweepRun::progress() const
{
    return recorder != nullptr ? recorder->progress() : 0.0;
}

bool SweepRun::running() const
{
    if (recorder == nullptr || ! open || recorder->finished() || recorder->gone() || recorder->stopped() || frozen)
        return false;
    // A device that hands over no buffer for this long (a sound server stopped) would keep the sweep
    // waiting for ever: it counts as gone.
    const double now = juce::Time::getMillisecondCounterHiRes();
    // A new count restarts the clock. seenCallbacks starts at -1, so a first poll that finds 0
    // callbacks still sets seenAtMs; a count then unchanged for more than 2000 ms freezes the run,
    // and frozen is not reset.
    const int callbacks = recorder->callbacks();
    if (callbacks != seenCallbacks)
    {
        seenCallbacks = callbacks;
        seenAtMs = now;
    }
    else if (now - seenAtMs > silentDeviceMs)
    {
        frozen = true;
        return false;
    }
    return true;
}

void SweepRun::stop()
{
    if (recorder != nullptr)
        recorder->stop();
}

void SweepRun::close()
{
    auto& manager = devices.manager();
    // Counted before the device closes: its count goes with it.
    if (auto* device = manager.getCurrentAudioDevice(); device != nullptr && open && xrunsAtStart >= 0)
        xrunsDuring = std::max (0, device->getXRunCount() - xrunsAtStart);
    if (recorder != nullptr && attached)
        manager.removeAudioCallback (recorder.get());
    attached = false;
    // Only a JACK device that went away in mid-sweep is abandoned. After that, manager refers to
    // the old manager and is not used again here.
    if (open && choice.type == "JACK" && recorder != nullptr && recorder->gone() && ! recorder->finished())
        devices.abandonDevice();
    else if (open)
        manager.closeAudioDevice();
    open = false;
    // Given back only once the device is let go, so the next sweep finds it free.
    lock.reset();
    if (simulated)
        discardPreparedRoom();
}

Analysis SweepRun::finish (const AnalysisOptions& options)
{
    // Read before close(): removing the callback makes JUCE tell the recorder that its device
    // stopped, which must not be mistaken for a device that went away by itself.
    const bool wasStopped = recorder != nullptr && recorder->stopAsked();
    const bool wasGone = recorder != nullptr && (frozen || recorder->gone()) && ! recorder->finished();
    close();
    // The order of these checks decides which cause is told: a refusal, no start, stopped, gone,
    // then dropouts. A sweep both stopped and gone is told as stopped.
    if (refusal.problem != Problem::none)
        return refusal;
    Analysis result;
    if (recorder == nullptr)
    {
        result.problem = Problem::refused;
        result.message = "The sweep did not start.";
        return result;
    }
    if (wasStopped)
    {
        result.problem = Problem::stopped;
        result.message = "Stopped: nothing was measured.";
        return result;
    }
    if (wasGone)
    {
        result.problem = Problem::deviceGone;
        result.message = "The audio device went away during the sweep ("
                       + (frozen ? "it handed over no sound for " + std::to_string (silentDeviceMs / 1000) + " s"
                                 : recorder->goneReason())
                       + "): nothing was measured. Check its connection and measure again.";
        return result;
    }
    if (xrunsDuring > 0)
    {
        result.problem = Problem::dropouts;
        result.message = "The sound card lost " + std::to_string (xrunsDuring) + (xrunsDuring == 1 ? " buffer" : " buffers")
                       + " during the sweep (an xrun): the recording has a gap and would measure wrong levels. "
                         "Close other programs or choose a larger buffer, then measure again.";
        return result;
    }
    return analyse (*sweepPlan, recorder->mic().data(), recorder->hasReference() ? recorder->reference().data() : nullptr,
                    static_cast<int> (recorder->mic().size()), options);
}
} // namespace capture
