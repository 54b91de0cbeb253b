#pragma once

// Sizes that archives state are untrusted: a few bytes can claim gigabytes. Before
// any buffer is sized or grown, the claim is held against what the input could
// plausibly expand to and against an absolute ceiling, and buffers grow only as
// decoded bytes actually arrive.

#include "common/Types.h"

#include <cstddef>

namespace zik::ArchiveLimits
{

// No module we could load is larger than this.
inline constexpr uint64 MaxUnpackedSize = uint64(512) << 20;
// Deflate cannot expand beyond about 1032:1; LHA's LZ coders stay below this too.
inline constexpr uint64 MaxExpansionRatio = 1100;
// Small inputs may still legitimately produce this much.
inline constexpr uint64 MinAllowance = uint64(1) << 20;
// Buffers grow by at most this much per step.
inline constexpr std::size_t GrowStep = std::size_t(1) << 16;

// The most bytes an input of this length may expand to.
constexpr uint64 PlausibleUnpackedSize(uint64 inputLength)
{
    const uint64 byRatio =
        inputLength > MaxUnpackedSize / MaxExpansionRatio ? MaxUnpackedSize : inputLength * MaxExpansionRatio;
    const uint64 allowed = byRatio < MinAllowance ? MinAllowance : byRatio;
    return allowed < MaxUnpackedSize ? allowed : MaxUnpackedSize;
}

constexpr bool IsPlausibleSize(uint64 declared, uint64 inputLength)
{
    return declared <= PlausibleUnpackedSize(inputLength);
}

} // namespace zik::ArchiveLimits
