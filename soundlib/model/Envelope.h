#pragma once

// An instrument envelope: points ordered by tick (the first at tick 0) with values 0..64, and the loop, sustain
// loop and release node as point indices.

#include "soundlib/model/ModType.h"

#include <cstdint>
#include <vector>

struct EnvelopePoint
{
    uint16_t m_Tick = 0;
    uint8_t m_Value = 0; // 0..64

    bool operator==(const EnvelopePoint &) const = default;
};

namespace EnvelopeFlag
{
inline constexpr uint8_t On = 0x1;
inline constexpr uint8_t Loop = 0x2;
inline constexpr uint8_t Sustain = 0x4;
inline constexpr uint8_t Carry = 0x8;
inline constexpr uint8_t Filter = 0x10; // the pitch envelope drives the filter instead
} // namespace EnvelopeFlag

class Envelope : public std::vector<EnvelopePoint>
{
public:
    static constexpr uint8_t MaxValue = 64;
    static constexpr uint8_t NoReleaseNode = 0xFF;

    uint8_t m_Flags = 0;     // EnvelopeFlag bits
    uint8_t m_LoopStart = 0; // point indices
    uint8_t m_LoopEnd = 0;
    uint8_t m_SustainStart = 0;
    uint8_t m_SustainEnd = 0;
    uint8_t m_ReleaseNode = NoReleaseNode;

    // A point's tick as a file stores it, read after the previous point's tick: older writers (FastTracker, early
    // Impulse Tracker versions) kept ticks in 8 bits, so a tick below 256 that falls back has wrapped and
    // continues from its predecessor's. Pass 0 as the previous tick for the first point.
    static uint16_t UnwrapStoredTick(uint32_t tick, uint32_t previous)
    {
        if (tick < previous && tick < 256)
        {
            tick |= previous & 0xFF00;
            if (tick < previous)
                tick += 256;
        }
        return static_cast<uint16_t>(tick < 0xFFFF ? tick : 0xFFFF);
    }

    // The envelope's value at a tick, interpolated between points and scaled to 0..range (range 64 gives the
    // envelope's own values; the engine asks for finer resolution). 0 for an envelope without points.
    int32_t ValueAt(uint32_t tick, int32_t range) const;

    // Makes loaded data consistent: ticks start at 0 and never fall, values at most 64, indices within the points.
    void Sanitize();

    // Adapts the envelope to another module type. XM loops end after their last point's tick and XM has a single
    // sustain point; only the native format has release nodes.
    void Convert(MODTYPE oldType, MODTYPE newType);
};
