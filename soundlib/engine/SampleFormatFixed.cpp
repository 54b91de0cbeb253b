// Rendered fixed-point blocks to device buffers, with dither.

#include "soundlib/engine/SampleFormatConverters.h"
#include "soundlib/engine/SampleFormatKernels.h"

#include <algorithm>
#include <type_traits>

using namespace SampleConvert;

namespace
{

// The undithered rule over whole contiguous blocks takes the vector path.
bool Contiguous(std::size_t channels, std::size_t dstStride, std::size_t srcStride)
{
    // With both strides equal to the channel count there are no gaps between frames, so one index
    // can walk frames * channels samples. A stereo block going to a six-channel device fails this
    // and takes the per-sample loop.
    return channels == dstStride && channels == srcStride && UseVectorPaths();
}

// Returns how many leading samples the kernel stored; the caller converts the rest one at a time.
// 24-bit returns 0, which leaves the whole block to the scalar loop.
template <SampleFormat F>
std::size_t FixedToIntVector(void *dst, const int32_t *src, std::size_t count)
{
    if constexpr (F == SampleFormat::Int16)
    {
        return FixedToInt16Vector(static_cast<int16_t *>(dst), src, count);
    }
    else if constexpr (F == SampleFormat::Int8 || F == SampleFormat::Unsigned8)
    {
        return FixedToInt8Vector(static_cast<uint8_t *>(dst), src, count, F == SampleFormat::Unsigned8);
    }
    else
    {
        return 0;
    }
}

// Each kind of dither has its own path, and blocks without gaps get a faster one except in one-bit
// mode. dst is untyped because 24-bit samples have no integer type of their own; Store::Put finds
// the place by sample index.
template <SampleFormat F>
void FixedToIntBlock(std::size_t channels, void *dst, std::size_t dstStride, const int32_t *src, std::size_t srcStride,
                     std::size_t frames, Dither &dither)
{
    using Store = IntStore<F>;
    constexpr IntFormat fmt = Store::Format;
    const uint32_t mode = dither.GetMode();
    if (mode == DitherNone)
    {
        if (Contiguous(channels, dstStride, srcStride))
        {
            const std::size_t count = frames * channels;
            std::size_t i = FixedToIntVector<F>(dst, src, count);
            for (; i < count; i++)
            {
                Store::Put(dst, i, SampleConvert::FixedToInt(src[i], fmt.shift, fmt.lo, fmt.hi));
            }
            return;
        }
        ForEachSample(channels, dstStride, srcStride, frames,
                      [&](std::size_t d, std::size_t s, std::size_t)
                      { Store::Put(dst, d, SampleConvert::FixedToInt(src[s], fmt.shift, fmt.lo, fmt.hi)); });
    }
    else if (mode == DitherOneBit)
    {
        // ShapeOneBit is called with a channel index below, so the per-channel state must be
        // prepared for this many channels first.
        dither.PrepareChannels(channels);
        ForEachSample(channels, dstStride, srcStride, frames,
                      [&](std::size_t d, std::size_t s, std::size_t c)
                      {
                          const int64_t w = dither.ShapeOneBit(src[s], c, fmt.shift, fmt.noiseBits);
                          int32_t v;
                          // Values beyond full scale are caught before the shift. The shift adds
                          // no half step, unlike the rotating-noise paths: at a shift of 12, 8191
                          // gives 1 and 8192 gives 2.
                          if (w < -int64_t(FixedOne))
                          {
                              v = fmt.lo;
                          }
                          else if (w > FixedOne - 1)
                          {
                              v = fmt.hi;
                          }
                          else
                          {
                              v = static_cast<int32_t>(w >> fmt.shift);
                          }
                          Store::Put(dst, d, v);
                      });
    }
    else if (Contiguous(channels, dstStride, srcStride))
    {
        // The noise of contiguous samples follows their order, so a run's words can be drawn first.
        constexpr std::size_t run = 256;
        alignas(16) int32_t noise[run];
        alignas(16) int32_t values[run];
        const std::size_t count = frames * channels;
        for (std::size_t at = 0; at < count; at += run)
        {
            const std::size_t n = std::min(run, count - at);
            // The noise arrives already shifted down, which is why the scalar remainder adds
            // noise[i] as it stands.
            dither.FillRotatingNoise(noise, n, 33 - fmt.shift);
            std::size_t done = 0;
            if constexpr (F == SampleFormat::Int16)
            {
                done = FixedToInt16DitheredVector(static_cast<int16_t *>(dst) + at, src + at, noise, n);
            }
            else if constexpr (F == SampleFormat::Int8 || F == SampleFormat::Unsigned8)
            {
                done = FixedToInt8DitheredVector(static_cast<uint8_t *>(dst) + at, src + at, noise, n,
                                                 F == SampleFormat::Unsigned8);
            }
            else
            {
                // 24-bit results come out as 32-bit integers and are then packed into place one by
                // one.
                done = FixedToInt24DitheredVector(values, src + at, noise, n);
                for (std::size_t i = 0; i < done; i++)
                {
                    Store::Put(dst, at + i, values[i]);
                }
            }
            for (std::size_t i = done; i < n; i++)
            {
                // The sum is 64 bits wide because a sample near the 32-bit limit plus noise could
                // overflow. Adding half a step before the shift rounds half up: at a shift of 12,
                // 6144 is 1.5 steps and 6144 + 2048 = 8192 gives 2, while -6144 gives -1. The
                // clamp comes last, since noise and rounding can both push a value past the
                // limits.
                const int64_t v = (int64_t(noise[i]) + src[at + i] + (int64_t(1) << (fmt.shift - 1))) >> fmt.shift;
                Store::Put(dst, at + i, static_cast<int32_t>(std::clamp<int64_t>(v, fmt.lo, fmt.hi)));
            }
        }
    }
    else
    {
        // Modes 1 and 2 (and unknown values): rotating noise of a quarter output step either way.
        ForEachSample(channels, dstStride, srcStride, frames,
                      [&](std::size_t d, std::size_t s, std::size_t)
                      {
                          // For a signed 32-bit word and a shift of 12, shifting by 21 leaves
                          // -1024 to 1023, against an output step of 4096.
                          const int64_t noise = dither.NextRotatingNoise() >> (33 - fmt.shift);
                          const int64_t v = (noise + src[s] + (int64_t(1) << (fmt.shift - 1))) >> fmt.shift;
                          Store::Put(dst, d, static_cast<int32_t>(std::clamp<int64_t>(v, fmt.lo, fmt.hi)));
                      });
    }
}

// Takes no dither: the output has 31 fraction bits against the source's 27, so no resolution is
// lost that noise would have to mask.
void FixedToInt32Block(std::size_t channels, int32_t *dst, std::size_t dstStride, const int32_t *src,
                       std::size_t srcStride, std::size_t frames)
{
    if (Contiguous(channels, dstStride, srcStride))
    {
        const std::size_t count = frames * channels;
        for (std::size_t i = FixedToInt32Vector(dst, src, count); i < count; i++)
        {
            dst[i] = SampleConvert::FixedToInt32(src[i]);
        }
        return;
    }
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t) { dst[d] = SampleConvert::FixedToInt32(src[s]); });
}

template <typename T>
T FixedToFloatSample(int32_t x, bool clip)
{
    // The upper limit is one fixed step below full scale, 134217727 with 27 fraction bits. A
    // double keeps that as just under 1.0, but a float has 24 significant bits and rounds it to
    // exactly 1.0. Without clip, samples up to about 16 times full scale pass through.
    if (clip)
    {
        x = std::clamp(x, -FixedOne, FixedOne - 1);
    }
    return static_cast<T>(x) * static_cast<T>(FixedToDouble);
}

template <typename T>
void FixedToFloat(std::size_t channels, T *dst, std::size_t dstStride, const int32_t *src, std::size_t srcStride,
                  std::size_t frames, bool clip)
{
    // Double has no vector kernel and goes through the per-sample loop however the block is laid
    // out.
    if constexpr (std::is_same_v<T, float>)
    {
        if (Contiguous(channels, dstStride, srcStride))
        {
            const std::size_t count = frames * channels;
            for (std::size_t i = FixedToFloatVector(dst, src, count, clip); i < count; i++)
            {
                dst[i] = FixedToFloatSample<float>(src[i], clip);
            }
            return;
        }
    }
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t) { dst[d] = FixedToFloatSample<T>(src[s], clip); });
}

} // namespace

void ConvertFixedToDevice(void *device, std::size_t framesWritten, AudioBlockView<int32_t> block, std::size_t frames,
                          std::size_t deviceChannels, Dither &dither, SampleFormat format, bool clip)
{
    // The format is checked before FrameAddress uses it, and an early return draws no noise, so
    // the dither state stays as it was.
    if (!IsValid(format) || device == nullptr || deviceChannels == 0 || frames == 0)
    {
        return;
    }
    void *dst = FrameAddress(device, framesWritten, deviceChannels, format);
    // Surplus block channels are dropped. A block without data counts as zero channels, which
    // leaves each device channel to FillSilence.
    const std::size_t channels = block.data != nullptr ? std::min(block.channels, deviceChannels) : 0;
    const int32_t *src = block.data;
    const std::size_t stride = block.stride;
    switch (format)
    {
    case SampleFormat::Int8:
        FixedToIntBlock<SampleFormat::Int8>(channels, dst, deviceChannels, src, stride, frames, dither);
        break;
    case SampleFormat::Unsigned8:
        FixedToIntBlock<SampleFormat::Unsigned8>(channels, dst, deviceChannels, src, stride, frames, dither);
        break;
    case SampleFormat::Int16:
        FixedToIntBlock<SampleFormat::Int16>(channels, dst, deviceChannels, src, stride, frames, dither);
        break;
    case SampleFormat::Int24:
        FixedToIntBlock<SampleFormat::Int24>(channels, dst, deviceChannels, src, stride, frames, dither);
        break;
    case SampleFormat::Int32:
        FixedToInt32Block(channels, static_cast<int32_t *>(dst), deviceChannels, src, stride, frames);
        break;
    case SampleFormat::Float32:
        FixedToFloat(channels, static_cast<float *>(dst), deviceChannels, src, stride, frames, clip);
        break;
    case SampleFormat::Float64:
        FixedToFloat(channels, static_cast<double *>(dst), deviceChannels, src, stride, frames, clip);
        break;
    default:
        return;
    }
    // Covers the device channels from index channels upwards: after a stereo block on a
    // six-channel device, the last four.
    FillSilence(dst, deviceChannels, channels, frames, format);
}
