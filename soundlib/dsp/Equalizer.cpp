/*
 * Filters each output channel through a chain of up to six second-order bands with a history per
 * channel and band, so channels never mix. SetBands stores gains and frequencies, Initialize turns
 * them into coefficients for the mixing rate, and Process picks the scalar or the SIMD form. Both
 * forms work on the same band state, which lets a filter carry on from one chunk to the next.
 */
#include "soundlib/dsp/Equalizer.h"

#include "common/ProcessorInfo.h"
#include "soundlib/dsp/MixConversion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

struct BandCoefficients
{
    float b0, b1, b2, a1, a2;
    bool operator==(const BandCoefficients &) const = default;
};

// Designs a peaking filter: gain 1 at zero frequency and at half the rate, band.gain near the
// centre. The feedback coefficients come out already negated, so the filter loop adds all five
// products.
BandCoefficients DesignBand(EQBand &band, uint32_t mixRate)
{
    constexpr float pi = std::numbers::pi_v<float>;
    const float f = static_cast<float>(band.frequency) / static_cast<float>(mixRate);
    float factor = pi / 2.0f;
    float e = band.gain;
    // For example, 10000 Hz at a rate of 22050 gives 0.4535 and is left out; gain 1 makes
    // IsBypassed true.
    if (f > 0.45f)
    {
        // Too close to half the rate for this design: leave the band out.
        band.gain = 1.0f;
        e = 1.0f;
    }
    else if (band.gain < 1.0f)
    {
        // Cuts get half the damping term of boosts.
        factor = pi / 4.0f;
    }
    const float k2 = pi * pi * f * f * (f + 1.0f) * (f + 1.0f);
    const float c = factor * f * (f + 1.0f);
    const float g = c * e;
    const float h = 1.0f / (c + 1.0f + k2);
    return {(g + 1.0f + k2) * h, 2.0f * (k2 - 1.0f) * h, (1.0f - g + k2) * h, -2.0f * (k2 - 1.0f) * h,
            -(1.0f - c + k2) * h};
}

void ClearState(EQBand &band)
{
    band.x1 = band.x2 = band.y1 = band.y2 = 0.0f;
}

} // namespace

// Two straight slopes that meet at unity: index 0 gives 16 (a quarter), 16 gives 64 and 32 gives
// 256 (four times).
uint32_t Equalizer::GainFromIndex(uint32_t index)
{
    index = std::min(index, uint32_t(32));
    return index <= 16 ? 16 + 3 * index : 64 + 12 * (index - 16);
}

void Equalizer::SetBands(const uint32_t *gainIndexes, const uint32_t *frequencies, bool reset, uint32_t mixRate)
{
    for (auto &channel : m_Bands)
    {
        for (size_t i = 0; i < kBands; i++)
        {
            EQBand &band = channel[i];
            band.gain = static_cast<float>(GainFromIndex(gainIndexes[i])) / 64.0f;
            band.frequency = frequencies ? frequencies[i] : 0;
            band.enabled = band.frequency > 20;
        }
    }
    Initialize(reset, mixRate);
}

void Equalizer::Initialize(bool reset, uint32_t mixRate)
{
    for (auto &channel : m_Bands)
    {
        for (EQBand &band : channel)
        {
            BandCoefficients c{};
            if (band.enabled && mixRate != 0)
                c = DesignBand(band, mixRate);
            const BandCoefficients old{band.b0, band.b1, band.b2, band.a1, band.a2};
            band.b0 = c.b0;
            band.b1 = c.b1;
            band.b2 = c.b2;
            band.a1 = c.a1;
            band.a2 = c.a2;
            // History built up under other coefficients does not fit the new filter. An unchanged
            // band keeps its history, so repeating the same setup does not interrupt the sound.
            if (reset || !band.enabled || !(old == c))
                ClearState(band);
        }
    }
}

void Equalizer::Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels)
{
    using namespace zik::ProcessorFeatures;
    if (zik::ProcessorInfo::HasFeatures(Asm | SSE2))
        ProcessSIMD(front, rear, frames, channels);
    else
        ProcessScalar(front, rear, frames, channels);
}

void Equalizer::ProcessScalar(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels)
{
    if (channels == 1)
    {
        ProcessChannelScalar(front, frames, 1, 0);
        return;
    }
    ProcessChannelScalar(front, frames, 2, 0);
    ProcessChannelScalar(front + 1, frames, 2, 1);
    if (channels > 2 && rear != nullptr)
    {
        ProcessChannelScalar(rear, frames, 2, 2);
        ProcessChannelScalar(rear + 1, frames, 2, 3);
    }
}

void Equalizer::ProcessChannelScalar(int32_t *samples, uint32_t frames, uint32_t stride, size_t channel)
{
    auto &bands = m_Bands[channel];
    // Returning early keeps the samples bit-exact; the trip through float would round them to 24
    // significant bits.
    if (std::all_of(bands.begin(), bands.end(), [](const EQBand &b) { return b.IsBypassed(); }))
        return;
    for (uint32_t i = 0; i < frames; i++)
    {
        float x = mixconv::FixedToFloat(samples[i * stride]);
        for (EQBand &b : bands)
        {
            if (b.IsBypassed())
                continue;
            // The bands run in series: the output y becomes the next band's input, and the history
            // must shift before it does.
            const float y = b.b0 * x + b.b1 * b.x1 + b.b2 * b.x2 + b.a1 * b.y1 + b.a2 * b.y2;
            b.x2 = b.x1;
            b.x1 = x;
            b.y2 = b.y1;
            b.y1 = y;
            x = y;
        }
        samples[i * stride] = mixconv::FloatToFixedTruncate(x);
    }
    // The plain path runs with the default floating-point environment; once a band rings out, stop its state
    // before it sinks into the slow denormal range.
    for (EQBand &b : bands)
    {
        for (float *v : {&b.x1, &b.x2, &b.y1, &b.y2})
        {
            if (std::fabs(*v) < 1e-15f)
                *v = 0.0f;
        }
    }
}
