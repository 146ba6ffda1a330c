/*
 * Transforms real samples to a spectrum and back by packing neighbouring samples as the real and
 * imaginary parts of a sequence half as long. forward packs, runs complexTransform and splits the
 * result into the real sequence's bins; inverse undoes the split first, runs the same transform
 * with conjugated twiddles, then scales. Tables are shared by the objects of one size, but work
 * belongs to the object, so two threads must not use one object at once.
 */
#include "Fft.h"

#include <cassert>
#include <cmath>
#include <map>
#include <mutex>

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

// Gives at least 4, the smallest size the constructor takes: 3 gives 4, 5 gives 8. atLeast must
// not exceed 2^30, the largest power of two an int holds.
int RealFft::nextPowerOfTwo (int atLeast)
{
    int size = 4;
    while (size < atLeast)
        size *= 2;
    return size;
}

std::shared_ptr<const RealFft::Tables> RealFft::tablesFor (int size)
{
    // Sines and cosines for 2^19 points cost more than a transform: made once per size.
    static std::mutex lock;
    static std::map<int, std::shared_ptr<const Tables>> made;
    // Held while the tables are built, so a second thread asking for the same size waits and then
    // finds them ready. The map keeps its own pointer: tables outlive the transforms that use
    // them.
    const std::lock_guard<std::mutex> hold (lock);
    auto& slot = made[size];
    if (slot != nullptr)
        return slot;
    auto t = std::make_shared<Tables>();
    const int half = size / 2;
    t->realTwiddles.resize (static_cast<size_t> (half));
    for (int k = 0; k < half; ++k)
        t->realTwiddles[static_cast<size_t> (k)] = std::polar (1.0, -2.0 * pi * k / size);
    // e^{-2 pi i k / L} = realTwiddles[k * size / L]: no further sines.
    t->stages.resize (static_cast<size_t> (std::max (1, half - 1)));
    // A stage of length L takes L / 2 entries, half - 1 in all. For size 8, length 2 fills entry 0
    // and length 4 entries 1 and 2, the last from realTwiddles[1 * (8 / 4)].
    for (int length = 2; length <= half; length *= 2)
        for (int k = 0; k < length / 2; ++k)
            t->stages[static_cast<size_t> (length / 2 - 1 + k)] = t->realTwiddles[static_cast<size_t> (k * (size / length))];
    t->reversed.resize (static_cast<size_t> (half));
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    // Mirrors the index's bits: with half 8 there are three, and 1 (001) goes to 4 (100).
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        t->reversed[static_cast<size_t> (i)] = r;
    }
    slot = std::move (t);
    return slot;
}

RealFft::RealFft (int size) : n (size), half (size / 2)
{
    assert (size >= 4 && (size & (size - 1)) == 0);
    tables = tablesFor (size);
    work.resize (static_cast<size_t> (half));
}

void RealFft::complexTransform (std::complex<double>* data, bool inverse) const
{
    const auto& reversed = tables->reversed;
    for (int i = 0; i < half; ++i)
    {
        const int r = reversed[static_cast<size_t> (i)];
        // Swapping only when r is the larger exchanges a pair once; without the test the second
        // visit would put it back.
        if (r > i)
            std::swap (data[i], data[r]);
    }
    const double sign = inverse ? -1.0 : 1.0;
    for (int length = 2; length <= half; length *= 2)
    {
        const int mid = length / 2;
        const std::complex<double>* stage = tables->stages.data() + (mid - 1);
        for (int start = 0; start < half; start += length)
        {
            std::complex<double>* a = data + start;
            std::complex<double>* b = a + mid;
            for (int k = 0; k < mid; ++k)
            {
                const double wr = stage[k].real(), wi = sign * stage[k].imag();
                // Written out: std::complex's operator* checks for infinities and is several times slower.
                const double br = b[k].real() * wr - b[k].imag() * wi;
                const double bi = b[k].real() * wi + b[k].imag() * wr;
                const double ar = a[k].real(), ai = a[k].imag();
                a[k] = { ar + br, ai + bi };
                b[k] = { ar - br, ai - bi };
            }
        }
    }
}

void RealFft::forward (const double* in, std::complex<double>* out)
{
    for (int i = 0; i < half; ++i)
        work[static_cast<size_t> (i)] = { in[2 * i], in[2 * i + 1] };
    complexTransform (work.data(), false);
    // Split the packed transform into the spectrum of the real sequence.
    const auto z0 = work[0];
    // Sum and difference of the even-numbered and odd-numbered samples' totals, hence real: 1, 2,
    // 3, 4 packs to 1+2i and 3+4i, z0 is 4+6i, and the bins are 10 and -2.
    out[0] = { z0.real() + z0.imag(), 0.0 };
    out[half] = { z0.real() - z0.imag(), 0.0 };
    for (int k = 1; k < half; ++k)
    {
        const auto zk = work[static_cast<size_t> (k)];
        const auto zc = std::conj (work[static_cast<size_t> (half - k)]);
        // even and odd are the spectra of the even-numbered and odd-numbered samples, told apart
        // by the conjugate symmetry of real sequences; bin k is even + w * odd.
        const auto even = 0.5 * (zk + zc);
        const auto odd = std::complex<double> (0.0, -0.5) * (zk - zc);
        const auto w = tables->realTwiddles[static_cast<size_t> (k)];
        out[k] = { even.real() + w.real() * odd.real() - w.imag() * odd.imag(),
                   even.imag() + w.real() * odd.imag() + w.imag() * odd.real() };
    }
}

void RealFft::inverse (std::complex<double>* bins, double* out)
{
    for (int k = 0; k < half; ++k)
    {
        const auto xk = bins[k];
        const auto xc = std::conj (bins[half - k]);
        const auto even = 0.5 * (xk + xc);
        const auto w = std::conj (tables->realTwiddles[static_cast<size_t> (k)]);
        const auto diff = 0.5 * (xk - xc);
        const std::complex<double> odd (diff.real() * w.real() - diff.imag() * w.imag(),
                                        diff.real() * w.imag() + diff.imag() * w.real());
        work[static_cast<size_t> (k)] = even + std::complex<double> (0.0, 1.0) * odd;
    }
    complexTransform (work.data(), true);
    // By half, not n: the complex transform ran over half points, and the factors of 0.5 above
    // already account for the split.
    const double scale = 1.0 / half;
    for (int i = 0; i < half; ++i)
    {
        out[2 * i] = work[static_cast<size_t> (i)].real() * scale;
        out[2 * i + 1] = work[static_cast<size_t> (i)].imag() * scale;
    }
}
} // namespace capture
