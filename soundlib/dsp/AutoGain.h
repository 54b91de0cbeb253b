#pragma once

// Automatic gain control: pulls the gain down one step per frame while the mix runs hot, and lets it recover one
// step per period (an eighth of a second) once the signal fits again, never above unity.

#include <cstdint>

class AutoGain
{
public:
    static constexpr uint32_t kUnity = 1024;
    // Samples beyond this, after scaling, count as too hot (a little above full scale).
    static constexpr int32_t kLimit = 0x8100000;

    // The period always follows the rate; reset also brings the gain back to unity.
    void Initialize(bool reset, uint32_t mixRate);

    // Scales the block by the gain and lowers it by one after every frame that still exceeds the limit; returns
    // the new gain.
    static uint32_t Process(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels, uint32_t gain);

    // One chunk of the stage: scaling plus the recovery rule.
    void Run(int32_t *front, int32_t *rear, uint32_t frames, uint32_t channels);

    // A lower master pre-amplification lowers the level by itself; the gain may then rise in proportion.
    void AdjustForPreAmp(uint32_t oldPreAmp, uint32_t newPreAmp);

    uint32_t GetGain() const { return m_Gain; }
    void SetGain(uint32_t gain) { m_Gain = gain; }
    uint32_t GetCounter() const { return m_Counter; }
    uint32_t GetPeriod() const { return m_Period; }

private:
    uint32_t m_Gain = kUnity;
    uint32_t m_Counter = 0;
    uint32_t m_Period = 6000;
};
