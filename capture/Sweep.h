// The measuring signal: silence that measures the noise floor, an exponential sine sweep with faded
// ends, and a tail that lets the latency and the room's decay come back; and what undoes the sweep.
#pragma once

#include <complex>
#include <vector>

namespace capture
{
struct SweepSettings
{
    double sampleRate = 48000.0;
    /** 1..10 s. */
    double lengthSeconds = 3.0;
    double levelDbfs = -18.0;
    double startHz = 20.0, endHz = 20000.0;
    /** Before the sweep: the noise floor is measured here. */
    double silenceSeconds = 0.5;
    /** After the sweep: latency plus the response's decay must fit in it. */
    double tailSeconds = 0.5;
};

constexpr double shortestSweepSeconds = 1.0, longestSweepSeconds = 10.0;

/** Below the sweep the deconvolution is cut by a causal high-pass (second-order Butterworth at lowCutHz)
    rather than a zero-phase taper: a taper's ringing before the arrival would be cut by the window and
    bend the bottom octaves. The analysis divides it out again. */
constexpr double lowCutHz = 8.0;
std::complex<double> lowCut (double hz);

class SweepPlan
{
public:
    explicit SweepPlan (const SweepSettings& settings);

    const SweepSettings& settings() const noexcept { return config; }
    double rate() const noexcept { return config.sampleRate; }
    /** Silence, sweep and tail: what is played, sample by sample. */
    const std::vector<float>& signal() const noexcept { return played; }
    int sweepStart() const noexcept { return start; }
    int sweepLength() const noexcept { return length; }
    int silenceLength() const noexcept { return start; }
    int tailLength() const noexcept { return tail; }
    /** Where the sweep actually ends on top (below Nyquist). */
    double endHz() const noexcept { return topHz; }
    /** The deconvolution's length: a power of two holding the sweep and the tail. */
    int fftSize() const noexcept { return size; }
    /** Per bin of fftSize(): the regularised inverse of the sweep's spectrum, cut below the sweep (lowCut)
        and tapered to nothing above it, so the impulse response stays short. */
    const std::vector<std::complex<double>>& inverse() const noexcept { return inverseBins; }
    /** |S|^2 of the sweep per bin: how much noise the deconvolution lets through. */
    const std::vector<double>& sweepPower() const noexcept { return power; }

private:
    SweepSettings config;
    std::vector<float> played;
    int start = 0, length = 0, tail = 0, size = 0;
    double topHz = 0.0;
    std::vector<std::complex<double>> inverseBins;
    std::vector<double> power;
};
} // namespace capture
