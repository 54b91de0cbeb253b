#pragma once

// A plain in-place complex FFT in double precision for power-of-two sizes. Both directions are unscaled: the
// forward transform uses e^(-2 pi i kn / N), the inverse the conjugate kernel. Input and output are in natural
// order. Only the step-table builder needs it, once per process, so clarity wins over speed.

#include <complex>
#include <cstddef>
#include <vector>

class FFT
{
public:
    // size must be a power of two, at least 2.
    explicit FFT(std::size_t size);

    std::size_t Size() const { return m_Size; }
    void Forward(std::vector<std::complex<double>> &data) const { Transform(data, false); }
    void Inverse(std::vector<std::complex<double>> &data) const { Transform(data, true); }

private:
    void Transform(std::vector<std::complex<double>> &data, bool inverse) const;

    std::size_t m_Size;
    std::vector<std::size_t> m_BitReverse;
    std::vector<std::complex<double>> m_Twiddles; // e^(-2 pi i k / N), k < N / 2
};
