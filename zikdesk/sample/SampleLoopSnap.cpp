#include "zikdesk/sample/SampleLoopSnap.h"

#include <cstdlib>

namespace
{

// The most significant byte of the frame's first channel, as 0..255. Frames just past the end come from the
// interpolation padding behind the data, which the buffer always has.
int Probe(const Sample &sample, std::uint32_t frame)
{
    const std::size_t index = std::size_t(frame) * sample.ChannelCount();
    if (sample.m_Flags & SampleFlag::SixteenBit)
        return static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample.GetSample16()[index]) >> 8);
    return static_cast<std::uint8_t>(sample.GetSample8()[index]);
}

// Frame c and c + 1 continue the values (a, b) of the loop's other end.
bool Joins(const Sample &sample, std::uint32_t c, int a, int b)
{
    const int v0 = Probe(sample, c), v1 = Probe(sample, c + 1);
    if (std::abs(v0 - a) > 7 || std::abs(v1 - b) > 7)
        return false;
    const int d1 = v1 - v0, d0 = b - a;
    const int slope0 = d0 != 0 ? d0 : (d1 >> 7);
    const int slope1 = d1 != 0 ? d1 : (slope0 >> 7);
    return (slope0 >= 0) == (slope1 >= 0) && std::abs(slope1 - slope0) <= 6;
}

// A ping-pong loop turns cleanly where three frames stand still (an end may also fall by one).
bool IsFlat(const Sample &sample, std::uint32_t f, bool endPoint)
{
    const int v0 = Probe(sample, f), v1 = Probe(sample, f + 1), v2 = Probe(sample, f + 2);
    if (!endPoint)
        return v0 == v1 && v1 == v2;
    const int s0 = v1 - v0, s1 = v2 - v1;
    return (s0 == 0 && s1 == 0) || (s0 == -1 && s1 == 0) || (s0 == 0 && s1 == -1);
}

} // namespace

std::optional<std::uint32_t> SnapLoopPoint(const Sample &sample, LoopPoint point, int direction)
{
    if (!sample.HasData() || direction == 0)
        return std::nullopt;
    const bool sustain = point == LoopPoint::SustainStart || point == LoopPoint::SustainEnd;
    const bool isStart = point == LoopPoint::LoopStart || point == LoopPoint::SustainStart;
    const std::uint32_t start = sustain ? sample.m_SustainStart : sample.m_LoopStart;
    const std::uint32_t end = sustain ? sample.m_SustainEnd : sample.m_LoopEnd;
    const std::uint32_t length = sample.m_Length;
    const bool pingPong = (sample.m_Flags & (sustain ? SampleFlag::PingPongSustain : SampleFlag::PingPongLoop)) != 0;
    // Loop points may be stale (beyond the data); the probes must stay inside the padded buffer.
    if (start > length || end > length)
        return std::nullopt;

    // The candidates run from `first` to `last` (inclusive) in the search direction; `offset` shifts the probed
    // frame back by one for end points searched upwards.
    std::int64_t first = 0, last = 0;
    std::uint32_t offset = 0;
    if (isStart)
    {
        if (end == 0)
            return std::nullopt;
        if (direction < 0)
        {
            if (start == 0)
                return std::nullopt;
            first = std::int64_t(start) - 1;
            last = 0;
        }
        else
        {
            if (!(std::int64_t(start) + 17 < end))
                return std::nullopt;
            first = std::int64_t(start) + 1;
            last = std::int64_t(end) - 17;
        }
    }
    else if (direction < 0)
    {
        if (!(std::int64_t(start) + 16 < end))
            return std::nullopt;
        first = std::int64_t(end) - 1;
        last = std::int64_t(start) + 16;
    }
    else
    {
        // The sustain end keeps two frames of room before the end of the sample.
        const std::int64_t top = sustain ? std::int64_t(length) - 2 : std::int64_t(length);
        if (sustain ? !(std::int64_t(end) + 2 < length) : !(std::int64_t(end) + 1 <= length))
            return std::nullopt;
        first = std::int64_t(end) + 1;
        last = top;
        offset = 1;
    }

    // A start joins the frames at the loop's end, an end the frames at its start.
    const int a = isStart ? Probe(sample, end - 1) : Probe(sample, start);
    const int b = isStart ? Probe(sample, end) : Probe(sample, start + 1);
    const std::int64_t step = direction > 0 ? 1 : -1;
    for (std::int64_t c = first; step > 0 ? c <= last : c >= last; c += step)
    {
        const auto probe = static_cast<std::uint32_t>(c) - offset;
        if (pingPong ? IsFlat(sample, probe, !isStart) : Joins(sample, probe, a, b))
            return static_cast<std::uint32_t>(c);
    }
    return std::nullopt;
}
