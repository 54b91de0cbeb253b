// Bringing a reverb preset to the mixing rate.

#include "soundlib/dsp/Reverb.h"

#include "soundlib/dsp/DSPMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

struct TapShape
{
    int32_t percentage;
    int16_t gainLL, gainLR, gainRL, gainRR;
};

// Delays as a share of the reverb delay, gains in 1/32768 from each input to each output channel.
constexpr TapShape kTapShapes[Reverb::kTaps] = {
    {0, 9830, 0, 0, 6554},
    {10, 6554, 0, 0, 13107},
    {24, -9830, 0, 0, 13107},
    {36, 13107, 0, 0, -6554},
    {54, 16384, -1638, -1638, 16384},
    {61, -13107, -328, -328, 8192},
    {73, -11468, 3277, -3277, -11468},
};

int32_t TruncToInt(float v)
{
    // Converting a float outside the int32_t range is undefined. The upper bound is the largest
    // float below 2^31.
    return static_cast<int32_t>(std::clamp(v, -2147483648.0f, 2147483520.0f));
}

// Solves for the feedback coefficient, times 32768, of a one-pole low-pass whose power gain at
// 5000 Hz is p. At 48000 Hz, p = 0.25 (half the amplitude) gives a coefficient of about 0.69. p
// must not be 1, because of the division by 1 - p; both callers branch off before that.
int32_t OnePoleFromPower(float p, uint32_t mixRate)
{
    const float c = std::cos(2.0f * std::numbers::pi_v<float> * 5000.0f / static_cast<float>(mixRate));
    const float root = std::sqrt(std::max(2.0f * p * (1.0f - c) - (1.0f - c * c) * p * p, 0.0f));
    const float coef = std::round((1.0f - (root + p * c)) * 32768.0f / (1.0f - p));
    return TruncToInt(coef);
}

} // namespace

float ReverbMath::GainFromMillibels(int32_t millibels)
{
    if (millibels == 0)
        return 1.0f;
    if (millibels <= -100000)
        return 0.0f;
    // 2000 millibels are a factor of ten in amplitude: -600 gives about 0.501, or 16423 in the
    // fixed form.
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

int32_t ReverbMath::GainFromMillibelsFixed(int32_t millibels)
{
    return TruncToInt(std::round(32768.0f * GainFromMillibels(millibels)));
}

int32_t ReverbMath::OnePoleCoefficient(float gain, uint32_t mixRate)
{
    // 0 means no filtering. It also covers gains above 1, which a low-pass can't reach.
    if (gain > 0.999999f)
        return 0;
    return OnePoleFromPower(gain * gain, mixRate);
}

ReverbParameters ReverbParameters::FromPreset(const ReverbPreset &preset, uint32_t mixRate)
{
    ReverbParameters p;
    p.reverbLevel = preset.reverb;
    p.reflectionsLevel = preset.reflections;
    const int32_t loudest = std::max(p.reverbLevel, p.reflectionsLevel);
    // Lifts a quiet room until its louder part is at -600, keeping the distance between the two.
    // "Plain" has -2466 and -2514 and ends at -600 and -648.
    if (loudest < -600)
    {
        p.reverbLevel += -600 - loudest;
        p.reflectionsLevel += -600 - loudest;
    }
    // The product is negative, so density raises the result: 75 percent gives 8192 + 5948 = 14140.
    p.density = 8192 - TruncToInt(preset.density * -79.31f);
    p.diffusion = std::min(TruncToInt(preset.diffusion * 117.961205f + 4915.0503f), int32_t(32512));

    const float rate = static_cast<float>(mixRate);
    int32_t d0 = TruncToInt(std::min(preset.reflectionsDelay, 0.1f) * rate);
    int32_t dr = TruncToInt(preset.reverbDelay * rate);
    int32_t n = TruncToInt(preset.decayTime * rate);
    // Each delay is forced into its range and the difference moves to the next stage, so the total
    // time is kept; this needs the order d0, dr, n. "Padded Cell" at 48000 Hz starts as 48, 96,
    // 8160 and ends as 96, 128, 8080.
    if (d0 <= 95)
    {
        dr += d0 - 96;
        d0 = 96;
    }
    if (d0 > 7500)
    {
        dr += d0 - 7500;
        d0 = 7500;
    }
    if (dr <= 127)
    {
        n += dr - 128;
        dr = 128;
    }
    if (dr > 3800)
    {
        n += dr - 3800;
        dr = 3800;
    }
    p.reflectionsDelay = d0;
    p.reverbDelay = dr;
    p.decayFrames = n;

    const float nf = static_cast<float>(n);
    // Gain per 4720 frames that brings the level to 0.001 after n frames: n = 47200 gives
    // 0.001^0.1, about 0.501. Shorter, zero or negative n takes the exponent 1, which also avoids
    // dividing by zero.
    p.decayGain = TruncToInt(std::pow(0.001f, n > 4720 ? 4720.0f / nf : 1.0f) * 32768.0f);
    const float hfFrames = preset.decayHFRatio * nf;
    p.hfDecay = std::pow(0.001f, hfFrames <= 4720.0f ? 1.0f : 4720.0f / hfFrames);
    return p;
}

void Reverb::Initialize(bool reset, uint32_t mixRate)
{
    if (mixRate == 0)
        return;
    const uint32_t index = m_Settings.type < ReverbPresets::kCount ? m_Settings.type : 0;
    // A new rate needs new delays and coefficients even when the caller does not clear the state.
    if (index != m_CurrentPreset || reset || mixRate != m_MixRate)
    {
        m_CurrentPreset = index;
        m_MixRate = mixRate;
        // Without reset, the new delays and coefficients take over while the buffers keep
        // sounding.
        SetupPreset(mixRate);
        if (reset)
        {
            m_TailRemaining = 0;
            Reset();
        }
    }
    // At least five seconds of tail, 240000 frames at 48000 Hz; a longer decay from SetupPreset
    // stays.
    m_TailLength = std::max(m_TailLength, 5 * mixRate);
}

void Reverb::SetupPreset(uint32_t mixRate)
{
    using namespace ReverbMath;
    const ReverbPreset &preset = ReverbPresets::Get(m_CurrentPreset);
    const ReverbParameters p = ReverbParameters::FromPreset(preset, mixRate);
    m_TailLength = static_cast<uint32_t>(std::max(p.decayFrames, int32_t(0)));

    m_PreFilterCoef = preset.roomHF == 0 ? 0 : OnePoleCoefficient(GainFromMillibels(preset.roomHF), mixRate);
    // Doubled because the allpass in PreDelaySIMD divides by 65536, not 32768.
    m_AllpassCoef = 2 * p.density;
    for (uint32_t i = 0; i < kTaps; i++)
    {
        const TapShape &shape = kTapShapes[i];
        Tap &tap = m_Taps[i];
        // Adding 50 rounds the percentage to the nearest frame: a reverb delay of 480 at 24
        // percent gives 115.
        tap.delay = static_cast<uint32_t>(p.reflectionsDelay + (p.reverbDelay * shape.percentage + 50) / 100);
        tap.gainLL = shape.gainLL;
        tap.gainLR = shape.gainLR;
        tap.gainRL = shape.gainRL;
        tap.gainRR = shape.gainRR;
    }
    m_LateDelay = p.reverbDelay;
    m_ReflectionsGain = p.reflectionsLevel <= -9000 ? 0 : GainFromMillibelsFixed(p.reflectionsLevel);
    m_ReverbGain = p.reverbLevel <= -9000 ? 0 : GainFromMillibelsFixed(p.reverbLevel);

    m_DiffusionL = m_DiffusionR = std::min(p.diffusion, int32_t(0x7F00));
    // The cap below 32768 makes the fed-back share in LateSIMD less than one.
    m_G = std::clamp(p.decayGain, int32_t(0), int32_t(0x7FF0));
    if (p.hfDecay * p.hfDecay > 0.999999f)
    {
        m_Dh = 256;
    }
    else
    {
        // OnePoleFromPower takes a squared gain, so h2 * h2 asks for an amplitude of hfDecay
        // squared at 5000 Hz.
        const float h2 = p.hfDecay * p.hfDecay;
        m_Dh = std::clamp(OnePoleFromPower(h2 * h2, mixRate), int32_t(256), int32_t(0x7F00));
    }
}
