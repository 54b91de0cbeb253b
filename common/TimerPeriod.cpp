#include "common/TimerPeriod.h"

#include <algorithm>

namespace zik
{

std::uint32_t TimerPeriod::Set(std::uint32_t periodMs)
{
    if (periodMs == m_Period)
        return m_Period;
    // Ending the old period and beginning the new one are no-ops on Linux (see the header).
    m_Period = 0;
    if (periodMs == 0)
        return 0;
    m_Period = std::clamp(periodMs, MinimumPeriod, MaximumPeriod);
    return m_Period;
}

} // namespace zik
