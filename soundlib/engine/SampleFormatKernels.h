#pragma once

// Building blocks of the block converters: per-format stores, the frame/channel walk, silence, and the SSE2
// forms of the undithered conversions of contiguous blocks. Internal to the converters.

#include "soundlib/engine/SampleFormat.h"
#include "soundlib/engine/SampleFormatScalar.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace SampleConvert
{

template <SampleFormat F>
struct IntStore;

template <>
struct IntStore<SampleFormat::Int8>
{
    static constexpr IntFormat Format = Format8;
    static void Put(void *base, std::size_t i, int32_t v) { static_cast<int8_t *>(base)[i] = static_cast<int8_t>(v); }
};
template <>
struct IntStore<SampleFormat::Unsigned8>
{
    static constexpr IntFormat Format = Format8;
    static void Put(void *base, std::size_t i, int32_t v)
    {
        static_cast<uint8_t *>(base)[i] = static_cast<uint8_t>(v + 128);
    }
};
template <>
struct IntStore<SampleFormat::Int16>
{
    static constexpr IntFormat Format = Format16;
    static void Put(void *base, std::size_t i, int32_t v) { static_cast<int16_t *>(base)[i] = static_cast<int16_t>(v); }
};
template <>
struct IntStore<SampleFormat::Int24>
{
    static constexpr IntFormat Format = Format24;
    static void Put(void *base, std::size_t i, int32_t v) { StoreInt24(static_cast<uint8_t *>(base) + 3 * i, v); }
};

// Frames in order, channels in order within a frame: the order in which the dither generators advance.
template <typename Fn>
inline void ForEachSample(std::size_t channels, std::size_t dstStride, std::size_t srcStride, std::size_t frames,
                          Fn &&fn)
{
    for (std::size_t f = 0; f < frames; f++)
    {
        for (std::size_t c = 0; c < channels; c++)
        {
            fn(f * dstStride + c, f * srcStride + c, c);
        }
    }
}

// Writes silence into channels firstChannel..deviceChannels-1 of `frames` interleaved device frames.
void FillSilence(void *base, std::size_t deviceChannels, std::size_t firstChannel, std::size_t frames,
                 SampleFormat format);

// Pointer to frame `frame` of an interleaved buffer of this format.
inline void *FrameAddress(void *base, std::size_t frame, std::size_t channels, SampleFormat format)
{
    return static_cast<uint8_t *>(base) + frame * channels * GetBytesPerSample(format);
}
inline const void *FrameAddress(const void *base, std::size_t frame, std::size_t channels, SampleFormat format)
{
    return static_cast<const uint8_t *>(base) + frame * channels * GetBytesPerSample(format);
}

// Undithered conversions of `count` contiguous samples; they return how many they did (a multiple of the
// vector width), the caller finishes the tail with the scalar rule. Without SSE2 they do nothing.
std::size_t FixedToInt16Vector(int16_t *dst, const int32_t *src, std::size_t count);
std::size_t FixedToInt8Vector(uint8_t *dst, const int32_t *src, std::size_t count, bool offsetBinary);
std::size_t FixedToInt32Vector(int32_t *dst, const int32_t *src, std::size_t count);
std::size_t FixedToFloatVector(float *dst, const int32_t *src, std::size_t count, bool clip);
std::size_t FloatToInt16Vector(int16_t *dst, const float *src, std::size_t count);
std::size_t FloatToInt8Vector(uint8_t *dst, const float *src, std::size_t count, bool offsetBinary);
std::size_t FloatClampVector(float *dst, const float *src, std::size_t count);

// The dithered forms (modes 1 and 2), from float or fixed samples: noise[i] is the generator's word for sample i, already shifted to the
// output step; the 24-bit form gives the values as i32 for the caller to store.
std::size_t FloatToInt16DitheredVector(int16_t *dst, const float *src, const int32_t *noise, std::size_t count);
std::size_t FloatToInt8DitheredVector(uint8_t *dst, const float *src, const int32_t *noise, std::size_t count,
                                      bool offsetBinary);
std::size_t FloatToInt24DitheredVector(int32_t *dst, const float *src, const int32_t *noise, std::size_t count);
std::size_t FixedToInt16DitheredVector(int16_t *dst, const int32_t *src, const int32_t *noise, std::size_t count);
std::size_t FixedToInt8DitheredVector(uint8_t *dst, const int32_t *src, const int32_t *noise, std::size_t count,
                                      bool offsetBinary);
std::size_t FixedToInt24DitheredVector(int32_t *dst, const int32_t *src, const int32_t *noise, std::size_t count);
// Float samples through the fixed domain and back, as a dithered float output gives them.
std::size_t FloatQuantizeVector(float *dst, const float *src, std::size_t count, bool clip);
// The largest magnitude of the samples and `peak`, NaN skipped; and the samples scaled in place.
std::size_t PeakMagnitudeVector(const float *src, std::size_t count, float &peak);
std::size_t ScaleVector(float *samples, std::size_t count, float factor);

// Whether the vector forms may be used (SSE2 on x86-64, unless optimised paths are switched off).
bool UseVectorPaths();
void SetVectorPathsEnabled(bool enabled);

} // namespace SampleConvert
