#pragma once

#include <cstdint>

namespace zik
{

// Holds a system timer resolution request (in milliseconds) for as long as it lives, for code
// that sleeps or waits in small steps (audio device polling, tap tempo, MIDI I/O).
//
// Linux needs no global resolution request: high-resolution timers are always on and every
// sleep or timed wait is as fine as the kernel's timer slack allows, for each caller on its own.
// So beginning and ending a period change nothing in the system here; the object still keeps
// the bookkeeping (clamping to the range below, 0 for none) so that callers behave the same.
// One object belongs to one thread.
class TimerPeriod
{
public:
    // The range a request is clamped to, in milliseconds.
    static constexpr std::uint32_t MinimumPeriod = 1;
    static constexpr std::uint32_t MaximumPeriod = 1'000'000;

    TimerPeriod() = default;
    explicit TimerPeriod(std::uint32_t periodMs) { Set(periodMs); }
    ~TimerPeriod() { Set(0); }
    TimerPeriod(const TimerPeriod &) = delete;
    TimerPeriod &operator=(const TimerPeriod &) = delete;

    // Ends the period held (unless it equals the request) and begins the request clamped to
    // [MinimumPeriod, MaximumPeriod]; 0 asks for none. Returns the period now in effect (0 = none).
    std::uint32_t Set(std::uint32_t periodMs);

    // The period in effect, 0 when none.
    std::uint32_t Get() const { return m_Period; }

private:
    std::uint32_t m_Period = 0;
};

} // namespace zik
