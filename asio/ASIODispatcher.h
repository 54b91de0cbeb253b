#pragma once

// Deferred buffer processing: when a driver asks the host not to process a buffer half on its own callback
// thread, the device hands the half to this dispatcher's thread and the driver's callback returns at once.
// Requests coalesce (a half asked for twice before the thread wakes is processed once) and, when both halves
// are pending, the first is processed first. Waits have no time-out. The thread runs in the real-time audio
// class when the system allows it. An exception escaping the processing function ends the process.

#include "platform/Event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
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
    int ThreadProc() noexcept;

    zik::Event m_Halves[2]{zik::Event{zik::Event::Reset::Auto}, zik::Event{zik::Event::Reset::Auto}};
    zik::Event m_Quit{zik::Event::Reset::Manual};
    zik::Event m_Ready{zik::Event::Reset::Manual};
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

// Throws std::bad_alloc when the events or the thread cannot be made.
template <typename Function>
std::unique_ptr<IBufferSwitchDispatcher> MakeBufferSwitchDispatcher(Function function)
{
    try
    {
        return std::make_unique<BufferSwitchDispatcher<Function>>(std::move(function));
    }
    catch (const std::system_error &)
    {
        throw std::bad_alloc();
    }
}

} // namespace ASIO::Windows::v2_3_3::Unicode
