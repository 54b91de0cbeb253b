// MO3 music data unpacker and the delta sample codecs.

#include "soundlib/formats/MO3Unpack.h"

#include "common/FileCursor.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace
{

// Control bits, most significant first, fetched a byte at a time from the same stream as the data bytes. The
// register keeps a marker 1 below the bits still unread, so it is 0 exactly when a new byte is due.
class MO3BitReader
{
public:
    explicit MO3BitReader(zik::FileCursor &source) : m_Source(source) {}

    // False when a byte was due and there was none; the bit is then 0.
    bool Read(unsigned &bit)
    {
        const unsigned shifted = unsigned(m_Bits) << 1;
        bit = shifted >> 8;
        m_Bits = static_cast<uint8_t>(shifted);
        if (m_Bits != 0)
            return true;
        uint8_t b = 0;
        if (m_Source.ReadBytes(&b, 1) != 1)
        {
            bit = 0;
            return false;
        }
        bit = b >> 7;
        m_Bits = static_cast<uint8_t>((b << 1) | 1);
        return true;
    }

    bool ReadByte(uint8_t &b) { return m_Source.ReadBytes(&b, 1) == 1; }

private:
    zik::FileCursor &m_Source;
    uint8_t m_Bits = 0;
};

// Gamma-coded value (2, 3, 4, ...): the digits after a leading 1, each followed by a bit saying whether another
// one comes. A failed read ends it with the value so far. Hostile data could make it grow without bound, so it
// saturates far beyond any offset or length that can still be valid.
uint64_t ReadGamma(MO3BitReader &bits)
{
    constexpr uint64_t Saturation = uint64_t(1) << 40;
    uint64_t v = 1;
    unsigned a = 0, more = 0;
    do
    {
        if (!bits.Read(a))
            break;
        v = std::min(v * 2 + a, Saturation);
        if (!bits.Read(more))
            break;
    } while (more);
    return v;
}

// Copies a back-reference, or says why the stream cannot go on.
bool CopyBackReference(uint8_t *dst, uint32_t &pos, uint32_t size, int64_t offset, int64_t length)
{
    if (length <= 0 || length > int64_t(size - pos) || offset >= 0 || int64_t(pos) + offset < 0)
        return false;
    // Byte by byte: a reference that overlaps what it writes repeats the pattern.
    if (dst != nullptr)
    {
        const uint8_t *from = dst + (int64_t(pos) + offset);
        for (int64_t i = 0; i < length; i++)
            dst[pos + i] = from[i];
    }
    pos += static_cast<uint32_t>(length);
    return true;
}

// One back-reference after its control bit 1; false ends the unpacking.
bool UnpackBackReference(MO3BitReader &bits, uint8_t *dst, uint32_t &pos, uint32_t size, int64_t &previousOffset)
{
    const uint64_t v = ReadGamma(bits);
    int64_t extra = 0;
    if (v >= 3)
    {
        uint8_t x = 0;
        if (!bits.ReadByte(x))
            return false;
        previousOffset = -int64_t((v - 3) * 256 + x) - 1;
        // Far references are only worth coding when they are longer.
        extra = 1 + (previousOffset < -1280 ? 1 : 0) + (previousOffset < -32000 ? 1 : 0);
    }
    unsigned hi = 0, lo = 0;
    if (!bits.Read(hi) || !bits.Read(lo))
        return false;
    int64_t length = int64_t(hi * 2 + lo);
    if (length == 0)
        length = int64_t(ReadGamma(bits)) + 2;
    return CopyBackReference(dst, pos, size, previousOffset, length + extra);
}

template <typename T>
struct DeltaTraits;
template <>
struct DeltaTraits<int8_t>
{
    using Unsigned = uint8_t;
    static constexpr unsigned InitialWidth = 4;
};
template <>
struct DeltaTraits<int16_t>
{
    using Unsigned = uint16_t;
    static constexpr unsigned InitialWidth = 8;
};

// The delta code shared by both sample codecs: a variable prefix, then `width` bits, the sign in the lowest.
template <typename T>
class MO3DeltaReader
{
    using U = typename DeltaTraits<T>::Unsigned;

public:
    explicit MO3DeltaReader(zik::FileCursor &source) : m_Bits(source) {}

    T Next()
    {
        U u = 0;
        unsigned bit = 0;
        ReadPrefix(u);
        for (unsigned i = 0; i < m_Width; i++)
        {
            if (!m_Bits.Read(bit))
                break;
            u = static_cast<U>(u * 2 + bit);
        }
        const unsigned k = u < 4 ? 1 : unsigned(std::bit_width(unsigned(u))) - 1;
        m_Width = (m_Width + k) / 2;
        const bool positive = (u & 1) != 0;
        u = static_cast<U>(u >> 1);
        if (!positive)
            u = static_cast<U>(~u);
        return static_cast<T>(u);
    }

private:
    // Data bits in groups (of two for narrow 16-bit codes), each group followed by a "more" bit.
    void ReadPrefix(U &u)
    {
        const unsigned group = (sizeof(T) == 2 && m_Width < 5) ? 2 : 1;
        unsigned bit = 0;
        for (;;)
        {
            for (unsigned i = 0; i < group; i++)
            {
                if (!m_Bits.Read(bit))
                    return;
                u = static_cast<U>(u * 2 + bit);
            }
            if (!m_Bits.Read(bit) || bit == 0)
                return;
        }
    }

    MO3BitReader m_Bits;
    unsigned m_Width = DeltaTraits<T>::InitialWidth;
};

template <typename T>
void UnpackDelta(zik::FileCursor &source, T *dst, uint32_t frames, unsigned channels)
{
    using U = typename DeltaTraits<T>::Unsigned;
    MO3DeltaReader<T> codes(source);
    U previous = 0;
    for (unsigned c = 0; c < channels; c++)
    {
        for (uint32_t i = 0; i < frames; i++)
        {
            previous = static_cast<U>(previous + static_cast<U>(codes.Next()));
            dst[std::size_t(i) * channels + c] = static_cast<T>(previous);
        }
    }
}

template <typename T>
void UnpackDeltaPrediction(zik::FileCursor &source, T *dst, uint32_t frames, unsigned channels)
{
    using U = typename DeltaTraits<T>::Unsigned;
    constexpr int Min = std::numeric_limits<T>::min(), Max = std::numeric_limits<T>::max();
    MO3DeltaReader<T> codes(source);
    int previous = 0, next = 0;
    for (unsigned c = 0; c < channels; c++)
    {
        for (uint32_t i = 0; i < frames; i++)
        {
            const int d = codes.Next();
            const int value = static_cast<T>(static_cast<U>(next + d));
            dst[std::size_t(i) * channels + c] = static_cast<T>(value);
            next = std::clamp(2 * value + (d >> 1) - previous, Min, Max);
            previous = value;
        }
    }
}

} // namespace

bool UnpackMO3Data(zik::FileCursor &source, uint8_t *dst, uint32_t size)
{
    if (size == 0)
        return false;
    MO3BitReader bits(source);
    uint8_t first = 0;
    bits.ReadByte(first);
    if (dst != nullptr)
        dst[0] = first;
    uint32_t pos = 1;
    int64_t previousOffset = 0;
    while (pos < size)
    {
        unsigned bit = 0;
        if (!bits.Read(bit))
            break;
        if (bit == 0)
        {
            uint8_t literal = 0;
            if (!bits.ReadByte(literal))
                break;
            if (dst != nullptr)
                dst[pos] = literal;
            pos++;
        }
        else if (!UnpackBackReference(bits, dst, pos, size, previousOffset))
        {
            break;
        }
    }
    return pos == size;
}

void UnpackMO3DeltaSample(zik::FileCursor &source, int8_t *dst, uint32_t frames, unsigned channels)
{
    UnpackDelta(source, dst, frames, channels);
}

void UnpackMO3DeltaSample(zik::FileCursor &source, int16_t *dst, uint32_t frames, unsigned channels)
{
    UnpackDelta(source, dst, frames, channels);
}

void UnpackMO3DeltaPredictionSample(zik::FileCursor &source, int8_t *dst, uint32_t frames, unsigned channels)
{
    UnpackDeltaPrediction(source, dst, frames, channels);
}

void UnpackMO3DeltaPredictionSample(zik::FileCursor &source, int16_t *dst, uint32_t frames, unsigned channels)
{
    UnpackDeltaPrediction(source, dst, frames, channels);
}
