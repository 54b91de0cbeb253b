#pragma once

// The output stage every plug-in runs after its own processing: wet output and dry input into the destination,
// by mix mode, wet and dry factors and the dry-mix flag. The vector kernel (four frames at a time, SSE2) and the
// scalar one give the same bits; the scalar one finishes the frames the vector one leaves.

#include <cstdint>

namespace PluginMixOutput
{

struct Factors
{
    uint8_t mode = 0;     // 0..5; any other mode mixes nothing
    float wet = 0.0f;     // gW: output gain x wet factor
    float dry = 0.0f;     // gD: output gain x dry factor
    bool dryMix = false;  // the dry input is added once more, unscaled
};

struct Buffers
{
    float *destLeft, *destRight;
    const float *wetLeft, *wetRight;
    const float *dryLeft, *dryRight;
};

// The factors of a plug-in's settings: ratio r is the dry share 0..1, gain its output gain.
Factors ComputeFactors(bool instrument, uint8_t mixMode, float ratio, float gain, bool expand, bool dryMix);

void MixScalar(const Buffers &buffers, const Factors &factors, uint32_t first, uint32_t frames);
void MixVector(const Buffers &buffers, const Factors &factors, uint32_t frames);

} // namespace PluginMixOutput
