#include "zikdesk/pattern/PatternGeometry.h"
#include "zikdesk/pattern/PatternTexts.h"

#include <gtest/gtest.h>

namespace
{

PatternGeometry LargeFontGeometry(int detailLevel)
{
    PatternGeometry g;
    g.detailLevel = detailLevel;
    RecalcCellMetrics(g, PatternFont::BuiltinLarge(), 96, 96, false, false);
    return g;
}

} // namespace

TEST(PatternGeometry, ScrollPositionsRoundUpToTheFirstVisibleRow)
{
    EXPECT_EQ(FirstVisibleFromScroll(0, 13), 0);
    EXPECT_EQ(FirstVisibleFromScroll(1, 13), 1);
    EXPECT_EQ(FirstVisibleFromScroll(13, 13), 1);
    EXPECT_EQ(FirstVisibleFromScroll(14, 13), 2);
    EXPECT_EQ(CentredSpareRows(16 + 21 * 13, 16, 13), 10);
    EXPECT_EQ(CentredSpareRows(10, 16, 13), 0);
}

TEST(PatternGeometry, ColumnWidthsFollowTheDetailLevel)
{
    EXPECT_EQ(LargeFontGeometry(0).channelWidth, 24);
    EXPECT_EQ(LargeFontGeometry(2).channelWidth, 68);
    EXPECT_EQ(LargeFontGeometry(4).channelWidth, 92);
    const PatternGeometry g = LargeFontGeometry(4);
    EXPECT_EQ(g.headerWidth, 32);
    EXPECT_EQ(g.headerHeight, 16);
}

TEST(PatternGeometry, PointsAndCursorsConvertBothWays)
{
    PatternGeometry g = LargeFontGeometry(4);
    g.firstVisibleChannel = 1;
    const PatternCursor c(3, 2, PatternCursor::VolumeColumn);
    const PatternPoint p = CursorToPoint(g, c);
    EXPECT_EQ(p, (PatternPoint{32 + 92 + 40, 16 + 3 * 13}));
    EXPECT_EQ(PointToCursor(g, p.x, p.y, 0), c);
    // Left of the grid: the channel before the first visible one.
    EXPECT_EQ(PointToCursor(g, 5, p.y, 0).GetChannel(), 0u);
    // Past the four first elements only the parameter is left.
    EXPECT_EQ(PointToCursor(g, 32 + 92 + 20 + 20 + 24 + 9 + 3, p.y, 0).GetColumn(), 4u);

    // At detail level 2 the separator right of the volume element is one past the last shown column.
    PatternGeometry narrow = LargeFontGeometry(2);
    EXPECT_EQ(PointToCursor(narrow, 32 + 20 + 20 + 24 + 1, 20, 0).GetColumn(), 3u);
}

TEST(PatternGeometry, CursorsClampToThePattern)
{
    EXPECT_EQ(ClampCursor(PatternCursor(70, 9, 1), 64, 4), PatternCursor(63, 3, 4));
    EXPECT_EQ(ClampCursor(PatternCursor(5, 1, 6), 64, 4), PatternCursor(5, 1, 4));
    const PatternRect r = MakeSelectionRect(PatternCursor(9, 3, 1), PatternCursor(2, 1, 4));
    EXPECT_EQ(r.upperLeft, PatternCursor(2, 1, 4));
    EXPECT_EQ(r.lowerRight, PatternCursor(9, 3, 1));
    EXPECT_TRUE(r.Contains(PatternCursor(5, 2, 0)));
    EXPECT_FALSE(r.Contains(PatternCursor(5, 1, 3)));
}

TEST(PatternGeometry, SmoothScrollInterpolatesWithinTheRow)
{
    // Moving down: the tick's share of a row; moving up one row: the rest of it.
    EXPECT_EQ(SmoothScrollPixels(13, {4, 5, 3, 6}), (13 * 3 + 3) / 6);
    EXPECT_EQ(SmoothScrollPixels(13, {4, 3, 1, 6}), (13 * 4 + 3) / 6);
    EXPECT_EQ(SmoothScrollPixels(13, {4, 4, 3, 6}), 0);
    EXPECT_EQ(SmoothScrollPixels(13, {4, 5, 0, 0}), 0);
}

TEST(PatternGeometry, HintsNameWhatIsRepainted)
{
    const HintNeighbours shown{3, 2, 4};
    const struct
    {
        std::uint32_t hint;
        bool grid;
        int row;
        bool header;
    } cases[] = {
        {(5u << 10) | 0x80 | 0x20, false, 5, false}, // one row of the shown pattern, whatever pattern was edited
        {(9u << 10) | 0x90, false, -1, false},       // another pattern's data
        {(3u << 10) | 0x90, true, -1, false},        // the shown pattern's data
        {(4u << 10) | 0x90, true, -1, false},        // the next neighbour's
        {(2u << 10) | 0x90, true, -1, false},        // the previous neighbour's
        {0x90, true, -1, false},                     // all patterns
        {(7u << 10) | 0x20, false, -1, true},        // channel settings
        {0x01, true, -1, true},                      // module type
    };
    for (const auto &c : cases)
    {
        const PatternHintAction a = FilterPatternHint(c.hint, false, shown);
        EXPECT_EQ(a.repaintGrid, c.grid) << std::hex << c.hint;
        EXPECT_EQ(a.repaintRow, c.row) << std::hex << c.hint;
        EXPECT_EQ(a.repaintHeader, c.header) << std::hex << c.hint;
    }
    EXPECT_TRUE(FilterPatternHint(0x02 | 0x90, false, shown).rebuildOptions);
    EXPECT_TRUE(FilterPatternHint(0x90, true, shown).ignore);
}

TEST(PatternTexts, RowNumbersAndChannelHeaders)
{
    EXPECT_EQ(RowNumberText(0, -1, true), "-01");
    EXPECT_EQ(RowNumberText(26, 0, true), "1A");
    EXPECT_EQ(RowNumberText(7, 1, false), "8");
    EXPECT_EQ(ChannelHeaderText(4, "", 0, false), "Ch5");
    EXPECT_EQ(ChannelHeaderText(4, "", 2, true), "[Chn 5]");
    EXPECT_EQ(ChannelHeaderText(4, "", 4, false), "Channel 5");
    EXPECT_EQ(ChannelHeaderText(0, "Bass", 4, true), "1: [Bass]");
}
