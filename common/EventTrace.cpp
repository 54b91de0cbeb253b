/*
 * Records function events into a fixed ring and turns the ring into a text log after a crash.
 * Enable allocates the slots, Record claims one by raising a shared counter, Seal stops recording
 * and notes how much of the ring is filled, and Dump sorts, formats and writes it. The order
 * matters: Enable does nothing after Seal, and Dump fails without it. The atomic flag publishes
 * the ring to recording threads; the sealed values are plain variables written by Seal and the
 * test reset.
 */
#include "common/EventTrace.h"

#include "common/Charset.h"
#include "common/NumberText.h"
#include "common/ThreadIds.h"
#include "common/TimeUtils.h"
#include "common/Version.h"
#include "common/WriteAllToFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <time.h>
#include <unistd.h>

namespace zik::EventTrace
{

// The audio thread records too: neither flag nor counter may fall back to a lock.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

namespace detail
{
// Outside the anonymous namespace because the inline IsEnabled in the header reads it. That read
// is relaxed; Record tests the flag again with acquire before it touches the ring.
std::atomic<bool> g_Enabled{false};
}

namespace
{

// The ring lives in a plain array that is never resized while recording may run: Seal only notes how many
// slots hold events, so a writer that passed the enabled test just before sealing still stores into memory
// that exists.
std::unique_ptr<TraceEvent[]> g_Ring;
std::size_t g_Capacity = 0;
// 64 bits, although a record keeps only the low 32: the full count tells whether the ring wrapped, and the
// dump orders events correctly across a wrap of the 32-bit numbers.
std::atomic<std::uint64_t> g_Counter{0};
bool g_Sealed = false;
std::size_t g_SealedCount = 0;
// The full event count at sealing, wrapped or not; SortedEvents derives the oldest sequence number
// from it.
std::uint64_t g_SealedTotal = 0;

} // namespace

std::uint64_t PerformanceCounter() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds, widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    // PerformanceFrequency must match this unit.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t PerformanceFrequency() noexcept
{
    return 1000000000u;
}

void Enable(std::size_t capacity)
{
    if (g_Sealed)
        return;
    // Off before the ring is released, so that a later Record returns early instead of using a
    // null ring.
    detail::g_Enabled.store(false, std::memory_order_release);
    g_Ring.reset();
    g_Capacity = 0;
    if (capacity > 0)
        g_Ring = std::make_unique<TraceEvent[]>(capacity); // value-initialised: zeroed slots
    g_Capacity = capacity;
    g_Counter.store(0, std::memory_order_relaxed);
    // Set last, with release: a Record that sees true through its acquire load also sees the new
    // ring and capacity. A capacity of 0 leaves recording off, which keeps the modulo in Record
    // from dividing by zero.
    detail::g_Enabled.store(capacity != 0, std::memory_order_release);
}

void Record(const TraceLocation &location, TraceKind kind) noexcept
{
    if (!detail::g_Enabled.load(std::memory_order_acquire))
        return;
    // The atomic increment gives each caller its own number. With a capacity of 4, event 5 goes to
    // slot 1 and replaces event 1.
    const std::uint64_t n = g_Counter.fetch_add(1, std::memory_order_relaxed);
    TraceEvent &slot = g_Ring[n % g_Capacity];
    slot.Sequence = static_cast<std::uint32_t>(n);
    slot.ThreadId = CurrentThreadId();
    slot.Counter = PerformanceCounter();
    slot.Function = location.Function;
    slot.File = location.File;
    slot.Line = location.Line;
    slot.Kind = static_cast<std::int8_t>(kind);
}

void Seal()
{
    // If recording was never on, the recorder stays unsealed and Dump returns false. A second call
    // also ends here and keeps the first totals.
    if (!detail::g_Enabled.load(std::memory_order_acquire))
        return;
    detail::g_Enabled.store(false, std::memory_order_release);
    g_Sealed = true;
    g_SealedTotal = g_Counter.load(std::memory_order_acquire);
    // With a capacity of 4, a total of 3 gives 3 filled slots, while a total of 10 gives 4.
    g_SealedCount = g_SealedTotal < g_Capacity ? static_cast<std::size_t>(g_SealedTotal) : g_Capacity;
}

bool IsSealed() noexcept
{
    return g_Sealed;
}

std::vector<TraceEvent> SealedEvents()
{
    if (!g_Sealed)
        return {};
    // Slots fill from index 0, so before the ring wraps the first g_SealedCount slots are the used
    // ones; afterwards that is the whole ring.
    return std::vector<TraceEvent>(g_Ring.get(), g_Ring.get() + g_SealedCount);
}

namespace
{

std::string HexText(std::uint64_t value, std::uint32_t digits)
{
    return FormatInteger<std::string>(value, NumberFormat::Hex0(digits));
}

std::string ThreadLabel(std::uint32_t id)
{
    struct Named
    {
        NamedThread Which;
        const char *Label;
    };
    static constexpr Named names[] = {
        {NamedThread::GUI, " -----GUI "},
        {NamedThread::Audio, " ---Audio "},
        {NamedThread::Notify, " --Notify "},
        {NamedThread::WatchDir, " WatchDir "},
    };
    for (const Named &named : names)
    {
        const std::uint32_t namedId = NamedThreadId(named.Which);
        // An id of 0 means the named thread has not been set, so it must not match. Labels are ten
        // characters wide, like eight hex digits between two blanks, which keeps the columns
        // aligned.
        if (namedId != 0 && namedId == id)
            return named.Label;
    }
    return " " + HexText(id, 8) + " ";
}

const char *KindMark(std::int8_t kind)
{
    return kind == 1 ? ">" : kind == -1 ? "<" : " ";
}

// Events in recording order. The records keep 32-bit numbers; counting from the oldest number still in the
// ring keeps the order right even when the numbers wrapped around while the ring was filled.
std::vector<TraceEvent> SortedEvents()
{
    std::vector<TraceEvent> events = SealedEvents();
    const auto oldest = static_cast<std::uint32_t>(g_SealedTotal - events.size());
    // Unsigned distance from the oldest number survives the wrap. With four events and a total of
    // 0x100000002, oldest is 0xFFFFFFFE, and the numbers 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1 get the
    // distances 0, 1, 2 and 3.
    std::stable_sort(
        events.begin(), events.end(),
        [oldest](const TraceEvent &a, const TraceEvent &b)
        { return static_cast<std::uint32_t>(a.Sequence - oldest) < static_cast<std::uint32_t>(b.Sequence - oldest); });
    return events;
}

std::string TimeText(FileTime fileTime)
{
    return EncodeUTF8(FormatFileTimeLocal(fileTime));
}

// Pairs one monotonic reading with the wall-clock time taken next to it, so each event's counter
// can be turned into a date by counting back from now.
struct DumpClock
{
    std::uint64_t NowCounter;
    FileTime NowFileTime;
    std::uint64_t Frequency;

    std::string EventTime(std::uint64_t counter) const
    {
        if (Frequency == 0)
            return "0x" + HexText(counter, 16);
        // Signed, so a counter slightly later than NowCounter gives a small negative distance and
        // not a huge one.
        const double ticks = static_cast<double>(static_cast<std::int64_t>(NowCounter - counter));
        // File times count 10000000 units per second. At 1000000000 ticks per second, an event
        // 2500000000 ticks old lies 25000000 units, or 2.5 s, back.
        const auto back = static_cast<std::int64_t>(ticks * (10000000.0 / static_cast<double>(Frequency)));
        const std::int64_t fileTime = static_cast<std::int64_t>(NowFileTime) - back;
        return TimeText(fileTime > 0 ? static_cast<FileTime>(fileTime) : 0);
    }
};

std::string EventLine(const TraceEvent &event, const DumpClock &clock)
{
    std::string line = clock.EventTime(event.Counter);
    line += ThreadLabel(event.ThreadId);
    line += KindMark(event.Kind);
    line += ' ';
    // A slot that was claimed but not yet filled still holds the null pointers from Enable's
    // zeroing, hence the tests here and for the function name.
    line += event.File ? event.File : "";
    line += '(';
    line += IntegerToChars(event.Line);
    line += "): ";
    line += event.Function ? event.Function : "";
    line += '\n';
    return line;
}

std::string DumpHeader(const std::vector<TraceEvent> &events, const DumpClock &clock)
{
    std::string text = "Build: Quaviro " + EncodeUTF8(BuildText::Describe(0x6D)) + "\n";
    text += "Dump: " + TimeText(clock.NowFileTime) + "\n";
    text += "Captured events: " + IntegerToChars(events.size()) + "\n";
    if (clock.Frequency > 0 && !events.empty())
    {
        // Relies on the events being sorted. Signed because a thread takes its number before it
        // reads the clock, so neighbouring events of two threads may carry times in the opposite
        // order.
        const auto span = static_cast<std::int64_t>(events.back().Counter - events.front().Counter);
        const double period = static_cast<double>(span) / static_cast<double>(clock.Frequency);
        text += "Period [s]: " + FormatFloat<std::string>(period, NumberFormat::Fixed(6)) + "\n";
        // A single event, or all within one tick, has no rate to speak of.
        if (period > 0)
            text += "Events/second: " +
                    FormatFloat<std::string>(static_cast<double>(events.size()) / period, NumberFormat::Fixed(6)) +
                    "\n";
    }
    return text;
}

bool WriteDump(int fd, const std::vector<TraceEvent> &events, const DumpClock &clock)
{
    std::string text = DumpHeader(events, clock);
    for (const TraceEvent &event : events)
    {
        text += EventLine(event, clock);
        // Written out in pieces of about 64 KiB, so the text of a large ring is never held in
        // memory as a whole.
        if (text.size() >= 65536)
        {
            if (!zik::WriteAllToFd(fd, text.data(), text.size()))
                return false;
            text.clear();
        }
    }
    return zik::WriteAllToFd(fd, text.data(), text.size());
}

} // namespace

bool Dump(const std::filesystem::path &path)
{
    if (!g_Sealed)
        return false;
    const DumpClock clock{PerformanceCounter(), FileTimeNow(), PerformanceFrequency()};
    const std::vector<TraceEvent> events = SortedEvents();

    // The temporary file sits in the target's directory, because rename works only within one file
    // system. mkstemp replaces the X characters in place, so tempName afterwards holds the real
    // name.
    std::string tempName = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        return false;
    bool ok = WriteDump(fd, events, clock);
    // The call stands left of "&& ok" so that it runs even after a failed write; for close this
    // keeps the descriptor from leaking. Syncing before the rename keeps the target name from
    // pointing at data that has not reached the disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(tempName.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tempName.c_str());
    return ok;
}

void ResetForTesting()
{
    detail::g_Enabled.store(false, std::memory_order_release);
    // Without this, Enable would keep returning early and no later test could record.
    g_Sealed = false;
    g_Ring.reset();
    g_Capacity = 0;
    g_SealedCount = 0;
    g_SealedTotal = 0;
    g_Counter.store(0, std::memory_order_relaxed);
}

void SetSequenceForTesting(std::uint64_t next)
{
    // Call it after Enable, which sets the counter back to 0.
    g_Counter.store(next, std::memory_order_relaxed);
}

} // namespace zik::EventTrace
