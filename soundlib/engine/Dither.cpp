/*
 * Builds the dither state of one output and manages what outlives a block. Both public
 * constructors draw a seed and pass it through FromSeed. PrepareChannels must have covered a
 * channel before ShapeOneBit indexes its error, since that access has no bounds check.
 */
#include "soundlib/engine/Dither.h"

#include "common/Random.h"

namespace
{
uint32_t SeedFromRandom(zik::SharedRandomEngine *engine)
{
    if (engine != nullptr)
    {
        return static_cast<uint32_t>(engine->Next());
    }
    return zik::RandomDevice().Next();
}
} // namespace

Dither::Dither() : Dither(FromSeed(SeedFromRandom(zik::GlobalRandomEngine()))) {}

Dither::Dither(zik::SharedRandomEngine &random) : Dither(FromSeed(SeedFromRandom(&random))) {}

Dither Dither::FromSeed(uint32_t seed)
{
    Dither dither{FromSeedTag{}};
    // Unsigned arithmetic wraps, so any seed works; seed 1 gives 2745024.
    dither.m_LcgState = seed * 214013u + 2531011u;
    return dither;
}

Dither::Dither(FromSeedTag) : m_Errors(4, 0) {}

void Dither::Reset()
{
    m_NoiseState1 = 0;
    m_NoiseState2 = 0;
    // The size is kept, so channels already prepared stay usable after a reset.
    m_Errors.assign(m_Errors.size(), 0);
}

zik::ustring Dither::GetModeName(uint32_t mode)
{
    switch (mode)
    {
    case DitherNone:
        return u"no";
    case DitherDefault:
        return u"default";
    case DitherHalfBit:
        return u"0.5 bit";
    case DitherOneBit:
        return u"1 bit";
    default:
        return {};
    }
}

void Dither::PrepareChannels(std::size_t channels)
{
    if (channels > m_Errors.size())
    {
        m_Errors.resize(channels, 0);
    }
}
