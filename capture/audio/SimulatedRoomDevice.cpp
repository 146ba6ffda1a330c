/*
 * Plays the part of a sound card in software: a device thread hands the callback input buffers,
 * takes what it wrote to the outputs, passes that through a SimulatedRoom and offers the result as
 * the next input. The room comes either from prepareRoom(), which builds it ahead of time, or from
 * open() itself; a RoomRecipe read from the environment decides whether the prepared one fits. The
 * thread uses the room and the sample buffers without a lock, so it has to be stopped before
 * either is replaced. The prepared room and the amplifier source are shared by the whole process,
 * each behind its own mutex.
 */
#include "SimulatedRoomDevice.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace capture
{
namespace
{
std::mutex sourceLock;
// Built on first use, so it does not depend on the order in which static objects are initialised.
// It returns a reference, so callers hold sourceLock for as long as they touch it.
AmplifierSource& source()
{
    static AmplifierSource installed;
    return installed;
}

// An unset or empty variable, or one that does not begin with a number, gives the fallback. Text
// after the number is ignored: "250ms" gives 250, while "ms250" gives the fallback.
double environmentNumber (const char* name, double fallback)
{
    const char* text = std::getenv (name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const double value = std::strtod (text, &end);
    return end != text ? value : fallback;
}

/** Everything a room is made from besides the amplifier: what a prepared room must match to be taken. */
struct RoomRecipe
{
    double rate = 48000.0;
    std::array<std::string, 2> speakerFiles;
    RoomSettings settings;

    static RoomRecipe fromEnvironment (double rate)
    {
        RoomRecipe r;
        r.rate = rate;
        // An unset variable leaves the path empty, which buildRoom() takes as no loudspeaker file
        // for that channel.
        for (size_t s = 0; s < 2; ++s)
            if (const char* file = std::getenv (s == 0 ? "TESSARO_SIM_SPEAKER_A" : "TESSARO_SIM_SPEAKER_B"))
                r.speakerFiles[s] = file;
        r.settings.sampleRate = rate;
        r.settings.noiseDbfs = environmentNumber ("TESSARO_SIM_ROOM_NOISE", -100.0);
        r.settings.latencySamples = static_cast<int> (environmentNumber ("TESSARO_SIM_ROOM_LATENCY", 480.0));
        return r;
    }
    // settings.sampleRate is left out because it is set from the same rate. Rates must be exactly
    // equal, and files are compared by path, not by content. Any further setting read in
    // fromEnvironment() has to be compared here too, or open() would take a room made with the old
    // value.
    bool operator== (const RoomRecipe& o) const
    {
        return rate == o.rate && speakerFiles == o.speakerFiles && settings.noiseDbfs == o.settings.noiseDbfs
            && settings.latencySamples == o.settings.latencySamples;
    }
};

// An empty error means success; with an error the room is null.
struct Built
{
    std::shared_ptr<SimulatedRoom> room;
    std::string error;
};

Built buildRoom (const RoomRecipe& recipe, const std::array<AmplifierChannel, 2>& amplifier)
{
    std::array<std::unique_ptr<measure::Measurement>, 2> speakers;
    for (size_t s = 0; s < 2; ++s)
    {
        const std::string& file = recipe.speakerFiles[s];
        if (file.empty())
            continue;
        auto read = measure::readMeasurementFile (file);
        if (! read.ok)
            return { nullptr, std::string ("Simulated room: ") + (s == 0 ? "TESSARO_SIM_SPEAKER_A" : "TESSARO_SIM_SPEAKER_B")
                                  + " (" + file + "): " + read.error };
        speakers[s] = std::make_unique<measure::Measurement> (std::move (read.measurement));
    }
    // A channel without a file passes a null pointer. The measurements are destroyed when this
    // function returns, so the pointers hold for the constructor call and no longer.
    return { std::make_unique<SimulatedRoom> (amplifier, std::array<const measure::Measurement*, 2> { speakers[0].get(), speakers[1].get() },
                                              recipe.settings),
             {} };
}

// One prepared room waits here for the device's open(); a newer preparation replaces it.
std::mutex preparedLock;
// Set and cleared together with the room below, under preparedLock, so the recipe describes the
// room that is waiting.
std::optional<RoomRecipe> preparedRecipe;
std::shared_ptr<SimulatedRoom> prepared;

/** The prepared room stays until the sweep is over: the manager's switch to our type opens the default
    channels first and then the chosen ones, and each open takes it afresh. */
std::shared_ptr<SimulatedRoom> takePrepared (const RoomRecipe& recipe)
{
    const std::lock_guard<std::mutex> hold (preparedLock);
    if (! preparedRecipe.has_value() || ! (*preparedRecipe == recipe) || prepared == nullptr)
        return nullptr;
    // Each open gets the same object, not a copy, so it is silenced first: what an earlier open
    // played must not sound into the next recording.
    prepared->silence();
    return prepared;
}

// The order is open(), start(), then run() on the device's own thread until stop() or close(). The
// thread base is private, so the thread can be started and stopped through the device's methods
// alone.
class SimulatedRoomDevice final : public juce::AudioIODevice, private juce::Thread
{
public:
    SimulatedRoomDevice() : juce::AudioIODevice (simulatedRoomType, simulatedRoomType), juce::Thread ("Simulated room") {}
    // The thread must have ended before the members it uses are destroyed.
    ~SimulatedRoomDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Amplifier input A", "Amplifier input B" }; }
    juce::StringArray getInputChannelNames() override { return { "Microphone", "Loop-back" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 128, 256, 512, 1024, 2048 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double sampleRate,
                       int bufferSizeSamples) override
    {
        // Ends the thread of an earlier open before the buffers and the room it reads are
        // replaced. It also clears isOpenNow, so a failed open leaves the device closed and
        // start() does nothing.
        close();
        // Like hardware, an unsupported rate or buffer is replaced, not refused: the caller checks.
        rate = 48000.0;
        // A request within 1 Hz takes the listed rate: 44100.4 becomes 44100, while 22050 falls
        // back to 48000. The exact listed value matters, as the recipe compares rates for
        // equality.
        for (double r : getAvailableSampleRates())
            if (std::abs (r - sampleRate) < 1.0)
                rate = r;
        buffer = getAvailableBufferSizes().contains (bufferSizeSamples) ? bufferSizeSamples : getDefaultBufferSize();
        activeInputs = inputs;
        // Drops channels the device does not have: with bits 0, 1 and 5 asked for, the range
        // starting at 2 is cleared and 0 and 1 remain. A callback works out its buffer positions
        // from these sets, so they must name just what run() hands over.
        activeInputs.setRange (2, activeInputs.getHighestBit() + 1, false);
        activeOutputs = outputs;
        activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);

        // Negative means off; 0 takes effect as soon as the thread runs.
        vanishAfterMs = environmentNumber ("TESSARO_SIM_ROOM_VANISH", -1.0);
        freezeAfterMs = environmentNumber ("TESSARO_SIM_ROOM_FREEZE", -1.0);
        xruns = 0;
        const RoomRecipe recipe = RoomRecipe::fromEnvironment (rate);
        room = takePrepared (recipe);
        if (room == nullptr)
        {
            std::array<AmplifierChannel, 2> amplifier;
            std::string error;
            if (! readAmplifier (amplifier, error))
                return "Simulated room: " + juce::String (error);
            auto built = buildRoom (recipe, amplifier);
            if (! built.error.empty())
                return juce::String (built.error);
            room = std::move (built.room);
        }
        // Sized here so the device thread need not allocate. The zeros also make the first input
        // buffer silence, since nothing has been played yet.
        for (auto* b : { &outA, &outB, &micIn, &referenceIn })
            b->assign (static_cast<size_t> (buffer), 0.0f);
        isOpenNow = true;
        return {};
    }

    void close() override
    {
        stop();
        isOpenNow = false;
        room.reset();
    }

    bool isOpen() override { return isOpenNow; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! isOpenNow || newCallback == nullptr)
            return;
        {
            const juce::ScopedLock hold (callbackLock);
            callback = newCallback;
        }
        // The first N sweeps that play 300 ms since the variable took its value each lose one input
        // buffer (an xrun); a device opened and closed on the way (the manager's default) loses none.
        static juce::String xrunSetting;
        // The count is refilled only when the text changes: with "2" left in place, a third sweep
        // loses nothing, and setting "3" afterwards grants three more.
        const juce::String setting = juce::SystemStats::getEnvironmentVariable ("TESSARO_SIM_ROOM_XRUNS", {});
        if (setting != xrunSetting)
        {
            xrunSetting = setting;
            dropsLeft = setting.getIntValue();
        }
        dropOneBuffer = dropsLeft.load() > 0;
        // Called before the thread exists, so the callback knows the rate and its channels before
        // its first buffer arrives. SweepRecorder finds its slots in this call.
        newCallback->audioDeviceAboutToStart (this);
        running = true;
        startThread (juce::Thread::Priority::high);
    }

    void stop() override
    {
        // The thread is asked to end and given up to two seconds before the callback is told, so
        // that no buffer follows audioDeviceStopped(). The callback is taken out under the lock
        // but called outside it. A second stop(), such as the one from close(), finds no callback
        // and tells nobody.
        stopThread (2000);
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const juce::ScopedLock hold (callbackLock);
            old = callback;
            callback = nullptr;
        }
        if (old != nullptr && running)
            old->audioDeviceStopped();
        running = false;
    }

    bool isPlaying() override { return running; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return xruns.load(); }

private:
    void run() override
    {
        // In milliseconds: 512 samples at 48000 Hz give about 10.67.
        const double period = 1000.0 * buffer / rate;
        double due = juce::Time::getMillisecondCounterHiRes();
        const double began = due;
        while (! threadShouldExit())
        {
            if (vanishAfterMs >= 0.0 && juce::Time::getMillisecondCounterHiRes() - began >= vanishAfterMs)
            {
                const juce::ScopedLock hold (callbackLock);
                if (callback != nullptr)
                    callback->audioDeviceError ("The simulated room went away.");
                // The thread ends here, but running and callback stay set, so a later stop() still
                // sends audioDeviceStopped(). SweepRecorder keeps the error's message in that
                // case, because its reason is already filled.
                return;
            }
            if (freezeAfterMs >= 0.0 && juce::Time::getMillisecondCounterHiRes() - began >= freezeAfterMs)
            {
                // A stopped sound server: no buffer, no error, until the device is closed.
                wait_ (10);
                continue;
            }
            const float* inputs[2];
            int inputCount = 0;
            // Active channels are packed without gaps: with the loop-back alone active, it arrives
            // as inputs[0]. SweepRecorder's slotOf() does the matching count.
            if (activeInputs[0]) inputs[inputCount++] = micIn.data();
            if (activeInputs[1]) inputs[inputCount++] = referenceIn.data();
            float* outputs[2];
            int outputCount = 0;
            // An output that is not active, or a missing callback, must feed silence to the room
            // and not the previous buffer again.
            std::fill (outA.begin(), outA.end(), 0.0f);
            std::fill (outB.begin(), outB.end(), 0.0f);
            if (activeOutputs[0]) outputs[outputCount++] = outA.data();
            if (activeOutputs[1]) outputs[outputCount++] = outB.data();
            {
                // Held during the whole call, so stop() cannot take the callback away in the
                // middle of a buffer.
                const juce::ScopedLock hold (callbackLock);
                if (callback != nullptr)
                    callback->audioDeviceIOCallbackWithContext (inputs, inputCount, outputs, outputCount, buffer, {});
            }
            // What was played now comes back in the next buffer, as through a real interface.
            const float* played[2] = { outA.data(), outB.data() };
            room->process (played, micIn.data(), referenceIn.data(), buffer);
            // The order of the tests matters: the shared count goes down only once this start may
            // lose a buffer and has run for 300 ms, so a device closed earlier uses none of it.
            if (dropOneBuffer && juce::Time::getMillisecondCounterHiRes() - began >= 300.0 && dropsLeft-- > 0)
            {
                // The buffer the interface lost: the recording has a gap of silence there.
                std::fill (micIn.begin(), micIn.end(), 0.0f);
                std::fill (referenceIn.begin(), referenceIn.end(), 0.0f);
                dropOneBuffer = false;
                ++xruns;
            }

            // The deadline advances by the exact period, so the part of a millisecond cut off by
            // the integer wait does not add up. After a slow callback the loop runs without
            // pausing until it has caught up.
            due += period;
            const double wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
                wait_ (static_cast<int> (wait));
        }
    }

    // The local variable wait in run() hides Thread::wait, hence this name. The wait ends early
    // when stopThread() wakes the thread.
    void wait_ (int ms) { juce::Thread::wait (ms); }

    double rate = 48000.0;
    int buffer = 512;
    juce::BigInteger activeInputs, activeOutputs;
    // Shared with the prepared slot, so replacing or discarding the prepared room does not destroy
    // one that is still playing.
    std::shared_ptr<SimulatedRoom> room;
    std::vector<float> outA, outB, micIn, referenceIn;
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    bool isOpenNow = false;
    double vanishAfterMs = -1.0, freezeAfterMs = -1.0;
    bool dropOneBuffer = false;
    // One count for the whole process, because the sweeps that use it up may run on different
    // device objects.
    static inline std::atomic<int> dropsLeft { 0 };
    std::atomic<int> xruns { 0 };
};

class SimulatedRoomType final : public juce::AudioIODeviceType
{
public:
    SimulatedRoomType() : juce::AudioIODeviceType (simulatedRoomType) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { simulatedRoomType }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    // One device serves both directions, so createDevice() below accepts the type's name or an
    // empty name for either side and returns null for anything else.
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        if ((output.isEmpty() || output == simulatedRoomType) && (input.isEmpty() || input == simulatedRoomType))
            return new SimulatedRoomDevice();
        return nullptr;
    }
};
} // namespace

void setAmplifierSource (AmplifierSource newSource)
{
    const std::lock_guard<std::mutex> hold (sourceLock);
    source() = std::move (newSource);
}

bool readAmplifier (std::array<AmplifierChannel, 2>& channels, std::string& error)
{
    AmplifierSource reader;
    {
        // The source is copied under the lock and called outside it, so a slow reader does not
        // hold up setAmplifierSource(), and a reader that calls it does not deadlock.
        const std::lock_guard<std::mutex> hold (sourceLock);
        reader = source();
    }
    return reader ? reader (channels, error) : simulatedAmplifierChannels (channels, error);
}

std::string prepareRoom (const std::array<AmplifierChannel, 2>& amplifier, double rate)
{
    // The rate must be exactly the one open() settles on, or the room is not taken. The slow build
    // runs outside preparedLock, which is held just for the exchange. If the build fails, a room
    // prepared earlier stays with its own recipe.
    const RoomRecipe recipe = RoomRecipe::fromEnvironment (rate);
    auto built = buildRoom (recipe, amplifier);
    if (! built.error.empty())
        return built.error;
    const std::lock_guard<std::mutex> hold (preparedLock);
    preparedRecipe = recipe;
    prepared = std::shared_ptr<SimulatedRoom> (std::move (built.room));
    return {};
}

void discardPreparedRoom()
{
    const std::lock_guard<std::mutex> hold (preparedLock);
    prepared.reset();
    preparedRecipe.reset();
}

bool simulatorChosen()
{
    const char* device = std::getenv ("TESSARO_DEVICE");
    // The comparison is exact, so "Simulator" does not count.
    return device != nullptr && std::strcmp (device, "simulator") == 0;
}

std::unique_ptr<juce::AudioIODeviceType> makeSimulatedRoomType()
{
    return std::make_unique<SimulatedRoomType>();
}
} // namespace capture
