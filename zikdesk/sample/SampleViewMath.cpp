/*
 * Does the arithmetic behind a waveform view: it converts between frames and pixels at a given
 * zoom and scroll position, picks zoom steps, snaps to a grid, finds and drags loop markers, and
 * reduces sample data to one minimum and maximum per pixel column. A positive zoom z puts 2^(z-1)
 * frames on a pixel, a negative one 2^(-z-1) pixels on a frame, and 0 fits the whole sample into
 * the width. The scroll position counts pixels at positive zooms but frames at negative ones, so
 * the two branches differ throughout. For drawing, WaveformCache must be built first; its columns
 * then come from three levels of precomputed blocks, with direct scans for the edges.
 */
#include "zikdesk/sample/SampleViewMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <emmintrin.h>
#include <limits>

namespace SampleViewMath
{
namespace
{
// Callers compute in 64 bits and narrow here, so a point far outside the view stays far out on its
// own side instead of wrapping round to the other.
int Saturate32(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Half away from zero, as the grid needs it; the result saturates to 0..0xFFFFFFFF.
std::uint32_t RoundToFrame(double value)
{
    // Converting a double outside the target type's range is undefined in C++, so both ends are
    // caught before the cast.
    const double rounded = std::round(value);
    if (rounded <= 0.0)
        return 0;
    if (rounded >= 4294967295.0)
        return 0xFFFFFFFFu;
    return std::uint32_t(rounded);
}
} // namespace

// The width a scroll bar has to cover, in the units of the scroll position. At zoom 3 a pixel
// holds 4 frames, so 1001 frames need 251 pixels, the last one partly filled.
int TotalScrollWidth(int zoom, std::uint32_t length, int clientWidth)
{
    if (zoom == 0)
        return clientWidth;
    if (zoom > 0)
    {
        const unsigned shift = unsigned(std::min(zoom, 31) - 1);
        const std::uint64_t perPixel = std::uint64_t(1) << shift;
        return Saturate32(std::int64_t((std::uint64_t(length) + perPixel - 1) >> shift));
    }
    // Here the unit is the frame. At zoom -3 a frame is 4 pixels wide and a client of 800 pixels
    // shows 200 frames, so the result is length + 600; less the client width that leaves length -
    // 200, the position at which the last frame touches the right edge.
    const unsigned shift = unsigned(std::min(-zoom, 31) - 1);
    return Saturate32(std::int64_t(length) + clientWidth - (clientWidth >> shift));
}

int Geometry::TotalWidth() const
{
    return TotalScrollWidth(zoom, length, clientWidth);
}

// At a positive zoom the scroll position is in pixels and has to be scaled up to frames; at a
// negative one it already is a frame. A negative position counts as 0, and the fitted view starts
// at frame 0 whatever the position says.
std::uint32_t Geometry::FirstVisibleFrame() const
{
    if (zoom < 0)
        return std::uint32_t(std::max(scrollPos, 0));
    if (zoom > 0)
        return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(std::max(scrollPos, 0)) << (zoom - 1),
                                                     0xFFFFFFFFu));
    return 0;
}

// The result is relative to the left edge of the view and is not limited to it: a frame scrolled
// out to the left gives a negative value, one to the right a value past the client width. Callers
// have to test for that, as MarkerAt does.
int Geometry::SampleToScreen(std::uint32_t frame) const
{
    if (length == 0)
        return 0;
    if (zoom > 0)
        return Saturate32(std::int64_t(frame >> (zoom - 1)) - scrollPos);
    if (zoom < 0)
        return Saturate32((std::int64_t(frame) - scrollPos) * (std::int64_t(1) << (-zoom - 1)));
    return Saturate32(std::int64_t(frame) * TotalWidth() / std::int64_t(length));
}

// Gives the first frame of the pixel: at zoom 3, scrolled by 100, x = 10 yields 110 * 4 = 440, and
// SampleToScreen turns 440 to 443 back into 10. An x outside the view is allowed, as when the
// mouse is dragged past an edge.
std::uint32_t Geometry::ScreenToSample(int x) const
{
    if (length == 0)
        return 0;
    std::int64_t frame;
    if (zoom > 0)
        frame = (std::int64_t(x) + scrollPos) * (std::int64_t(1) << (zoom - 1));
    else if (zoom < 0)
        frame = (std::int64_t(x) >> (-zoom - 1)) + scrollPos;
    else
    {
        const int total = TotalWidth();
        frame = total == 0 ? 0 : std::int64_t(std::max(x, 0)) * length / total;
    }
    // Left of the sample is its first frame; right of it the end.
    return std::uint32_t(std::clamp<std::int64_t>(frame, 0, length));
}

// The zoom at which the given frames roughly fill the width. 4000 frames on 800 pixels are 5 per
// pixel; log2(5) + 1 is 3.32, which is rounded up to zoom 4, so 8 frames share a pixel and 500
// pixels are used. The result is never 0, since that value means the fitted view. Without frames
// or width it lies just above MaxZoom, which ZoomStep treats as having no place in its list. Long
// samples can exceed MaxZoom too.
int ZoomForFrames(std::uint32_t frames, int clientWidth)
{
    if (clientWidth <= 0 || frames == 0)
        return MaxZoom + 1;
    // The factor is 1 / log10(2) and turns the decimal logarithm into a binary one.
    double x = std::log10(double(frames) / double(clientWidth)) * 3.321928094887362 + 1.0;
    if (x <= 0.0)
        x -= 2.0;
    return int(x + (x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0)));
}

std::optional<int> ZoomStep(int currentZoom, int direction, std::uint32_t length, int clientWidth)
{
    if (direction == 0)
        return std::nullopt;
    // Runs from the finest zoom to the coarsest, so stepping in moves towards the front. 1 and -1
    // both mean one pixel per frame, hence only 1 is listed. The 0 at the end is the fallback
    // place for the fitted view.
    std::array<int, 16> list{-6, -5, -4, -3, -2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
    if (clientWidth > 0 && length > 0)
    {
        // Auto sits between the zoom just finer than the fit and the fit itself.
        const int fit = std::max(ZoomForFrames(length, clientWidth), MinZoom);
        if (fit <= MaxZoom)
        {
            auto at = std::find(list.begin(), list.end() - 1, fit);
            if (at != list.end() - 1)
            {
                // Shifts the entries from the fit onwards back by one, over the trailing 0, and
                // puts 0 in the gap. With a fit of 4 the list reads 3, 0, 4, 5, so zooming in from
                // 4 gives the fitted view and the next step gives 3.
                std::move_backward(at, list.end() - 1, list.end());
                *at = 0;
            }
        }
    }
    // A zoom that isn't listed gets the index one past the end: zooming in then takes the last
    // entry, and zooming out returns nothing.
    const std::size_t index = std::size_t(std::find(list.begin(), list.end(), currentZoom) - list.begin());
    if (direction > 0)
    {
        if (index == 0)
            return std::nullopt;
        return list[index - 1];
    }
    if (index + 1 >= list.size())
        return std::nullopt;
    return list[index + 1];
}

// With a centre frame the new position puts that frame in the middle of the view; a negative one
// means none is wanted, and the view keeps its relative place in the sample. For frame 8000 and a
// client of 800 pixels, zoom 3 gives 8000 / 4 - 400 = 1600 pixels, while zoom -3 gives 8000 - 400
// / 4 = 7900 frames.
int ScrollForZoom(const Geometry &oldGeometry, const Geometry &newGeometry, std::int64_t centreFrame)
{
    const int limit = newGeometry.ScrollLimit();
    const int zoom = newGeometry.zoom;
    if (centreFrame >= 0)
    {
        const int half = newGeometry.clientWidth / 2;
        std::int64_t position;
        if (zoom >= 2)
            position = (centreFrame >> (zoom - 1)) - half;
        else if (zoom <= -2)
            position = centreFrame - (half >> (-zoom - 1));
        else
            position = centreFrame - half;
        // std::clamp needs its lower bound not above the upper one, so a negative limit must not
        // reach it.
        if (limit >= 0)
            position = std::clamp<std::int64_t>(position, 0, limit);
        return Saturate32(position);
    }
    // The share of the sample to the left of the old view, applied to the new limit. A view that
    // was fitted starts at frame 0 and so stays at the start.
    const float ratio =
        oldGeometry.length == 0 ? 0.0f : float(oldGeometry.FirstVisibleFrame()) / float(oldGeometry.length);
    return int(float(limit) * ratio);
}

// With 8 segments over 1000 frames a step is 125 frames: frame 300 lies at 2.4 steps and goes to
// 250, frame 320 at 2.56 and goes to 375. A grid with steps of one frame or less leaves the frame
// alone; the same test catches a length of 0 before the division.
std::uint32_t SnapToGrid(std::uint32_t frame, std::uint32_t segments, std::uint32_t length)
{
    if (segments == 0 || segments >= length)
        return frame;
    const double step = double(length) / double(segments);
    const double perStep = 1.0 / step;
    return RoundToFrame(std::round(frame * perStep) * step);
}

std::vector<std::uint32_t> GridFrames(std::uint32_t fromFrame, std::uint32_t toFrame, std::uint32_t segments,
                                      std::uint32_t length)
{
    std::vector<std::uint32_t> frames;
    if (segments == 0 || segments >= length || length == 0)
        return frames;
    const double perFrame = double(segments) / double(length);
    const double frameStep = double(length) / double(segments);
    // The line at frame 0 is left out. Both ends are rounded to the nearest line, so one just
    // outside the range can be included: 8 segments over 1000 frames, asked for 300 to 320, give
    // 250 and 375.
    const std::uint32_t first = std::max<std::uint32_t>(RoundToFrame(fromFrame * perFrame), 1);
    const std::uint32_t last = std::min(RoundToFrame(toFrame * perFrame), segments);
    for (std::uint64_t i = first; i <= last; i++)
        frames.push_back(RoundToFrame(double(i) * frameStep));
    return frames;
}

// Points 0 and 1 are the start and end of the normal loop, 2 and 3 those of the sustain loop. The
// nearest one within reach wins; at equal distance the one found first stays, except for the case
// below.
std::optional<int> MarkerAt(const Geometry &geometry, const LoopMarkers &markers, int x, int reach)
{
    if (geometry.length == 0)
        return std::nullopt;
    const std::uint32_t first = geometry.FirstVisibleFrame();
    std::optional<int> best;
    // One more than the reach, so a marker exactly at the reach still counts.
    std::int64_t bestDistance = std::int64_t(reach) + 1;
    for (int i = 0; i < 4; i++)
    {
        if (!(i < 2 ? markers.LoopShown(first) : markers.SustainShown(first)))
            continue;
        const int at = geometry.SampleToScreen(markers.points[i]);
        if (at < 0 || at >= geometry.clientWidth)
            continue;
        const std::int64_t distance = std::abs(std::int64_t(x) - at);
        if (distance > reach)
            continue;
        // A start and an end on one pixel: the pointer's side says which the user reaches for.
        const bool sameLoop = best && (*best / 2 == i / 2);
        // With start and end both at pixel 100, x = 103 picks the end and x = 98 the start.
        // Without this the start would win on both sides and the end could not be pulled away.
        if (distance < bestDistance || (distance == bestDistance && sameLoop && x > at))
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Keeps at least 4 frames between the two points of a loop. The start may move from 0 to 4 before
// the end, the end from 4 after the start to the sample's length; when the other point leaves no
// such room there is no result.
std::optional<std::uint32_t> DraggedLoopPoint(std::uint32_t frame, bool isStart, std::uint32_t otherEnd,
                                              std::uint32_t length, std::uint32_t gridSegments)
{
    constexpr std::uint32_t MinLoop = 4;
    const std::uint64_t lowest = isStart ? 0 : std::uint64_t(otherEnd) + MinLoop;
    const std::uint64_t highest = isStart ? (otherEnd >= MinLoop ? otherEnd - MinLoop : 0) : length;
    if (isStart ? otherEnd < MinLoop || otherEnd > length : lowest > highest)
        return std::nullopt;
    const std::uint32_t snapped = SnapToGrid(std::min(frame, length), gridSegments, length);
    // The limits come after the grid and override it. With 1000 frames, 8 segments and a start at
    // 248, an end dragged to 240 snaps to 250, which is too close, and becomes 252, off the grid.
    return std::uint32_t(std::clamp<std::uint64_t>(snapped, lowest, highest));
}

namespace
{
// The channels share the height in equal strips. The top row of a strip gives `hi`, and each pixel
// below it takes off range / h: with a height of 200 and two channels, y = 150 in channel 1 is 50
// rows down its strip of 100, so at 16 bits it gives 32767 - 32767 = 0. Rows outside the strip
// stop at `lo` or `hi`.
int DrawValue(int y, int top, int bottom, unsigned channel, unsigned channels, int range, int lo, int hi)
{
    const int h = (bottom - top) / int(std::max(channels, 1u));
    if (h == 0)
        return 0;
    const std::int64_t value = (std::int64_t(top) + std::int64_t(h) * channel - y) * range / h + hi;
    return int(std::clamp<std::int64_t>(value, lo, hi));
}
} // namespace

int DrawValueFromY16(int y, int top, int bottom, unsigned channel, unsigned channels)
{
    return DrawValue(y, top, bottom, channel, channels, 65535, -32768, 32767);
}

int DrawValueFromY8(int y, int top, int bottom, unsigned channel, unsigned channels)
{
    return DrawValue(y, top, bottom, channel, channels, 255, -128, 127);
}

// `data` points at the wanted channel's first value. No frames give the inverted pair 32767 and
// -32768, which leaves the other side unchanged when merged; the vector versions rely on this for
// an empty tail.
MinMax FindMinMax16Scalar(const std::int16_t *data, std::size_t frames, unsigned stride)
{
    MinMax result{32767, -32768};
    for (std::size_t i = 0; i < frames; i++)
    {
        const int v = data[i * stride];
        result.min = std::min(result.min, v);
        result.max = std::max(result.max, v);
    }
    return result;
}

MinMax FindMinMax8Scalar(const std::int8_t *data, std::size_t frames, unsigned stride)
{
    MinMax result{127, -128};
    for (std::size_t i = 0; i < frames; i++)
    {
        const int v = data[i * stride];
        result.min = std::min(result.min, v);
        result.max = std::max(result.max, v);
    }
    return result;
}

// Both vector loops accumulate every lane and reduce only the lanes of the wanted channel at the end: with two
// channels the even lanes. They stop a frame early for stereo, so no load reaches past the channel's last value.
MinMax FindMinMax16(const std::int16_t *data, std::size_t frames, unsigned stride)
{
    const std::size_t perVector = 8 / stride;
    std::size_t done = 0;
    MinMax result{32767, -32768};
    if (frames >= perVector * 2)
    {
        __m128i vmin = _mm_set1_epi16(32767), vmax = _mm_set1_epi16(-32768);
        // For 8 stereo frames a vector holds 4; the first load passes as 0 + 4 + 1 <= 8, the
        // second would need 9, so the last 4 frames go to the scalar tail. For the right channel,
        // whose data starts one value in, that second load would read one value too far.
        for (; done + perVector + (stride - 1) <= frames; done += perVector)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + done * stride));
            vmin = _mm_min_epi16(vmin, v);
            vmax = _mm_max_epi16(vmax, v);
        }
        alignas(16) std::int16_t mins[8], maxs[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(mins), vmin);
        _mm_store_si128(reinterpret_cast<__m128i *>(maxs), vmax);
        for (unsigned lane = 0; lane < 8; lane += stride)
        {
            result.min = std::min<int>(result.min, mins[lane]);
            result.max = std::max<int>(result.max, maxs[lane]);
        }
    }
    const MinMax tail = FindMinMax16Scalar(data + done * stride, frames - done, stride);
    return {std::min(result.min, tail.min), std::max(result.max, tail.max)};
}

MinMax FindMinMax8(const std::int8_t *data, std::size_t frames, unsigned stride)
{
    const std::size_t perVector = 16 / stride;
    std::size_t done = 0;
    MinMax result{127, -128};
    if (frames >= perVector * 2)
    {
        // SSE2 compares bytes only unsigned: flip the sign bit on the way in and out.
        const __m128i bias = _mm_set1_epi8(char(0x80));
        // In flipped form these are 127 and -128, the same starting pair the scalar version uses.
        // Flipping maps -128..127 onto 0..255 in order, so -3 is compared as 125 and comes back as
        // 125 - 128.
        __m128i vmin = _mm_set1_epi8(char(0xFF)), vmax = _mm_setzero_si128();
        for (; done + perVector + (stride - 1) <= frames; done += perVector)
        {
            const __m128i v =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + done * stride)), bias);
            vmin = _mm_min_epu8(vmin, v);
            vmax = _mm_max_epu8(vmax, v);
        }
        alignas(16) std::uint8_t mins[16], maxs[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(mins), vmin);
        _mm_store_si128(reinterpret_cast<__m128i *>(maxs), vmax);
        for (unsigned lane = 0; lane < 16; lane += stride)
        {
            result.min = std::min(result.min, int(mins[lane]) - 128);
            result.max = std::max(result.max, int(maxs[lane]) - 128);
        }
    }
    const MinMax tail = FindMinMax8Scalar(data + done * stride, frames - done, stride);
    return {std::min(result.min, tail.min), std::max(result.max, tail.max)};
}

// Forgets the pointer without freeing anything: the cache does not own the sample data. An empty
// length also makes Columns return no columns until the next Build.
void WaveformCache::Clear()
{
    m_Data = nullptr;
    m_Length = 0;
    for (auto &channel : m_Levels)
        for (auto &level : channel)
            level.clear();
}

MinMax WaveformCache::Scan(unsigned channel, std::uint32_t start, std::uint32_t frames) const
{
    if (m_SixteenBit)
        return FindMinMax16(static_cast<const std::int16_t *>(m_Data) + std::size_t(start) * m_Channels + channel,
                            frames, m_Channels);
    return FindMinMax8(static_cast<const std::int8_t *>(m_Data) + std::size_t(start) * m_Channels + channel, frames,
                       m_Channels);
}

// Keeps the pointer, since Range still scans the data at block edges. The data must therefore stay
// in place while the cache is used, and has to be built again after a change, or the blocks would
// show old values.
void WaveformCache::Build(const void *data, std::uint32_t length, unsigned channels, bool sixteenBit)
{
    Clear();
    if (data == nullptr || length == 0)
        return;
    m_Data = data;
    m_Length = length;
    m_Channels = std::clamp(channels, 1u, 2u);
    m_SixteenBit = sixteenBit;
    BuildFinestLevel();
    for (unsigned ch = 0; ch < m_Channels; ch++)
    {
        for (int lv = 1; lv < 3; lv++)
        {
            const auto &finer = m_Levels[ch][lv - 1];
            auto &coarser = m_Levels[ch][lv];
            const unsigned ratio = 1u << (LevelShift[lv] - LevelShift[lv - 1]);
            // Counts whole blocks only; frames after the last one are left to the finer levels or
            // the scan. This also keeps the index into the finer level within bounds, because a
            // whole coarse block consists of whole finer ones.
            coarser.resize(length >> LevelShift[lv]);
            for (std::size_t b = 0; b < coarser.size(); b++)
            {
                MinMax mm{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
                for (unsigned i = 0; i < ratio; i++)
                {
                    const MinMax &f = finer[b * ratio + i];
                    mm.min = std::min(mm.min, f.min);
                    mm.max = std::max(mm.max, f.max);
                }
                coarser[b] = mm;
            }
        }
    }
}

// One pass over the data for both channels: interleaved values land in alternating lanes, so the even lanes of
// the accumulated vectors hold the left channel and the odd lanes the right one.
void WaveformCache::BuildFinestLevel()
{
    const std::size_t blocks = m_Length >> LevelShift[0];
    for (unsigned ch = 0; ch < m_Channels; ch++)
        m_Levels[ch][0].resize(blocks);
    // Has to be a multiple of the values per load, 8 at 16 bits and 16 at 8 bits. Otherwise a
    // block's last load would take in values of the next block or, at the end, read past the data.
    const std::size_t valuesPerBlock = (std::size_t(1) << LevelShift[0]) * m_Channels;
    for (std::size_t b = 0; b < blocks; b++)
    {
        if (m_SixteenBit)
        {
            const auto *p = static_cast<const std::int16_t *>(m_Data) + b * valuesPerBlock;
            __m128i vmin = _mm_set1_epi16(32767), vmax = _mm_set1_epi16(-32768);
            for (std::size_t i = 0; i < valuesPerBlock; i += 8)
            {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
                vmin = _mm_min_epi16(vmin, v);
                vmax = _mm_max_epi16(vmax, v);
            }
            alignas(16) std::int16_t mins[8], maxs[8];
            _mm_store_si128(reinterpret_cast<__m128i *>(mins), vmin);
            _mm_store_si128(reinterpret_cast<__m128i *>(maxs), vmax);
            for (unsigned ch = 0; ch < m_Channels; ch++)
            {
                MinMax mm{32767, -32768};
                for (unsigned lane = ch; lane < 8; lane += m_Channels)
                {
                    mm.min = std::min<int>(mm.min, mins[lane]);
                    mm.max = std::max<int>(mm.max, maxs[lane]);
                }
                m_Levels[ch][0][b] = mm;
            }
        }
        else
        {
            const auto *p = static_cast<const std::int8_t *>(m_Data) + b * valuesPerBlock;
            const __m128i bias = _mm_set1_epi8(char(0x80));
            __m128i vmin = _mm_set1_epi8(char(0xFF)), vmax = _mm_setzero_si128();
            for (std::size_t i = 0; i < valuesPerBlock; i += 16)
            {
                const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), bias);
                vmin = _mm_min_epu8(vmin, v);
                vmax = _mm_max_epu8(vmax, v);
            }
            alignas(16) std::uint8_t mins[16], maxs[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(mins), vmin);
            _mm_store_si128(reinterpret_cast<__m128i *>(maxs), vmax);
            for (unsigned ch = 0; ch < m_Channels; ch++)
            {
                MinMax mm{127, -128};
                for (unsigned lane = ch; lane < 16; lane += m_Channels)
                {
                    mm.min = std::min(mm.min, int(mins[lane]) - 128);
                    mm.max = std::max(mm.max, int(maxs[lane]) - 128);
                }
                m_Levels[ch][0][b] = mm;
            }
        }
    }
}

// The range must lie within the sample, which Columns sees to. An empty range returns the inverted
// starting pair.
MinMax WaveformCache::Range(unsigned channel, std::uint32_t start, std::uint32_t frames) const
{
    channel = std::min(channel, m_Channels - 1);
    const std::uint32_t end = start + frames;
    MinMax result{m_SixteenBit ? 32767 : 127, m_SixteenBit ? -32768 : -128};
    auto merge = [&result](const MinMax &mm)
    {
        result.min = std::min(result.min, mm.min);
        result.max = std::max(result.max, mm.max);
    };
    // Coarsest level first; what its whole blocks leave at either edge goes to the finer levels, and what the
    // finest level leaves is scanned.
    struct Span
    {
        std::uint32_t from, to;
    };
    // More than two are never in use: what a level leaves has one end on its block boundary, which
    // is a boundary of the finer levels too, so each piece can only leave one further piece.
    Span spans[2 * 3 + 2];
    int spanCount = 0;
    spans[spanCount++] = {start, end};
    for (int lv = 2; lv >= 0; lv--)
    {
        const unsigned shift = LevelShift[lv];
        const auto &blocks = m_Levels[channel][lv];
        Span next[2 * 3 + 2];
        int nextCount = 0;
        for (int s = 0; s < spanCount; s++)
        {
            // The start is rounded up and the end down to whole blocks. Were blocks 16 frames
            // long, 10 to 50 would give b0 = 1 and b1 = 3: the blocks cover 16 to 48, and 10 to 16
            // and 48 to 50 go on to the next level. The sum is 64 bits wide so that a start near
            // the top of the 32-bit range can't wrap.
            const std::uint64_t b0 = (std::uint64_t(spans[s].from) + (1u << shift) - 1) >> shift;
            const std::uint64_t b1 = std::min<std::uint64_t>(spans[s].to >> shift, blocks.size());
            if (b0 >= b1)
            {
                next[nextCount++] = spans[s];
                continue;
            }
            for (std::uint64_t b = b0; b < b1; b++)
                merge(blocks[b]);
            if (spans[s].from < std::uint32_t(b0 << shift))
                next[nextCount++] = {spans[s].from, std::uint32_t(b0 << shift)};
            if (std::uint32_t(b1 << shift) < spans[s].to)
                next[nextCount++] = {std::uint32_t(b1 << shift), spans[s].to};
        }
        std::copy(next, next + nextCount, spans);
        spanCount = nextCount;
    }
    for (int s = 0; s < spanCount; s++)
        if (spans[s].to > spans[s].from)
            merge(Scan(channel, spans[s].from, spans[s].to - spans[s].from));
    return result;
}

namespace
{
// The stepping of the column drawing; `minMax(start, n)` gives each column's values.
template <typename F>
void StepColumns(int zoom, std::uint32_t count, int width, std::vector<MinMax> &out, F &&minMax)
{
    out.clear();
    if (count == 0 || width <= 0)
        return;
    // At a positive zoom a last column that would be only partly filled is dropped, so 3 frames at
    // 4 per pixel give no columns. Otherwise the frames are spread over the full width.
    const std::uint32_t columns =
        zoom > 0 ? std::min<std::uint32_t>(count >> std::min(zoom - 1, 31), std::uint32_t(width)) : std::uint32_t(width);
    // Frames per column with 16 fractional bits; `frac` carries the remainder on, so rounding
    // doesn't add up from column to column.
    const std::uint64_t step =
        zoom > 0 ? (std::uint64_t(1) << (zoom - 1)) << 16 : (std::uint64_t(count) << 16) / std::uint64_t(width);
    std::uint64_t frame = 0, frac = 0;
    out.reserve(columns);
    for (std::uint32_t x = 0; x < columns; x++)
    {
        const std::uint64_t acc = frac + step;
        // Rounded up, so that a frame cut by a column's edge counts in both columns. 1000 frames
        // on 300 pixels are 3.33 per column: the first takes frames 0 to 3, the second starts at 3
        // again. With 100 frames on 400 pixels, four columns in a row show the same frame.
        std::uint64_t n = (acc + 0xFFFF) >> 16;
        const std::uint64_t start = std::min<std::uint64_t>(frame, count - 1);
        if (start + n > count)
            n = count - start;
        // With the limits above, each column asks for at least one existing frame, so no inverted
        // pair reaches the drawing.
        n = std::max<std::uint64_t>(n, 1);
        out.push_back(minMax(std::uint32_t(start), std::uint32_t(n)));
        frame = start + (acc >> 16);
        frac = acc & 0xFFFF;
    }
}
} // namespace

void WaveformCache::Columns(unsigned channel, int zoom, std::uint32_t first, std::uint32_t count, int width,
                            std::vector<MinMax> &out) const
{
    if (first >= m_Length)
    {
        out.clear();
        return;
    }
    // Keeps first + start + n within the sample for Range, which does not check it.
    count = std::min(count, m_Length - first);
    StepColumns(zoom, count, width, out,
                [&](std::uint32_t start, std::uint32_t n) { return Range(channel, first + start, n); });
}

// Works without a cache and shares the stepping with Columns, so both divide the frames among the
// columns alike. `data` points at the first frame to draw, and `count` frames must exist from
// there, since nothing here knows the sample's length.
void ColumnsByScan(const void *data, bool sixteenBit, unsigned channels, unsigned channel, int zoom,
                   std::uint32_t count, int width, std::vector<MinMax> &out)
{
    StepColumns(zoom, count, width, out,
                [&](std::uint32_t start, std::uint32_t n)
                {
                    if (sixteenBit)
                        return FindMinMax16Scalar(static_cast<const std::int16_t *>(data) +
                                                      std::size_t(start) * channels + channel,
                                                  n, channels);
                    return FindMinMax8Scalar(static_cast<const std::int8_t *>(data) + std::size_t(start) * channels +
                                                 channel,
                                             n, channels);
                });
}

} // namespace SampleViewMath
