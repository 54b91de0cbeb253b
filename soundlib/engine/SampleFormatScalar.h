#pragma once

// Sample-level rules of the output conversions, shared by the block converters and their vector forms.
// Fixed mix samples have 27 fraction bits; float mix samples have full scale 1.0.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SampleConvert
{

inline constexpr int32_t FixedOne = 1 << 27;
inline constexpr double FixedToDouble = 1.0 / FixedOne;

inline int32_t SaturateI32(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// floor(v + 0.5) saturated to i32; NaN gives 0. Written without the library floor, which costs a call on
// targets without a rounding instruction.
// maxsd/minsd semantics: the second operand wins when either is NaN. The SSE2 forms keep the compiler from
// turning the selects into branches, which loud or noisy material mispredicts.
inline double MaxSd(double a, double b)
{
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
#else
    return a > b ? a : b;
#endif
}
inline double MinSd(double a, double b)
{
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
#else
    return a < b ? a : b;
#endif
}

inline int32_t RoundSaturateI32(double v)
{
    double r = v + 0.5;
    r = r == r ? r : 0.0;
    r = MinSd(MaxSd(r, -2147483648.0), 2147483647.0);
    int32_t t = static_cast<int32_t>(r); // toward zero
    t -= static_cast<double>(t) > r ? 1 : 0;
    return t;
}

// The clamp the vector code does with minps/maxps: NaN becomes +1, so that a broken sample is heard as the
// fault it is rather than as silence at the bottom of the range.
inline double ClampUnit(double v)
{
    return MaxSd(MinSd(v, 1.0), -1.0);
}

// A float mix sample quantised to the fixed domain.
inline int32_t QuantizeToFixed(double x)
{
    return RoundSaturateI32(x * FixedOne);
}

// Plain float-to-integer conversions (full scale 1.0).
inline int32_t FloatToInt8(double x)
{
    return std::clamp(RoundSaturateI32(ClampUnit(x) * 128.0), -128, 127);
}
inline int32_t FloatToInt16(double x)
{
    return std::clamp(RoundSaturateI32(ClampUnit(x) * 32768.0), -32768, 32767);
}
inline int32_t FloatToInt32(double x)
{
    return RoundSaturateI32(ClampUnit(x) * 2147483648.0);
}
inline int32_t FloatToInt24(double x)
{
    return FloatToInt32(x) >> 8;
}

// Plain fixed-to-integer conversion for an output step of 2^shift (shift >= 2), rounding half up. Computed on
// x / 2 so that the rounding offset cannot overflow.
inline int32_t FixedToInt(int32_t x, unsigned shift, int32_t lo, int32_t hi)
{
    const int32_t v = ((x >> 1) + (1 << (shift - 2))) >> (shift - 1);
    return std::clamp(v, lo, hi);
}

inline int32_t FixedToInt32(int32_t x)
{
    return std::clamp(x, -(FixedOne - 1), FixedOne - 1) * 16;
}

inline void StoreInt24(uint8_t *dst, int32_t v)
{
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
    dst[2] = static_cast<uint8_t>(v >> 16);
}

inline int32_t LoadInt24(const uint8_t *src)
{
    const uint32_t u = uint32_t(src[0]) | (uint32_t(src[1]) << 8) | (uint32_t(src[2]) << 16);
    return static_cast<int32_t>(u << 8) >> 8;
}

// The output formats below 32 bits as the dither sees them.
struct IntFormat
{
    unsigned shift;     // fixed sample >> shift gives the format's scale
    unsigned noiseBits; // noise bits of the shaped dither
    int32_t lo, hi;
};

inline constexpr IntFormat Format8{20, 20, -128, 127};
inline constexpr IntFormat Format16{12, 12, -32768, 32767};
inline constexpr IntFormat Format24{4, 4, -8388608, 8388607};

} // namespace SampleConvert
