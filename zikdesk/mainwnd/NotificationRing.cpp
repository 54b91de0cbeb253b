/*
 * Passes playback records between two threads through a circular buffer under one mutex. m_Read is
 * the oldest waiting record and m_Write the next free slot; equal indexes mean empty, which is why
 * one slot always stays unused.
 */
#include "zikdesk/mainwnd/NotificationRing.h"

NotificationRing::NotificationRing() : m_Slots(std::make_unique<PlaybackNotification[]>(Slots))
{
}

bool NotificationRing::Push(const PlaybackNotification &record)
{
    std::lock_guard lock(m_Mutex);
    const std::uint32_t next = (m_Write + 1) % Slots;
    if (next == m_Read)
        return false;
    m_Slots[m_Write] = record;
    m_Write = next;
    return true;
}

bool NotificationRing::TakeDue(std::int64_t position, PlaybackNotification &out)
{
    std::lock_guard lock(m_Mutex);
    if (m_Read == m_Write || m_Slots[m_Read].timestamp > position)
        return false;
    // Only the newest due record is shown: a GUI that fell behind skips frames instead of lagging the audio.
    for (;;)
    {
        const std::uint32_t second = (m_Read + 1) % Slots;
        if (second == m_Write || m_Slots[second].timestamp > position)
            break;
        m_Read = second;
    }
    out = m_Slots[m_Read];
    m_Read = (m_Read + 1) % Slots;
    return true;
}

void NotificationRing::Reset()
{
    std::lock_guard lock(m_Mutex);
    m_Read = m_Write = 0;
}

std::uint32_t NotificationRing::Count() const
{
    std::lock_guard lock(m_Mutex);
    // Adding Slots first keeps the unsigned subtraction from wrapping: m_Write 3 and m_Read 1999
    // give (3 + 2001 - 1999) % 2001 = 5.
    return (m_Write + Slots - m_Read) % Slots;
}
