#pragma once

// The Amiga output model of one voice. Paula holds every sample value for whole periods of its 3546895 Hz clock
// and the machine's analogue filters smooth the resulting staircase. Each change of the output level starts a
// band-limited step (a BLEP) whose settling shape comes from a step table; the output is the current level minus
// what the recent steps have not yet settled. Steps are dropped as soon as they have settled (2048 cycles), so
// the sum over them stays short; a step keeps the clock it came at, so ageing them all is one addition.
// Everything here runs in the inner mixing loops: integer only, no allocation.

#include <array>
#include <cstdint>

inline constexpr uint32_t kAmigaClock = 3546895;
inline constexpr uint32_t kAmigaStepTableLength = 2048;
inline constexpr uint32_t kAmigaStepScaleBits = 17;
inline constexpr uint16_t kAmigaMaxSteps = 128;

struct AmigaState
{
    struct Step
    {
        int16_t level = 0; // level change
        uint16_t born = 0; // the state's clock (mod 2^16) when the change came
    };

    int64_t remainder = 0;     // 32.32 clock cycles carried between output frames
    int64_t stepRemainder = 0; // 32.32 cycles per output frame beyond numSteps x 4
    int32_t numSteps = 0;      // whole 4-cycle steps per output frame
    uint16_t activeBleps = 0;  // live steps, 0..128
    uint16_t firstBlep = 0;    // ring index of the newest step
    int16_t globalOutputLevel = 0;
    uint16_t clock = 0; // clock cycles, mod 2^16: a step's age is the clock minus its birth
    std::array<Step, kAmigaMaxSteps> bleps{};

    // A fresh state for an output rate (frames per second, non-zero).
    void Init(uint32_t rate);
    // A new note: the steps and the level go, the timing for the rate stays.
    void Reset()
    {
        remainder = 0;
        activeBleps = 0;
        firstBlep = 64;
        globalOutputLevel = 0;
    }

    // Clock cycles since step i (0 the newest) came, mod 2^16 as a 16-bit counter of them would hold it.
    uint16_t Age(uint32_t i) const
    {
        return static_cast<uint16_t>(clock - bleps[(firstBlep + i) & (kAmigaMaxSteps - 1u)].born);
    }

    void InputSample(int16_t level)
    {
        if (level == globalOutputLevel)
        {
            return;
        }
        firstBlep = (firstBlep - 1u) & (kAmigaMaxSteps - 1u);
        if (activeBleps < kAmigaMaxSteps)
        {
            activeBleps++;
        }
        // 16-bit wrap-around is what the hardware's level register does as well.
        bleps[firstBlep] = {
            static_cast<int16_t>(static_cast<uint16_t>(level) - static_cast<uint16_t>(globalOutputLevel)), clock};
        globalOutputLevel = level;
    }

    // Every step ages by `cycles`; the newest step that reaches the table's end goes, and everything older with
    // it. The ages of the live steps are below the table length and grow from the newest to the oldest, so the
    // settled ones are found from the old end, usually none or one: the cost does not grow with the number of
    // live steps. Only a jump of nearly 2^16 cycles at once (where the 16-bit ages wrap and the newest steps may
    // look older than the oldest) takes the walk from the newest end.
    void Clock(uint32_t cycles)
    {
        const auto step = static_cast<uint16_t>(cycles);
        clock = static_cast<uint16_t>(clock + step);
        if (step < 65536u - kAmigaStepTableLength)
        {
            while (activeBleps > 0 && Age(activeBleps - 1u) >= kAmigaStepTableLength)
            {
                activeBleps--;
            }
            return;
        }
        for (uint32_t i = 0; i < activeBleps; i++)
        {
            if (Age(i) >= kAmigaStepTableLength)
            {
                activeBleps = static_cast<uint16_t>(i);
                break;
            }
        }
    }

    // The output level for a step table (entries scaled by 2^17), on the scale of 4 x the input level.
    int32_t OutputSample(const int32_t *table) const
    {
        int64_t output = int64_t(globalOutputLevel) * (int64_t(1) << kAmigaStepScaleBits);
        for (uint32_t i = 0; i < activeBleps; i++)
        {
            const Step &step = bleps[(firstBlep + i) & (kAmigaMaxSteps - 1u)];
            output -= int64_t(step.level) * table[static_cast<uint16_t>(clock - step.born)];
        }
        return static_cast<int32_t>(output / 32768);
    }
};
