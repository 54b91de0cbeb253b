/*
 * Reduces samples to a chosen bit depth by clearing their low bits in place.
 */
#include "soundlib/dsp/BitCrush.h"

#include "soundlib/dsp/DSPMath.h"

namespace
{

void Mask(int32_t *samples, uint32_t count, int32_t mask)
{
    for (uint32_t i = 0; i < count; i++)
        samples[i] &= mask;
}

} // namespace

void BitCrush::Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels, uint32_t bits)
{
    if (bits < 1 || bits > kFullBits)
        return;
    // With 8 bits the low 20 are cleared, mask 0xFFF00000, so negative samples move down rather
    // than toward zero.
    const int32_t mask = static_cast<int32_t>(~((uint32_t(1) << (kFullBits - bits)) - 1));
    Mask(front, dspmath::SamplesPerBuffer(frames, channels), mask);
    if (channels > 2 && rear != nullptr)
        Mask(rear, frames * 2, mask);
}
