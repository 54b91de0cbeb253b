/*
 * Converts between pattern cursor positions and pixels, and works out the metrics, scroll values
 * and repaint decisions the pattern view needs. RecalcCellMetrics has to fill the geometry from
 * the current font first, because both cursor conversions read the widths and heights it stores.
 * They also use the scroll position and spare rows, which it leaves alone. The remaining functions
 * depend on nothing but their arguments.
 */
#include "zikdesk/pattern/PatternGeometry.h"

#include <algorithm>
#include <limits>

namespace
{

std::int32_t MulDiv96(std::int32_t value, int dpi)
{
    // Adding 48 rounds to the nearest pixel, halves upwards: 29 at 144 dpi is 43.5 and gives 44.
    // The 64-bit product cannot overflow.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(value) * dpi + 48) / 96);
}

// Pixels from the start of a channel column to the column kind.
std::int32_t ElementOffset(const PatternGeometry &g, std::uint32_t column)
{
    std::int32_t x = 0;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(column, 4); ++i)
        x += g.elementWidth[i];
    return x;
}

} // namespace

std::int32_t ChannelColumnWidth(const PatternFont &font, std::int32_t detailLevel)
{
    // The small font gives 16 + 4 = 20 at level 0, 34 with the instrument and 70 at level 3 or
    // above, which equals the font's own channel width.
    std::int32_t width = font.elementWidth[PatternFont::Note] + 4;
    if (detailLevel > 0)
        width += font.elementWidth[PatternFont::Instrument];
    if (detailLevel > 1)
        width += font.elementWidth[PatternFont::Volume];
    if (detailLevel > 2)
        width += font.elementWidth[PatternFont::EffectLetter] + font.elementWidth[PatternFont::Parameter];
    return width;
}

void RecalcCellMetrics(PatternGeometry &g, const PatternFont &font, int dpiX, int dpiY, bool showMeters,
                       bool showPluginNames)
{
    g.headerWidth = MulDiv96(32, dpiX);
    // Computed before the header height, which includes it. The header sizes follow the dpi, while
    // the cell sizes below are taken from the font unscaled.
    g.pluginRowHeight = showPluginNames ? MulDiv96(16, dpiY) : 0;
    g.headerHeight = MulDiv96(showMeters ? 29 : 16, dpiY) + g.pluginRowHeight;
    g.channelWidth = ChannelColumnWidth(font, g.detailLevel);
    g.rowHeight = font.rowHeight;
    std::copy(std::begin(font.elementWidth), std::end(font.elementWidth), g.elementWidth);
}

PatternPoint CursorToPoint(const PatternGeometry &g, PatternCursor cursor)
{
    PatternPoint p;
    // With small font widths, first visible channel 1 and a 32-pixel header, channel 2 column 2 is
    // at 30 + 70 + 32 = 132. Positions left of the grid or above it are clamped to its edge; those
    // beyond the other edges are returned as they are.
    const std::int64_t x = ElementOffset(g, cursor.GetColumn()) +
                           (static_cast<std::int64_t>(cursor.GetChannel()) - g.firstVisibleChannel) * g.channelWidth;
    p.x = static_cast<std::int32_t>(std::max<std::int64_t>(0, x)) + g.headerWidth;
    const std::int64_t rows = static_cast<std::int64_t>(cursor.GetRow()) + g.spareRows - g.firstVisibleRow;
    p.y = g.headerHeight + static_cast<std::int32_t>(std::max<std::int64_t>(0, rows * g.rowHeight));
    return p;
}

PatternCursor PointToCursor(const PatternGeometry &g, std::int32_t x, std::int32_t y, std::int32_t smoothOffset)
{
    std::int32_t channel = 0;
    std::uint32_t column = 0;
    if (x < g.headerWidth || g.channelWidth <= 0)
    {
        // Left of the grid the result is column 0 of the channel before the first visible one, or
        // of channel 0 if there is none. This branch also keeps a zero channel width out of the
        // division.
        channel = std::max(0, g.firstVisibleChannel - 1);
    }
    else
    {
        channel = g.firstVisibleChannel + (x - g.headerWidth) / g.channelWidth;
        // The parameter is reached only past the first four elements; right of the last element of a lower
        // detail level the result is one past it, which the cursor move clamps.
        const std::int32_t limit = std::min(g.detailLevel + 1, 4);
        // For the small font at full detail, offset 50 passes the sums 16, 30 and 48 and stops at
        // 55, which is column 3. Offset 60 passes all four and gives column 4, as does the
        // separator.
        const std::int32_t offset = (x - g.headerWidth) % g.channelWidth;
        std::int32_t sum = 0;
        column = static_cast<std::uint32_t>(limit);
        for (std::int32_t i = 0; i < limit; ++i)
        {
            sum += g.elementWidth[i];
            if (sum > offset)
            {
                column = static_cast<std::uint32_t>(i);
                break;
            }
        }
    }
    std::int32_t row = 0;
    if (g.rowHeight > 0)
    {
        // With row height 11, header 16, first visible row 5 and 2 spare rows, y = 50 gives 5 + 34
        // / 11 - 2 = 6. The clamp does not know the pattern's length, so a row past its end can
        // come back.
        const std::int64_t r = g.firstVisibleRow +
                               (static_cast<std::int64_t>(smoothOffset) + y - g.headerHeight) / g.rowHeight -
                               g.spareRows;
        row = static_cast<std::int32_t>(std::clamp<std::int64_t>(r, 0, 0xFFFF));
    }
    return PatternCursor(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(std::max(0, channel)), column);
}

std::int32_t FirstVisibleFromScroll(std::int32_t scroll, std::int32_t unit)
{
    if (scroll <= 0 || unit <= 0)
        return 0;
    // A partly scrolled-off row or channel counts as hidden: scroll 25 with unit 11 gives 3, while
    // 22 gives exactly 2.
    return (scroll + unit - 1) / unit;
}

std::int32_t CentredSpareRows(std::int32_t clientHeight, std::int32_t headerHeight, std::int32_t rowHeight)
{
    if (rowHeight <= 0 || clientHeight <= headerHeight)
        return 0;
    // Half the rows that fit below the header: (500 - 16) / 22 = 22 for a row height of 11.
    return (clientHeight - headerHeight) / (2 * rowHeight);
}

std::int32_t SmoothScrollPixels(std::int32_t rowHeight, const SmoothScrollState &s)
{
    if (s.nextPlayRow == s.playRow)
        return 0;
    const std::int64_t n = s.ticksPerRow;
    std::int64_t k = s.playTick;
    // One row backwards the offset shrinks as the ticks advance; any other change of row counts as
    // forwards. For 11 pixels and 6 ticks, tick 2 gives (22 + 3) / 6 = 4 forwards and (33 + 3) / 6
    // = 6 backwards.
    if (s.nextPlayRow + 1 == s.playRow)
        k = n - static_cast<std::int64_t>(s.playTick) - 1;
    const std::int64_t result =
        (static_cast<std::int64_t>(rowHeight) * k + (n >= 2 ? n / 2 : 0)) / std::max<std::int64_t>(n, 1);
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<std::int32_t>(result);
}

PatternHintAction FilterPatternHint(std::uint32_t hint, bool fromSelf, const HintNeighbours &neighbours)
{
    PatternHintAction action;
    if (fromSelf)
    {
        action.ignore = true;
        return action;
    }
    // Tested before the category is looked at, and ends the decision because a rebuild covers the
    // whole client area.
    if (hint & 0x02)
    {
        action.rebuildOptions = true;
        return action;
    }
    const std::uint32_t category = hint & 0x380;
    // Of a categorised hint only the general kinds count here.
    const std::uint32_t general = category == 0 ? (hint & 0x7F) : (hint & 0x07);
    if (general & 0x21)
        action.repaintHeader = true;
    if (general & 0x01)
        action.followOrder = true;

    // Outside category 0x80 the item number and the bits 0x10 and 0x20 are dropped, so they cannot
    // cause a grid or row repaint below.
    const std::uint32_t h = category == 0x80 ? hint : (hint & 0x387);
    const std::uint32_t item = (h >> 10) & 0xFFFF;
    // A hint for one pattern that is neither shown nor a neighbour needs no repaint. Item 0 is
    // exempt and goes on to repaint the grid.
    if ((hint & 0x7F) == 0x10 && category == 0x80 && item != 0 && item != neighbours.shown && item != neighbours.next &&
        item != neighbours.previous)
    {
        return action;
    }
    // The whole grid takes precedence over a single row. Hint 0x14A0 has category 0x80, bit 0x20
    // and item 5, so it repaints row 5.
    if (h & 0x11)
        action.repaintGrid = true;
    else if (h & 0x20)
        action.repaintRow = static_cast<std::int32_t>(item);
    return action;
}
