#pragma once

// Events and timers to wait on together, the way the audio thread waits for "kill, activate, the driver's
// wake-up, or the timer". Each object is a file descriptor (eventfd, timerfd), so one poll waits on any mix.
//
// - Event: auto-reset (a successful wait consumes the signal, one waiter wakes) or manual-reset (stays signalled
//   until Reset). Set may be called from any thread, including a driver's callback thread: it is one write.
// - WaitableTimer: a periodic timer is auto-reset (each wait consumes the expirations); a one-shot timer is
//   manual-reset: signalled from its expiry until it is armed again.
// - WaitForAny: the index of a signalled object, the lowest index when several are (so a kill event listed first
//   wins ties), WaitTimeout, or WaitFailed.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace zik
{

class Waitable
{
public:
    Waitable(const Waitable &) = delete;
    Waitable &operator=(const Waitable &) = delete;
    virtual ~Waitable();

    int Descriptor() const { return m_Fd; }
    // Called by WaitForAny when poll says the object is ready; false when another waiter was faster (an
    // auto-reset object whose signal is gone).
    virtual bool Acquire() = 0;

protected:
    explicit Waitable(int fd) : m_Fd(fd) {}
    int m_Fd;
};

class Event final : public Waitable
{
public:
    enum class Reset : uint8_t
    {
        Auto,
        Manual,
    };
    // Throws std::system_error when the system has no descriptor to spare.
    explicit Event(Reset mode, bool signalled = false);

    void Set();
    void ResetEvent();
    bool IsManualReset() const { return m_Mode == Reset::Manual; }
    bool Acquire() override;

private:
    Reset m_Mode;
    // What a thread wrote before Set is visible to the thread whose wait saw the signal: the kernel's counter
    // orders it in practice, this release/acquire pair says so in the language (and to race checkers).
    std::atomic<uint64_t> m_Sets{0};
};

class WaitableTimer final : public Waitable
{
public:
    // Periodic timers are auto-reset, one-shot timers manual-reset (see above). Throws std::system_error.
    explicit WaitableTimer(bool periodic);

    // Arms the timer: first expiry after `due`, then every `period` (zero: once). Re-arming clears a one-shot
    // timer's signal.
    void Arm(std::chrono::nanoseconds due, std::chrono::nanoseconds period = {});
    void Cancel();
    bool IsPeriodic() const { return m_Periodic; }
    bool Acquire() override;

private:
    bool m_Periodic;
};

inline constexpr int WaitTimeout = -1;
inline constexpr int WaitFailed = -2;

inline constexpr std::size_t MaxWaitObjects = 8;

// Waits until one of the objects is signalled or the time-out passes (negative: no time-out). Null entries are
// skipped but keep their index; objects beyond the first MaxWaitObjects are not waited on.
int WaitForAny(std::span<Waitable *const> objects, std::chrono::milliseconds timeout);
int WaitForAny(std::initializer_list<Waitable *> objects, std::chrono::milliseconds timeout);

inline constexpr std::chrono::milliseconds WaitInfinite{-1};

} // namespace zik
