// Companding tables, ADPCM, PTM byte deltas and the normalising decoders.

#include "soundlib/codec/SampleCodecConvert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace SampleCodecDetail
{
namespace
{

// Mu-law codes are stored inverted, so the bits are flipped before the fields are read: the low
// four bits are the mantissa, the next three a shift count, the top one the sign. The 0x84 bias is
// added before the shift and taken off after it. Code 0x00 becomes 0xFF, giving 252 << 7 = 32256
// and the result -32124.
constexpr int16_t ExpandMuLaw(uint8_t code)
{
    const int u = static_cast<uint8_t>(~code);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// XOR with 0x55 undoes the alternate-bit inversion of A-law, where a set top bit means positive.
// The added 8 (or the 8 inside 0x108) puts the result mid-step, so zero is not a possible output:
// code 0xD5 gives 8 and 0x55 gives -8.
constexpr int16_t ExpandALaw(uint8_t code)
{
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

template <int16_t (*Expand)(uint8_t), bool MuLawQuirk>
constexpr std::array<int16_t, 256> MakeTable()
{
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; i++)
        table[i] = Expand(static_cast<uint8_t>(i));
    // Codes 0x7F and 0xFF both expand to 0. Making 0x7F stand for -1 keeps the values distinct, so
    // encoding 0 yields 0xFF and encoding -1 yields 0x7F.
    if (MuLawQuirk)
        table[0x7F] = -1;
    return table;
}

constexpr std::array<int16_t, 256> MuLawValues = MakeTable<ExpandMuLaw, true>();
constexpr std::array<int16_t, 256> ALawValues = MakeTable<ExpandALaw, false>();

// Codes sorted by their expansion, for the nearest-value search of the encoders.
struct SortedCodes
{
    std::array<int16_t, 256> values;
    std::array<uint8_t, 256> codes;

    explicit SortedCodes(const std::array<int16_t, 256> &table)
    {
        std::array<std::pair<int16_t, uint8_t>, 256> pairs;
        for (int i = 0; i < 256; i++)
            pairs[i] = {table[i], static_cast<uint8_t>(i)};
        // The stable sort leaves codes with equal values in ascending order, so the first of a run
        // is the lowest code.
        std::stable_sort(pairs.begin(), pairs.end(), [](auto a, auto b) { return a.first < b.first; });
        for (int i = 0; i < 256; i++)
        {
            values[i] = pairs[i].first;
            codes[i] = pairs[i].second;
        }
    }

    uint8_t Nearest(int16_t value) const
    {
        const auto it = std::lower_bound(values.begin(), values.end(), value);
        std::size_t i = static_cast<std::size_t>(it - values.begin());
        // Past the end, the largest entry is the only candidate. Otherwise the closer neighbour
        // wins and a tie goes to the lower value: in the mu-law table, 4 lies midway between 0 and
        // 8 and is encoded as 0. The differences are computed as int, so they can't overflow 16
        // bits.
        if (i == values.size() || (i > 0 && value - values[i - 1] <= values[i] - value))
            i--;
        // lower_bound finds the first of equal values; step back to it after choosing the lower neighbour.
        while (i > 0 && values[i - 1] == values[i])
            i--;
        return codes[i];
    }
};

} // namespace

const std::array<int16_t, 256> &MuLawTable()
{
    return MuLawValues;
}
const std::array<int16_t, 256> &ALawTable()
{
    return ALawValues;
}

uint8_t EncodeMuLaw(int16_t value)
{
    // Built once, on the first call, and shared by later calls; initialisation of a local static
    // is thread-safe.
    static const SortedCodes sorted(MuLawValues);
    return sorted.Nearest(value);
}

uint8_t EncodeALaw(int16_t value)
{
    static const SortedCodes sorted(ALawValues);
    return sorted.Nearest(value);
}

// The input opens with a 16-byte table of deltas, and each following byte holds two table indices,
// low nibble first. The accumulator wraps modulo 256. Returns the bytes consumed including the
// table, or 0 with dst untouched if the table is incomplete; frames that truncated data doesn't
// reach are not written.
std::size_t DecodeADPCM(const uint8_t *src, std::size_t size, int8_t *dst, uint32_t frames)
{
    if (size < 16)
        return 0;
    const uint8_t *table = src;
    const std::size_t bytes = std::min<std::size_t>((std::size_t(frames) + 1) / 2, size - 16);
    const uint8_t *data = src + 16;
    uint8_t acc = 0;
    // An odd length leaves the last high nibble unused.
    const std::size_t pairs = std::min<std::size_t>(bytes, frames / 2);
    for (std::size_t i = 0; i < pairs; i++)
    {
        const uint8_t b = data[i];
        acc = static_cast<uint8_t>(acc + table[b & 0x0F]);
        dst[i * 2] = static_cast<int8_t>(acc);
        acc = static_cast<uint8_t>(acc + table[b >> 4]);
        dst[i * 2 + 1] = static_cast<int8_t>(acc);
    }
    // True only for an odd frame count with its last byte present. With 5 frames, bytes is 3 and
    // pairs is 2, so the low nibble of data[2] fills dst[4].
    if (bytes > pairs)
        dst[pairs * 2] = static_cast<int8_t>(acc + table[data[pairs] & 0x0F]);
    return 16 + bytes;
}

// The deltas run over single bytes, not 16-bit words: the high byte continues from the low byte,
// and the next low byte from that high byte. Source bytes 01 02 give low 1 and high 3, so 0x0301.
// An odd trailing byte is not counted as consumed.
std::size_t DecodePTMDelta16(const uint8_t *src, std::size_t size, int16_t *dst, uint32_t frames)
{
    const std::size_t count = std::min<std::size_t>(frames, size / 2);
    uint8_t sum = 0;
    for (std::size_t i = 0; i < count; i++)
    {
        const uint8_t low = static_cast<uint8_t>(sum + src[i * 2]);
        sum = static_cast<uint8_t>(low + src[i * 2 + 1]);
        dst[i] = static_cast<int16_t>((sum << 8) | low);
    }
    return count * 2;
}

namespace
{

// 24-bit values are placed in the top three bytes, which puts the sign in bit 31 and lets both
// widths share the same full scale of 2^31.
template <unsigned Bytes, bool BigEndian>
int32_t LoadInt(const uint8_t *p)
{
    if constexpr (Bytes == 4)
        return static_cast<int32_t>(Load32<BigEndian>(p));
    else if constexpr (BigEndian)
        return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8));
    else
        return static_cast<int32_t>((uint32_t(p[2]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 8));
}

// Integer division truncates towards zero, so a negative quotient with a remainder needs one less:
// -7 / 2 gives -3 and is corrected to -4. The divisor must be positive.
int64_t FloorDiv(int64_t n, int64_t d)
{
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

// value x 2^31 / peak, rounded down (32-bit sources) or to nearest (24-bit sources), saturated to 32 bits.
int32_t ScaleToPeak(int32_t value, uint32_t peak, bool roundToNearest)
{
    // The product's magnitude is at most 2^62, so it fits in 64 bits. The peak must not be zero.
    const int64_t n = int64_t(value) * (int64_t(1) << 31);
    int64_t q = FloorDiv(n, peak);
    // Flooring leaves a remainder from 0 to peak - 1 even for negative values, so one comparison
    // is enough, and halves round up.
    if (roundToNearest && 2 * (n - q * int64_t(peak)) >= int64_t(peak))
        q++;
    // A positive value equal to the peak scales to exactly 2^31, one more than int32_t holds.
    return static_cast<int32_t>(
        std::clamp<int64_t>(q, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Takes two passes, because the peak over all channels must be known before the first value can be
// scaled. The boost is then offset by lowering the global volume in the same proportion.
template <unsigned Bytes, bool BigEndian>
DecodeResult NormalizeInt(const uint8_t *src, std::size_t count, int16_t *dst, uint16_t &globalVolume)
{
    uint32_t peak = 0;
    for (std::size_t i = 0; i < count; i++)
    {
        const int32_t v = LoadInt<Bytes, BigEndian>(src + i * Bytes);
        // Negating in unsigned arithmetic gives 0x80000000 for the most negative value, where
        // signed negation would overflow.
        const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        peak = std::max(peak, magnitude);
    }
    for (std::size_t i = 0; i < count; i++)
    {
        int32_t v = LoadInt<Bytes, BigEndian>(src + i * Bytes);
        // All-zero input has no peak to divide by and stays zero.
        if (peak != 0)
            v = ScaleToPeak(v, peak, Bytes == 3);
        dst[i] = static_cast<int16_t>(v >> 16);
    }
    DecodeResult result{count * Bytes, false};
    if (count != 0 && peak != 0x80000000u)
    {
        // Adding 2^30 rounds to nearest. A peak of 0x40000000 doubles the samples, so volume 64
        // becomes 32. The clamp keeps the volume from reaching 0.
        const uint64_t corrected = (uint64_t(globalVolume) * peak + (uint64_t(1) << 30)) >> 31;
        globalVolume = static_cast<uint16_t>(std::clamp<uint64_t>(corrected, 1, 64));
        result.volumeCorrected = true;
    }
    return result;
}

template <unsigned Bytes, bool BigEndian>
double LoadFloat(const uint8_t *p)
{
    if constexpr (Bytes == 4)
        return LoadFloat32<BigEndian>(p);
    else
        return LoadFloat64<BigEndian>(p);
}

template <unsigned Bytes, bool BigEndian>
DecodeResult NormalizeFloat(const uint8_t *src, std::size_t count, int16_t *dst, uint16_t &globalVolume)
{
    // Starting at 1.0 means that quieter material is left at its level and only overshooting data
    // is scaled down. A NaN fails the comparison below and so can't become the peak.
    double peak = 1.0;
    for (std::size_t i = 0; i < count; i++)
    {
        const double magnitude = std::fabs(LoadFloat<Bytes, BigEndian>(src + i * Bytes));
        if (magnitude > peak)
            peak = magnitude;
    }
    const double scale = 1.0 / peak;
    for (std::size_t i = 0; i < count; i++)
        dst[i] = FloatToInt16(LoadFloat<Bytes, BigEndian>(src + i * Bytes) * scale);
    DecodeResult result{count * Bytes, false};
    if (count != 0 && peak != 1.0)
    {
        // Here the volume rises to make up for the attenuation: with a peak of 2.0, volume 32
        // becomes 64, while a volume already at 64 stays there.
        globalVolume = static_cast<uint16_t>(std::lround(std::clamp(globalVolume * peak, 1.0, 64.0)));
        result.volumeCorrected = true;
    }
    return result;
}

// Anything but IntPCMNormalize is read as float, and depths other than those tested fall through
// to the 4-byte integer or 8-byte float reader, so the caller must pass only matching codecs.
template <bool BigEndian>
DecodeResult NormalizeBy(const SampleCodec &codec, const uint8_t *src, std::size_t count, int16_t *dst,
                         uint16_t &globalVolume)
{
    if (codec.m_Encoding == SampleCodec::IntPCMNormalize)
    {
        if (codec.m_BitDepth == 24)
            return NormalizeInt<3, BigEndian>(src, count, dst, globalVolume);
        return NormalizeInt<4, BigEndian>(src, count, dst, globalVolume);
    }
    if (codec.m_BitDepth == 32)
        return NormalizeFloat<4, BigEndian>(src, count, dst, globalVolume);
    return NormalizeFloat<8, BigEndian>(src, count, dst, globalVolume);
}

} // namespace

DecodeResult DecodeNormalized(const SampleCodec &codec, const uint8_t *src, std::size_t size, int16_t *dst,
                              uint32_t frames, uint16_t &globalVolume)
{
    // Only whole frames are decoded. For 24-bit stereo a frame is 6 bytes, so 20 bytes hold 3
    // frames, or 6 values. A bit depth below 8 would make this divisor zero.
    const std::size_t frameBytes = std::size_t(codec.m_BitDepth / 8) * codec.ChannelCount();
    const std::size_t count = std::min<std::size_t>(frames, size / frameBytes) * codec.ChannelCount();
    if (codec.m_Endianness == SampleCodec::BigEndian)
        return NormalizeBy<true>(codec, src, count, dst, globalVolume);
    return NormalizeBy<false>(codec, src, count, dst, globalVolume);
}

} // namespace SampleCodecDetail
