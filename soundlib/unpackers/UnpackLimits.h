#pragma once

// Containers state their unpacked size up front, and a few hostile bytes can claim
// gigabytes. A stated size is accepted only up to what the input could expand to
// under the format's own code, and never beyond an absolute ceiling.

#include <cstdint>

namespace UnpackLimits
{

// No module we could load is larger than this.
inline constexpr uint64_t MaxUnpackedSize = uint64_t(512) << 20;
// Small inputs may still produce this much (zero-filled gaps, tiny test files).
inline constexpr uint64_t MinAllowance = uint64_t(1) << 20;

constexpr bool IsPlausibleSize(uint64_t declared, uint64_t inputLength, uint64_t maxRatio)
{
    const uint64_t byRatio = inputLength > MaxUnpackedSize / maxRatio ? MaxUnpackedSize : inputLength * maxRatio;
    const uint64_t allowed = byRatio < MinAllowance ? MinAllowance : byRatio;
    return declared <= allowed && declared <= MaxUnpackedSize;
}

} // namespace UnpackLimits
