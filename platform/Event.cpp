#include "platform/Event.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>
#include <algorithm>
#include <array>

namespace zik
{

namespace
{

int CheckedFd(int fd, const char *what)
{
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), what);
    return fd;
}

// Takes whatever the counter holds; false when it was already empty.
bool Drain(int fd)
{
    uint64_t value = 0;
    while (true)
    {
        const ssize_t got = ::read(fd, &value, sizeof(value));
        if (got == sizeof(value))
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

timespec ToTimespec(std::chrono::nanoseconds ns)
{
    const auto count = ns.count();
    return timespec{static_cast<time_t>(count / 1000000000), static_cast<long>(count % 1000000000)};
}

} // namespace

Waitable::~Waitable()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

Event::Event(Reset mode, bool signalled)
    : Waitable(CheckedFd(::eventfd(signalled ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd")), m_Mode(mode)
{
}

void Event::Set()
{
    m_Sets.fetch_add(1, std::memory_order_release);
    const uint64_t one = 1;
    // The counter cannot overflow in practice; a failed write leaves the event as it was.
    while (::write(m_Fd, &one, sizeof(one)) < 0 && errno == EINTR)
    {
    }
}

void Event::ResetEvent()
{
    Drain(m_Fd);
}

bool Event::Acquire()
{
    // Signals that pile up count as one: an auto-reset event wakes one wait per Set burst.
    const bool taken = m_Mode == Reset::Manual ? Readable(m_Fd) : Drain(m_Fd);
    if (taken)
        m_Sets.load(std::memory_order_acquire);
    return taken;
}

WaitableTimer::WaitableTimer(bool periodic)
    : Waitable(CheckedFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd_create")),
      m_Periodic(periodic)
{
}

void WaitableTimer::Arm(std::chrono::nanoseconds due, std::chrono::nanoseconds period)
{
    if (due.count() <= 0)
        due = std::chrono::nanoseconds(1); // zero would disarm
    itimerspec schedule{ToTimespec(period), ToTimespec(due)};
    ::timerfd_settime(m_Fd, 0, &schedule, nullptr);
}

void WaitableTimer::Cancel()
{
    itimerspec schedule{};
    ::timerfd_settime(m_Fd, 0, &schedule, nullptr);
}

bool WaitableTimer::Acquire()
{
    return m_Periodic ? Drain(m_Fd) : Readable(m_Fd);
}

int WaitForAny(std::span<Waitable *const> objects, std::chrono::milliseconds timeout)
{
    // A fixed array: the audio thread waits here once per buffer and must not allocate.
    std::array<pollfd, MaxWaitObjects> fds{};
    const std::size_t count = std::min(objects.size(), MaxWaitObjects);
    for (std::size_t i = 0; i < count; i++)
        fds[i] = pollfd{objects[i] ? objects[i]->Descriptor() : -1, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true)
    {
        int wait = -1;
        if (timeout.count() >= 0)
        {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int ready = ::poll(fds.data(), count, wait);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return WaitFailed;
        }
        if (ready == 0)
            return WaitTimeout;
        for (std::size_t i = 0; i < count; i++)
        {
            // A descriptor closed under the wait (its object destroyed) stays "ready" for ever: the wait ends
            // rather than spin on it.
            if (fds[i].revents & POLLNVAL)
                return WaitFailed;
            if (!(fds[i].revents & POLLIN))
                continue;
            if (objects[i]->Acquire())
                return static_cast<int>(i);
        }
        for (auto &p : fds)
            p.revents = 0;
        // Every ready object was taken by another waiter: wait again for what is left of the time-out.
    }
}

int WaitForAny(std::initializer_list<Waitable *> objects, std::chrono::milliseconds timeout)
{
    return WaitForAny(std::span<Waitable *const>(objects.begin(), objects.size()), timeout);
}

} // namespace zik
