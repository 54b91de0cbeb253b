#pragma once

// Helpers shared by the sample operations: dispatch on the value width once per operation (so the inner
// loops are plain typed loops the compiler can vectorise), rounding and saturation.

#include "soundlib/edit/SampleOperations.h"
#include "soundlib/model/Sample.h"

#include <algorithm>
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

// Calls fn with a buffer of the sample's format as int16_t* or int8_t*.
template <typename Fn>
decltype(auto) WithValuesOf(const Sample &sample, void *data, Fn &&fn)
{
    if (sample.m_Flags & SampleFlag::SixteenBit)
    {
        return fn(static_cast<int16_t *>(data));
    }
    return fn(static_cast<int8_t *>(data));
}

// An in-place edit made on a copy beside the song: fn(values) edits the copy while the player goes on with the
// original, then the copy is swapped in (SwapData, which runs `underLock` with the swap). NoMemory, with the
// sample as it was, when there is no memory for the copy.
template <typename Fn>
EditResult EditCopy(Sample &sample, CSoundFile &song, Fn &&fn, const std::function<void()> &underLock = {})
{
    void *copy = CopyData(sample);
    if (copy == nullptr)
    {
        return EditResult::NoMemory;
    }
    WithValuesOf(sample, copy, fn);
    SwapData(sample, copy, sample.m_Length, sample.m_Flags, song, underLock);
    return true;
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

// Clamps to T's range; NaN gives the lowest value.
template <typename T>
double ClampTo(double value)
{
    constexpr double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return std::min(hi, std::max(lo, value));
}

// Rounds half away from zero (as std::round) and saturates. Branch-free and without a library call, so that
// loops over millions of values stay fast.
template <typename T>
T RoundSaturate(double value)
{
    const double clamped = ClampTo<T>(value);
    const int32_t whole = static_cast<int32_t>(clamped);
    const double fraction = clamped - whole; // exact
    return static_cast<T>(whole + int32_t(fraction >= 0.5) - int32_t(fraction <= -0.5));
}

// Truncates towards zero and saturates.
template <typename T>
T TruncateSaturate(double value)
{
    return static_cast<T>(static_cast<int32_t>(ClampTo<T>(value)));
}

} // namespace SampleEdit::Detail
