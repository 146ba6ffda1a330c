// A real FFT of a power-of-two length in double precision: the sweep's deconvolution and the room's
// convolution need lengths up to 2^20 within a few milliseconds, portably.
#pragma once

#include <complex>
#include <vector>

namespace capture
{
class RealFft
{
public:
    /** size: a power of two, at least 4. */
    explicit RealFft (int size);

    int size() const noexcept { return n; }
    /** size real samples in, size / 2 + 1 bins out (unnormalised). */
    void forward (const double* in, std::complex<double>* out);
    /** size / 2 + 1 bins in, size real samples out, divided by size (so inverse (forward (x)) == x).
        bins is used as scratch. */
    void inverse (std::complex<double>* bins, double* out);

    static int nextPowerOfTwo (int atLeast);

private:
    void complexTransform (std::complex<double>* data, bool inverse) const;

    int n, half;
    std::vector<std::complex<double>> twiddles;    // e^{-2 pi i k / half}, k < half / 2
    std::vector<std::complex<double>> realTwiddles; // e^{-2 pi i k / n}, k < half
    std::vector<int> reversed;
    std::vector<std::complex<double>> work;
};
} // namespace capture
