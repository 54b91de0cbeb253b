#include "soundlib/amiga/AmigaStepTables.h"

#include "soundlib/amiga/FFT.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{

using Sequence = std::array<double, kAmigaStepTableLength>;

constexpr std::size_t kCepstrumSize = 16384;
constexpr uint32_t kCentreTap = 1024;
// 21 kHz as a fraction of half the Paula clock.
constexpr double kFIRCutoff = 2.0 * 21000.0 / double(kAmigaClock);

double BesselI0(double y)
{
    double sum = 1.0, term = 1.0;
    const double half = y / 2.0;
    for (int k = 1; k < 1000; k++)
    {
        const double factor = half / k;
        term *= factor * factor;
        sum += term;
        if (term <= 1e-7 * sum)
        {
            break;
        }
    }
    return sum;
}

struct Biquad
{
    double b0, b1, b2, a1, a2;

    // Filters the sequence in place, starting from the state the filter settles in on a constant first value, so
    // that the sequence does not begin with a jump from silence.
    void Run(Sequence &values) const
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        auto step = [&](double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        };
        for (int i = 0; i < 10000; i++)
        {
            step(values[0]);
        }
        for (double &v : values)
        {
            v = step(v);
        }
    }
};

// One-pole RC low-passes at 4900 Hz (A500) and 32000 Hz (A1200), and the LED filter's second-order low-pass.
constexpr Biquad kRC4900{0.008605460958524299, 0, 0, -0.9913945390414757, 0};
constexpr Biquad kRC32000{0.05364574182523493, 0, 0, -0.946354258174765, 0};
constexpr Biquad kLED{8.377175819504597e-6, 1.6754351639009193e-5, 8.377175819504597e-6, -1.9911127146695973,
                      0.9911462233728751};

Sequence Filtered(Sequence values, const Biquad &filter)
{
    filter.Run(values);
    return values;
}

// From an impulse response to the step table: integrate so that the last value is about 0, then quantise to
// 2^17 for a full step.
AmigaStepTable Quantise(Sequence values)
{
    double s = 0;
    for (double v : values)
    {
        s -= v;
    }
    for (double &v : values)
    {
        s += v;
        v = s;
    }
    const double span = values[kAmigaStepTableLength - 1] - values[0];
    AmigaStepTable table{};
    for (uint32_t i = 0; i < kAmigaStepTableLength; i++)
    {
        table[i] = static_cast<int32_t>(-std::round(double(1 << kAmigaStepScaleBits) * values[i] / span));
    }
    return table;
}

} // namespace

namespace AmigaStepBuild
{

Sequence KaiserFIR(double beta)
{
    Sequence taps{};
    const double i0Beta = BesselI0(beta);
    for (uint32_t i = 0; i < kAmigaStepTableLength; i++)
    {
        const double x = double(i) - double(kCentreTap);
        double v = 1.0;
        if (i != kCentreTap)
        {
            const double r = x / double(kCentreTap);
            const double px = std::numbers::pi * kFIRCutoff * x;
            v = std::sin(px) * BesselI0(beta * std::sqrt(1.0 - r * r)) / (i0Beta * px);
        }
        taps[i] = v * kFIRCutoff;
    }
    return taps;
}

Sequence MinimumPhase(const Sequence &taps)
{
    static const FFT fft(kCepstrumSize);
    std::vector<std::complex<double>> a(kCepstrumSize);
    for (uint32_t i = 0; i < kAmigaStepTableLength; i++)
    {
        a[i] = taps[i];
    }
    fft.Forward(a);
    // A magnitude of exactly 0 has no logarithm; the floor keeps the cepstrum finite without touching any other
    // value.
    for (auto &v : a)
    {
        v = {std::log(std::max(std::abs(v), 1e-300)), 0.0};
    }
    fft.Inverse(a);
    const double scale = 1.0 / double(kCepstrumSize);
    for (auto &v : a)
    {
        v *= scale;
    }
    // Fold the cepstrum onto its causal half: that is the minimum-phase filter with the same magnitude.
    for (std::size_t i = 1; i < kCepstrumSize / 2; i++)
    {
        a[i] *= 2.0;
    }
    for (std::size_t i = kCepstrumSize / 2 + 1; i < kCepstrumSize; i++)
    {
        a[i] = 0.0;
    }
    fft.Forward(a);
    for (auto &v : a)
    {
        v = std::exp(v.real()) * std::complex<double>(std::cos(v.imag()), std::sin(v.imag()));
    }
    fft.Inverse(a);
    Sequence result{};
    for (uint32_t i = 0; i < kAmigaStepTableLength; i++)
    {
        result[i] = a[i].real() * scale;
    }
    return result;
}

} // namespace AmigaStepBuild

AmigaStepTables::AmigaStepTables()
{
    using namespace AmigaStepBuild;
    const Sequence fir8 = MinimumPhase(KaiserFIR(8.0));
    const Sequence fir9 = MinimumPhase(KaiserFIR(9.0));
    const Sequence a500 = Filtered(fir8, kRC4900);
    const Sequence a1200 = Filtered(fir9, kRC32000);
    m_Tables[A500] = Quantise(a500);
    m_Tables[A500Led] = Quantise(Filtered(a500, kLED));
    m_Tables[A1200] = Quantise(a1200);
    m_Tables[A1200Led] = Quantise(Filtered(a1200, kLED));
    m_Tables[Unfiltered] = Quantise(fir9);
}

const AmigaStepTables &AmigaStepTables::Get()
{
    static const AmigaStepTables tables;
    return tables;
}
