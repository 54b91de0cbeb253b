#pragma once

// Deferred buffer processing: when a driver asks the host not to process a buffer half on its own callback
// thread, the device hands the half to this dispatcher's thread and the driver's callback returns at once.
// Requests coalesce (a half asked for twice before the thread wakes is processed once) and, when both halves
// are pending, the first is processed first. Waits have no time-out. The thread runs in the real-time audio
// class when the system allows it. An exception escaping the processing function ends the process.

#include "platform/WaitableEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace ASIO::Windows::v2_3_3::Unicode
{

class IBufferSwitchDispatcher
{
public:
    virtual ~IBufferSwitchDispatcher() = default;
    // On the driver's callback thread: asks for half (index & 1) to be processed and returns at once.
    virtual void RequestBufferSwitch(std::int32_t index) = 0;
    virtual void ProcessBufferSwitch(std::int32_t index) = 0;
};

class BufferSwitchDispatcherBase : public IBufferSwitchDispatcher
{
public:
    BufferSwitchDispatcherBase(const BufferSwitchDispatcherBase &) = delete;
    BufferSwitchDispatcherBase &operator=(const BufferSwitchDispatcherBase &) = delete;
    // Ends and joins the thread; waits for a half being processed to finish.
    ~BufferSwitchDispatcherBase() override;

    void RequestBufferSwitch(std::int32_t index) override;

protected:
    BufferSwitchDispatcherBase() = default;
    // Starts the thread and waits until it runs; throws std::bad_alloc when it cannot be started. Called by the
    // most derived class once ProcessBufferSwitch can run.
    void Start();
    // Ends the thread; a derived class calls it first in its destructor, before its own parts go.
    void Stop() noexcept;

private:
    enum : std::size_t
    {
        FirstHalf,
        SecondHalf,
        Quit,
    };
    int ThreadProc() noexcept;

    zik::WaitableEvents m_Events{zik::WaitableEvents::Reset::Automatic, zik::WaitableEvents::Reset::Automatic,
                                 zik::WaitableEvents::Reset::Manual};
    zik::WaitableEvents m_Ready{zik::WaitableEvents::Reset::Manual};
    std::thread m_Thread;
};

template <typename Function>
class BufferSwitchDispatcher final : public BufferSwitchDispatcherBase
{
public:
    explicit BufferSwitchDispatcher(Function function) : m_Function(std::move(function)) { Start(); }
    ~BufferSwitchDispatcher() override { Stop(); }
    void ProcessBufferSwitch(std::int32_t index) override { m_Function(index); }

private:
    Function m_Function;
};

template <typename Function>
std::unique_ptr<IBufferSwitchDispatcher> MakeBufferSwitchDispatcher(Function function)
{
    return std::make_unique<BufferSwitchDispatcher<Function>>(std::move(function));
}

} // namespace ASIO::Windows::v2_3_3::Unicode
