#pragma once

// Small integer helpers shared by the DSP stages and the reverb. Mix samples are i32 with 2^27 as full scale; hot
// mixes may exceed it, so intermediate sums are formed in 64 bits and narrowed on purpose.

#include <algorithm>
#include <cstdint>

namespace dspmath
{

inline constexpr int32_t Sat16(int32_t x)
{
    return std::clamp(x, int32_t(-32768), int32_t(32767));
}

inline constexpr int32_t Sat16(int64_t x)
{
    return static_cast<int32_t>(std::clamp(x, int64_t(-32768), int64_t(32767)));
}

inline constexpr int32_t Sat32(int64_t x)
{
    return static_cast<int32_t>(std::clamp(x, int64_t(INT32_MIN), int64_t(INT32_MAX)));
}

// Narrowing with wrap-around: the 32-bit result the mix arithmetic has always had, without undefined overflow.
inline constexpr int32_t Wrap32(int64_t x)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
}

// Samples of one block: a mono block holds one value per frame, stereo two; with four channels the front and the
// rear buffer hold two each.
inline constexpr uint32_t SamplesPerBuffer(uint32_t frames, uint32_t channels)
{
    return channels == 1 ? frames : frames * 2;
}

} // namespace dspmath
