#pragma once

// Dither state of one output (one sound device, one export). The mode and the noise generators carry on from
// block to block, so a block converted in pieces gives what the whole block gives. The shaped one-bit dither
// keeps an error per channel, for as many channels as the output has.

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zik
{
class SharedRandomEngine;
}

enum DitherMode : uint32_t
{
    DitherNone = 0,
    DitherDefault = 1,
    DitherHalfBit = 2, // the same noise as the default mode
    DitherOneBit = 3,  // noise-shaped with the error carried per channel
    NumDitherModes = 4,
};

class Dither
{
public:
    // Seeds the shaped dither from the application's shared random engine (or the random device before the
    // engine exists).
    Dither();
    explicit Dither(zik::SharedRandomEngine &random);
    // A fixed seed: the shaped dither starts from seed x 214013 + 2531011.
    static Dither FromSeed(uint32_t seed);

    uint32_t GetMode() const { return m_Mode; }
    // Changing the mode keeps the noise state; a new output starts clean through Reset.
    void SetMode(uint32_t mode) { m_Mode = mode; }
    // Clears the carried errors and the rotating generator (the seeded LCG keeps going).
    void Reset();

    // Display name of a mode: "no", "default", "0.5 bit", "1 bit"; empty for unknown values.
    static zik::ustring GetModeName(uint32_t mode);

    // Makes room for the errors of this many channels. The owner calls it when it sets up the output so that
    // the audio thread never has to; conversions call it too and allocate only when the count grows.
    void PrepareChannels(std::size_t channels);
    std::size_t GetPreparedChannels() const { return m_Errors.size(); }

    // One step of the rotating generator (modes 1 and 2).
    int32_t NextRotatingNoise()
    {
        uint32_t s1 = ((m_NoiseState1 << 1) | (m_NoiseState1 >> 31)) ^ 0x10204080u;
        s1 += static_cast<uint32_t>(m_NoiseState2) * 4u + 0x78649E7Du;
        const uint32_t rotated = (s1 << 16) | (s1 >> 16);
        m_NoiseState2 = static_cast<int32_t>(static_cast<uint32_t>(m_NoiseState2) + rotated * 5u);
        m_NoiseState1 = s1;
        return m_NoiseState2;
    }

    // The next `count` rotating noise words, each shifted right by `shift`: the same sequence as as many calls
    // of NextRotatingNoise, drawn in one tight loop so that a block's conversion can run on vectors after it.
    void FillRotatingNoise(int32_t *noise, std::size_t count, unsigned shift)
    {
        uint32_t s1 = m_NoiseState1;
        uint32_t s2 = static_cast<uint32_t>(m_NoiseState2);
        for (std::size_t i = 0; i < count; i++)
        {
            s1 = ((s1 << 1) | (s1 >> 31)) ^ 0x10204080u;
            s1 += s2 * 4u + 0x78649E7Du;
            s2 += ((s1 << 16) | (s1 >> 16)) * 5u;
            noise[i] = static_cast<int32_t>(s2) >> shift;
        }
        m_NoiseState1 = s1;
        m_NoiseState2 = static_cast<int32_t>(s2);
    }

    // A noise word of the low `bits` bits (1..30) from the linear congruential draws of 15 bits each.
    uint32_t NextLcgNoise(unsigned bits)
    {
        uint32_t u = 0;
        for (unsigned drawn = 0; drawn < bits; drawn += 15)
        {
            const uint32_t d = (m_LcgState >> 16) & 0x7FFFu;
            m_LcgState = m_LcgState * 214013u + 2531011u;
            u = (u << 15) ^ d;
        }
        return u & ((1u << bits) - 1u);
    }

    // Shaped one-bit dither of a fixed mix sample (27 fraction bits) for an output step of 2^shift: returns the
    // sample with the carried error and the noise added, in 64 bits since it may leave the i32 range; the
    // output step is that value with its low `shift` bits dropped. The channel must have been prepared.
    int64_t ShapeOneBit(int32_t x, std::size_t channel, unsigned shift, unsigned noiseBits)
    {
        int32_t &error = m_Errors[channel];
        const int64_t base = int64_t(x) + (error >> 1);
        const int64_t w = base + NextLcgNoise(noiseBits);
        const int64_t q = w & ~((int64_t(1) << shift) - 1);
        error = static_cast<int32_t>(base - q);
        return w;
    }

    // Raw state, for tests and for outputs that hand the state on.
    uint32_t m_Mode = DitherDefault;
    uint32_t m_NoiseState1 = 0;
    int32_t m_NoiseState2 = 0;
    std::vector<int32_t> m_Errors; // per channel
    uint32_t m_LcgState = 0;

private:
    struct FromSeedTag
    {
    };
    explicit Dither(FromSeedTag);
};
