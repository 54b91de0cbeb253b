#pragma once

// What the master level meter of the main toolbar shows, apart from drawing it: the list of channel values taken
// from each delivered notification (input channels first, then output; a mono side beside a wider one counts
// twice, so one input and two outputs give input, input, left, right), and when the meter must be redrawn.
// Up to eight values (four inputs and four outputs); the drawing decides how to lay them out.

#include "zikdesk/mainwnd/PlaybackNotification.h"

#include <array>
#include <cstdint>

class MasterMeter
{
public:
    static constexpr std::size_t MaxChannels = 8;
    using Values = std::array<std::uint32_t, MaxChannels>;

    struct Redraw
    {
        bool draw = false;
        bool full = false;
    };

    // The list a record gives; returns its length.
    static std::size_t BuildValues(const PlaybackNotification &record, Values &values);

    // Takes a record at `nowMs`: redraws only when the count or a value changed, and then at most once per
    // `intervalMs` unless a full redraw is forced (a new count, or a stop record).
    Redraw Update(const PlaybackNotification &record, std::uint32_t nowMs, std::uint32_t intervalMs);

    std::size_t GetCount() const { return m_Count; }
    bool HasMoreThanTwoChannels() const { return m_MoreThanTwo; }
    const Values &GetValues() const { return m_Values; }

private:
    Values m_Values{};
    std::size_t m_Count = 0;
    bool m_MoreThanTwo = false;
    std::uint32_t m_LastDraw = 0;
};
