#pragma once

// Conversions between mix samples (2^27 full scale) and floats (1.0 full scale), and the decaying fill of a stereo
// buffer. Private to the DSP stages: the mixer has its own helpers for its buffers.

#include <cmath>
#include <cstdint>

namespace mixconv
{

inline constexpr float kFixedToFloat = 1.0f / 134217728.0f;
inline constexpr float kFloatToFixed = 134217728.0f;

inline float FixedToFloat(int32_t x)
{
    return static_cast<float>(x) * kFixedToFloat;
}

// Truncates toward zero and saturates (a float conversion out of range would be undefined).
inline int32_t FloatToFixedTruncate(float x)
{
    const float scaled = x * kFloatToFixed;
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    if (scaled <= -2147483648.0f)
        return INT32_MIN;
    if (std::isnan(scaled))
        return 0;
    return static_cast<int32_t>(scaled);
}

// One step of an offset's decay towards 0: at least 1 per frame, so that it reaches 0 exactly.
inline int32_t DecayOffset(int32_t x)
{
    return x - static_cast<int32_t>((int64_t(x) + (x > 0 ? 255 : 0)) >> 8);
}

// Writes the decaying offsets into every frame of a stereo buffer and stores them back.
inline void StereoFill(int32_t *buffer, uint32_t frames, int32_t &left, int32_t &right)
{
    for (uint32_t i = 0; i < frames; i++)
    {
        if (left == 0 && right == 0)
        {
            for (; i < frames; i++)
                buffer[2 * i] = buffer[2 * i + 1] = 0;
            return;
        }
        left = DecayOffset(left);
        right = DecayOffset(right);
        buffer[2 * i] = left;
        buffer[2 * i + 1] = right;
    }
}

} // namespace mixconv
