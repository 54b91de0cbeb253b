#pragma once

// The pattern view's geometry in pixels and the conversions between pixels and cursor positions, free of any
// widget so that they can be checked alone.
//
// Row r of the shown pattern is drawn at screen row r + spare rows - first visible row, below the channel header
// and right of the row-number column; one channel column holds the shown elements and a 4-pixel separator.

#include "zikdesk/pattern/PatternCursor.h"
#include "zikdesk/pattern/PatternFont.h"

#include <cstdint>

struct PatternGeometry
{
    std::int32_t headerWidth = 32;  // row-number column
    std::int32_t headerHeight = 16; // channel header, meter and plug-in lines included
    std::int32_t pluginRowHeight = 0;
    std::int32_t channelWidth = 0;
    std::int32_t rowHeight = 0;
    std::int32_t spareRows = 0;
    std::int32_t firstVisibleRow = 0;
    std::int32_t firstVisibleChannel = 0;
    std::int32_t detailLevel = 4; // 0 note, 1 + instrument, 2 + volume, 3 and 4 everything
    // The element widths of the current font, copied so that the conversions need no font.
    std::int32_t elementWidth[PatternFont::NumElements] = {};
};

// The metrics of the given font, detail level, dpi and header lines; the scroll state is kept.
void RecalcCellMetrics(PatternGeometry &g, const PatternFont &font, int dpiX, int dpiY, bool showMeters,
                       bool showPluginNames);
// Width of one channel column at the detail level, separator included.
std::int32_t ChannelColumnWidth(const PatternFont &font, std::int32_t detailLevel);

struct PatternPoint
{
    std::int32_t x = 0, y = 0;
    bool operator==(const PatternPoint &) const = default;
};

PatternPoint CursorToPoint(const PatternGeometry &g, PatternCursor cursor);
// `smoothOffset` is the current smooth-scroll offset in pixels (rows are drawn that much higher).
PatternCursor PointToCursor(const PatternGeometry &g, std::int32_t x, std::int32_t y, std::int32_t smoothOffset);

// The first visible row or channel for a scroll position: the division rounds up.
std::int32_t FirstVisibleFromScroll(std::int32_t scroll, std::int32_t unit);

// Blank rows kept above row 0 and below the last row so that the active row stays centred.
std::int32_t CentredSpareRows(std::int32_t clientHeight, std::int32_t headerHeight, std::int32_t rowHeight);

// The play state smooth scrolling interpolates between.
struct SmoothScrollState
{
    std::uint32_t playRow = 0, nextPlayRow = 0, playTick = 0, ticksPerRow = 1;
};
// Pixels the rows are drawn higher while following playback; the caller checks whether it is active at all.
std::int32_t SmoothScrollPixels(std::int32_t rowHeight, const SmoothScrollState &s);

// Update hints: whether a pattern-data hint for `item` concerns what the view shows. `shown` is the shown pattern;
// `previous` and `next` are the neighbour patterns that count (0xFFFF when there is none).
struct HintNeighbours
{
    std::uint16_t shown = 0;
    std::uint16_t previous = 0xFFFF;
    std::uint16_t next = 0xFFFF;
};

// What the view does for a hint.
struct PatternHintAction
{
    bool ignore = false;          // sent by the view itself
    bool rebuildOptions = false;  // font, palette, metrics, scroll range, whole client area; nothing else
    bool repaintHeader = false;   // with the scroll range
    bool followOrder = false;     // show the current order's pattern when it differs
    bool repaintGrid = false;     // everything below the header
    std::int32_t repaintRow = -1; // a single row of the shown pattern
};
PatternHintAction FilterPatternHint(std::uint32_t hint, bool fromSelf, const HintNeighbours &neighbours);
