#pragma once

// The instrument library's folder watcher: a thread of its own, at idle priority, that watches one folder (not
// its sub-folders) for names that come, go or change, and files that finish being written, and then asks the
// GUI thread to refresh the listing by posting the refresh command as a queued call.
//
// Refreshes are throttled: the first change after a quiet spell of the interval posts at once; further changes
// within the interval post once more at its end. The thread never touches the tree itself.
//
// Threads: SetPath, Poke and the destructor are for the thread that owns the watcher (the GUI thread). SetPath
// moves the watch itself, so a change right after it is seen; the watcher thread only waits on the notification
// handle and an eventfd that wakes it to stop or to look at its clock. Stop (and the destructor) stops and joins
// the thread, and a command still queued then is dropped instead of reaching a tree that is gone.
//
// A watched folder that is deleted or moved away ends its watch: that is a change (the listing shows the folder
// gone), and the thread then tries to watch the path again once per interval, so a folder made again under the
// same name is followed, with a refresh as it comes back. SetPath with the same path re-arms at once.

#include "common/FilePath.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

class WatchDir
{
public:
    // The command the watcher posts: refresh the library listing.
    static constexpr std::uint32_t RefreshCommand = 32838;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `receiver` lives in the thread that runs `onCommand` (the GUI thread) and must outlive the watcher;
    // `intervalMs` is [Display] "FSUpdateInterval", read once; `clock` replaces the steady clock (tests). The thread
    // starts with nothing to watch.
    WatchDir(QObject *receiver, std::function<void(std::uint32_t)> onCommand, std::uint32_t intervalMs,
             Clock clock = {});
    ~WatchDir();
    WatchDir(const WatchDir &) = delete;
    WatchDir &operator=(const WatchDir &) = delete;

    // The folder to watch; empty stops watching. A new path wakes the thread.
    void SetPath(const zik::FilePath &folder);
    // Stops and joins the thread for good, before the receiver goes: nothing is posted after it returns, and a
    // command still queued does nothing. SetPath is ignored afterwards.
    void Stop();
    zik::FilePath Path() const;

    // Makes the thread look at its clock again now (for a clock that does not run by itself).
    void Poke();

    // Whether a change is waiting for the end of the interval.
    bool RefreshPending() const { return m_Pending.load(); }
    // Whether the system gave the watcher its notification handles; without them it never posts.
    bool IsWorking() const { return m_NotifyFd >= 0 && m_WakeFd >= 0; }

private:
    void Run();
    void Wake();
    void Post();
    // Reads the notifications; true when any came. A watch the system ended is forgotten.
    bool ReadNotifications();
    // Places the watch on the path when it has none; true when it was placed now.
    bool Arm();
    // Whether a path is set whose watch is gone (or could not be placed).
    bool Unarmed() const;

    QObject *m_Receiver;
    std::function<void(std::uint32_t)> m_OnCommand;
    std::chrono::milliseconds m_Interval;
    Clock m_Clock;
    // The interval counts from the watcher's creation, as if a refresh had just been made.
    std::chrono::steady_clock::time_point m_Started;
    // Cleared by the destructor on the owner's thread, where queued commands run too.
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);

    mutable std::mutex m_PathMutex;
    zik::FilePath m_Path;
    int m_Watch = -1;

    int m_NotifyFd = -1;
    int m_WakeFd = -1;
    std::atomic<bool> m_Stop{false};
    bool m_Stopped = false;
    std::atomic<bool> m_Pending{false};
    std::thread m_Thread;
};
