#include "asio/ASIODispatcher.h"

#include <new>
#include <system_error>

namespace ASIO::Windows::v2_3_3::Unicode
{

void BufferSwitchDispatcherBase::Start()
{
    try
    {
        m_Thread = std::thread([this] { ThreadProc(); });
    }
    catch (const std::system_error &)
    {
        throw std::bad_alloc();
    }
    m_Ready.Wait(0);
}

void BufferSwitchDispatcherBase::Stop() noexcept
{
    if (!m_Thread.joinable())
        return;
    m_Events.Set(Quit);
    m_Thread.join();
}

BufferSwitchDispatcherBase::~BufferSwitchDispatcherBase()
{
    Stop();
}

void BufferSwitchDispatcherBase::RequestBufferSwitch(std::int32_t index)
{
    m_Events.Set((index & 1) ? SecondHalf : FirstHalf);
}

int BufferSwitchDispatcherBase::ThreadProc() noexcept
{
    zik::ProAudioThreadScope proAudio;
    m_Ready.Set(0);
    for (;;)
    {
        const std::size_t index = m_Events.WaitAny();
        if (index == Quit)
            return 0;
        if (index == FirstHalf || index == SecondHalf)
            ProcessBufferSwitch(static_cast<std::int32_t>(index));
    }
}

} // namespace ASIO::Windows::v2_3_3::Unicode
