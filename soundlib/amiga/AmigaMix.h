#pragma once

// One output frame of a voice through the Amiga output model, for the inner mixing loops. The voice moves by
// `increment` (32.32 frames) per output frame; the model sees it in numSteps steps of 4 clock cycles, plus the
// odd cycles that the rate leaves over, carried in the state's remainder. Input levels are 16-bit at the scale
// of Paula's 8-bit DAC x 64, so that 8-bit and 16-bit samples come out alike.

#include "soundlib/amiga/AmigaState.h"

#include <cstdint>

namespace AmigaInput
{
// The model's input level of frame `index`: 8-bit mono s x 64, 16-bit mono s / 4, stereo mixed down.
template <typename T, int Channels>
inline int16_t Level(const T *data, int64_t index)
{
    static_assert(Channels == 1 || Channels == 2);
    if constexpr (sizeof(T) == 1)
    {
        if constexpr (Channels == 1)
        {
            return static_cast<int16_t>(static_cast<uint16_t>(data[index]) * 64u);
        }
        else
        {
            return static_cast<int16_t>(static_cast<uint16_t>(data[2 * index] + data[2 * index + 1]) * 32u);
        }
    }
    else
    {
        if constexpr (Channels == 1)
        {
            return static_cast<int16_t>(data[index] / 4);
        }
        else
        {
            return static_cast<int16_t>((int32_t(data[2 * index]) + data[2 * index + 1]) / 8);
        }
    }
}
} // namespace AmigaInput

// The per-call part: the voice's increment split over the model's steps (0 when the state has none).
inline int64_t AmigaSubIncrement(const AmigaState &state, int64_t increment)
{
    return state.numSteps > 0 ? increment / state.numSteps : 0;
}

// Feeds the model the frame that starts at `position` (32.32) and returns its output for `table`. The caller
// advances the position by the increment afterwards, as for every other resampling mode.
//
// Ageing the steps by a and then by b leaves the same steps as ageing them by a + b at once (the settled ones
// are always the oldest), so the cycles of steps that keep the level are added up and handed to the model only
// where a new step comes or the output is read: one clock call per change instead of one per step.
template <typename T, int Channels>
inline int32_t AmigaRenderFrame(AmigaState &state, const int32_t *table, const T *data, int64_t position,
                                int64_t subIncrement)
{
    const int64_t base = position >> 32;
    int64_t subPos = position & 0xFFFFFFFF;
    uint32_t pending = 0;
    const auto feed = [&](int16_t level, uint32_t cycles)
    {
        // The sum stays far below the 16-bit wrap of the ages even at the lowest mixing rates.
        if (level != state.globalOutputLevel || pending >= 32768)
        {
            state.Clock(pending);
            pending = 0;
            state.InputSample(level); // does nothing where the level stays
        }
        pending += cycles;
    };
    for (int32_t i = 0; i < state.numSteps; i++)
    {
        feed(AmigaInput::Level<T, Channels>(data, base + (subPos >> 32)), 4);
        subPos += subIncrement;
    }
    state.remainder += state.stepRemainder;
    if (const int64_t cycles = state.remainder >> 32; cycles != 0)
    {
        feed(AmigaInput::Level<T, Channels>(data, base + (subPos >> 32)), static_cast<uint32_t>(cycles));
        state.remainder &= 0xFFFFFFFF;
    }
    state.Clock(pending);
    return state.OutputSample(table);
}
