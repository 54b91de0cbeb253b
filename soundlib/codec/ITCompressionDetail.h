#pragma once

// The parameters of the IT sample code that the compressor and the decompressor share, per sample width.

#include <cstdint>

namespace ITCompressionDetail
{

template <typename T>
struct Traits;

template <>
struct Traits<int8_t>
{
    static constexpr int DefaultWidth = 9;
    static constexpr uint32_t BlockFrames = 32768;
    static constexpr int EscapeBits = 3;          // bits of the change number after an escape (widths 1..6)
    static constexpr uint32_t ChangeSpan = 4;     // change codes around 1 << (w-1) at widths 7..8
    static constexpr uint32_t DefaultMask = 0xFF; // value bits of a code at the default width
};

template <>
struct Traits<int16_t>
{
    static constexpr int DefaultWidth = 17;
    static constexpr uint32_t BlockFrames = 16384;
    static constexpr int EscapeBits = 4;
    static constexpr uint32_t ChangeSpan = 8;
    static constexpr uint32_t DefaultMask = 0xFFFF;
};

// Widths up to this one announce a change with an escape code followed by the change number.
inline constexpr int LastEscapeWidth = 6;

} // namespace ITCompressionDetail
