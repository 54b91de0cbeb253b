#pragma once

// The inner mixing loops: one run of one voice, interpolated, optionally filtered, multiplied by the (optionally
// ramping) gains and added into interleaved 32-bit stereo. The channel mix guarantees that a run never crosses a
// loop end or the sample end, so the loops have no boundary tests; they allocate nothing and use no floating
// point. All sums wrap around in 32 bits.

#include "soundlib/engine/PlayState.h"
#include "soundlib/mixer/Resampler.h"

#include <array>
#include <cstdint>

// Renders exactly `frames` (>= 1) frames and advances the voice's position, ramp and filter state.
using MixFunction = void (*)(PlaybackChannel &chn, const Resampler &resampler, int32_t *output, uint32_t frames);

namespace MixIndex
{
inline constexpr uint32_t SixteenBit = 1;
inline constexpr uint32_t Stereo = 2;
inline constexpr uint32_t Ramp = 4;
inline constexpr uint32_t Filter = 8;
inline constexpr uint32_t Count = 96;
} // namespace MixIndex

// 16 x the mode slot: linear 16, cubic 32, sinc with low-pass 48, sinc 64, Amiga 80, everything else 0. Inline:
// the channel mix asks for every voice of every chunk.
constexpr uint32_t ResamplingSlot(uint8_t mode)
{
    switch (mode)
    {
    case ResamplingMode::Linear:
        return 16;
    case ResamplingMode::Cubic:
        return 32;
    case ResamplingMode::SincLowPass:
        return 48;
    case ResamplingMode::Sinc:
        return 64;
    case ResamplingMode::Amiga:
        return 80;
    default:
        return 0;
    }
}

// Index = slot + width, channel, ramp and filter bits. Three tables compute the same values bit for bit: the SSE2
// one (the reference), the AVX2 one, and the plain one without vector code, the fallback and the oracle of the
// tests. GetMixFunctionTable chooses by the processor feature word; CanRunAVX2 says whether the AVX2 table may
// run here at all.
extern const std::array<MixFunction, MixIndex::Count> MixFunctionTable;
extern const std::array<MixFunction, MixIndex::Count> MixFunctionTableAVX2;
extern const std::array<MixFunction, MixIndex::Count> MixFunctionTablePlain;
const std::array<MixFunction, MixIndex::Count> &GetMixFunctionTable();
bool CanRunAVX2();

// One step of the resonant filter for one channel: `value` on the 16-bit scale in and out; `history` is y1, y2.
inline int32_t FilterStep(int32_t value, int32_t *history, int32_t a0, int32_t b0, int32_t b1, int32_t highPass)
{
    constexpr int32_t minimum = -2 * 32768 * 256, maximum = 2 * 32767 * 256;
    const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(value) << 8);
    const int32_t y1 = history[0];
    const int64_t y1c = y1 < minimum ? minimum : (y1 > maximum ? maximum : y1);
    const int64_t y2c = history[1] < minimum ? minimum : (history[1] > maximum ? maximum : history[1]);
    const int64_t sum = int64_t(x) * a0 + y1c * b0 + y2c * b1 + (int64_t(1) << 23);
    const int32_t y = static_cast<int32_t>(sum >> 24);
    history[1] = y1;
    history[0] = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(x & highPass));
    return y / 256;
}
