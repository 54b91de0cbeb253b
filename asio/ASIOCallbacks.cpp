#include "asio/ASIOCallbacks.h"

#include "asio/ASIOErrors.h"

#include <array>
#include <atomic>
#include <mutex>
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
};

SlotRecord g_Records[MultiplexedCallbacks::SlotCount];
bool g_InUse[MultiplexedCallbacks::SlotCount];
std::mutex g_InUseMutex;

template <std::size_t Slot>
struct Trampoline
{
    static void BufferSwitch(std::int32_t index, ASIOBool directProcess) noexcept
    {
        if (auto callback = g_Records[Slot].bufferSwitch.load(std::memory_order_acquire))
            callback(g_Records[Slot].context.load(std::memory_order_acquire), index, directProcess);
    }
    static void SampleRateDidChange(ASIOSampleRate rate) noexcept
    {
        if (auto callback = g_Records[Slot].sampleRateDidChange.load(std::memory_order_acquire))
            callback(g_Records[Slot].context.load(std::memory_order_acquire), rate);
    }
    static std::int32_t AsioMessage(std::int32_t selector, std::int32_t value, void *message, double *opt) noexcept
    {
        if (auto callback = g_Records[Slot].asioMessage.load(std::memory_order_acquire))
            return callback(g_Records[Slot].context.load(std::memory_order_acquire), selector, value, message, opt);
        return 0;
    }
    static ASIOTime *BufferSwitchTimeInfo(ASIOTime *params, std::int32_t index, ASIOBool directProcess) noexcept
    {
        if (auto callback = g_Records[Slot].bufferSwitchTimeInfo.load(std::memory_order_acquire))
            return callback(g_Records[Slot].context.load(std::memory_order_acquire), params, index, directProcess);
        return nullptr;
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
}

void Clear(SlotRecord &record)
{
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
    Clear(g_Records[m_Slot]);
    std::lock_guard lock(g_InUseMutex);
    g_InUse[m_Slot] = false;
}

const ASIOCallbacks &MultiplexedCallbacks::Trampolines(std::size_t slot) noexcept
{
    return g_Trampolines[slot];
}

} // namespace ASIO::Modern::v2_3_3
