#include "asio/ASIOCallbacks.h"

#include "asio/ASIOErrors.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace ASIO::Modern::v2_3_3
{
namespace
{

struct SlotRecord
{
    std::atomic<decltype(ContextCallbacks::bufferSwitch)> bufferSwitch{nullptr};
    std::atomic<decltype(ContextCallbacks::sampleRateDidChange)> sampleRateDidChange{nullptr};
    std::atomic<decltype(ContextCallbacks::asioMessage)> asioMessage{nullptr};
    std::atomic<decltype(ContextCallbacks::bufferSwitchTimeInfo)> bufferSwitchTimeInfo{nullptr};
    std::atomic<void *> context{nullptr};
    // Set once the fields above are published, cleared first when the slot is given back.
    std::atomic<bool> live{false};
    // Calls that passed the live test and have not returned yet; the slot is given back only when none is left.
    std::atomic<std::uint32_t> inFlight{0};
};

SlotRecord g_Records[MultiplexedCallbacks::SlotCount];
bool g_InUse[MultiplexedCallbacks::SlotCount];
std::mutex g_InUseMutex;
// The slot whose callback this thread is running (a callback may give back its own slot).
thread_local std::size_t t_RunningSlot = MultiplexedCallbacks::SlotCount;

// One call through a slot: counted in flight before the live test, so that giving the slot back either sees the
// call and waits for it, or the call sees the slot gone (both sides sequentially consistent); the callback and
// its context are read only while the slot is live, so they are always the pair that was published together.
template <std::size_t Slot, typename Result, typename Call>
Result CallSlot(Result none, Call call) noexcept
{
    SlotRecord &record = g_Records[Slot];
    record.inFlight.fetch_add(1, std::memory_order_seq_cst);
    Result result = none;
    if (record.live.load(std::memory_order_seq_cst))
    {
        const std::size_t outer = t_RunningSlot;
        t_RunningSlot = Slot;
        result = call(record, record.context.load(std::memory_order_acquire));
        t_RunningSlot = outer;
    }
    record.inFlight.fetch_sub(1, std::memory_order_release);
    return result;
}

template <std::size_t Slot>
struct Trampoline
{
    static void BufferSwitch(std::int32_t index, ASIOBool directProcess) noexcept
    {
        CallSlot<Slot>(0, [&](SlotRecord &r, void *context) {
            if (auto callback = r.bufferSwitch.load(std::memory_order_acquire))
                callback(context, index, directProcess);
            return 0;
        });
    }
    static void SampleRateDidChange(ASIOSampleRate rate) noexcept
    {
        CallSlot<Slot>(0, [&](SlotRecord &r, void *context) {
            if (auto callback = r.sampleRateDidChange.load(std::memory_order_acquire))
                callback(context, rate);
            return 0;
        });
    }
    static std::int32_t AsioMessage(std::int32_t selector, std::int32_t value, void *message, double *opt) noexcept
    {
        return CallSlot<Slot>(std::int32_t{0}, [&](SlotRecord &r, void *context) -> std::int32_t {
            auto callback = r.asioMessage.load(std::memory_order_acquire);
            return callback ? callback(context, selector, value, message, opt) : 0;
        });
    }
    static ASIOTime *BufferSwitchTimeInfo(ASIOTime *params, std::int32_t index, ASIOBool directProcess) noexcept
    {
        return CallSlot<Slot>(static_cast<ASIOTime *>(nullptr), [&](SlotRecord &r, void *context) -> ASIOTime * {
            auto callback = r.bufferSwitchTimeInfo.load(std::memory_order_acquire);
            return callback ? callback(context, params, index, directProcess) : nullptr;
        });
    }
    static constexpr ASIOCallbacks Table{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};
};

template <std::size_t... Slots>
constexpr std::array<ASIOCallbacks, sizeof...(Slots)> MakeTrampolines(std::index_sequence<Slots...>)
{
    return {Trampoline<Slots>::Table...};
}

constexpr auto g_Trampolines = MakeTrampolines(std::make_index_sequence<MultiplexedCallbacks::SlotCount>());

void Publish(SlotRecord &record, void *context, const ContextCallbacks &callbacks)
{
    record.context.store(context, std::memory_order_release);
    record.bufferSwitch.store(callbacks.bufferSwitch, std::memory_order_release);
    record.sampleRateDidChange.store(callbacks.sampleRateDidChange, std::memory_order_release);
    record.asioMessage.store(callbacks.asioMessage, std::memory_order_release);
    record.bufferSwitchTimeInfo.store(callbacks.bufferSwitchTimeInfo, std::memory_order_release);
    record.live.store(true, std::memory_order_seq_cst);
}

// Returns once no call can reach the record's callbacks or context any more: its owner may then go.
void Clear(SlotRecord &record, std::size_t slot)
{
    record.live.store(false, std::memory_order_seq_cst);
    // A callback that gives back its own slot is one of the calls in flight.
    const std::uint32_t own = t_RunningSlot == slot ? 1 : 0;
    while (record.inFlight.load(std::memory_order_seq_cst) > own)
        std::this_thread::yield();
    record.bufferSwitch.store(nullptr, std::memory_order_release);
    record.sampleRateDidChange.store(nullptr, std::memory_order_release);
    record.asioMessage.store(nullptr, std::memory_order_release);
    record.bufferSwitchTimeInfo.store(nullptr, std::memory_order_release);
    record.context.store(nullptr, std::memory_order_release);
}

} // namespace

MultiplexedCallbacks::MultiplexedCallbacks(void *context, const ContextCallbacks &callbacks)
{
    {
        std::lock_guard lock(g_InUseMutex);
        std::size_t slot = 0;
        while (slot < SlotCount && g_InUse[slot])
            slot++;
        if (slot == SlotCount)
            throw Error(Result::NoMemory);
        g_InUse[slot] = true;
        m_Slot = slot;
    }
    Publish(g_Records[m_Slot], context, callbacks);
    m_Callbacks = g_Trampolines[m_Slot];
}

MultiplexedCallbacks::~MultiplexedCallbacks()
{
    Clear(g_Records[m_Slot], m_Slot);
    std::lock_guard lock(g_InUseMutex);
    g_InUse[m_Slot] = false;
}

const ASIOCallbacks &MultiplexedCallbacks::Trampolines(std::size_t slot) noexcept
{
    return g_Trampolines[slot];
}

} // namespace ASIO::Modern::v2_3_3
