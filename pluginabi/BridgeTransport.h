#pragma once

// The transport under the bridge protocol: named shared memory, events that are futex words in shared memory,
// waiting on several of them while watching the peer process, and starting the bridge. Header only on libc, for
// the host and both bridges.
//
// /dev/shm is one folder for the whole machine, so every area is created exclusively with mode 0600 and every
// area opened by name must belong to us, have that mode and be as long as its size word says.
//
// Either side can still shrink an area it holds later, and a page past the file's new end then faults (SIGBUS)
// in the other side on its next access, in whatever thread or mixer reads it. So every mapping is guarded: a
// fault inside a mapped area replaces the whole area with private zero pages and marks it broken, and the access
// runs on. A connection with a broken area counts as a peer that is gone.

#include "pluginabi/BridgeProtocol.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace BridgeTransport
{

// ---- The guard of mapped areas (see above). A fixed table, so that the handler reads it without a lock.
namespace MappingGuard
{

inline constexpr int kEntries = 1024;

// An entry's generation is odd while the entry changes, so that the handler never takes the begin of one area and
// the end of another.
struct Entry
{
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<uint32_t> broken{0};
    std::atomic<uint32_t> generation{0};
};

inline Entry g_Entries[kEntries];
inline struct sigaction g_Previous;
// Handlers inside Resolve. An area is unmapped only once none is (see Quiesce): a handler that matched an area
// which another thread then closed would otherwise map zeros over whatever the process put in its place.
inline std::atomic<int> g_Resolving{0};
// How many times a closing area waited for a handler; and a call between the match and the replacement, so that
// a test can hold a handler there.
inline std::atomic<uint32_t> g_QuiescentWaits{0};
inline std::atomic<void (*)()> g_OnReplacing{nullptr};

// Inside a signal handler: true when the fault was in a guarded area, which now holds zeros of this side's own.
inline bool Resolve(int signal, const siginfo_t *info)
{
    if (signal != SIGBUS || info == nullptr)
        return false;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    g_Resolving.fetch_add(1);
    bool resolved = false;
    for (Entry &e : g_Entries)
    {
        const uint32_t generation = e.generation.load();
        if (generation & 1)
            continue;
        const uintptr_t begin = e.begin.load();
        const uintptr_t end = e.end.load();
        if (e.generation.load() != generation || begin == 0 || address < begin || address >= end)
            continue;
        if (void (*hook)() = g_OnReplacing.load())
            hook();
        // The peer cut the file short: from now on this side sees zeros of its own, and the area is broken.
        ::mmap(reinterpret_cast<void *>(begin), end - begin, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        e.broken.store(1, std::memory_order_release);
        resolved = true;
        break;
    }
    g_Resolving.fetch_sub(1);
    return resolved;
}

inline void OnBusError(int signal, siginfo_t *info, void *context)
{
    if (Resolve(signal, info))
        return;
    // Not ours: as if this handler were not there.
    if ((g_Previous.sa_flags & SA_SIGINFO) && g_Previous.sa_sigaction != nullptr)
    {
        g_Previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_Previous.sa_handler == SIG_IGN)
        return;
    if (g_Previous.sa_handler != SIG_DFL && g_Previous.sa_handler != nullptr)
    {
        g_Previous.sa_handler(signal);
        return;
    }
    ::sigaction(signal, &g_Previous, nullptr);
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal);
}

inline void Install()
{
    static const bool installed = []
    {
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &g_Previous) == 0;
    }();
    (void)installed;
}

// The entry guarding [view, view + length); -1 when the table is full (the area is then unguarded).
inline int Register(void *view, std::size_t length)
{
    Install();
    const auto begin = reinterpret_cast<uintptr_t>(view);
    for (int i = 0; i < kEntries; i++)
    {
        uintptr_t expected = 0;
        Entry &e = g_Entries[i];
        // Claimed with the end still 0, so that the handler matches nothing until the entry is complete.
        if (e.end.load(std::memory_order_acquire) == 0 &&
            e.begin.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        {
            e.generation.fetch_add(1);
            e.broken.store(0, std::memory_order_relaxed);
            e.begin.store(begin);
            e.end.store(begin + length);
            e.generation.fetch_add(1);
            return i;
        }
    }
    return -1;
}

// After this, no handler matches the entry's area any more.
inline void Unregister(int index)
{
    if (index < 0)
        return;
    Entry &e = g_Entries[index];
    e.generation.fetch_add(1);
    e.end.store(0);
    e.generation.fetch_add(1);
    e.begin.store(0); // free for the next Register
}

// Waits until no handler is inside Resolve. A handler that starts after an area was unregistered does not match
// it, so once this returns the area can be unmapped safely. Handlers are short (one mmap), and this rarely waits.
inline void Quiesce()
{
    bool waited = false;
    while (g_Resolving.load() != 0)
    {
        if (!waited)
            g_QuiescentWaits.fetch_add(1);
        waited = true;
        ::sched_yield();
    }
}

inline bool IsBroken(int index)
{
    return index >= 0 && g_Entries[index].broken.load(std::memory_order_acquire) != 0;
}

} // namespace MappingGuard

class SharedMemory
{
public:
    SharedMemory() = default;
    SharedMemory(const SharedMemory &) = delete;
    SharedMemory &operator=(const SharedMemory &) = delete;
    SharedMemory(SharedMemory &&other) noexcept { *this = static_cast<SharedMemory &&>(other); }
    SharedMemory &operator=(SharedMemory &&other) noexcept
    {
        if (this != &other)
        {
            Close();
            m_Name = static_cast<std::string &&>(other.m_Name);
            m_View = other.m_View;
            m_Length = other.m_Length;
            m_Owner = other.m_Owner;
            m_Guard = other.m_Guard;
            other.m_View = nullptr;
            other.m_Length = 0;
            other.m_Owner = false;
            other.m_Guard = -1;
        }
        return *this;
    }
    ~SharedMemory() { Close(); }

    // A new area of payload bytes after the size word; fails when the name exists.
    bool Create(const std::string &name, uint32_t payload)
    {
        Close();
        if (!BridgeProtocol::IsPlausibleName(name) || payload > BridgeProtocol::kMaxMappingSize)
            return false;
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::size_t length = std::size_t(payload) + 4;
        // The mode is set again: a umask must not widen or narrow what the peer is told to expect.
        if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(length)) != 0)
        {
            ::close(fd);
            ::shm_unlink(name.c_str());
            return false;
        }
        void *view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (view == MAP_FAILED)
        {
            ::shm_unlink(name.c_str());
            return false;
        }
        m_Name = name;
        m_View = static_cast<uint8_t *>(view);
        m_Length = length;
        m_Owner = true;
        m_Guard = MappingGuard::Register(view, length);
        BridgeProtocol::Store<uint32_t>(m_View, payload);
        return true;
    }

    // An area the peer created. Only names under prefix; the area must be ours, 0600, and hold its size word's
    // bytes; at least minPayload of them.
    bool Open(const std::string &name, const std::string &prefix, uint32_t minPayload = 0)
    {
        Close();
        if (!BridgeProtocol::IsPlausibleName(name) || name.compare(0, prefix.size(), prefix) != 0 ||
            name.size() == prefix.size())
            return false;
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0)
            return false;
        struct stat st = {};
        uint32_t payload = 0;
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                  (st.st_mode & 07777) == 0600 && st.st_size >= 4 &&
                  ::pread(fd, &payload, 4, 0) == 4 && payload <= BridgeProtocol::kMaxMappingSize &&
                  payload >= minPayload && uint64_t(payload) + 4 <= uint64_t(st.st_size);
        void *view = MAP_FAILED;
        if (ok)
            view = ::mmap(nullptr, std::size_t(payload) + 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (view == MAP_FAILED)
            return false;
        // Room for any name, so that the next Open of this object, or of one it is swapped with, allocates nothing
        // (the host adopts a process memory on its rendering thread).
        m_Name.reserve(BridgeProtocol::kNameLength);
        m_Name = name;
        m_View = static_cast<uint8_t *>(view);
        m_Length = std::size_t(payload) + 4;
        m_Owner = false;
        m_Guard = MappingGuard::Register(view, m_Length);
        return true;
    }

    // The name goes; the mapping stays usable. Creators call this once the peer has opened the area.
    void Unlink()
    {
        if (m_Owner && !m_Name.empty())
            ::shm_unlink(m_Name.c_str());
        m_Owner = false;
    }

    void Close()
    {
        Unlink();
        MappingGuard::Unregister(m_Guard);
        m_Guard = -1;
        if (m_View != nullptr)
        {
            MappingGuard::Quiesce();
            ::munmap(m_View, m_Length);
        }
        m_View = nullptr;
        m_Length = 0;
        m_Name.clear();
    }

    // Exchanges the two areas; neither is unmapped, nothing is allocated.
    void Swap(SharedMemory &other) noexcept
    {
        m_Name.swap(other.m_Name);
        std::swap(m_View, other.m_View);
        std::swap(m_Length, other.m_Length);
        std::swap(m_Owner, other.m_Owner);
        std::swap(m_Guard, other.m_Guard);
    }
    // Gives the name its full room up front (see Open).
    void ReserveName() { m_Name.reserve(BridgeProtocol::kNameLength); }

    bool IsOpen() const { return m_View != nullptr; }
    const std::string &Name() const { return m_Name; }
    // The bytes after the size word.
    uint8_t *Data() const { return m_View != nullptr ? m_View + 4 : nullptr; }
    // The size the area was mapped with, after the size word.
    uint32_t Size() const { return m_Length >= 4 ? static_cast<uint32_t>(m_Length - 4) : 0; }
    // The size word as it stands now (the peer may have written it).
    uint32_t SizeWord() const { return m_View != nullptr ? BridgeProtocol::Load<uint32_t>(m_View) : 0; }
    uint8_t *View() const { return m_View; }
    // The peer cut the area short, and this side now sees zeros of its own (see the guard above).
    bool Broken() const { return MappingGuard::IsBroken(m_Guard); }

private:
    std::string m_Name;
    uint8_t *m_View = nullptr;
    std::size_t m_Length = 0;
    bool m_Owner = false;
    int m_Guard = -1;
};

// ---- Futex words shared between processes.

inline void FutexWake(uint32_t *word, int count = 1)
{
    ::syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0);
}

// A word that changes with every ring; waiters compare it with what they saw.
inline void Ring(uint32_t *bell)
{
    BridgeProtocol::Word(bell).fetch_add(1, std::memory_order_acq_rel);
    FutexWake(bell, 64);
}

// Auto-reset events: 1 signalled, 0 not; one waiter takes a signal.
inline void SetEvent(uint32_t *event)
{
    BridgeProtocol::Word(event).store(1, std::memory_order_release);
    FutexWake(event, 1);
}

inline void ResetEvent(uint32_t *event)
{
    BridgeProtocol::Word(event).store(0, std::memory_order_release);
}

inline bool TakeEvent(uint32_t *event)
{
    uint32_t expected = 1;
    return BridgeProtocol::Word(event).compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

struct WaitItem
{
    uint32_t *word;
    uint32_t expected; // sleeps while the word holds this value
};

// Sleeps until one of the words changes from its value, a wake-up, or timeoutMs. Spurious returns are allowed;
// callers look at their conditions again.
inline void WaitAny(const WaitItem *items, std::size_t count, int timeoutMs)
{
    struct KernelWait
    {
        uint64_t val;
        uint64_t uaddr;
        uint32_t flags;
        uint32_t reserved;
    };
    struct KernelTime
    {
        int64_t sec;
        int64_t nsec;
    };
    constexpr std::size_t kMax = 8;
    KernelWait waits[kMax] = {};
    count = count < kMax ? count : kMax;
    for (std::size_t i = 0; i < count; i++)
    {
        waits[i].val = items[i].expected;
        waits[i].uaddr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(items[i].word));
        waits[i].flags = 2; // 32-bit futex, shared between processes
    }
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    KernelTime until{int64_t(now.tv_sec), int64_t(now.tv_nsec) + int64_t(timeoutMs) * 1000000};
    until.sec += until.nsec / 1000000000;
    until.nsec %= 1000000000;
#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif
    if (::syscall(SYS_futex_waitv, waits, count, 0, &until, CLOCK_MONOTONIC) < 0 && errno == ENOSYS)
    {
        // Kernels before 5.16: poll the words.
        struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// ---- The peer process, watched through a pidfd (the pid alone could be reused).
class Peer
{
public:
    Peer() = default;
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer() { Close(); }

    bool Attach(pid_t pid)
    {
        Close();
        if (pid <= 0)
            return false;
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
        m_Pid = pid;
        m_Fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        return m_Fd >= 0 || ::kill(pid, 0) == 0;
    }
    void Close()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
        m_Pid = 0;
    }
    pid_t Pid() const { return m_Pid; }
    bool Alive() const
    {
        if (m_Pid <= 0)
            return false;
        if (m_Fd >= 0)
        {
            struct pollfd p = {m_Fd, POLLIN, 0};
            return ::poll(&p, 1, 0) == 0;
        }
        return ::kill(m_Pid, 0) == 0 || errno == EPERM;
    }

private:
    pid_t m_Pid = 0;
    int m_Fd = -1;
};

// Starts path with the arguments: no shell, a clean signal mask, only the standard descriptors inherited.
inline pid_t Spawn(const std::string &path, const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    sigset_t none, all;
    sigemptyset(&none);
    sigemptyset(&all);
    sigaddset(&all, SIGPIPE);
    sigaddset(&all, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return error == 0 ? pid : -1;
}

// Removes the areas that processes which no longer run left behind (ours only).
inline void SweepDeadAreas()
{
    DIR *dir = ::opendir("/dev/shm");
    if (dir == nullptr)
        return;
    const uid_t self = ::geteuid();
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir))
    {
        const char *name = entry->d_name;
        if (std::strncmp(name, "quaviro-", 8) != 0)
            continue;
        long pid = 0;
        const char *p = name + 8;
        for (; *p >= '0' && *p <= '9' && pid < 0x40000000; p++)
            pid = pid * 10 + (*p - '0');
        if (*p != '-' || pid <= 0 || pid == ::getpid())
            continue;
        struct stat st = {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != self || !S_ISREG(st.st_mode))
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::shm_unlink((std::string("/") + name).c_str());
    }
    ::closedir(dir);
}

} // namespace BridgeTransport
