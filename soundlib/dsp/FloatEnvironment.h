#pragma once

// While alive, the SSE control word flushes denormals (results and inputs) to zero and rounds toward zero; the
// caller's control word comes back when the scope ends. The equaliser's recursive filters would otherwise crawl
// through denormal numbers after every fade-out.

#include <xmmintrin.h>

class FloatEnvironmentScope
{
public:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    static constexpr unsigned kRoundingMask = 0x6000;
    static constexpr unsigned kRoundTowardZero = 0x6000;

    FloatEnvironmentScope() : m_Saved(_mm_getcsr())
    {
        _mm_setcsr((m_Saved & ~kRoundingMask) | kRoundTowardZero | kFlushToZero | kDenormalsAreZero);
    }
    ~FloatEnvironmentScope() { _mm_setcsr(m_Saved); }
    FloatEnvironmentScope(const FloatEnvironmentScope &) = delete;
    FloatEnvironmentScope &operator=(const FloatEnvironmentScope &) = delete;

private:
    unsigned m_Saved;
};
