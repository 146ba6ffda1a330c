#include "Fft.h"

#include <cassert>
#include <cmath>

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

int RealFft::nextPowerOfTwo (int atLeast)
{
    int size = 4;
    while (size < atLeast)
        size *= 2;
    return size;
}

RealFft::RealFft (int size) : n (size), half (size / 2)
{
    assert (size >= 4 && (size & (size - 1)) == 0);
    twiddles.resize (static_cast<size_t> (half / 2));
    for (int k = 0; k < half / 2; ++k)
        twiddles[static_cast<size_t> (k)] = std::polar (1.0, -2.0 * pi * k / half);
    realTwiddles.resize (static_cast<size_t> (half));
    for (int k = 0; k < half; ++k)
        realTwiddles[static_cast<size_t> (k)] = std::polar (1.0, -2.0 * pi * k / n);
    reversed.resize (static_cast<size_t> (half));
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed[static_cast<size_t> (i)] = r;
    }
    work.resize (static_cast<size_t> (half));
}

void RealFft::complexTransform (std::complex<double>* data, bool inverse) const
{
    for (int i = 0; i < half; ++i)
    {
        const int r = reversed[static_cast<size_t> (i)];
        if (r > i)
            std::swap (data[i], data[r]);
    }
    for (int length = 2; length <= half; length *= 2)
    {
        const int step = half / length;
        const int mid = length / 2;
        for (int start = 0; start < half; start += length)
        {
            std::complex<double>* a = data + start;
            std::complex<double>* b = a + mid;
            for (int k = 0; k < mid; ++k)
            {
                std::complex<double> w = twiddles[static_cast<size_t> (k * step)];
                if (inverse)
                    w = std::conj (w);
                // Written out: std::complex's operator* checks for infinities and is several times slower.
                const double br = b[k].real() * w.real() - b[k].imag() * w.imag();
                const double bi = b[k].real() * w.imag() + b[k].imag() * w.real();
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
    out[0] = { z0.real() + z0.imag(), 0.0 };
    out[half] = { z0.real() - z0.imag(), 0.0 };
    for (int k = 1; k < half; ++k)
    {
        const auto zk = work[static_cast<size_t> (k)];
        const auto zc = std::conj (work[static_cast<size_t> (half - k)]);
        const auto even = 0.5 * (zk + zc);
        const auto odd = std::complex<double> (0.0, -0.5) * (zk - zc);
        const auto w = realTwiddles[static_cast<size_t> (k)];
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
        const auto w = std::conj (realTwiddles[static_cast<size_t> (k)]);
        const auto diff = 0.5 * (xk - xc);
        const std::complex<double> odd (diff.real() * w.real() - diff.imag() * w.imag(),
                                        diff.real() * w.imag() + diff.imag() * w.real());
        work[static_cast<size_t> (k)] = even + std::complex<double> (0.0, 1.0) * odd;
    }
    complexTransform (work.data(), true);
    const double scale = 1.0 / half;
    for (int i = 0; i < half; ++i)
    {
        out[2 * i] = work[static_cast<size_t> (i)].real() * scale;
        out[2 * i + 1] = work[static_cast<size_t> (i)].imag() * scale;
    }
}
} // namespace capture
