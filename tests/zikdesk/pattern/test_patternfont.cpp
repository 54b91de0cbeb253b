/*
 * Checks the glyph images and cell measurements that PatternFontBuilder makes for the pattern
 * grid, from the built-in fonts and from system fonts. A test calls Build with a font setting,
 * then reads the outcome through Current and CurrentImage, which describe the latest Build.
 * FixedRasterizer takes the place of real text drawing, so system-font sizes follow from a cell
 * size the test picks. Pixels are colour indices: the checks count 0 as ink and expect 15 for
 * background.
 */
#include "zikdesk/pattern/PatternFont.h"

#include <gtest/gtest.h>

namespace
{

// Metrics given by the test; records what it was asked to draw.
class FixedRasterizer : public IPatternFontRasterizer
{
public:
    explicit FixedRasterizer(QSize cell) : m_Cell(cell) {}
    QSize CellSize(const QFont &) override { return m_Cell; }
    // Every text is recorded, but ink is one pixel at the centre of its box: a box 8 wide and 16
    // high at 0,0 marks pixel 4,8. A centre beyond the right or bottom edge is skipped, which
    // keeps the write inside the image.
    void Draw(const QFont &, GlyphImage &image, const std::vector<Text> &texts) override
    {
        for (const Text &t : texts)
        {
            m_Texts.push_back(t);
            // Ink in the middle of every non-blank character, so that blank places stay background.
            if (t.text.trimmed().size() > 0 && t.y + t.h / 2 < image.height && t.x + t.w / 2 < image.width)
                image.Row(t.y + t.h / 2)[t.x + t.w / 2] = 0;
        }
    }
    QSize m_Cell;
    std::vector<Text> m_Texts;
};

// A separator is four pixel columns with the indices 14, 12, 12, 4 from left to right, unbroken
// from row 0 down through the given number of rows.
bool HasSeparator(const GlyphImage &image, int x, int rows)
{
    for (int y = 0; y < rows; ++y)
        if (image.At(x, y) != 14 || image.At(x + 1, y) != 12 || image.At(x + 2, y) != 12 || image.At(x + 3, y) != 4)
            return false;
    return true;
}

} // namespace

TEST(PatternFont, BuiltinImageHoldsBothFontsWithTheirSeparators)
{
    const GlyphImage &image = SharedBuiltinFontImage();
    // The size is asserted first because the pixel reads below rely on it.
    ASSERT_EQ(image.width, 176);
    ASSERT_EQ(image.height, 274);
    EXPECT_TRUE(HasSeparator(image, 88, 13));
    EXPECT_TRUE(HasSeparator(image, 92 + 70 - 4, 11));
    // The all-background area both records name is background for the widest character copied from it.
    for (int y = 8; y < 8 + 13; ++y)
        for (int x = 130; x < 139; ++x)
            EXPECT_EQ(image.At(x, y), 15) << x << "," << y;
}

TEST(PatternFont, TheSmallBuiltinFourKeepsItsUprightStroke)
{
    // The small font's digit "4" in the single-digit column: without its stroke it reads as "<" ("v64" as "v6<").
    const GlyphImage &image = SharedBuiltinFontImage();
    const int x = 108 + 1, y = 13 * 5 + 1;
    int stroke = 0, left = 0;
    for (int row = 0; row < 7; ++row)
    {
        stroke += image.At(x + 3, y + row) == 0;
        left += image.At(x, y + row) == 0;
    }
    EXPECT_EQ(stroke, 7);
    EXPECT_LE(left, 2);
}

TEST(PatternFont, BuiltinFontsEnlargeByWholeFactorsWithAFourPixelSeparator)
{
    PatternFontBuilder builder;
    builder.Build(FontSetting{u"@2", 0, 0}, u".", 96);
    EXPECT_EQ(builder.Current().channelWidth, 92);
    EXPECT_EQ(builder.Current().rowHeight, 13);

    builder.Build(FontSetting{u"@2", 1, 0}, u".", 96);
    const PatternFont &twice = builder.Current();
    // Only the 88 pixels before the separator are doubled: 88 * 2 + 4 = 180.
    EXPECT_EQ(twice.channelWidth, (92 - 4) * 2 + 4);
    EXPECT_EQ(twice.rowHeight, 26);
    EXPECT_EQ(twice.elementWidth[PatternFont::Note], 40);
    const GlyphImage &image = builder.CurrentImage();
    EXPECT_EQ(image.width, 352);
    EXPECT_TRUE(HasSeparator(image, 176, 26));
    EXPECT_EQ(image.At(175, 0), 15) << "the cell ends in a separator of 4 pixels, not 8";

    builder.Build(FontSetting{u"@1", 20, 0}, u".", 96);
    // Taken as a copy, so that its width outlasts the next Build. Sizes 20 and 10 must agree
    // because enlargement stops at 11 times, giving rows of 11 * 11 = 121 pixels.
    const PatternFont big = builder.Current();
    builder.Build(FontSetting{u"@1", 10, 0}, u".", 96);
    EXPECT_EQ(builder.Current().channelWidth, big.channelWidth);
    EXPECT_EQ(builder.Current().rowHeight, 11 * 11);
    EXPECT_EQ(builder.CurrentImage().width, 176 * 11);
}

TEST(PatternFont, ReturningToTheLastScaledFontUsesItAgain)
{
    PatternFontBuilder builder;
    builder.Build(FontSetting{u"@2", 1, 0}, u".", 96);
    builder.Build(FontSetting{u"@2", 0, 0}, u".", 96);
    EXPECT_EQ(builder.Current().rowHeight, 13);
    builder.Build(FontSetting{u"@2", 1, 0}, u".", 96);
    EXPECT_EQ(builder.Current().rowHeight, 26);
}

TEST(PatternFont, SystemFontLayoutFollowsTheCellOfW)
{
    PatternFontBuilder builder;
    FixedRasterizer rasterizer(QSize(8, 16));
    builder.Build(FontSetting{u"Some Mono", 100, 0}, u".", 96, rasterizer);
    const PatternFont &f = builder.Current();
    // 96 + 4 + 4 = 104, so the separator starts at 100. The image height of 336 is 21 rows of 16.
    EXPECT_EQ(f.channelWidth, 12 * 8 + 2 * 2 + 4);
    EXPECT_EQ(f.rowHeight, 16);
    ASSERT_NE(f.image, nullptr);
    EXPECT_EQ(f.image->width, 104);
    EXPECT_EQ(f.image->height, 336);
    EXPECT_TRUE(HasSeparator(*f.image, 100, 336));
    ASSERT_NE(f.strip, nullptr);
    EXPECT_EQ(f.strip->width, 128 * 8);
    EXPECT_EQ(f.trailingBlank[PatternFont::Instrument], 2);
}

TEST(PatternFont, EmptyFontDotLeavesBlankCellsWithoutDots)
{
    for (const std::u16string &dot : {std::u16string(u"."), std::u16string()})
    {
        PatternFontBuilder builder;
        FixedRasterizer rasterizer(QSize(8, 16));
        builder.Build(FontSetting{u"Some Mono", 100, 0}, dot, 96, rasterizer);
        const GlyphImage &image = *builder.Current().image;
        int ink = 0;
        // Stopping at column 100 leaves out the separator, and the 16 rows are the image's topmost
        // cell.
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 16; ++y)
                ink += image.At(x, y) == 0;
        EXPECT_EQ(ink > 0, !dot.empty());
    }
}

TEST(PatternFont, UnusableSystemFontFallsBackToTheLargeBuiltin)
{
    PatternFontBuilder builder;
    FixedRasterizer rasterizer(QSize(0, 0));
    builder.Build(FontSetting{u"Nothing", 100, 0}, u".", 96, rasterizer);
    EXPECT_EQ(builder.Current().channelWidth, 92);
    // Comparing addresses shows that the fallback uses the shared image itself, not a copy.
    EXPECT_EQ(&builder.CurrentImage(), &SharedBuiltinFontImage());
}
