/*
 * Computes a radix-2 FFT in place from tables built once per object. The constructor fills a
 * bit-reversal permutation and half a turn of forward twiddles, and Transform only reads them.
 * Transform first reorders the input, then combines blocks of 1, 2, 4 and more values until one
 * block spans the whole array. Running forward and then inverse multiplies the data by the size,
 * since neither divides.
 */
#include "soundlib/amiga/FFT.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

FFT::FFT(std::size_t size) : m_Size(size), m_BitReverse(size), m_Twiddles(size / 2)
{
    if (size < 2 || (size & (size - 1)) != 0)
    {
        throw std::invalid_argument("FFT size must be a power of two");
    }
    std::size_t bits = 0;
    while ((std::size_t(1) << bits) < size)
    {
        bits++;
    }
    for (std::size_t i = 0; i < size; i++)
    {
        std::size_t r = 0;
        // Mirrors the low bits of i: at size 8, index 1 (001) maps to 4 (100).
        for (std::size_t b = 0; b < bits; b++)
        {
            r |= ((i >> b) & 1) << (bits - 1 - b);
        }
        m_BitReverse[i] = r;
    }
    for (std::size_t k = 0; k < size / 2; k++)
    {
        const double angle = -2.0 * std::numbers::pi * double(k) / double(size);
        m_Twiddles[k] = {std::cos(angle), std::sin(angle)};
    }
}

void FFT::Transform(std::vector<std::complex<double>> &data, bool inverse) const
{
    if (data.size() != m_Size)
    {
        throw std::invalid_argument("FFT input has the wrong size");
    }
    for (std::size_t i = 0; i < m_Size; i++)
    {
        // Each pair is swapped only from its lower index; swapping at both would undo the
        // reordering.
        if (i < m_BitReverse[i])
        {
            std::swap(data[i], data[m_BitReverse[i]]);
        }
    }
    // Iterative radix-2 butterflies; the twiddle stride halves as the blocks grow.
    for (std::size_t half = 1; half < m_Size; half *= 2)
    {
        // At size 8 the strides are 4, 2 and 1, so k * stride stays below the 4 stored twiddles.
        const std::size_t stride = m_Size / (2 * half);
        for (std::size_t start = 0; start < m_Size; start += 2 * half)
        {
            for (std::size_t k = 0; k < half; k++)
            {
                std::complex<double> w = m_Twiddles[k * stride];
                if (inverse)
                {
                    w = std::conj(w);
                }
                // Both inputs are read before either is overwritten.
                const std::complex<double> a = data[start + k];
                const std::complex<double> b = data[start + k + half] * w;
                data[start + k] = a + b;
                data[start + k + half] = a - b;
            }
        }
    }
}
