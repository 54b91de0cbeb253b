#include "soundlib/model/Envelope.h"

#include <algorithm>

int32_t Envelope::ValueAt(uint32_t tick, int32_t range) const
{
    if (empty())
    {
        return 0;
    }
    const Envelope &points = *this;
    std::size_t i = 0;
    while (i + 1 < points.size() && points[i].m_Tick < tick)
    {
        i++;
    }

    int64_t value;
    if (tick < points[i].m_Tick)
    {
        const uint32_t prevTick = i > 0 ? points[i - 1].m_Tick : 0;
        value = int64_t(i > 0 ? points[i - 1].m_Value : 0) * 1024;
        if (prevTick < points[i].m_Tick && prevTick < tick)
        {
            value += (int64_t(points[i].m_Value) * 1024 - value) * int64_t(tick - prevTick) /
                     int64_t(points[i].m_Tick - prevTick);
        }
    }
    else
    {
        value = int64_t(points[i].m_Value) * 1024;
    }
    value = std::clamp<int64_t>(value, 0, 65536);
    return static_cast<int32_t>((int64_t(range) * value + 32768) / 65536);
}

void Envelope::Sanitize()
{
    if (!empty())
    {
        front().m_Tick = 0;
        for (std::size_t i = 0; i < size(); i++)
        {
            EnvelopePoint &point = (*this)[i];
            point.m_Value = std::min(point.m_Value, MaxValue);
            if (i > 0)
            {
                point.m_Tick = std::max(point.m_Tick, (*this)[i - 1].m_Tick);
            }
        }
    }
    const uint8_t last = static_cast<uint8_t>(size() - 1);
    m_LoopEnd = std::min(m_LoopEnd, last);
    m_LoopStart = std::min(m_LoopStart, m_LoopEnd);
    m_SustainEnd = std::min(m_SustainEnd, last);
    m_SustainStart = std::min(m_SustainStart, m_SustainEnd);
    if (m_ReleaseNode != NoReleaseNode)
    {
        m_ReleaseNode = std::min(m_ReleaseNode, last);
    }
}

void Envelope::Convert(MODTYPE oldType, MODTYPE newType)
{
    const bool looped = (m_Flags & EnvelopeFlag::Loop) && m_LoopEnd > m_LoopStart;
    if ((newType & MOD_TYPE_XM) && !(oldType & MOD_TYPE_XM))
    {
        m_SustainStart = m_SustainEnd;
        m_Flags &= ~EnvelopeFlag::Carry;
        if (looped)
        {
            for (std::size_t i = m_LoopEnd; i < size(); i++)
            {
                // Saturate rather than wrap so that the points stay in order.
                EnvelopePoint &point = (*this)[i];
                point.m_Tick = static_cast<uint16_t>(std::min(point.m_Tick + 1, 0xFFFF));
            }
        }
    }
    else if ((oldType & MOD_TYPE_XM) && !(newType & MOD_TYPE_XM))
    {
        if (m_SustainStart > m_LoopEnd && (m_Flags & EnvelopeFlag::Loop))
        {
            m_Flags &= ~EnvelopeFlag::Sustain;
        }
        if (looped)
        {
            // End the loop one tick earlier, on an interpolated point where there is room for one.
            const int endTick = m_LoopEnd < size() ? (*this)[m_LoopEnd].m_Tick - 1 : -1;
            if (m_LoopEnd < size() && endTick > (*this)[m_LoopEnd - 1].m_Tick)
            {
                const EnvelopePoint point{static_cast<uint16_t>(endTick),
                                          static_cast<uint8_t>(ValueAt(static_cast<uint32_t>(endTick), 64))};
                insert(begin() + m_LoopEnd, point);
            }
            else
            {
                m_LoopEnd--;
            }
        }
    }
    if (!(newType & MOD_TYPE_NATIVE))
    {
        m_ReleaseNode = NoReleaseNode;
    }
}
