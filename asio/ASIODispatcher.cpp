#include "asio/ASIODispatcher.h"

#include "platform/SignalStack.h"
#include "platform/ThreadPriority.h"

#include <new>
#include <system_error>

namespace ASIO::Windows::v2_3_3::Unicode
{

void BufferSwitchDispatcherBase::Start()
{
    try
    {
        m_Thread = std::thread([this] {
            zik::EnsureAlternateSignalStack();
            ThreadProc();
        });
    }
    catch (const std::system_error &)
    {
        throw std::bad_alloc();
    }
    if (zik::WaitForAny({&m_Ready}, zik::WaitInfinite) != 0)
    {
        Stop();
        throw std::bad_alloc();
    }
}

void BufferSwitchDispatcherBase::Stop() noexcept
{
    if (!m_Thread.joinable())
        return;
    m_Quit.Set();
    m_Thread.join();
}

BufferSwitchDispatcherBase::~BufferSwitchDispatcherBase()
{
    Stop();
}

void BufferSwitchDispatcherBase::RequestBufferSwitch(std::int32_t index)
{
    m_Halves[index & 1].Set();
}

int BufferSwitchDispatcherBase::ThreadProc() noexcept
{
    // The class real-time audio runs in; refused rights leave the thread as it was.
    zik::ScopedThreadPriority proAudio(true, zik::ThreadBoost{true, 40, -10});
    m_Ready.Set();
    for (;;)
    {
        // Lowest index first: a pending first half goes before the second, and quit only once none is pending.
        const int index = zik::WaitForAny({&m_Halves[0], &m_Halves[1], &m_Quit}, zik::WaitInfinite);
        if (index == 0 || index == 1)
            ProcessBufferSwitch(index);
        else
            return index == 2 ? 0 : 1;
    }
}

} // namespace ASIO::Windows::v2_3_3::Unicode
