#pragma once

// Conversion between the engine's mix buffers and device or file buffers.
//
// Rendered blocks are interleaved: channel c of frame f is at f * stride + c, for the block's `channels`
// channels (stride >= channels). Device buffers are interleaved too, `deviceChannels` samples per frame;
// `framesWritten` frames of it are already filled and the conversion continues behind them. Device channels
// beyond the block's channels get silence. Dither noise is drawn once per converted sample, frame by frame,
// channel by channel, so converting a block in two pieces gives the same output as converting it whole.
// A format that is not one of the seven codes leaves the destination untouched.

#include "soundlib/engine/Dither.h"
#include "soundlib/engine/SampleFormat.h"

#include <cstddef>
#include <cstdint>

template <typename T>
struct AudioBlockView
{
    const T *data = nullptr;
    std::size_t stride = 0;   // samples per frame
    std::size_t channels = 0; // channels in each frame, at most stride

    AudioBlockView(const T *data_, std::size_t stride_) : data(data_), stride(stride_), channels(stride_) {}
    AudioBlockView(const T *data_, std::size_t stride_, std::size_t channels_)
        : data(data_), stride(stride_), channels(channels_ < stride_ ? channels_ : stride_)
    {
    }
};

// Fixed mix samples (27 fraction bits) to the device format. `clip` matters only for the float formats.
void ConvertFixedToDevice(void *device, std::size_t framesWritten, AudioBlockView<int32_t> block, std::size_t frames,
                          std::size_t deviceChannels, Dither &dither, SampleFormat format, bool clip);

// Float mix samples (full scale 1.0) to the device format.
void ConvertFloatToDevice(void *device, std::size_t framesWritten, AudioBlockView<float> block, std::size_t frames,
                          std::size_t deviceChannels, Dither &dither, SampleFormat format, bool clip);

// Interleaved device input to planar fixed or float buffers: channel c of input frame inputOffset + f goes to
// planar[c][planarOffset + f].
void ConvertDeviceToFixed(int32_t *const *planar, std::size_t planarOffset, const void *device, std::size_t inputOffset,
                          std::size_t frames, std::size_t channels, SampleFormat format);
void ConvertDeviceToFloat(float *const *planar, std::size_t planarOffset, const void *device, std::size_t inputOffset,
                          std::size_t frames, std::size_t channels, SampleFormat format);

// Float mix samples to i32 or double through the fixed-point stage, without dither. Strides count samples.
void ConvertMixBufferToInt32(std::size_t channels, int32_t *dst, std::size_t dstStride, const float *src,
                             std::size_t srcStride, std::size_t frames);
void ConvertMixBufferToDouble(std::size_t channels, double *dst, std::size_t dstStride, const float *src,
                              std::size_t srcStride, std::size_t frames);

// Float to the file formats, as the export writes them. Each sample is clamped to -1..1, scaled, rounded half
// up and saturated; 24-bit goes through 32 bits and keeps the high three bytes, stored least significant
// first (its stride counts 3-byte samples).
void ConvertFloatToUInt8(std::size_t channels, uint8_t *dst, std::size_t dstStride, const float *src,
                         std::size_t srcStride, std::size_t frames);
void ConvertFloatToInt8(std::size_t channels, int8_t *dst, std::size_t dstStride, const float *src,
                        std::size_t srcStride, std::size_t frames);
void ConvertFloatToInt16(std::size_t channels, int16_t *dst, std::size_t dstStride, const float *src,
                         std::size_t srcStride, std::size_t frames);
void ConvertFloatToInt24(std::size_t channels, uint8_t *dst, std::size_t dstStride, const float *src,
                         std::size_t srcStride, std::size_t frames);
void ConvertFloatToInt32(std::size_t channels, int32_t *dst, std::size_t dstStride, const float *src,
                         std::size_t srcStride, std::size_t frames);
void ConvertFloatToDouble(std::size_t channels, double *dst, std::size_t dstStride, const float *src,
                          std::size_t srcStride, std::size_t frames);

// The largest magnitude among the samples and `peak`, NaN samples skipped; and the samples multiplied by
// `factor` in place. The two steps of normalising a rendered stream.
float PeakMagnitude(const float *samples, std::size_t count, float peak);
void ScaleSamples(float *samples, std::size_t count, float factor);

// The dithered forms: HalfBit adds the rotating noise (modes 1 and 2), OneBit the shaped dither (mode 3,
// errors per channel). Both quantise to the fixed domain first.
void ConvertFloatToUInt8HalfBit(std::size_t channels, uint8_t *dst, std::size_t dstStride, const float *src,
                                std::size_t srcStride, std::size_t frames, Dither &dither);
void ConvertFloatToInt8HalfBit(std::size_t channels, int8_t *dst, std::size_t dstStride, const float *src,
                               std::size_t srcStride, std::size_t frames, Dither &dither);
void ConvertFloatToInt16HalfBit(std::size_t channels, int16_t *dst, std::size_t dstStride, const float *src,
                                std::size_t srcStride, std::size_t frames, Dither &dither);
void ConvertFloatToInt24HalfBit(std::size_t channels, uint8_t *dst, std::size_t dstStride, const float *src,
                                std::size_t srcStride, std::size_t frames, Dither &dither);
void ConvertFloatToUInt8OneBit(std::size_t channels, uint8_t *dst, std::size_t dstStride, const float *src,
                               std::size_t srcStride, std::size_t frames, Dither &dither);
void ConvertFloatToInt8OneBit(std::size_t channels, int8_t *dst, std::size_t dstStride, const float *src,
                              std::size_t srcStride, std::size_t frames, Dither &dither);
void ConvertFloatToInt16OneBit(std::size_t channels, int16_t *dst, std::size_t dstStride, const float *src,
                               std::size_t srcStride, std::size_t frames, Dither &dither);
void ConvertFloatToInt24OneBit(std::size_t channels, uint8_t *dst, std::size_t dstStride, const float *src,
                               std::size_t srcStride, std::size_t frames, Dither &dither);
