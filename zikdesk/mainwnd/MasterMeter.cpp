/*
 * Turns the master levels of a playback record into one flat list of meter values and decides when
 * the meter is repainted. Update builds the list through BuildValues, compares it with the values
 * last drawn, and remembers values and time only when it asks for a draw.
 */
#include "zikdesk/mainwnd/MasterMeter.h"

#include <algorithm>

std::size_t MasterMeter::BuildValues(const PlaybackNotification &record, Values &values)
{
    const std::size_t in = std::min<std::size_t>(record.masterVUinChannels, PlaybackNotification::MaxMeterChannels);
    const std::size_t out =
        std::min<std::size_t>(record.masterVUoutChannels, PlaybackNotification::MaxMeterChannels);
    const bool doubleIn = in == 1 && out > 1;
    const bool doubleOut = out == 1 && in > 1;
    std::size_t n = 0;
    for (std::size_t c = 0; c < in; c++)
    {
        values[n++] = record.masterVUin[c];
        if (doubleIn)
            values[n++] = record.masterVUin[c];
    }
    for (std::size_t c = 0; c < out; c++)
    {
        values[n++] = record.masterVUout[c];
        if (doubleOut)
            values[n++] = record.masterVUout[c];
    }
    return n;
}

MasterMeter::Redraw MasterMeter::Update(const PlaybackNotification &record, std::uint32_t nowMs,
                                        std::uint32_t intervalMs)
{
    Values values{};
    std::size_t count = BuildValues(record, values);
    bool changed = false;
    bool forced = (record.type & PlaybackNotification::Stop) != 0;
    if (count == 0)
    {
        // The stop record carries no channels: the meter keeps its layout and falls to zero.
        count = m_Count;
    } else if (count != m_Count)
    {
        m_Count = count;
        m_MoreThanTwo = count > 2;
        changed = true;
        forced = true;
    }
    changed = changed || !std::equal(values.begin(), values.begin() + count, m_Values.begin());
    Redraw result;
    // The unsigned difference stays right when the millisecond counter wraps: a last draw at
    // 4294967290 and a record at 4 are 10 ms apart. A change held back here is not stored, so a
    // later record is still compared with what was last drawn.
    if (changed && (forced || static_cast<std::uint32_t>(nowMs - m_LastDraw) >= intervalMs))
    {
        m_Values = values;
        m_LastDraw = nowMs;
        result.draw = true;
        result.full = forced;
    }
    return result;
}
