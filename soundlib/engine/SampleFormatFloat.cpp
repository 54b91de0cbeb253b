// Float mix blocks to device and file buffers, plain and dithered.

#include "soundlib/engine/SampleFormatConverters.h"
#include "soundlib/engine/SampleFormatKernels.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

using namespace SampleConvert;

namespace
{

// True when samples lie without gaps on both sides, so that one running index serves source and
// destination, and the vector kernels are enabled.
bool Contiguous(std::size_t channels, std::size_t dstStride, std::size_t srcStride)
{
    return channels == dstStride && channels == srcStride && UseVectorPaths();
}

// What reaches the plain conversion for each sample: the sample itself, or the sample quantised to the
// fixed domain with dither noise and scaled back.
struct PlainInput
{
    // The channel argument is unused here; it gives the three inputs the same call shape, and only
    // the one-bit input reads it.
    double operator()(float x, std::size_t) const { return x; }
};

// Length of the noise buffer and of the 24-bit result buffer in DitheredRun, so a run must not be
// longer than this.
constexpr std::size_t kNoiseRun = 256;

// The struct is passed by value, but through the reference each word drawn still advances the
// caller's Dither. A call consumes one word, so it must be made exactly once per sample and in
// sample order.
struct HalfBitInput
{
    Dither &dither;
    unsigned shift;
    double operator()(float x, std::size_t) const
    {
        // In 64 bits: a sample saturated in the fixed domain must not wrap to the other end with the noise.
        const int64_t q = int64_t(QuantizeToFixed(x)) + (dither.NextRotatingNoise() >> (33 - shift));
        // Scaling back leaves the rounding to the plain float conversion. With a shift of 12, a
        // quantised sample of 6144 and noise of 500 make 6644, about 1.62 output steps.
        return static_cast<double>(q) * FixedToDouble;
    }
};

// Needs dither.PrepareChannels before the first call, since ShapeOneBit works on the state of
// channel c. Both places that build this struct for a conversion call it first.
struct OneBitInput
{
    Dither &dither;
    IntFormat format;
    double operator()(float x, std::size_t c) const
    {
        const int64_t w = dither.ShapeOneBit(QuantizeToFixed(x), c, format.shift, format.noiseBits);
        // Limits the shaped value to the fixed range, then clears the bits below one output step,
        // so that later rounding meets an exact level and cannot move it. At a shift of 12, 10000
        // becomes 8192, two whole steps; the upper limit 134217727 becomes 134213632, level 32767;
        // and -1 becomes -4096, as the mask rounds towards minus infinity.
        const int64_t q = std::clamp<int64_t>(w, -FixedOne, FixedOne - 1) & ~((int64_t(1) << format.shift) - 1);
        return static_cast<double>(q) * FixedToDouble;
    }
};

// Both 8-bit formats get the same value here; what sets the unsigned one apart is left to IntStore
// when the value is put.
template <SampleFormat F>
int32_t PlainToInt(double v)
{
    if constexpr (F == SampleFormat::Int16)
    {
        return FloatToInt16(v);
    }
    else if constexpr (F == SampleFormat::Int24)
    {
        return FloatToInt24(v);
    }
    else
    {
        return FloatToInt8(v);
    }
}

// Returns the number of leading samples already stored, from which the caller carries on. 24-bit
// has no kernel here and returns 0.
template <SampleFormat F>
std::size_t PlainVector(void *dst, const float *src, std::size_t count)
{
    if constexpr (F == SampleFormat::Int16)
    {
        return FloatToInt16Vector(static_cast<int16_t *>(dst), src, count);
    }
    else if constexpr (F == SampleFormat::Int8 || F == SampleFormat::Unsigned8)
    {
        return FloatToInt8Vector(static_cast<uint8_t *>(dst), src, count, F == SampleFormat::Unsigned8);
    }
    else
    {
        return 0;
    }
}

// The dithered conversion of one contiguous run with its noise drawn beforehand, on vectors where they reach.
template <SampleFormat F>
void DitheredRun(void *dst, std::size_t at, const float *src, const int32_t *noise, std::size_t count)
{
    using Store = IntStore<F>;
    // dst is the start of the whole block and is indexed with at, in samples, while src and noise
    // already begin at this run.
    std::size_t done = 0;
    if constexpr (F == SampleFormat::Int16)
    {
        done = FloatToInt16DitheredVector(static_cast<int16_t *>(dst) + at, src, noise, count);
    }
    else if constexpr (F == SampleFormat::Int8 || F == SampleFormat::Unsigned8)
    {
        done = FloatToInt8DitheredVector(static_cast<uint8_t *>(dst) + at, src, noise, count,
                                         F == SampleFormat::Unsigned8);
    }
    else
    {
        // Stages the kernel's 32-bit results until Store::Put packs them. The array holds
        // kNoiseRun values, which is the bound on count.
        alignas(16) int32_t values[kNoiseRun];
        done = FloatToInt24DitheredVector(values, src, noise, count);
        for (std::size_t i = 0; i < done; i++)
        {
            Store::Put(dst, at + i, values[i]);
        }
    }
    for (std::size_t i = done; i < count; i++)
    {
        // The same sum as in HalfBitInput, but without a shift, because FillRotatingNoise was
        // given the shift when the run was drawn.
        const int64_t q = int64_t(QuantizeToFixed(src[i])) + noise[i];
        Store::Put(dst, at + i, PlainToInt<F>(static_cast<double>(q) * FixedToDouble));
    }
}

// The input type selects the path at compile time. Plain and half-bit inputs have a fast path for
// blocks without gaps; the one-bit input takes the per-sample loop, which hands over the channel
// number its error state needs.
template <SampleFormat F, typename Input>
void FloatToIntBlock(std::size_t channels, void *dst, std::size_t dstStride, const float *src, std::size_t srcStride,
                     std::size_t frames, Input input)
{
    using Store = IntStore<F>;
    if constexpr (std::is_same_v<Input, PlainInput>)
    {
        if (Contiguous(channels, dstStride, srcStride))
        {
            const std::size_t count = frames * channels;
            for (std::size_t i = PlainVector<F>(dst, src, count); i < count; i++)
            {
                Store::Put(dst, i, PlainToInt<F>(src[i]));
            }
            return;
        }
    }
    if constexpr (std::is_same_v<Input, HalfBitInput>)
    {
        if (Contiguous(channels, dstStride, srcStride))
        {
            // The noise of contiguous samples follows their order, so a run's words can be drawn first.
            const std::size_t count = frames * channels;
            alignas(16) int32_t noise[kNoiseRun];
            for (std::size_t at = 0; at < count; at += kNoiseRun)
            {
                const std::size_t n = std::min(kNoiseRun, count - at);
                // 600 samples are drawn as runs of 256, 256 and 88. Drawing in sample order keeps
                // each word with the sample it would meet in the per-sample loop.
                input.dither.FillRotatingNoise(noise, n, 33 - input.shift);
                DitheredRun<F>(dst, at, src + at, noise, n);
            }
            return;
        }
    }
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t c)
                  { Store::Put(dst, d, PlainToInt<F>(input(src[s], c))); });
}

template <SampleFormat F>
void FloatToIntDithered(std::size_t channels, void *dst, std::size_t dstStride, const float *src, std::size_t srcStride,
                        std::size_t frames, Dither &dither)
{
    constexpr IntFormat fmt = IntStore<F>::Format;
    // Any mode other than none and one-bit, unknown values included, gets the rotating noise.
    switch (dither.GetMode())
    {
    case DitherNone:
        FloatToIntBlock<F>(channels, dst, dstStride, src, srcStride, frames, PlainInput{});
        break;
    case DitherOneBit:
        dither.PrepareChannels(channels);
        FloatToIntBlock<F>(channels, dst, dstStride, src, srcStride, frames, OneBitInput{dither, fmt});
        break;
    default:
        FloatToIntBlock<F>(channels, dst, dstStride, src, srcStride, frames, HalfBitInput{dither, fmt.shift});
        break;
    }
}

// quantise sends each sample through the fixed domain, so the output moves in steps of 2 to the
// power -27, but no noise is added. The vector paths cover three of the four flag combinations;
// with both flags off, the per-sample loop just copies.
void FloatToFloat32(std::size_t channels, float *dst, std::size_t dstStride, const float *src, std::size_t srcStride,
                    std::size_t frames, bool clip, bool quantise)
{
    if (!quantise && clip && Contiguous(channels, dstStride, srcStride))
    {
        const std::size_t count = frames * channels;
        for (std::size_t i = FloatClampVector(dst, src, count); i < count; i++)
        {
            dst[i] = static_cast<float>(ClampUnit(src[i]));
        }
        return;
    }
    if (quantise && Contiguous(channels, dstStride, srcStride))
    {
        const std::size_t count = frames * channels;
        for (std::size_t i = FloatQuantizeVector(dst, src, count, clip); i < count; i++)
        {
            // Clipping comes after quantising, so the limit applies to the value that is actually
            // stored.
            const double v = QuantizeToFixed(src[i]) * FixedToDouble;
            dst[i] = static_cast<float>(clip ? ClampUnit(v) : v);
        }
        return;
    }
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t)
                  {
                      double v = quantise ? QuantizeToFixed(src[s]) * FixedToDouble : double(src[s]);
                      dst[d] = static_cast<float>(clip ? ClampUnit(v) : v);
                  });
}

void FloatToFloat64(std::size_t channels, double *dst, std::size_t dstStride, const float *src, std::size_t srcStride,
                    std::size_t frames, bool clip, bool quantise)
{
    // Without clipping the work is the same as in the public converters, so it is passed on to
    // them; the loop below serves only the clipped case.
    if (!clip)
    {
        if (quantise)
        {
            ConvertMixBufferToDouble(channels, dst, dstStride, src, srcStride, frames);
        }
        else
        {
            ConvertFloatToDouble(channels, dst, dstStride, src, srcStride, frames);
        }
        return;
    }
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t)
                  {
                      const double v = quantise ? QuantizeToFixed(src[s]) * FixedToDouble : double(src[s]);
                      dst[d] = ClampUnit(v);
                  });
}

} // namespace

void ConvertFloatToDevice(void *device, std::size_t framesWritten, AudioBlockView<float> block, std::size_t frames,
                          std::size_t deviceChannels, Dither &dither, SampleFormat format, bool clip)
{
    if (!IsValid(format) || device == nullptr || deviceChannels == 0 || frames == 0)
    {
        return;
    }
    void *dst = FrameAddress(device, framesWritten, deviceChannels, format);
    // Takes the smaller channel count, so neither side is overrun. Missing data gives zero
    // channels and thus a fully silent stretch.
    const std::size_t channels = block.data != nullptr ? std::min(block.channels, deviceChannels) : 0;
    const float *src = block.data;
    const std::size_t stride = block.stride;
    // For the 32-bit and float formats the mode has just this effect: any dither turns on the trip
    // through the fixed domain, while no noise is drawn and the dither state does not advance.
    const bool quantise = dither.GetMode() != DitherNone;
    switch (format)
    {
    case SampleFormat::Int8:
        FloatToIntDithered<SampleFormat::Int8>(channels, dst, deviceChannels, src, stride, frames, dither);
        break;
    case SampleFormat::Unsigned8:
        FloatToIntDithered<SampleFormat::Unsigned8>(channels, dst, deviceChannels, src, stride, frames, dither);
        break;
    case SampleFormat::Int16:
        FloatToIntDithered<SampleFormat::Int16>(channels, dst, deviceChannels, src, stride, frames, dither);
        break;
    case SampleFormat::Int24:
        FloatToIntDithered<SampleFormat::Int24>(channels, dst, deviceChannels, src, stride, frames, dither);
        break;
    case SampleFormat::Int32:
        if (quantise)
        {
            ConvertMixBufferToInt32(channels, static_cast<int32_t *>(dst), deviceChannels, src, stride, frames);
        }
        else
        {
            ConvertFloatToInt32(channels, static_cast<int32_t *>(dst), deviceChannels, src, stride, frames);
        }
        break;
    case SampleFormat::Float32:
        FloatToFloat32(channels, static_cast<float *>(dst), deviceChannels, src, stride, frames, clip, quantise);
        break;
    case SampleFormat::Float64:
        FloatToFloat64(channels, static_cast<double *>(dst), deviceChannels, src, stride, frames, clip, quantise);
        break;
    default:
        return;
    }
    // Runs after the conversion because it fills only what the block did not supply, from index
    // channels to the end of each frame.
    FillSilence(dst, deviceChannels, channels, frames, format);
}

// A double holds each 32-bit fixed value exactly, so the step between the two stages costs no
// precision; that is lost only in QuantizeToFixed and in the final rounding.
void ConvertMixBufferToInt32(std::size_t channels, int32_t *dst, std::size_t dstStride, const float *src,
                             std::size_t srcStride, std::size_t frames)
{
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t)
                  { dst[d] = FloatToInt32(QuantizeToFixed(src[s]) * FixedToDouble); });
}

// Nothing is clamped to full scale: 1.5 stays 1.5, as 27 fraction bits in 32 leave room for nearly
// 16 times full scale.
void ConvertMixBufferToDouble(std::size_t channels, double *dst, std::size_t dstStride, const float *src,
                              std::size_t srcStride, std::size_t frames)
{
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t) { dst[d] = QuantizeToFixed(src[s]) * FixedToDouble; });
}

// Like the three integer converters after it, passes the plain input, so no dither state is read
// or changed.
void ConvertFloatToUInt8(std::size_t channels, uint8_t *dst, std::size_t dstStride, const float *src,
                         std::size_t srcStride, std::size_t frames)
{
    FloatToIntBlock<SampleFormat::Unsigned8>(channels, dst, dstStride, src, srcStride, frames, PlainInput{});
}

void ConvertFloatToInt8(std::size_t channels, int8_t *dst, std::size_t dstStride, const float *src,
                        std::size_t srcStride, std::size_t frames)
{
    FloatToIntBlock<SampleFormat::Int8>(channels, dst, dstStride, src, srcStride, frames, PlainInput{});
}

void ConvertFloatToInt16(std::size_t channels, int16_t *dst, std::size_t dstStride, const float *src,
                         std::size_t srcStride, std::size_t frames)
{
    FloatToIntBlock<SampleFormat::Int16>(channels, dst, dstStride, src, srcStride, frames, PlainInput{});
}

// The byte pointer is passed on untyped and samples are placed by index, so dstStride must not be
// multiplied by three.
void ConvertFloatToInt24(std::size_t channels, uint8_t *dst, std::size_t dstStride, const float *src,
                         std::size_t srcStride, std::size_t frames)
{
    FloatToIntBlock<SampleFormat::Int24>(channels, dst, dstStride, src, srcStride, frames, PlainInput{});
}

// Skips the fixed domain, unlike ConvertMixBufferToInt32, and so keeps finer detail: 2 to the
// power -30 is two output units here but only an eighth of a fixed step.
void ConvertFloatToInt32(std::size_t channels, int32_t *dst, std::size_t dstStride, const float *src,
                         std::size_t srcStride, std::size_t frames)
{
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t) { dst[d] = FloatToInt32(src[s]); });
}

// Widening is exact and nothing is limited, so values past 1.0 and NaN pass through unchanged.
void ConvertFloatToDouble(std::size_t channels, double *dst, std::size_t dstStride, const float *src,
                          std::size_t srcStride, std::size_t frames)
{
    ForEachSample(channels, dstStride, srcStride, frames,
                  [&](std::size_t d, std::size_t s, std::size_t) { dst[d] = src[s]; });
}

// peak goes in as the running maximum, so a stream can be measured block by block by passing each
// result to the next call. Starting from 0.5, samples -0.8 and 0.3 give 0.8.
float PeakMagnitude(const float *samples, std::size_t count, float peak)
{
    // The kernel returns only a count, so its maximum reaches the loop below through peak.
    const std::size_t done = UseVectorPaths() ? PeakMagnitudeVector(samples, count, peak) : 0;
    for (std::size_t i = done; i < count; i++)
    {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > peak) // NaN compares false and is skipped
            peak = magnitude;
    }
    return peak;
}

// Nothing is limited here, so the factor decides whether the result stays within full scale: with
// a peak of 0.8, a factor of 1.25 brings it to 1.0.
void ScaleSamples(float *samples, std::size_t count, float factor)
{
    const std::size_t done = UseVectorPaths() ? ScaleVector(samples, count, factor) : 0;
    for (std::size_t i = done; i < count; i++)
        samples[i] *= factor;
}

// Defines the two dithered functions for one format. The name called chooses the noise and GetMode
// is not read here, unlike in FloatToIntDithered. The one-bit form prepares the channels before
// any sample is shaped.
#define ZIK_FLOAT_DITHERED(Name, Type, Fmt)                                                                            \
    void Name##HalfBit(std::size_t channels, Type *dst, std::size_t dstStride, const float *src,                       \
                       std::size_t srcStride, std::size_t frames, Dither &dither)                                      \
    {                                                                                                                  \
        FloatToIntBlock<Fmt>(channels, dst, dstStride, src, srcStride, frames,                                         \
                             HalfBitInput{dither, IntStore<Fmt>::Format.shift});                                       \
    }                                                                                                                  \
    void Name##OneBit(std::size_t channels, Type *dst, std::size_t dstStride, const float *src, std::size_t srcStride, \
                      std::size_t frames, Dither &dither)                                                              \
    {                                                                                                                  \
        dither.PrepareChannels(channels);                                                                              \
        FloatToIntBlock<Fmt>(channels, dst, dstStride, src, srcStride, frames,                                         \
                             OneBitInput{dither, IntStore<Fmt>::Format});                                              \
    }

// Type is only the pointer type callers see, while Fmt decides how samples are stored; this is why
// 24-bit output is declared with uint8_t as well.
ZIK_FLOAT_DITHERED(ConvertFloatToUInt8, uint8_t, SampleFormat::Unsigned8)
ZIK_FLOAT_DITHERED(ConvertFloatToInt8, int8_t, SampleFormat::Int8)
ZIK_FLOAT_DITHERED(ConvertFloatToInt16, int16_t, SampleFormat::Int16)
ZIK_FLOAT_DITHERED(ConvertFloatToInt24, uint8_t, SampleFormat::Int24)

#undef ZIK_FLOAT_DITHERED
