#pragma once

// The Amiga output model of one voice. Paula holds every sample value for whole periods of its 3546895 Hz clock
// and the machine's analogue filters smooth the resulting staircase. Each change of the output level starts a
// band-limited step (a BLEP) whose settling shape comes from a step table; the output is the current level minus
// what the recent steps have not yet settled. Steps are dropped as soon as they have settled (2048 cycles), so
// the sum over them stays short. Everything here runs in the inner mixing loops: integer only, no allocation.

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
        uint16_t age = 0;  // clock cycles since the change
    };

    int64_t remainder = 0;     // 32.32 clock cycles carried between output frames
    int64_t stepRemainder = 0; // 32.32 cycles per output frame beyond numSteps x 4
    int32_t numSteps = 0;      // whole 4-cycle steps per output frame
    uint16_t activeBleps = 0;  // live steps, 0..128
    uint16_t firstBlep = 0;    // ring index of the newest step
    int16_t globalOutputLevel = 0;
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
        bleps[firstBlep] = {static_cast<int16_t>(static_cast<uint16_t>(level) - static_cast<uint16_t>(globalOutputLevel)),
                            0};
        globalOutputLevel = level;
    }

    void Clock(uint32_t cycles)
    {
        for (uint32_t i = 0; i < activeBleps; i++)
        {
            Step &step = bleps[(firstBlep + i) & (kAmigaMaxSteps - 1u)];
            step.age = static_cast<uint16_t>(step.age + cycles);
            if (step.age >= kAmigaStepTableLength)
            {
                // Newest first: everything older has settled too.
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
            output -= int64_t(step.level) * table[step.age];
        }
        return static_cast<int32_t>(output / 32768);
    }
};
