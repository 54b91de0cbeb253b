#pragma once

// Which threads the program started, and whether each had an alternate signal stack when its work ended. The
// test binary that includes this (in one file only: it defines pthread_create) puts itself before the C library,
// so every thread started through std::thread, which is how the program starts its own, passes through here;
// threads the libraries start by themselves (Qt's, a sound server's) are not counted.

#include "platform/SignalStack.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <utility>
#include <vector>

namespace zik::test
{

struct CensusEntry
{
    unsigned generation;
    bool ended = false;
    bool hadStack = false;
};

class ThreadCensus
{
public:
    // Forgets the threads counted so far; the ones started from now on are counted.
    static void Reset()
    {
        std::lock_guard lock(Mutex());
        Entries().clear();
        Generation()++;
    }
    // The threads started since Reset, as they are now (a thread still running is not ended).
    static std::vector<CensusEntry> Taken()
    {
        std::lock_guard lock(Mutex());
        return Entries();
    }

    // A thread starts: its generation and place.
    static std::pair<unsigned, std::size_t> Start()
    {
        std::lock_guard lock(Mutex());
        Entries().push_back({Generation()});
        return {Generation(), Entries().size() - 1};
    }
    static void End(unsigned generation, std::size_t index, bool hadStack)
    {
        std::lock_guard lock(Mutex());
        if (generation != Generation() || index >= Entries().size())
            return;
        Entries()[index].ended = true;
        Entries()[index].hadStack = hadStack;
    }

private:
    // Never destroyed: a detached thread (a bridge's reaper, say) may end while the process runs its exit
    // handlers, and must find the census still there.
    static std::mutex &Mutex()
    {
        static auto *mutex = new std::mutex;
        return *mutex;
    }
    static std::vector<CensusEntry> &Entries()
    {
        static auto *entries = new std::vector<CensusEntry>;
        return *entries;
    }
    static unsigned &Generation()
    {
        static unsigned generation = 0;
        return generation;
    }
};

namespace census
{

struct Start
{
    void *(*routine)(void *);
    void *argument;
    unsigned generation;
    std::size_t index;
};

inline void *Trampoline(void *raw)
{
    const Start start = *static_cast<Start *>(raw);
    delete static_cast<Start *>(raw);
    void *result = start.routine(start.argument);
    stack_t current{};
    const bool hadStack = ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
                          current.ss_size >= zik::AlternateSignalStackSize;
    ThreadCensus::End(start.generation, start.index, hadStack);
    return result;
}

// std::thread starts its threads from the C++ library.
inline bool FromStdThread(const void *caller)
{
    Dl_info info{};
    return ::dladdr(caller, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, "libstdc++");
}

} // namespace census

} // namespace zik::test

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                              void *argument)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (!zik::test::census::FromStdThread(__builtin_return_address(0)))
        return next(thread, attributes, routine, argument);
    const auto [generation, index] = zik::test::ThreadCensus::Start();
    auto *start = new zik::test::census::Start{routine, argument, generation, index};
    const int result = next(thread, attributes, zik::test::census::Trampoline, start);
    if (result != 0)
        delete start;
    return result;
}
