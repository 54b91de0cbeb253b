#pragma once

// Helpers shared by the sample operations: dispatch on the value width once per operation (so the inner
// loops are plain typed loops the compiler can vectorise), rounding and saturation.

#include "soundlib/Sample.h"

#include <cstdint>
#include <limits>

namespace SampleEdit::Detail
{

// Calls fn with the sample's values as int16_t* or int8_t*.
template <typename Fn>
decltype(auto) WithValues(Sample &sample, Fn &&fn)
{
    if (sample.m_Flags & SampleFlag::SixteenBit)
    {
        return fn(sample.GetSample16());
    }
    return fn(sample.GetSample8());
}

template <typename T>
constexpr int FullScale = int(std::numeric_limits<T>::max()) + 1;

template <typename T>
T SaturateInt(int64_t value)
{
    if (value < std::numeric_limits<T>::min())
    {
        return std::numeric_limits<T>::min();
    }
    if (value > std::numeric_limits<T>::max())
    {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

// Saturates to T after rounding half away from zero (as std::round, without a library call per value).
// NaN gives the lowest value.
template <typename T>
T RoundSaturate(double value)
{
    constexpr double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (!(value > lo))
    {
        return std::numeric_limits<T>::min();
    }
    if (!(value < hi))
    {
        return std::numeric_limits<T>::max();
    }
    int64_t whole = static_cast<int64_t>(value);
    const double fraction = value - double(whole);
    if (fraction >= 0.5)
    {
        whole++;
    }
    else if (fraction <= -0.5)
    {
        whole--;
    }
    return static_cast<T>(whole);
}

// Truncates towards zero and saturates.
template <typename T>
T TruncateSaturate(double value)
{
    constexpr double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (!(value > lo))
    {
        return std::numeric_limits<T>::min();
    }
    if (!(value < hi))
    {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

} // namespace SampleEdit::Detail
