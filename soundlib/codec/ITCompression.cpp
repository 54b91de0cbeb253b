// The IT 2.14 / 2.15 sample encoder: per block, a delta pass (two for 2.15), a choice of code widths that
// minimises the bits spent, and the bit stream.

#include "soundlib/codec/ITCompression.h"

#include "soundlib/codec/ITCompressionDetail.h"
#include "soundlib/model/Sample.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <type_traits>
#include <vector>

namespace
{

using ITCompressionDetail::LastEscapeWidth;
using ITCompressionDetail::Traits;

// Value range a width carries without colliding with its change codes; index = width - 1.
template <typename T>
struct WidthRanges;

template <>
struct WidthRanges<int8_t>
{
    static constexpr std::array<int, 9> Lowest{0, -1, -3, -7, -15, -31, -60, -124, -128};
    static constexpr std::array<int, 9> Highest{0, 1, 3, 7, 15, 31, 59, 123, 127};
};

template <>
struct WidthRanges<int16_t>
{
    static constexpr std::array<int, 17> Lowest{0,    -1,    -3,    -7,    -15,   -31,    -56,    -120,  -248,
                                                -504, -1016, -2040, -4088, -8184, -16376, -32760, -32768};
    static constexpr std::array<int, 17> Highest{0,   1,    3,    7,    15,   31,    55,    119,  247,
                                                 503, 1015, 2039, 4087, 8183, 16375, 32759, 32767};
};

// The 2-byte header and the longest bit stream the width choice can produce fit with room to spare.
constexpr std::size_t PackedCapacity = 65537;

template <typename T>
class BlockEncoder
{
    using Tr = Traits<T>;
    using Unsigned = std::make_unsigned_t<T>;

public:
    BlockEncoder() : m_Work(Tr::BlockFrames), m_Widths(Tr::BlockFrames), m_Packed(PackedCapacity) {}

    // Encodes frames (at most one block) read with the given stride; returns the block's bytes, header included.
    std::size_t Encode(const T *source, unsigned stride, uint32_t frames, bool is215, std::ostream *output)
    {
        m_BlockLength = frames;
        m_PackedLength = 2;
        m_Pending = 0;
        m_PendingBits = 0;
        for (uint32_t i = 0; i < frames; i++)
            m_Work[i] = source[std::size_t(i) * stride];
        Delta();
        if (is215)
            Delta();
        std::fill_n(m_Widths.begin(), frames, uint8_t(Tr::DefaultWidth));
        constexpr int d = Tr::DefaultWidth;
        Choose(d, d, d, d - 2, 0, frames);
        EmitBlock();

        // The width choice never spends more than the default width would; the bound only keeps memory safe
        // should that ever not hold.
        const std::size_t blockBytes = std::min(m_PackedLength, m_Packed.size());
        const std::size_t dataBytes = blockBytes - 2;
        m_Packed[0] = static_cast<uint8_t>(dataBytes & 0xFF);
        m_Packed[1] = static_cast<uint8_t>(dataBytes >> 8);
        if (output)
            output->write(reinterpret_cast<const char *>(m_Packed.data()), static_cast<std::streamsize>(blockBytes));
        return blockBytes;
    }

private:
    void Delta()
    {
        T previous = 0;
        for (uint32_t i = 0; i < m_BlockLength; i++)
        {
            const T current = m_Work[i];
            m_Work[i] = static_cast<T>(current - previous);
            previous = current;
        }
    }

    static int WidthChangeCost(int width)
    {
        static constexpr std::array<int, 17> cost{4, 5, 6, 7, 8, 9, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
        return cost[width - 1] + ((sizeof(T) == 2 && width <= LastEscapeWidth) ? 1 : 0);
    }

    // Width a for [from, to), entered from width b and left to width c, trying width t + 1 (and narrower) on
    // the runs of frames that fit it. Ties go to the narrower width; depth is bounded by t.
    void Choose(int a, int b, int c, int t, uint32_t from, uint32_t to)
    {
        if (t < 0)
        {
            std::fill(m_Widths.begin() + from, m_Widths.begin() + to, uint8_t(a));
            return;
        }
        const int lowest = WidthRanges<T>::Lowest[t];
        const int highest = WidthRanges<T>::Highest[t];
        const auto fits = [&](uint32_t i) { return m_Work[i] >= lowest && m_Work[i] <= highest; };
        uint32_t i = from;
        while (i < to)
        {
            if (!fits(i))
            {
                m_Widths[i++] = uint8_t(a);
                continue;
            }
            const uint32_t start = i;
            while (i < to && fits(i))
                i++;
            const uint32_t end = i;
            const int n = static_cast<int>(end - start);
            const int prev = start == from ? b : a;
            const int next = end == to ? c : a;
            const bool last = end == m_BlockLength;
            const int keep =
                a * n + (prev != a ? WidthChangeCost(prev) : 0) + (!last && next != a ? WidthChangeCost(a) : 0);
            const int narrow = (t + 1) * n + WidthChangeCost(prev) + (!last ? WidthChangeCost(t + 1) : 0);
            Choose(narrow <= keep ? t + 1 : a, prev, next, t - 1, start, end);
        }
    }

    void EmitBlock()
    {
        int width = Tr::DefaultWidth;
        for (uint32_t i = 0; i < m_BlockLength; i++)
        {
            const int wanted = m_Widths[i];
            if (wanted != width)
            {
                EmitChange(width, wanted);
                width = wanted;
            }
            Emit(static_cast<Unsigned>(m_Work[i]), width);
        }
        if (m_PendingBits > 0)
            Store(static_cast<uint8_t>(m_Pending));
    }

    void EmitChange(int from, int to)
    {
        const uint32_t top = 1u << (from - 1);
        if (from == Tr::DefaultWidth)
        {
            Emit(top + static_cast<uint32_t>(to - 1), from);
            return;
        }
        const uint32_t change = static_cast<uint32_t>(to - 1 - (to > from ? 1 : 0));
        if (from <= LastEscapeWidth)
        {
            Emit(top, from);
            Emit(change, Tr::EscapeBits);
        }
        else
        {
            Emit(top - Tr::ChangeSpan + change, from);
        }
    }

    // Low bits first, into the byte being filled; full bytes go to the packed buffer.
    void Emit(uint32_t code, int bits)
    {
        m_Pending |= uint64_t(code & ((1u << bits) - 1)) << m_PendingBits;
        m_PendingBits += bits;
        while (m_PendingBits >= 8)
        {
            Store(static_cast<uint8_t>(m_Pending));
            m_Pending >>= 8;
            m_PendingBits -= 8;
        }
    }

    void Store(uint8_t byte)
    {
        if (m_PackedLength < m_Packed.size())
            m_Packed[m_PackedLength] = byte;
        m_PackedLength++;
    }

    std::vector<T> m_Work;         // the block's frames of one channel, then their deltas
    std::vector<uint8_t> m_Widths; // chosen code width per frame
    std::vector<uint8_t> m_Packed; // header and bit stream of the block
    uint32_t m_BlockLength = 0;
    std::size_t m_PackedLength = 0;
    uint64_t m_Pending = 0;
    int m_PendingBits = 0;
};

template <typename T>
std::size_t CompressSample(const Sample &sample, bool is215, std::ostream *output, uint32_t length)
{
    BlockEncoder<T> encoder;
    const unsigned channels = sample.ChannelCount();
    const T *data = static_cast<const T *>(sample.GetData());
    std::size_t total = 0;
    for (unsigned channel = 0; channel < channels; channel++)
    {
        for (uint32_t done = 0; done < length;)
        {
            const uint32_t frames = std::min(length - done, Traits<T>::BlockFrames);
            total += encoder.Encode(data + std::size_t(done) * channels + channel, channels, frames, is215, output);
            done += frames;
        }
    }
    return total;
}

} // namespace

ITSampleCompressor::ITSampleCompressor(const Sample &sample, bool is215, std::ostream *output, uint32_t maxLength)
{
    if (!sample.HasData())
        return;
    const uint32_t length = (maxLength != 0 && maxLength <= sample.m_Length) ? maxLength : sample.m_Length;
    if (sample.m_Flags & SampleFlag::SixteenBit)
        m_CompressedSize = CompressSample<int16_t>(sample, is215, output, length);
    else
        m_CompressedSize = CompressSample<int8_t>(sample, is215, output, length);
}
