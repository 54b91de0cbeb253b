#pragma once

// Value conversions shared by the sample decoders and encoders, and the decoders that are not a plain loop of
// one value conversion (ADPCM, PTM byte deltas, the normalising encodings).

#include "soundlib/codec/SampleCodec.h"
#include "soundlib/codec/SampleCodecDetail.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace SampleCodecDetail
{

template <bool BigEndian>
inline uint16_t Load16(const uint8_t *p)
{
    return BigEndian ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

template <bool BigEndian>
inline uint32_t Load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (BigEndian == (std::endian::native == std::endian::little))
        v = __builtin_bswap32(v);
    return v;
}

template <bool BigEndian>
inline uint64_t Load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (BigEndian == (std::endian::native == std::endian::little))
        v = __builtin_bswap64(v);
    return v;
}

template <bool BigEndian>
inline float LoadFloat32(const uint8_t *p)
{
    return std::bit_cast<float>(Load32<BigEndian>(p));
}

template <bool BigEndian>
inline double LoadFloat64(const uint8_t *p)
{
    return std::bit_cast<double>(Load64<BigEndian>(p));
}

// Full scale 1.0: clamped to -1..1, x 32768 + 0.5, rounded down, saturated. NaN carries no level: silence.
inline int16_t FloatToInt16(double v)
{
    if (v != v)
        return 0;
    v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    // Offset into the positive range, where truncation is rounding down: no call to floor in the loop.
    const int x = static_cast<int>(v * 32768.0 + 32768.5) - 32768;
    return static_cast<int16_t>(x > 32767 ? 32767 : x);
}

// The same at full scale 128, saturated to -128..127.
inline int8_t FloatToInt8(double v)
{
    if (v != v)
        return 0;
    v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    const int x = static_cast<int>(v * 128.0 + 128.5) - 128;
    return static_cast<int8_t>(x > 127 ? 127 : x);
}

// G.711 expansion. The mu-law byte 0x7F gives -1 rather than 0, so that the two codes for zero stay apart and
// a saved -1 comes back as -1.
const std::array<int16_t, 256> &MuLawTable();
const std::array<int16_t, 256> &ALawTable();
// The code whose expansion is nearest to the value (the first of equals).
uint8_t EncodeMuLaw(int16_t value);
uint8_t EncodeALaw(int16_t value);

// 8-bit mono ADPCM: a 16-byte table of signed deltas, then one byte per two frames, low nibble first. Fewer
// than 16 bytes decode nothing. Returns the bytes consumed (16 + the data bytes used).
std::size_t DecodeADPCM(const uint8_t *src, std::size_t size, int8_t *dst, uint32_t frames);

// 16-bit mono values stored as a running byte sum over the whole data (low byte, high byte per value).
std::size_t DecodePTMDelta16(const uint8_t *src, std::size_t size, int16_t *dst, uint32_t frames);

// The normalising encodings: decode, search the peak, scale to full scale and correct the global volume.
DecodeResult DecodeNormalized(const SampleCodec &codec, const uint8_t *src, std::size_t size, int16_t *dst,
                              uint32_t frames, uint16_t &globalVolume);

} // namespace SampleCodecDetail
