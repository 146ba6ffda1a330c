// The simulated room: what a sound card would hear through the simulated amplifier, a loudspeaker
// given as a measurement file, and a microphone. The amplifier's processing runs as biquads at the
// room's rate, designed by the same designers the graphs draw with.
#pragma once

#include "Fft.h"
#include "measure/Measurement.h"

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Cchannel;

namespace capture
{
/** One amplifier channel's settings, as plain values the room can carry to its own thread. */
struct AmplifierChannel
{
    struct Band
    {
        int type = 0;
        float hz = 1000.0f, gainDb = 0.0f, q = 1.0f;
    };
    std::array<Band, 8> peq {};
    int highPassType = 0, lowPassType = 0;
    float highPassHz = 20.0f, lowPassHz = 20000.0f;
    float gainDb = 0.0f, delayMs = 0.0f;
    bool inverted = false;
};

AmplifierChannel amplifierChannel (const Cchannel& channel);

/** What the simulated amplifier holds for both channels: its state file (TESSARO_SIM_STATE) when there
    is one, else its factory state. False with error when the file cannot be read. */
bool simulatedAmplifierChannels (std::array<AmplifierChannel, 2>& channels, std::string& error);

struct RoomSettings
{
    double sampleRate = 48000.0;
    /** The interface's latency, on both the microphone and the loop-back reference. */
    int latencySamples = 480;
    /** White noise on the microphone, RMS. */
    double noiseDbfs = -100.0;
    std::uint32_t seed = 1;
};

/** The loudspeakers are moved by one offset so the loudest point of either within 20 Hz - 20 kHz plays
    at this level: the ways keep their levels relative to each other (a tweeter 8 dB hotter than its
    woofer stays 8 dB hotter). */
constexpr double speakerPeakDb = -10.0;

/** The offset in dB that puts the loudest of the loudspeakers' points at speakerPeakDb. */
double speakerOffsetDb (const std::array<const measure::Measurement*, 2>& speakers);

/** A loudspeaker file as an impulse response of length taps at rate: minimum phase when the file has no
    phase; its levels moved by offsetDb. Without a measurement, flat at speakerPeakDb. */
std::vector<double> speakerImpulse (const measure::Measurement* speaker, double rate, int taps, double offsetDb);

/** Outputs 1 and 2 drive the amplifier's channels A and B; input 1 is the microphone (both loudspeakers),
    input 2 the loop-back reference (both outputs, latency only). process never allocates. */
class SimulatedRoom
{
public:
    SimulatedRoom (const std::array<AmplifierChannel, 2>& amplifier,
                   const std::array<const measure::Measurement*, 2>& speakers, const RoomSettings& settings);
    ~SimulatedRoom();

    /** inputs: two channels of n samples (null for silence); mic and reference receive n samples. */
    void process (const float* const* inputs, float* mic, float* reference, int n);

    /** Back to silence, as when made: a room prepared once may be opened more than once (the device
        manager opens its defaults before the chosen channels). Not while process runs. */
    void silence();

    /** Samples the block convolution adds to both inputs (besides latencySamples). */
    int blockLatency() const noexcept { return block; }

private:
    struct Way;
    std::array<std::unique_ptr<Way>, 2> ways;
    int block;
    std::vector<float> referenceLine;
    int referenceAt = 0;
    std::vector<float> micLine;
    int micAt = 0;
    double noiseRms;
    std::uint64_t random;
    float nextNoise();
};
} // namespace capture
