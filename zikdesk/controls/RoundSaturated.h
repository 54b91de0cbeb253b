#pragma once

// Rounding to the nearest integer (halves away from zero) that saturates at the type's limits instead of
// overflowing, for values that come from user input, scaling or measurements.

#include <cmath>
#include <cstdint>
#include <limits>

namespace zik
{

inline std::int32_t RoundSaturatedInt32(double x)
{
    const double r = std::round(x);
    if (std::isnan(r))
        return 0;
    if (r >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

inline std::int64_t RoundSaturatedInt64(double x)
{
    const double r = std::round(x);
    if (std::isnan(r))
        return 0;
    // 2^63 is the first double beyond the range; every double below it converts exactly.
    if (r >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace zik
