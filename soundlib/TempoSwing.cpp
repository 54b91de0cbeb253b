/*
 * Rescales swing factors to average Unity and stores them as a 16-bit count followed by 32-bit
 * little-endian values; loading rescales whatever was read.
 */
#include "soundlib/TempoSwing.h"

#include <algorithm>
#include <limits>

namespace
{
void WriteLE(std::ostream &out, uint64_t value, int bytes)
{
    for(int i = 0; i < bytes; i++)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t ReadLE(std::istream &in, int bytes)
{
    uint32_t value = 0;
    for(int i = 0; i < bytes; i++)
    {
        const int c = in.get();
        // A value cut short counts as 0 as a whole; for a factor, Read's last rescale lifts that
        // to Unity / 4.
        if(c == std::char_traits<char>::eof())
            return 0;
        value |= static_cast<uint32_t>(c & 0xFF) << (8 * i);
    }
    return value;
}
}  // namespace

void TempoSwing::RescaleToUnity()
{
    if(empty())
        return;
    uint64_t sum = 0;
    for(auto &factor : *this)
    {
        // The lower bound also keeps the average above zero for the division below.
        factor = std::clamp(factor, Unity / 4u, Unity * 4u);
        sum += factor;
    }
    const uint64_t average = sum / size();
    uint64_t newSum = 0;
    for(auto &factor : *this)
    {
        // Half the average is added to round to nearest: Unity and 3 * Unity average 2 * Unity and
        // become Unity / 2 and 1.5 * Unity.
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
    // The count field holds 16 bits, so factors beyond the first 65535 are not written.
    const auto count = static_cast<uint16_t>(std::min<size_t>(size(), 0xFFFF));
    WriteLE(out, count, 2);
    for(size_t i = 0; i < count; i++)
        WriteLE(out, (*this)[i], 4);
}

void TempoSwing::Read(std::istream &in)
{
    const auto count = static_cast<uint16_t>(ReadLE(in, 2));
    assign(count, Unity);
    RescaleToUnity();
    for(auto &factor : *this)
        factor = ReadLE(in, 4);
    RescaleToUnity();
}
