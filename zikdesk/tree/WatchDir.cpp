#include "zikdesk/tree/WatchDir.h"

#include "common/ThreadIds.h"
#include "platform/SignalStack.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

// Names that come and go, and files whose writing ended: a file copied in is complete only at the latter, and
// a listing taken at its creation would still find it empty. The folder's own removal ends the watch.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Empties a non-blocking descriptor; true when anything was read.
bool Drain(int fd)
{
    std::array<char, 64> buffer;
    bool any = false;
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0)
        {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return any;
    }
}

} // namespace

WatchDir::WatchDir(QObject *receiver, std::function<void(std::uint32_t)> onCommand, std::uint32_t intervalMs,
                   Clock clock)
    : m_Receiver(receiver), m_OnCommand(std::move(onCommand)), m_Interval(intervalMs),
      m_Clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })), m_Started(m_Clock())
{
    m_NotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (IsWorking())
        m_Thread = std::thread([this] { Run(); });
}

WatchDir::~WatchDir()
{
    Stop();
    if (m_NotifyFd >= 0)
        ::close(m_NotifyFd);
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
}

void WatchDir::Stop()
{
    *m_Alive = false;
    m_Stop = true;
    Wake();
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard lock(m_PathMutex);
    m_Stopped = true;
}

void WatchDir::SetPath(const zik::FilePath &folder)
{
    {
        std::lock_guard lock(m_PathMutex);
        if (m_Stopped)
            return;
        if (m_Path == folder && (m_Watch >= 0 || m_Path.empty()))
            return;
        m_Path = folder;
        // The watch is placed here rather than by the thread, so that a change made right after this call is
        // never missed.
        if (m_NotifyFd >= 0)
        {
            if (m_Watch >= 0)
                ::inotify_rm_watch(m_NotifyFd, m_Watch);
            m_Watch = m_Path.empty() ? -1 : ::inotify_add_watch(m_NotifyFd, m_Path.ToNative().c_str(), kWatchMask);
        }
    }
    Wake();
}

bool WatchDir::Arm()
{
    std::lock_guard lock(m_PathMutex);
    if (m_Watch >= 0 || m_Path.empty() || m_NotifyFd < 0)
        return false;
    m_Watch = ::inotify_add_watch(m_NotifyFd, m_Path.ToNative().c_str(), kWatchMask);
    return m_Watch >= 0;
}

bool WatchDir::ReadNotifications()
{
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool any = false;
    for (;;)
    {
        const ssize_t got = ::read(m_NotifyFd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return any;
        any = true;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got;)
        {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof(event));
            // The folder went (deleted or moved away): the system ends its watch, and the path is armed again
            // when a folder of that name is back.
            if (event.mask & IN_IGNORED)
            {
                std::lock_guard lock(m_PathMutex);
                if (event.wd == m_Watch)
                    m_Watch = -1;
            }
            else if (event.mask & IN_MOVE_SELF)
            {
                std::lock_guard lock(m_PathMutex);
                if (event.wd == m_Watch)
                {
                    ::inotify_rm_watch(m_NotifyFd, m_Watch);
                    m_Watch = -1;
                }
            }
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

bool WatchDir::Unarmed() const
{
    std::lock_guard lock(m_PathMutex);
    return m_Watch < 0 && !m_Path.empty();
}

zik::FilePath WatchDir::Path() const
{
    std::lock_guard lock(m_PathMutex);
    return m_Path;
}

void WatchDir::Poke()
{
    Wake();
}

void WatchDir::Wake()
{
    if (m_WakeFd < 0)
        return;
    const std::uint64_t one = 1;
    while (::write(m_WakeFd, &one, sizeof(one)) < 0 && errno == EINTR)
    {
    }
}

void WatchDir::Post()
{
    // The command runs on the receiver's thread, which is also where the destructor clears the flag: a command
    // that was still queued when the watcher went away does nothing.
    QMetaObject::invokeMethod(
        m_Receiver,
        [alive = m_Alive, command = m_OnCommand]
        {
            if (*alive && command)
                command(RefreshCommand);
        },
        Qt::QueuedConnection);
}

void WatchDir::Run()
{
    zik::EnsureAlternateSignalStack();
    // Watching is a convenience: it must never take time from playback or the GUI. The system may refuse; the
    // thread then runs at the normal priority.
    sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
    zik::SetCurrentThreadAs(zik::NamedThread::WatchDir);

    using namespace std::chrono;
    steady_clock::time_point lastRefresh = m_Started;
    std::optional<steady_clock::time_point> deadline;

    // A change (or a look at the clock while one waits): refresh now when the interval has passed since the last
    // refresh, otherwise once at its end.
    const auto onChange = [&]
    {
        const steady_clock::time_point now = m_Clock();
        if (now - lastRefresh >= m_Interval)
        {
            Post();
            lastRefresh = now;
            deadline.reset();
        }
        else
            deadline = lastRefresh + m_Interval;
        m_Pending = deadline.has_value();
    };

    // How often a path whose folder is gone is tried again, by the real clock.
    const int rearmMs = static_cast<int>(std::clamp<milliseconds::rep>(m_Interval.count(), 100, 5000));

    while (!m_Stop)
    {
        int timeoutMs = -1;
        if (deadline)
        {
            const auto left = duration_cast<milliseconds>(*deadline - m_Clock() + milliseconds(1) - nanoseconds(1));
            timeoutMs = static_cast<int>(std::max<milliseconds::rep>(0, left.count()));
        }
        const bool unarmed = Unarmed();
        if (unarmed)
            timeoutMs = timeoutMs < 0 ? rearmMs : std::min(timeoutMs, rearmMs);
        std::array<pollfd, 2> fds{{{m_WakeFd, POLLIN, 0}, {m_NotifyFd, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (m_Stop)
            break;
        // A folder made again under the watched name is a change: the listing shows it back.
        const bool rearmed = unarmed && Arm();
        if (ready == 0)
        {
            // The wait ends by the real clock; the refresh is due by the watcher's own.
            if (deadline && m_Clock() >= *deadline)
                onChange();
            else if (rearmed)
                onChange();
            continue;
        }
        const bool woken = (fds[0].revents & POLLIN) && Drain(m_WakeFd);
        const bool changed = (fds[1].revents & POLLIN) && ReadNotifications();
        if (changed || rearmed || (woken && deadline))
            onChange();
    }
    m_Pending = false;
}
