#pragma once

// The sample view's zoom and coordinate arithmetic, and the min/max cache that makes the zoomed-out waveform
// cheap. Nothing here knows Qt, so the maths is tested and benchmarked on its own.
//
// Zoom: 0 fits the whole sample into the client width; 1 is one frame per pixel; 2..10 are 2^(zoom-1) frames per
// pixel; -2..-6 are 2^(-zoom-1) pixels per frame, where the horizontal scroll position counts frames.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace SampleViewMath
{
inline constexpr int MaxZoom = 10;
inline constexpr int MinZoom = -6;

struct Geometry
{
    int zoom = 0;
    int scrollPos = 0;       // horizontal scroll position (pixels, or frames at negative zoom)
    int clientWidth = 0;     // right - left of the client rectangle
    std::uint32_t length = 0; // frames; 0 when the sample has no data
    // The total scroll width this geometry implies (the auto zoom spreads the sample over the client).
    int TotalWidth() const;
    std::uint32_t FirstVisibleFrame() const;
    int SampleToScreen(std::uint32_t frame) const;
    std::uint32_t ScreenToSample(int x) const;
    // The scroll limit: total width minus the client width.
    int ScrollLimit() const { return TotalWidth() - clientWidth; }
};

// The total scroll width for a zoom.
int TotalScrollWidth(int zoom, std::uint32_t length, int clientWidth);

// The zoom that shows n frames across the width: 11 (out of range) for width or n of 0.
int ZoomForFrames(std::uint32_t frames, int clientWidth);

// The zoom one step in (direction > 0) or out (< 0) from the current one, auto sitting next to the fit zoom;
// nullopt when the step goes past either end of the list or the direction is 0.
std::optional<int> ZoomStep(int currentZoom, int direction, std::uint32_t length, int clientWidth);

// The new horizontal scroll position after a zoom change: centred on a frame, or (centre < 0) keeping the old
// first visible frame's share of the sample.
int ScrollForZoom(const Geometry &oldGeometry, const Geometry &newGeometry, std::int64_t centreFrame);

// Snaps a frame to the nearest of `segments` equal grid steps when the grid is finer than the sample.
std::uint32_t SnapToGrid(std::uint32_t frame, std::uint32_t segments, std::uint32_t length);

// The grid lines' frames visible between two frames (first..last segment boundary); empty without a grid.
std::vector<std::uint32_t> GridFrames(std::uint32_t fromFrame, std::uint32_t toFrame, std::uint32_t segments,
                                      std::uint32_t length);

// The loop and sustain loop markers the mouse can take hold of, in the order loop start, loop end, sustain start,
// sustain end. A loop shows its markers when it is not empty and does not end before the first visible frame.
struct LoopMarkers
{
    std::uint32_t points[4] = {};
    bool LoopShown(std::uint32_t firstFrame) const { return points[1] > firstFrame && points[0] < points[1]; }
    bool SustainShown(std::uint32_t firstFrame) const { return points[3] > firstFrame && points[2] < points[3]; }
};

// The marker (0..3, as in LoopMarkers) drawn within `reach` pixels of x, the nearest one; nullopt for none. Where
// a loop's start and end fall on the same pixel, the pointer's side picks: right of it the end, else the start.
std::optional<int> MarkerAt(const Geometry &geometry, const LoopMarkers &markers, int x, int reach);

// Where a dragged marker lands for the frame under the pointer: on the grid when there is one, at least four
// frames from the other end of its loop (as the menu's loop point commands want) and within the sample. nullopt
// when the loop leaves no room for the point.
std::optional<std::uint32_t> DraggedLoopPoint(std::uint32_t frame, bool isStart, std::uint32_t otherEnd,
                                              std::uint32_t length, std::uint32_t gridSegments);

// Draw mode: the value a y coordinate gives in the band of channel `channel` of `channels` (height h each). The
// band's top gives the maximum, its bottom the minimum. Callers make sure the band is at least a pixel high.
int DrawValueFromY16(int y, int top, int bottom, unsigned channel, unsigned channels);
int DrawValueFromY8(int y, int top, int bottom, unsigned channel, unsigned channels);

// Minimum and maximum of one channel over n frames (stride = channel count), starting values 32767 / -32768
// (16-bit) or 127 / -128 (8-bit). The SSE2 variants give the same result.
struct MinMax
{
    int min, max;
};
MinMax FindMinMax16Scalar(const std::int16_t *data, std::size_t frames, unsigned stride);
MinMax FindMinMax8Scalar(const std::int8_t *data, std::size_t frames, unsigned stride);
MinMax FindMinMax16(const std::int16_t *data, std::size_t frames, unsigned stride);
MinMax FindMinMax8(const std::int8_t *data, std::size_t frames, unsigned stride);

// Per channel a pyramid of block minima and maxima (256, 4096 and 65536 frames per block), so that the min/max of
// any range costs the raw scans at its edges plus a few block look-ups.
class WaveformCache
{
public:
    static constexpr unsigned LevelShift[3] = {8, 12, 16};

    // Builds the pyramid for the data; the data must stay alive and unchanged until the next Build or Clear.
    void Build(const void *data, std::uint32_t length, unsigned channels, bool sixteenBit);
    void Clear();
    bool IsBuilt() const { return m_Data != nullptr; }
    const void *Data() const { return m_Data; }
    std::uint32_t Length() const { return m_Length; }
    unsigned Channels() const { return m_Channels; }
    bool SixteenBit() const { return m_SixteenBit; }

    // Exactly the min/max scan of n frames from `start` of a channel (n > 0, start + n <= length).
    MinMax Range(unsigned channel, std::uint32_t start, std::uint32_t frames) const;

    // The columns of the zoomed-out drawing for a channel: the frames each column covers follow a 16.16
    // fixed-point step (2^(zoom-1) frames for zoom > 0, count / width for auto), starting at `first`;
    // `count` frames are available from there. Fills one entry per column.
    void Columns(unsigned channel, int zoom, std::uint32_t first, std::uint32_t count, int width,
                 std::vector<MinMax> &out) const;

private:
    MinMax Scan(unsigned channel, std::uint32_t start, std::uint32_t frames) const;
    void BuildFinestLevel();

    const void *m_Data = nullptr;
    std::uint32_t m_Length = 0;
    unsigned m_Channels = 1;
    bool m_SixteenBit = false;
    // [channel][level] block minima/maxima.
    std::vector<MinMax> m_Levels[2][3];
};

// The column geometry without a cache: the reference the cache is checked against.
void ColumnsByScan(const void *data, bool sixteenBit, unsigned channels, unsigned channel, int zoom,
                   std::uint32_t count, int width, std::vector<MinMax> &out);

} // namespace SampleViewMath
