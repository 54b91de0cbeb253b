// Decoders of the stored layouts that are read through one view: integer PCM of every width, sign, byte order
// and delta form, 7-bit, float, companded and ADPCM data. Every sample of every load passes through here, so
// each combination gets its own loop: the converter is a template argument, nothing is dispatched per value.

#include "soundlib/codec/SampleCodecConvert.h"
#include "soundlib/codec/SampleCodecDetail.h"
#include "soundlib/codec/SampleCodecVector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace SampleCodecDetail
{
namespace
{

// Converters: Bytes stored bytes per value; operator() turns one stored value into the decoded one. A
// converter object serves one channel, so delta state is per channel. Stateless converters treat every value
// alike, whatever its channel. Vector (where there is one) converts a prefix of contiguous values in bulk and
// returns how many it did.

struct Signed8
{
    static constexpr std::size_t Bytes = 1;
    static constexpr bool Stateless = true;
    // Takes the whole run, so the scalar loop in DecodeInterleaved has nothing left to do.
    std::size_t Vector(int8_t *dst, const uint8_t *src, std::size_t count) const
    {
        std::memcpy(dst, src, count);
        return count;
    }
    int8_t operator()(const uint8_t *p) const { return static_cast<int8_t>(p[0]); }
};

struct Unsigned8
{
    static constexpr std::size_t Bytes = 1;
    static constexpr bool Stateless = true;
    // May convert fewer values than asked; the count it returns is where operator() takes over.
    std::size_t Vector(int8_t *dst, const uint8_t *src, std::size_t count) const
    {
        return XorBytesVector(dst, src, count, 0x80);
    }
    // Flipping the top bit moves the midpoint to zero: 0x80 becomes 0, 0x00 becomes -128 and 0xFF
    // becomes 127.
    int8_t operator()(const uint8_t *p) const { return static_cast<int8_t>(p[0] ^ 0x80); }
};

struct Delta8
{
    static constexpr std::size_t Bytes = 1;
    static constexpr bool Stateless = false;
    // The last decoded value, starting from silence. It is unsigned so that sums wrap modulo 256.
    uint8_t m_Sum = 0;
    // The scalar loop continues from m_Sum, so after the bulk part it has to stand at the last
    // value converted there.
    std::size_t Vector(int8_t *dst, const uint8_t *src, std::size_t count)
    {
        return Delta8Vector(dst, src, count, m_Sum);
    }
    int8_t operator()(const uint8_t *p)
    {
        // Stored bytes 5 and 0xFE decode to 5 and 3, as adding 0xFE modulo 256 subtracts 2.
        m_Sum = static_cast<uint8_t>(m_Sum + p[0]);
        return static_cast<int8_t>(m_Sum);
    }
};

struct Signed7Bit
{
    static constexpr std::size_t Bytes = 1;
    static constexpr bool Stateless = true;
    int8_t operator()(const uint8_t *p) const
    {
        // The byte is read as signed and clamped before doubling, which keeps the result within
        // -128..126: a stored 100 gives 126, not an overflowed 200.
        return static_cast<int8_t>(std::clamp<int>(static_cast<int8_t>(p[0]), -64, 63) * 2);
    }
};

template <bool BigEndian>
struct Signed16
{
    static constexpr std::size_t Bytes = 2;
    static constexpr bool Stateless = true;
    std::size_t Vector(int16_t *dst, const uint8_t *src, std::size_t count) const
    {
        // True when the stored byte order differs from the host's, which is when the bytes need
        // swapping; otherwise a plain copy will do.
        if (BigEndian != (std::endian::native == std::endian::big))
            return Convert16Vector(dst, src, count, true, 0);
        std::memcpy(dst, src, count * 2);
        return count;
    }
    int16_t operator()(const uint8_t *p) const { return static_cast<int16_t>(Load16<BigEndian>(p)); }
};

template <bool BigEndian>
struct Unsigned16
{
    static constexpr std::size_t Bytes = 2;
    static constexpr bool Stateless = true;
    std::size_t Vector(int16_t *dst, const uint8_t *src, std::size_t count) const
    {
        return Convert16Vector(dst, src, count, BigEndian, 0x8000);
    }
    // The bytes are put in order first, as the flipped bit must be the value's top bit: 0x8000
    // becomes 0 and 0 becomes -32768.
    int16_t operator()(const uint8_t *p) const { return static_cast<int16_t>(Load16<BigEndian>(p) ^ 0x8000); }
};

template <bool BigEndian>
struct Delta16
{
    static constexpr std::size_t Bytes = 2;
    static constexpr bool Stateless = false;
    uint16_t m_Sum = 0;
    std::size_t Vector(int16_t *dst, const uint8_t *src, std::size_t count)
    {
        // Returning 0 leaves the whole run, and an untouched sum, to operator(); big-endian deltas
        // have no bulk path.
        return BigEndian ? 0 : Delta16Vector(dst, src, count, m_Sum);
    }
    int16_t operator()(const uint8_t *p)
    {
        // The sum runs over whole 16-bit values, so carries pass from the low to the high byte,
        // and it wraps: 0x7FFF plus 1 decodes to -32768.
        m_Sum = static_cast<uint16_t>(m_Sum + Load16<BigEndian>(p));
        return static_cast<int16_t>(m_Sum);
    }
};

// 24, 32 and 64-bit integers keep their two most significant bytes.
template <std::size_t N, bool BigEndian>
struct Top16
{
    static constexpr std::size_t Bytes = N;
    static constexpr bool Stateless = true;
    std::size_t Vector(int16_t *dst, const uint8_t *src, std::size_t count) const
    {
        // Of the widths served here, only little-endian 32-bit data has a bulk path.
        return (N == 4 && !BigEndian) ? Top16Of32Vector(dst, src, count) : 0;
    }
    int16_t operator()(const uint8_t *p) const
    {
        // The top bytes come first in big-endian data and last otherwise: the little-endian 24-bit
        // bytes 00 34 12 give 0x1234. The lower bytes are dropped without rounding.
        return BigEndian ? static_cast<int16_t>((p[0] << 8) | p[1]) : static_cast<int16_t>((p[N - 1] << 8) | p[N - 2]);
    }
};

template <bool BigEndian>
struct Float32
{
    static constexpr std::size_t Bytes = 4;
    static constexpr bool Stateless = true;
    std::size_t Vector(int16_t *dst, const uint8_t *src, std::size_t count) const
    {
        // Big-endian floats all go through operator(), which swaps each one while loading it.
        return BigEndian ? 0 : Float32Vector(dst, src, count);
    }
    int16_t operator()(const uint8_t *p) const { return FloatToInt16(LoadFloat32<BigEndian>(p)); }
};

template <bool BigEndian>
struct Float64
{
    static constexpr std::size_t Bytes = 8;
    static constexpr bool Stateless = true;
    // The value stays a double up to the final conversion, so it is rounded only once.
    int16_t operator()(const uint8_t *p) const { return FloatToInt16(LoadFloat64<BigEndian>(p)); }
};

// Floats whose full scale is 2^Shift instead of 1.0; the scaling by a power of two is exact.
template <bool BigEndian, int Shift>
struct ScaledFloat32
{
    static constexpr std::size_t Bytes = 4;
    static constexpr bool Stateless = true;
    int16_t operator()(const uint8_t *p) const
    {
        // With Shift 15 a stored 16384.0 is scaled to 0.5 and decodes to 16384; anything beyond
        // full scale is clamped by FloatToInt16.
        return FloatToInt16(LoadFloat32<BigEndian>(p) * (1.0f / static_cast<float>(1u << Shift)));
    }
};

struct MuLawByte
{
    static constexpr std::size_t Bytes = 1;
    static constexpr bool Stateless = true;
    // A byte indexes the 256 entries directly, so no value needs a range check.
    int16_t operator()(const uint8_t *p) const { return MuLawTable()[p[0]]; }
};

struct ALawByte
{
    static constexpr std::size_t Bytes = 1;
    static constexpr bool Stateless = true;
    int16_t operator()(const uint8_t *p) const { return ALawTable()[p[0]]; }
};

// Lets DecodeInterleaved find out at compile time whether a converter has a bulk path for this
// output type. Converters without a Vector member, such as Signed7Bit and Float64, just use the
// scalar loop.
template <typename Conv, typename Out>
concept HasVector = requires(Conv conv, Out *dst, const uint8_t *src)
{
    conv.Vector(dst, src, std::size_t{});
};

// Mono and interleaved stereo: whole frames as far as the data goes.
template <unsigned Channels, typename Conv, typename Out>
std::size_t DecodeInterleaved(const uint8_t *src, std::size_t size, Out *dst, uint32_t frames)
{
    constexpr std::size_t frameBytes = Conv::Bytes * Channels;
    // A trailing partial frame is neither decoded nor counted as consumed: 7 bytes of 16-bit
    // stereo make one frame and 4 bytes consumed.
    const std::size_t count = std::min<std::size_t>(frames, size / frameBytes);
    // One converter per channel, value-initialised, so delta sums start at 0 and the channels do
    // not mix.
    Conv conv[Channels]{};
    std::size_t first = 0;
    // Vector sees interleaved values as one run. For stereo deltas that would add left and right
    // into a single sum, so those go value by value.
    if constexpr (HasVector<Conv, Out> && (Channels == 1 || Conv::Stateless))
    {
        // The vector widths are even, so the bulk part ends on a frame boundary.
        first = conv[0].Vector(dst, src, count * Channels) / Channels;
        // Only the source pointer moves on; the output is indexed from the start of dst, so the
        // loop begins at first.
        src += first * frameBytes;
    }
    for (std::size_t i = first; i < count; i++)
    {
        for (unsigned c = 0; c < Channels; c++)
        {
            dst[i * Channels + c] = conv[c](src);
            src += Conv::Bytes;
        }
    }
    return count * frameBytes;
}

// Split stereo: the left block up to the length, then the right block from what remains.
template <typename Conv, typename Out>
std::size_t DecodeSplitChannel(const uint8_t *src, std::size_t size, Out *dst, uint32_t frames)
{
    const std::size_t count = std::min<std::size_t>(frames, size / Conv::Bytes);
    // A new converter for each block, so the right channel's deltas start from 0 again and not
    // from the last left value.
    Conv conv{};
    // Fills every second slot; the caller picks the channel by passing dst or dst + 1.
    for (std::size_t i = 0; i < count; i++)
        dst[i * 2] = conv(src + i * Conv::Bytes);
    return count;
}

template <typename Conv, typename Out>
std::size_t DecodeSplit(const uint8_t *src, std::size_t size, Out *dst, uint32_t frames, std::size_t &rightFrames)
{
    // The left block takes what it can before the right gets anything. With 100 frames of 8-bit
    // data in 130 bytes, the left channel gets 100 values and the right 30.
    const std::size_t left = DecodeSplitChannel<Conv>(src, size, dst, frames);
    const std::size_t leftBytes = left * Conv::Bytes;
    // Handed back as well as counted, because DecodeMT2Split must know how many right values are
    // real.
    rightFrames = DecodeSplitChannel<Conv>(src + leftBytes, size - leftBytes, dst + 1, frames);
    return leftBytes + rightFrames * Conv::Bytes;
}

template <typename Conv, typename Out>
std::size_t DecodeLayout(uint8_t layout, const uint8_t *src, std::size_t size, void *dst, uint32_t frames)
{
    // Out must match the sample's value size, since dst arrives untyped and its type sets the step
    // between values.
    Out *out = static_cast<Out *>(dst);
    switch (layout)
    {
    case SampleCodec::Mono:
        return DecodeInterleaved<1, Conv>(src, size, out, frames);
    case SampleCodec::StereoInterleaved:
        return DecodeInterleaved<2, Conv>(src, size, out, frames);
    default:
    {
        std::size_t rightFrames = 0;
        return DecodeSplit<Conv>(src, size, out, frames, rightFrames);
    }
    }
}

template <typename Conv>
std::size_t Decode8(uint8_t layout, const uint8_t *src, std::size_t size, void *dst, uint32_t frames)
{
    return DecodeLayout<Conv, int8_t>(layout, src, size, dst, frames);
}

// The output is 16-bit whatever the stored width; Conv::Bytes alone decides how far the source
// advances.
template <typename Conv>
std::size_t Decode16(uint8_t layout, const uint8_t *src, std::size_t size, void *dst, uint32_t frames)
{
    return DecodeLayout<Conv, int16_t>(layout, src, size, dst, frames);
}

// Takes the converter template before its byte order is fixed, so the order is tested once per
// call and then compiled into the loop.
template <template <bool> class Conv>
std::size_t Decode16Endian(const SampleCodec &codec, const uint8_t *src, std::size_t size, void *dst, uint32_t frames)
{
    return codec.m_Endianness == SampleCodec::BigEndian
               ? Decode16<Conv<true>>(codec.m_Channels, src, size, dst, frames)
               : Decode16<Conv<false>>(codec.m_Channels, src, size, dst, frames);
}

// Split stereo whose right channel holds the difference to the left one.
template <typename Out, typename Conv>
std::size_t DecodeMT2Split(const uint8_t *src, std::size_t size, void *dst, uint32_t frames)
{
    Out *out = static_cast<Out *>(dst);
    std::size_t rightFrames = 0;
    // Both channels must have their deltas summed before the difference is undone, as it applies
    // to the decoded values.
    const std::size_t consumed = DecodeSplit<Conv>(src, size, out, frames, rightFrames);
    using U = std::make_unsigned_t<Out>;
    // Stops at the right values that were present; going on would copy the left channel into
    // frames that have no right data. The sum wraps: a left 100 with a difference of 50 gives -106
    // in 8 bits.
    for (std::size_t i = 0; i < rightFrames; i++)
        out[i * 2 + 1] = static_cast<Out>(static_cast<U>(out[i * 2 + 1] + out[i * 2]));
    return consumed;
}

// The encoding is chosen once here for the whole block of data. An encoding without a case writes
// nothing and reports 0 bytes consumed.
std::size_t Decode8Bit(const SampleCodec &codec, const uint8_t *src, std::size_t size, void *dst, uint32_t frames)
{
    const uint8_t layout = codec.m_Channels;
    switch (codec.m_Encoding)
    {
    case SampleCodec::SignedPCM:
        return Decode8<Signed8>(layout, src, size, dst, frames);
    case SampleCodec::UnsignedPCM:
        return Decode8<Unsigned8>(layout, src, size, dst, frames);
    case SampleCodec::DeltaPCM:
        return Decode8<Delta8>(layout, src, size, dst, frames);
    case SampleCodec::MT2Delta:
        // Mono has no second channel to hold a difference, so it is ordinary delta data.
        return codec.IsMono() ? Decode8<Delta8>(layout, src, size, dst, frames)
                              : DecodeMT2Split<int8_t, Delta8>(src, size, dst, frames);
    case SampleCodec::PCM7Bit:
        return Decode8<Signed7Bit>(layout, src, size, dst, frames);
    case SampleCodec::ADPCM4:
        // The layout is not passed on: the output is written as consecutive mono values.
        return DecodeADPCM(src, size, static_cast<int8_t *>(dst), frames);
    default:
        return 0;
    }
}

std::size_t Decode16Bit(const SampleCodec &codec, const uint8_t *src, std::size_t size, void *dst, uint32_t frames)
{
    const uint8_t layout = codec.m_Channels;
    switch (codec.m_Encoding)
    {
    case SampleCodec::SignedPCM:
        return Decode16Endian<Signed16>(codec, src, size, dst, frames);
    case SampleCodec::UnsignedPCM:
        return Decode16Endian<Unsigned16>(codec, src, size, dst, frames);
    case SampleCodec::DeltaPCM:
        return Decode16Endian<Delta16>(codec, src, size, dst, frames);
    case SampleCodec::MT2Delta:
        // Little-endian is fixed here; the codec's m_Endianness has no effect on this encoding.
        return codec.IsMono() ? Decode16<Delta16<false>>(layout, src, size, dst, frames)
                              : DecodeMT2Split<int16_t, Delta16<false>>(src, size, dst, frames);
    case SampleCodec::PTMDelta16:
        // Neither layout nor byte order is passed on, as the sum runs over single bytes and the
        // result is mono.
        return DecodePTMDelta16(src, size, static_cast<int16_t *>(dst), frames);
    case SampleCodec::MuLaw:
        // Companded data stores one byte per value although its bit depth is 16, so there is no
        // byte order to choose.
        return Decode16<MuLawByte>(layout, src, size, dst, frames);
    case SampleCodec::ALaw:
        return Decode16<ALawByte>(layout, src, size, dst, frames);
    default:
        return 0;
    }
}

template <bool BigEndian>
std::size_t DecodeWide(const SampleCodec &codec, const uint8_t *src, std::size_t size, void *dst, uint32_t frames)
{
    const uint8_t layout = codec.m_Channels;
    switch (codec.m_BitDepth)
    {
    case 24:
        // The encoding is not looked at for 24 bits; the normalising kind has already been sent
        // elsewhere by DecodeViewed.
        return Decode16<Top16<3, BigEndian>>(layout, src, size, dst, frames);
    case 32:
        switch (codec.m_Encoding)
        {
        case SampleCodec::SignedPCM:
            return Decode16<Top16<4, BigEndian>>(layout, src, size, dst, frames);
        case SampleCodec::FloatPCM:
            return Decode16<Float32<BigEndian>>(layout, src, size, dst, frames);
        case SampleCodec::FloatPCM15:
            return Decode16<ScaledFloat32<BigEndian, 15>>(layout, src, size, dst, frames);
        case SampleCodec::FloatPCM23:
            return Decode16<ScaledFloat32<BigEndian, 23>>(layout, src, size, dst, frames);
        default:
            return 0;
        }
    case 64:
        // Whatever is not float at this depth is read as an integer.
        return codec.m_Encoding == SampleCodec::FloatPCM
                   ? Decode16<Float64<BigEndian>>(layout, src, size, dst, frames)
                   : Decode16<Top16<8, BigEndian>>(layout, src, size, dst, frames);
    default:
        return 0;
    }
}

} // namespace

DecodeResult DecodeViewed(const SampleCodec &codec, const uint8_t *src, std::size_t size, void *dst, uint32_t frames,
                          uint16_t &globalVolume)
{
    DecodeResult result;
    // The default result is returned for a codec that cannot be decoded this way, for no frames
    // and for no output, so the decoders below can rely on all three.
    if (!CanDecodeViewed(codec) || frames == 0 || dst == nullptr)
        return result;
    // A null source is accepted with size 0, where the frame counts come out as 0 and nothing is
    // read.
    if (size != 0 && src == nullptr)
        return result;
    // Has to come before the choice by bit depth: a normalised 24-bit codec would otherwise match
    // the plain 24-bit case and lose its scaling. This is also the only path that is given
    // globalVolume.
    if (codec.m_Encoding == SampleCodec::FloatPCMNormalize || codec.m_Encoding == SampleCodec::IntPCMNormalize)
        return DecodeNormalized(codec, src, size, static_cast<int16_t *>(dst), frames, globalVolume);
    // The 8 and 16-bit decoders deal with byte order themselves where it matters; for wider data
    // it is settled here as a template argument.
    if (codec.m_BitDepth == 8)
        result.consumed = Decode8Bit(codec, src, size, dst, frames);
    else if (codec.m_BitDepth == 16)
        result.consumed = Decode16Bit(codec, src, size, dst, frames);
    else if (codec.m_Endianness == SampleCodec::BigEndian)
        result.consumed = DecodeWide<true>(codec, src, size, dst, frames);
    else
        result.consumed = DecodeWide<false>(codec, src, size, dst, frames);
    return result;
}

} // namespace SampleCodecDetail
