/*
 * Converts a float mix block to a format known only at run time; an unknown code returns before
 * dst or the dither is touched.
 */
#include "soundlib/engine/AudioReadTargetBuffer.h"

#include <cstring>

bool ConvertMixBufferToFormat(SampleFormat format, void *dst, const float *src, uint32_t channels, uint32_t frames,
                              Dither &dither)
{
    if (!IsValid(format))
        return false;
    if (format == SampleFormat::Float32)
    {
        std::memcpy(dst, src, std::size_t(frames) * channels * sizeof(float));
        return true;
    }
    ConvertFloatToDevice(dst, 0, {src, channels}, frames, channels, dither, format, false);
    return true;
}
