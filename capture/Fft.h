// A real FFT of a power-of-two length in double precision: the sweep's deconvolution and the room's
// convolution need lengths up to 2^20 within a few milliseconds, portably.
#pragma once

#include <complex>
#include <memory>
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

    /** What depends on the size alone, made once per size and shared (read only) by every transform. */
    struct Tables
    {
        /** Each stage's twiddles one after the other (stage of length L at L / 2 - 1: e^{-2 pi i k / L},
            k < L / 2), so a stage reads them in order rather than striding through one table. */
        std::vector<std::complex<double>> stages;
        std::vector<std::complex<double>> realTwiddles; // e^{-2 pi i k / n}, k < half
        std::vector<int> reversed;
    };
    static std::shared_ptr<const Tables> tablesFor (int size);

    int n, half;
    std::shared_ptr<const Tables> tables;
    std::vector<std::complex<double>> work;
};
} // namespace capture
