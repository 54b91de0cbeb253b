#pragma once

// Helpers over the mix buffers: interleaved signed 32-bit frames with full scale 2^27. The fills carry click
// removal (a DC offset that decays toward 0 by 1/256 per frame), the conversions serve plug-ins and the
// equaliser. Each helper exists in a plain form and in the form the processor feature word selects; the
// dispatching functions at the bottom pick one per call. The SSE2 conversions work on groups of four frames, so
// they touch the frame count rounded up to a multiple of 4 (the engine's buffers always hold 512 frames).

#include <cstdint>

struct PlaybackChannel;

// One step of the click-removal decay: moves x toward 0 by ceil(|x| / 256).
constexpr int32_t DecayOffset(int32_t x)
{
    return x - ((x + (x > 0 ? 255 : 0)) >> 8);
}

namespace mixbuffer
{
namespace plain
{
void StereoFill(int32_t *buffer, uint32_t frames, int32_t &leftOffset, int32_t &rightOffset);
void EndChannelOffsets(PlaybackChannel &chn, int32_t *buffer, uint32_t frames);
void MixToFloat(const int32_t *source, float *left, float *right, uint32_t frames, float factor);
// Truncates toward zero (values beyond the 32-bit range saturate).
void FloatToMix(const float *left, const float *right, int32_t *dest, uint32_t frames, float factor);
void FixedToFloat(const int32_t *source, float *dest, uint32_t count);
void FloatToFixed(const float *source, int32_t *dest, uint32_t count);
void InterleaveFrontRear(int32_t *frontBuffer, const int32_t *rearBuffer, uint32_t frames);
} // namespace plain

// With optimised paths allowed: the fills stop decaying once both offsets are 0 (same results), and
// FloatToFixed rounds to nearest, ties to even.
namespace fast
{
void StereoFill(int32_t *buffer, uint32_t frames, int32_t &leftOffset, int32_t &rightOffset);
void EndChannelOffsets(PlaybackChannel &chn, int32_t *buffer, uint32_t frames);
void FloatToFixed(const float *source, int32_t *dest, uint32_t count);
} // namespace fast

// SSE2: groups of four frames; FloatToMix rounds to nearest, ties to even.
namespace sse2
{
void MixToFloat(const int32_t *source, float *left, float *right, uint32_t frames, float factor);
void FloatToMix(const float *left, const float *right, int32_t *dest, uint32_t frames, float factor);
} // namespace sse2
} // namespace mixbuffer

// Dispatch on zik::ProcessorInfo::GetFeatures(): bit 0x1 allows the optimised forms, 0x200 the SSE2 ones.
void StereoFill(int32_t *buffer, uint32_t frames, int32_t &leftOffset, int32_t &rightOffset);
void EndChannelOffsets(PlaybackChannel &chn, int32_t *buffer, uint32_t frames);
void MixToFloat(const int32_t *source, float *left, float *right, uint32_t frames, float factor);
void FloatToMix(const float *left, const float *right, int32_t *dest, uint32_t frames, float factor);
void FixedToFloat(const int32_t *source, float *dest, uint32_t count);
void FloatToFixed(const float *source, int32_t *dest, uint32_t count);
void InterleaveFrontRear(int32_t *frontBuffer, const int32_t *rearBuffer, uint32_t frames);
