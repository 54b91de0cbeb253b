#pragma once

// The queue of playback notifications between the audio thread and the GUI thread: 2001 fixed slots, so at most
// 2000 records wait, under a plain mutex of its own. The audio thread pushes while it holds the audio mutex; the
// GUI thread takes records without it, so the lock order is always audio mutex, then this one. Nothing here
// allocates after construction.

#include "zikdesk/mainwnd/PlaybackNotification.h"

#include <cstdint>
#include <memory>
#include <mutex>

class NotificationRing
{
public:
    static constexpr std::uint32_t Slots = 2001;

    NotificationRing();

    // Appends a copy; false (the record is dropped) when 2000 records already wait.
    bool Push(const PlaybackNotification &record);
    // Of the records whose timestamp is not beyond `position`, takes the newest into `out` and drops the older
    // ones; records still to come stay. False when none is due.
    bool TakeDue(std::int64_t position, PlaybackNotification &out);
    // Empties the ring.
    void Reset();
    std::uint32_t Count() const;

private:
    mutable std::mutex m_Mutex;
    std::unique_ptr<PlaybackNotification[]> m_Slots;
    std::uint32_t m_Read = 0;
    std::uint32_t m_Write = 0;
};
