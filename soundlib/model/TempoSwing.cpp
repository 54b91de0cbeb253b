#include "soundlib/model/TempoSwing.h"

#include "common/BinaryIO.h"

#include <algorithm>
#include <limits>

void TempoSwing::RescaleToUnity()
{
    if (empty())
        return;
    uint64_t sum = 0;
    for (auto &factor : *this)
    {
        factor = std::clamp(factor, Unity / 4u, Unity * 4u);
        sum += factor;
    }
    const uint64_t average = sum / size();
    uint64_t newSum = 0;
    for (auto &factor : *this)
    {
        const uint64_t scaled = (uint64_t(factor) * Unity + average / 2) / average;
        factor = static_cast<uint32_t>(std::min<uint64_t>(scaled, std::numeric_limits<uint32_t>::max()));
        newSum += factor;
    }
    // Rounding leaves a small rest; the first factor takes it so the sum is exact.
    const uint64_t target = uint64_t(size()) * Unity;
    front() = static_cast<uint32_t>(int64_t(front()) + int64_t(target) - int64_t(newSum));
}

void TempoSwing::Write(std::ostream &out) const
{
    const auto count = static_cast<uint16_t>(std::min<size_t>(size(), 0xFFFF));
    zik::BinaryIO::PutLE(out, count);
    for (size_t i = 0; i < count; i++)
        zik::BinaryIO::PutLE(out, (*this)[i]);
}

void TempoSwing::Read(std::istream &in)
{
    uint16_t count = 0;
    zik::BinaryIO::GetLE(in, count);
    assign(count, Unity);
    RescaleToUnity();
    for (auto &factor : *this)
    {
        // A factor the stream cannot supply reads as 0, which the rescaling then clamps.
        if (!zik::BinaryIO::GetLE(in, factor))
            factor = 0;
    }
    RescaleToUnity();
}
