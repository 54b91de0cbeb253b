// Device input (interleaved, device format) to the planar buffers the render loop reads as input channels.

#include "soundlib/engine/SampleFormatConverters.h"
#include "soundlib/engine/SampleFormatKernels.h"

using namespace SampleConvert;

namespace
{

// The device sample at interleaved index i in its own integer scale, or as a float sample.
template <typename Fn>
void ForEachInput(const void *device, std::size_t inputOffset, std::size_t frames, std::size_t channels,
                  SampleFormat format, Fn &&fn)
{
    // The offset counts frames, not samples or bytes: 10 frames of stereo Int16 move src by 40
    // bytes. The indices passed to fn start again from zero at that point.
    const void *src = FrameAddress(device, inputOffset, channels, format);
    for (std::size_t f = 0; f < frames; f++)
    {
        for (std::size_t c = 0; c < channels; c++)
        {
            fn(f, c, f * channels + c, src);
        }
    }
}

// Each integer format is scaled so that its negative full scale lands on -2^27, the fixed-point
// -1.0: Int8 -128 * 2^20 and Int16 -32768 * 2^12 both give it.
int32_t DeviceSampleToFixed(const void *src, std::size_t i, SampleFormat format)
{
    switch (format)
    {
    case SampleFormat::Int8:
        return int32_t(static_cast<const int8_t *>(src)[i]) * (1 << 20);
    case SampleFormat::Unsigned8:
        // The midpoint is removed before scaling, so 128 becomes 0 and 0 becomes -2^27.
        return (int32_t(static_cast<const uint8_t *>(src)[i]) - 128) * (1 << 20);
    case SampleFormat::Int16:
        return int32_t(static_cast<const int16_t *>(src)[i]) * (1 << 12);
    case SampleFormat::Int24:
        // Packed 24-bit samples take three bytes each, so the index is turned into a byte offset;
        // LoadInt24 extends the sign.
        return LoadInt24(static_cast<const uint8_t *>(src) + 3 * i) * (1 << 4);
    case SampleFormat::Int32:
        // The low four bits are dropped, rounding toward minus infinity: -1 stays -1, while 15
        // becomes 0.
        return static_cast<const int32_t *>(src)[i] >> 4;
    case SampleFormat::Float32:
        // Float input is not clamped to full scale: 2.0 becomes 2^28, and only values from 16.0 up
        // saturate. NaN becomes 0.
        return RoundSaturateI32(double(static_cast<const float *>(src)[i]) * FixedOne);
    case SampleFormat::Float64:
        return RoundSaturateI32(static_cast<const double *>(src)[i] * FixedOne);
    default:
        return 0;
    }
}

float DeviceSampleToFloat(const void *src, std::size_t i, SampleFormat format)
{
    switch (format)
    {
    case SampleFormat::Int8:
        return static_cast<const int8_t *>(src)[i] * (1.0f / 128.0f);
    case SampleFormat::Unsigned8:
        return (int32_t(static_cast<const uint8_t *>(src)[i]) - 128) * (1.0f / 128.0f);
    case SampleFormat::Int16:
        return static_cast<const int16_t *>(src)[i] * (1.0f / 32768.0f);
    case SampleFormat::Int24:
        return static_cast<float>(LoadInt24(static_cast<const uint8_t *>(src) + 3 * i) * (1.0 / 8388608.0));
    case SampleFormat::Int32:
        // The product is formed in double because a float holds only 24 significant bits; the cast
        // then rounds once, so the largest positive sample comes out as 1.0.
        return static_cast<float>(static_cast<const int32_t *>(src)[i] * (1.0 / 2147483648.0));
    case SampleFormat::Float32:
        // Float samples pass unchanged, including values beyond full scale and NaN.
        return static_cast<const float *>(src)[i];
    case SampleFormat::Float64:
        return static_cast<float>(static_cast<const double *>(src)[i]);
    default:
        return 0.0f;
    }
}

} // namespace

void ConvertDeviceToFixed(int32_t *const *planar, std::size_t planarOffset, const void *device, std::size_t inputOffset,
                          std::size_t frames, std::size_t channels, SampleFormat format)
{
    // Only the outer pointers are checked. Each planar[c] below channels must have room for
    // planarOffset + frames samples.
    if (!IsValid(format) || planar == nullptr || device == nullptr)
    {
        return;
    }
    ForEachInput(device, inputOffset, frames, channels, format,
                 [&](std::size_t f, std::size_t c, std::size_t i, const void *src)
                 { planar[c][planarOffset + f] = DeviceSampleToFixed(src, i, format); });
}

void ConvertDeviceToFloat(float *const *planar, std::size_t planarOffset, const void *device, std::size_t inputOffset,
                          std::size_t frames, std::size_t channels, SampleFormat format)
{
    if (!IsValid(format) || planar == nullptr || device == nullptr)
    {
        return;
    }
    ForEachInput(device, inputOffset, frames, channels, format,
                 [&](std::size_t f, std::size_t c, std::size_t i, const void *src)
                 { planar[c][planarOffset + f] = DeviceSampleToFloat(src, i, format); });
}
