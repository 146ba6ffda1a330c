/*
 * Turns two output signals into what a microphone and a loop-back input would record. The
 * amplifier's state is first reduced to plain values; from these the constructor builds a Way per
 * channel, which chains biquads, signed gain, a fractional delay and a partitioned FFT convolution
 * with the loudspeaker's impulse. process then goes sample by sample: it sums the two ways, delays
 * the sum and adds noise, while the reference takes the raw inputs through a longer line. Filters,
 * spectra and buffers are set up at construction, so that running just advances ring indices and
 * filter memories, which silence clears between uses.
 */
#include "SimulatedRoom.h"

#include "graph/ResponseMath.h"
#include "link/SimulatedAmplifier.h"
#include "link/SimulatorStateFile.h"
#include "model/Groups.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** The frequency that, given to a designer working at the display rate, yields the same prototype
    warped to rate instead: both bilinear transforms then meet the prototype at the same tan (pi f / fs). */
float designFrequency (float hz, double rate)
{
    // Held below Nyquist, where the tangent runs to infinity: at 48 kHz a corner of 30000 Hz is
    // designed as 23520 Hz.
    const double f = std::min (static_cast<double> (hz), 0.49 * rate);
    return static_cast<float> (DISPLAY_SAMPLE_RATE / pi * std::atan (std::tan (pi * f / rate)));
}

struct Biquad
{
    // Transposed direct form II: z1 and z2 are the filter's whole memory. There is no a0, so the
    // coefficients must come already divided by it.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    explicit Biquad (const BiquadSection& s) : b0 (s.b0), b1 (s.b1), b2 (s.b2), a1 (s.a1), a2 (s.a2) {}
    double run (double x) noexcept
    {
        const double y = b0 * x + z1;
        // z1 takes the old z2, so z2 has to be updated after it; swapping the two lines would lose
        // a sample of delay.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
} // namespace

AmplifierChannel amplifierChannel (const Cchannel& channel)
{
    AmplifierChannel a;
    for (int b = 0; b < 8; ++b)
    {
        const Cpeq& band = *channel.peq->bands[b];
        a.peq[static_cast<size_t> (b)] = { band.type->getPosition(), band.freq->getValue(), band.gain->getValue(),
                                           band.qual->getValue() };
    }
    a.highPassType = channel.xover->hp->type->getPosition();
    a.highPassHz = channel.xover->hp->freq->getValue();
    a.lowPassType = channel.xover->lp->type->getPosition();
    a.lowPassHz = channel.xover->lp->freq->getValue();
    a.gainDb = channel.xover->gain->gain->getValue();
    a.delayMs = channel.delay->del->getValue();
    a.inverted = channel.delay->pol->getPosition() != 0;
    return a;
}

// Fills channels just before returning true; on failure they are left as they were and error names
// the file.
bool simulatedAmplifierChannels (std::array<AmplifierChannel, 2>& channels, std::string& error)
{
    SimulatedAmplifier amplifier;
    if (const char* file = std::getenv ("TESSARO_SIM_STATE"); file != nullptr && *file != '\0')
    {
        // Read only: the amplifier's own process may hold the file, and nothing here changes it.
        SimulatorStateFile stateFile (file);
        std::string text;
        const auto read = stateFile.read (text);
        // Read results other than unreadable and ok fall through both tests, which leaves the
        // amplifier in the state it was constructed with.
        if (read == SimulatorStateFile::ReadResult::unreadable)
        {
            error = std::string ("cannot read the simulated amplifier's state file ") + file;
            return false;
        }
        if (read == SimulatorStateFile::ReadResult::ok && ! amplifier.applyStateText (text, error))
        {
            // applyStateText has put its own reason in error; the right-hand side is built from it
            // before the assignment replaces it.
            error = std::string ("the simulated amplifier's state file ") + file + " is damaged: " + error;
            return false;
        }
    }
    for (int c = 0; c < 2; ++c)
        channels[static_cast<size_t> (c)] = amplifierChannel (*amplifier.state().channels[c]);
    return true;
}

double speakerOffsetDb (const std::array<const measure::Measurement*, 2>& speakers)
{
    // The start value doubles as the mark for "no point in range". With a loudest point of 86 dB
    // the result is -10 - 86 = -96 dB; with no measurement, or none with points from 20 Hz to 20
    // kHz, it is 0.
    double loudest = -1e9;
    for (const auto* speaker : speakers)
        if (speaker != nullptr)
            for (size_t i = 0; i < speaker->hz.size(); ++i)
                if (speaker->hz[i] >= 20.0f && speaker->hz[i] <= 20000.0f)
                    loudest = std::max (loudest, static_cast<double> (speaker->db[i]));
    return loudest > -1e9 ? speakerPeakDb - loudest : 0.0;
}

std::vector<double> speakerImpulse (const measure::Measurement* speaker, double rate, int taps, double offsetDb)
{
    // The transform is at least four times as long as the impulse kept, so what wraps round in
    // time, in the cepstrum or the response, is small. The spectra hold n / 2 + 1 bins because the
    // signals are real.
    const int n = RealFft::nextPowerOfTwo (4 * taps);
    const int bins = n / 2 + 1;
    RealFft fft (n);
    std::vector<std::complex<double>> spectrum (static_cast<size_t> (bins));
    std::vector<double> buffer (static_cast<size_t> (n));
    const double offset = speaker != nullptr && ! speaker->empty() ? offsetDb : speakerPeakDb;
    auto levelAt = [&] (double hz)
    {
        if (speaker == nullptr || speaker->empty())
            return offset;
        // Bin 0 would ask for 0 Hz, which has no place on a logarithmic axis, so the lowest
        // frequency looked up is 1 Hz.
        return offset + speaker->levelAt (static_cast<float> (std::max (hz, 1.0)));
    };

    if (speaker != nullptr && speaker->hasPhase)
    {
        // The file's own phase, a little later so what it holds before its reference time still fits.
        const double early = 32.0;
        for (int k = 0; k < bins; ++k)
        {
            const double hz = k * rate / n;
            const double degrees = speaker->phaseAt (static_cast<float> (std::max (hz, 1.0)));
            // The second phase term is a pure delay of 32 samples, 0.67 ms at 48 kHz: it turns the
            // phase by -2 pi 32 / n more per bin and leaves the level alone.
            spectrum[static_cast<size_t> (k)] = std::polar (std::pow (10.0, levelAt (hz) / 20.0),
                                                            degrees * pi / 180.0 - 2.0 * pi * k * early / n);
        }
    }
    else
    {
        // Minimum phase from the level alone, through the folded cepstrum.
        for (int k = 0; k < bins; ++k)
            spectrum[static_cast<size_t> (k)] = { levelAt (k * rate / n) * std::log (10.0) / 20.0, 0.0 };
        // The bins hold the natural logarithm of the magnitude (dB times ln 10 / 20) with no
        // imaginary part, so this gives the real, even cepstrum.
        fft.inverse (spectrum.data(), buffer.data());
        // Folding the negative times onto the positive ones makes the cepstrum causal, which is
        // what gives minimum phase after the exponential. Entries 0 and n / 2 are their own mirror
        // images and stay as they are; doubling them would change the level.
        for (int i = 1; i < n / 2; ++i)
        {
            buffer[static_cast<size_t> (i)] *= 2.0;
            buffer[static_cast<size_t> (n - i)] = 0.0;
        }
        fft.forward (buffer.data(), spectrum.data());
        for (auto& bin : spectrum)
            bin = std::exp (bin);
    }
    fft.inverse (spectrum.data(), buffer.data());
    // Keeps the first taps samples and fades the last eighth by a raised cosine down to exactly 0,
    // so the cut leaves no step that would ripple the response.
    std::vector<double> impulse (buffer.begin(), buffer.begin() + taps);
    const int fade = taps / 8;
    for (int i = 0; i < fade; ++i)
        impulse[static_cast<size_t> (taps - 1 - i)] *= 0.5 - 0.5 * std::cos (pi * i / fade);
    return impulse;
}

//==============================================================================
/** The loudspeaker's impulse in blocks: 8 of 4096 samples at 48 kHz (0.68 s) hold what the analysis's room
    window (0.3 s) sees of a mode of Q 20 at 40 Hz. */
constexpr int speakerPartitions = 8;

// One channel's path from an output to its loudspeaker's sound. The constructor does the designing
// and allocating; run then works within buffers of fixed size.
struct SimulatedRoom::Way
{
    std::vector<Biquad> sections;
    double gain = 1.0;
    std::vector<double> delayLine;
    int delayAt = 0, delayWhole = 0;
    double allpass = 0.0, allpassIn = 0.0, allpassOut = 0.0;

    // The loudspeaker as a block convolution in partitions of a block each: block samples in, block samples
    // out a block later, and an impulse as long as a room's modes ring (a single block cut them short).
    int block;
    RealFft fft;
    // history is a ring of input spectra with newest as its latest slot; it has as many slots as
    // there are partitions, so the oldest one still needed is the next to be overwritten.
    std::vector<std::vector<std::complex<double>>> speaker, history;   // per partition; the last inputs' spectra
    std::vector<std::complex<double>> bins;
    // gathered collects the block coming in while ready is played out, both at index filled.
    // overlap carries the second half of the last inverse transform into the next block.
    std::vector<double> gathered, transformed, overlap, ready;
    int filled = 0, newest = 0;

    // The transform is two blocks long because a block convolved with a partition of the same
    // length gives 2 * block - 1 samples; a shorter one would wrap the tail onto the start.
    Way (const AmplifierChannel& a, const measure::Measurement* loudspeaker, double offsetDb, double rate, int blockSize)
        : block (blockSize), fft (2 * blockSize)
    {
        for (const auto& band : a.peq)
        {
            BiquadSection s;
            // A band for which peq_section returns false adds no section, so it costs nothing in
            // run.
            if (peq_section (band.type, designFrequency (band.hz, rate), band.gainDb, band.q, s))
                sections.emplace_back (s);
        }
        BiquadSection sides[XOVER_SIDE_SECTIONS];
        xover_side_sections (false, a.highPassType, designFrequency (a.highPassHz, rate), sides);
        for (const auto& s : sides)
            sections.emplace_back (s);
        xover_side_sections (true, a.lowPassType, designFrequency (a.lowPassHz, rate), sides);
        for (const auto& s : sides)
            sections.emplace_back (s);
        gain = std::pow (10.0, a.gainDb / 20.0) * (a.inverted ? -1.0 : 1.0);

        // Whole samples in a line, the fraction in a first-order allpass (flat in level).
        double delay = std::max (0.0, a.delayMs * 0.001 * rate);
        delayWhole = static_cast<int> (std::floor (delay));
        double fraction = delay - delayWhole;
        // Borrowing a whole sample keeps the fraction between 0.5 and 1.5 and the coefficient
        // between -0.2 and 1/3, well away from the unit circle. At 48 kHz 0.11 ms is 5.28 samples:
        // 4 in the line, 1.28 in the allpass, coefficient about -0.12. Under half a sample there
        // is none to borrow.
        if (fraction < 0.5 && delayWhole > 0)
        {
            --delayWhole;
            fraction += 1.0;
        }
        allpass = (1.0 - fraction) / (1.0 + fraction);
        // run writes, steps on and then reads, so a ring of delayWhole + 1 slots delays by
        // delayWhole; with a single slot it reads back what it has just written.
        delayLine.assign (static_cast<size_t> (delayWhole + 1), 0.0);

        const std::vector<double> taps = speakerImpulse (loudspeaker, rate, speakerPartitions * block, offsetDb);
        speaker.assign (static_cast<size_t> (speakerPartitions), std::vector<std::complex<double>> (static_cast<size_t> (block + 1)));
        // Copied while speaker still holds zeros: history gets the same shape and begins as
        // silence.
        history = speaker;
        for (int p = 0; p < speakerPartitions; ++p)
        {
            // The upper half stays zero to make room for the convolution's tail.
            std::vector<double> padded (static_cast<size_t> (2 * block), 0.0);
            std::copy (taps.begin() + p * block, taps.begin() + (p + 1) * block, padded.begin());
            fft.forward (padded.data(), speaker[static_cast<size_t> (p)].data());
        }
        bins.resize (static_cast<size_t> (block + 1));
        gathered.assign (static_cast<size_t> (block), 0.0);
        transformed.assign (static_cast<size_t> (2 * block), 0.0);
        overlap.assign (static_cast<size_t> (block), 0.0);
        ready.assign (static_cast<size_t> (block), 0.0);
    }

    // Clears the signal memories and ring positions but keeps coefficients, gain and the
    // loudspeaker's spectra, so nothing has to be designed again.
    void silence()
    {
        for (auto& s : sections)
            s.z1 = s.z2 = 0.0;
        for (auto* v : { &delayLine, &gathered, &transformed, &overlap, &ready })
            std::fill (v->begin(), v->end(), 0.0);
        for (auto& spectrum : history)
            std::fill (spectrum.begin(), spectrum.end(), std::complex<double>());
        delayAt = filled = newest = 0;
        allpassIn = allpassOut = 0.0;
    }

    /** One sample in; the loudspeaker's output a block later. */
    double run (double x) noexcept
    {
        for (auto& s : sections)
            x = s.run (x);
        x *= gain;
        delayLine[static_cast<size_t> (delayAt)] = x;
        delayAt = (delayAt + 1) % static_cast<int> (delayLine.size());
        const double late = delayLine[static_cast<size_t> (delayAt)];
        // First-order allpass, y = a x + x' - a y', where x' and y' are the previous input and
        // output.
        const double y = allpass * late + allpassIn - allpass * allpassOut;
        allpassIn = late;
        allpassOut = y;

        // Taken before the block may complete below, so this is the result for the sample that
        // came in exactly block calls earlier. The first block played after a reset is silence.
        const double out = ready[static_cast<size_t> (filled)];
        gathered[static_cast<size_t> (filled)] = y;
        // The whole convolution falls on the call that completes a block; the other calls just
        // store and fetch a sample.
        if (++filled == block)
        {
            filled = 0;
            std::fill (transformed.begin(), transformed.end(), 0.0);
            std::copy (gathered.begin(), gathered.end(), transformed.begin());
            newest = (newest + 1) % speakerPartitions;
            auto& latest = history[static_cast<size_t> (newest)];
            fft.forward (transformed.data(), latest.data());
            // Partition p meets the input of p blocks ago.
            std::fill (bins.begin(), bins.end(), std::complex<double>());
            for (int p = 0; p < speakerPartitions; ++p)
            {
                // Adding speakerPartitions keeps the index from going negative: with newest 2 and
                // p 5 it is (2 - 5 + 8) % 8 = 5, the slot written five blocks ago.
                const auto& input = history[static_cast<size_t> ((newest - p + speakerPartitions) % speakerPartitions)];
                const auto& part = speaker[static_cast<size_t> (p)];
                for (size_t k = 0; k < bins.size(); ++k)
                    bins[k] += input[k] * part[k];
            }
            fft.inverse (bins.data(), transformed.data());
            for (int i = 0; i < block; ++i)
            {
                // Overlap-add: ready must take the old overlap before the next line replaces it
                // with this block's tail.
                ready[static_cast<size_t> (i)] = transformed[static_cast<size_t> (i)] + overlap[static_cast<size_t> (i)];
                overlap[static_cast<size_t> (i)] = transformed[static_cast<size_t> (block + i)];
            }
        }
        return out;
    }
};

// Above 60 kHz the block doubles, so the impulse covers about the same time: 65536 samples at 96
// kHz last 0.68 s, as 32768 do at 48 kHz. The generator's state must not be zero, or xorshift
// would stay there; a 32-bit seed cannot cancel the constant's upper half.
SimulatedRoom::SimulatedRoom (const std::array<AmplifierChannel, 2>& amplifier,
                              const std::array<const measure::Measurement*, 2>& speakers, const RoomSettings& settings)
    : block (settings.sampleRate > 60000.0 ? 8192 : 4096),
      noiseRms (std::pow (10.0, settings.noiseDbfs / 20.0)),
      random (0x9E3779B97F4A7C15ull ^ settings.seed)
{
    for (size_t c = 0; c < 2; ++c)
        ways[c] = std::make_unique<Way> (amplifier[c], speakers[c], speakerOffsetDb (speakers), settings.sampleRate, block);
    // The reference waits as long as the loudspeakers' block, so only the acoustic path lies between them.
    referenceLine.assign (static_cast<size_t> (block + std::max (0, settings.latencySamples) + 1), 0.0f);
    // No block here, since Way::run already delays the sound by one. A negative latency counts as
    // 0.
    micLine.assign (static_cast<size_t> (std::max (0, settings.latencySamples) + 1), 0.0f);
}

SimulatedRoom::~SimulatedRoom() = default;

// The noise generator is not rewound, so the noise goes on from where it was.
void SimulatedRoom::silence()
{
    for (auto& way : ways)
        way->silence();
    std::fill (referenceLine.begin(), referenceLine.end(), 0.0f);
    std::fill (micLine.begin(), micLine.end(), 0.0f);
    referenceAt = micAt = 0;
}

float SimulatedRoom::nextNoise()
{
    // xorshift64* and Box-Muller: no allocation, no lock.
    auto uniform = [this]
    {
        random ^= random >> 12;
        random ^= random << 25;
        random ^= random >> 27;
        // The top 53 bits scaled by 2^-53 give a double from 0 up to but not including 1.
        return ((random * 2685821657736338717ull) >> 11) * (1.0 / 9007199254740992.0);
    };
    // A draw of 0 would make the logarithm infinite, hence the tiny lower limit. Two draws go into
    // one sample; the sine partner is not used.
    const double u1 = std::max (uniform(), 1e-300), u2 = uniform();
    return static_cast<float> (noiseRms * std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * pi * u2));
}

void SimulatedRoom::process (const float* const* inputs, float* mic, float* reference, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // A null channel still runs through its way as zeros, so what is already in the delay and
        // convolution rings out and both ways stay on the same block position.
        const double a = inputs[0] != nullptr ? inputs[0][i] : 0.0;
        const double b = inputs[1] != nullptr ? inputs[1][i] : 0.0;
        const double heard = ways[0]->run (a) + ways[1]->run (b);

        micLine[static_cast<size_t> (micAt)] = static_cast<float> (heard);
        micAt = (micAt + 1) % static_cast<int> (micLine.size());
        // Reading after the step gives a delay of the line's size less one: 480 samples from 481
        // slots. The noise is added behind the line, as the microphone's own.
        mic[i] = micLine[static_cast<size_t> (micAt)] + nextNoise();

        // The reference is the plain sum of the outputs, before any filter, gain or polarity of
        // the amplifier.
        referenceLine[static_cast<size_t> (referenceAt)] = static_cast<float> (a + b);
        referenceAt = (referenceAt + 1) % static_cast<int> (referenceLine.size());
        reference[i] = referenceLine[static_cast<size_t> (referenceAt)];
    }
}
} // namespace capture
