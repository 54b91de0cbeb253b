#pragma once

// SampleCodec: the four-byte description of how a file stores sample data, with the one decoder every format
// reader uses and the matching encoder of the writers. Decoding always yields the song's own formats: 8-bit or
// 16-bit signed values, mono or interleaved stereo; wider, floating-point and companded data becomes 16-bit.

#include <cstddef>
#include <cstdint>
#include <iosfwd>

class Sample;

namespace zik
{
class FileCursor;
}

struct SampleCodec
{
    enum Channels : uint8_t
    {
        Mono = 1,
        StereoInterleaved = 2, // left, right per frame
        StereoSplit = 3,       // all left values, then all right values
    };

    enum Endianness : uint8_t
    {
        LittleEndian = 0,
        BigEndian = 1,
    };

    enum Encoding : uint8_t
    {
        SignedPCM = 0,
        UnsignedPCM = 1, // midpoint 0x80 or 0x8000
        DeltaPCM = 2,    // each value is the difference to the previous one of its channel
        FloatPCM = 3,    // IEEE 32 or 64 bits, full scale 1.0
        IT214 = 4,
        IT215 = 5,
        AMSPacked = 6,
        DMFHuffman = 7,
        MDLPacked = 8,
        PTMDelta16 = 9,         // 16-bit values as one running byte sum over the whole data
        PCM7Bit = 10,           // signed bytes of which only -64..63 count, doubled
        ADPCM4 = 11,            // a 16-byte delta table, then two 4-bit indices a byte, low nibble first
        MT2Delta = 12,          // delta per channel; split stereo stores right minus left
        FloatPCM15 = 13,        // 32-bit float with full scale 2^15
        FloatPCM23 = 14,        // 32-bit float with full scale 2^23
        FloatPCMNormalize = 15, // float, scaled to its peak on load
        IntPCMNormalize = 16,   // 24 or 32-bit integer, scaled to its peak on load
        MuLaw = 17,             // G.711 bytes, bit depth 16
        ALaw = 18,
    };

    uint8_t m_BitDepth = 8;
    uint8_t m_Channels = Mono;
    uint8_t m_Endianness = LittleEndian;
    uint8_t m_Encoding = SignedPCM;

    constexpr SampleCodec() = default;
    constexpr SampleCodec(uint8_t bitDepth, uint8_t channels, uint8_t endianness, uint8_t encoding)
        : m_BitDepth(bitDepth), m_Channels(channels), m_Endianness(endianness), m_Encoding(encoding)
    {
    }
    // The descriptor as one little-endian u32 (bit depth in the low byte), as formats and settings keep it.
    static constexpr SampleCodec FromU32(uint32_t value)
    {
        return SampleCodec(uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24));
    }
    constexpr uint32_t ToU32() const
    {
        return uint32_t(m_BitDepth) | (uint32_t(m_Channels) << 8) | (uint32_t(m_Endianness) << 16) |
               (uint32_t(m_Encoding) << 24);
    }
    friend constexpr bool operator==(const SampleCodec &, const SampleCodec &) = default;

    constexpr bool IsMono() const { return m_Channels == Mono; }
    constexpr unsigned ChannelCount() const { return IsMono() ? 1 : 2; }
    // Whether ReadSample decodes this combination (others leave an allocated, silent sample). Encodings whose
    // unpacker is not part of this build answer false.
    bool CanDecode() const;
    // Whether WriteSample stores this combination (others write nothing and return 0).
    bool CanEncode() const;

    // Decodes the data at the cursor into the sample, whose m_Length the caller has set to the stored frame
    // count. Sets the sample's 16-bit and stereo flags and allocates its data; frames the file does not hold
    // stay silent, and samples longer than 0x40000 frames are cut to what the data can hold. Returns the bytes
    // consumed (0 when nothing was decoded) and leaves the cursor after them. Within a load (LoadBudget) the
    // allocation is charged to the load's budget; when that runs out the sample is cut (possibly to length 0)
    // and its stored bytes are passed over all the same.
    std::size_t ReadSample(Sample &sample, zik::FileCursor &file) const;
    // Writes the sample's frames, all of them or at most maxFrames when that is not 0; returns the bytes
    // written (the encoded size of the frames). An OPL sample writes its 12-byte patch.
    std::size_t WriteSample(std::ostream &stream, const Sample &sample, uint32_t maxFrames = 0) const;
    // File bytes that the frames occupy in this layout; 0 for the packed encodings, whose size depends on the
    // data. Saturates at 0xFFFFFFFF.
    uint32_t CalculateEncodedSize(uint32_t frames) const;

    // Converts one channel of float frames (full scale 1.0) into interleaved 16-bit values: clamped to -1..1,
    // x 32768 + 0.5, rounded down, saturated; NaN becomes 0. dst[channel + k x channelCount] = f(src[k]).
    static void CopyFloatToInt16(int16_t *dst, const float *src, unsigned channelCount, std::size_t frames,
                                 unsigned channel);
    // The same into 8-bit values: x 128 + 0.5, rounded down, saturated to -128..127.
    static void CopyFloatToInt8(int8_t *dst, const float *src, unsigned channelCount, std::size_t frames,
                                unsigned channel);
};

static_assert(sizeof(SampleCodec) == 4);
