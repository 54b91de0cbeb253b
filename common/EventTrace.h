#pragma once

// The trace recorder: a ring of fixed-size records filled at the entry and exit of selected functions on the
// GUI, audio, sound-device and folder-watcher threads, cheap enough to stay on in the real-time audio path.
// The crash handler seals it and writes it next to its report as "trace.log".
//
// Recording is lock-free and allocation-free: one atomic increment, then plain stores into a slot that Enable
// allocated. Enable runs at start-up before any other thread records; Seal and Dump run only in the crash
// handler, after which the ring is never written again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace zik
{

// A recording site; one static instance per place that records.
struct TraceLocation
{
    const char *File;
    const char *Function;
    std::uint32_t Line;
};

enum class TraceKind : std::int8_t
{
    Leave = -1,
    Event = 0,
    Enter = 1,
};

struct TraceEvent
{
    std::uint32_t Sequence;
    std::uint32_t ThreadId;
    std::uint64_t Counter; // PerformanceCounter() at the time of recording
    const char *Function;
    const char *File;
    std::uint32_t Line;
    std::int8_t Kind;
};

namespace EventTrace
{

namespace detail
{
extern std::atomic<bool> g_Enabled;
}

// Empties the ring and gives it room for `capacity` events; recording is on when the capacity is not 0.
// Does nothing once the recorder is sealed.
void Enable(std::size_t capacity);

// What every recording site tests first: one relaxed load.
inline bool IsEnabled() noexcept
{
    return detail::g_Enabled.load(std::memory_order_relaxed);
}

// Records one event; does nothing while recording is off.
void Record(const TraceLocation &location, TraceKind kind) noexcept;

// Stops recording for good and trims the ring to the events actually recorded.
void Seal();
bool IsSealed() noexcept;

// The ring as Seal left it (slot order, not sorted); for the dump and for tests.
std::vector<TraceEvent> SealedEvents();

// Writes the sealed ring to `path` as text, sorted by sequence; false, with nothing written, when the
// recorder is not sealed or the file cannot be written. The file is written beside the target and renamed
// over it, so an old log survives a failed dump.
bool Dump(const std::filesystem::path &path);

// The monotonic clock the records carry, and its ticks per second.
std::uint64_t PerformanceCounter() noexcept;
std::uint64_t PerformanceFrequency() noexcept;

// Records entering at construction and leaving at destruction.
class Scope
{
public:
    explicit Scope(const TraceLocation &location) noexcept : m_Location(location)
    {
        if (IsEnabled())
            Record(m_Location, TraceKind::Enter);
    }
    ~Scope()
    {
        if (IsEnabled())
            Record(m_Location, TraceKind::Leave);
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    const TraceLocation &m_Location;
};

// Tests only: back to the initial state (not enabled, not sealed, empty), and a jump of the sequence counter
// so that a wrap of the 32-bit numbers can be shown without recording four billion events.
void ResetForTesting();
void SetSequenceForTesting(std::uint64_t next);

} // namespace EventTrace
} // namespace zik

#define ZIK_TRACE_CONCAT_INNER(a, b) a##b
#define ZIK_TRACE_CONCAT(a, b) ZIK_TRACE_CONCAT_INNER(a, b)

// Traces entering and leaving the enclosing block.
#define ZIK_TRACE_SCOPE()                                                                                              \
    static constexpr ::zik::TraceLocation ZIK_TRACE_CONCAT(zikTraceSite, __LINE__){__FILE__, __func__, __LINE__};      \
    const ::zik::EventTrace::Scope ZIK_TRACE_CONCAT(zikTraceScope, __LINE__)(ZIK_TRACE_CONCAT(zikTraceSite, __LINE__))

// Traces a single event at this place.
#define ZIK_TRACE_EVENT()                                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        static constexpr ::zik::TraceLocation zikTraceSite{__FILE__, __func__, __LINE__};                              \
        if (::zik::EventTrace::IsEnabled())                                                                            \
            ::zik::EventTrace::Record(zikTraceSite, ::zik::TraceKind::Event);                                          \
    } while (0)
