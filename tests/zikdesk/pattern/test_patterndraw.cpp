#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/pattern/PatternPalette.h"

#include <QImage>

namespace
{

class PatternDrawTest : public PatternViewTest
{
protected:
    // Paints the whole view, recording the glyph copies.
    QImage Paint()
    {
        m_Copies.clear();
        m_View->m_GlyphRecorder = &m_Copies;
        QImage image(800, 400, QImage::Format_RGB32);
        m_View->render(&image);
        m_View->m_GlyphRecorder = nullptr;
        return image;
    }
    // The copies of one screen row whose destination lies in [x0, x1) of the row buffer.
    std::vector<PatternRowImage::Copy> CopiesAt(std::uint32_t row, std::int32_t x0, std::int32_t x1) const
    {
        const PatternGeometry &g = m_View->Geometry();
        std::vector<PatternRowImage::Copy> out;
        for (const auto &c : m_Copies)
            if (c.rowY == g.headerHeight + static_cast<std::int32_t>(row) * g.rowHeight && c.x >= x0 && c.x < x1 &&
                c.w != 4)
                out.push_back(c);
        return out;
    }
    QRgb Background(const QImage &image, std::uint32_t row, std::uint32_t channel) const
    {
        const PatternGeometry &g = m_View->Geometry();
        // The last pixel line of a row is background in every glyph.
        return image.pixel(g.headerWidth + static_cast<int>(channel) * g.channelWidth + 1,
                           g.headerHeight + static_cast<int>(row) * g.rowHeight + g.rowHeight - 1);
    }
    QRgb Slot(std::uint8_t index) const { return BuildRowPalette(m_View->Options().colors)[index]; }

    std::vector<PatternRowImage::Copy> m_Copies;
};

constexpr std::int32_t Instr = 20, Vol = 40, Fx = 64, Param = 73; // element offsets of the large font

} // namespace

TEST_F(PatternDrawTest, RowHighlightsFollowBeatsAndMeasures)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 40);
    song.Orders({0});
    const std::uint32_t setup = PatternViewOptions::PrimaryHighlight | PatternViewOptions::SecondaryHighlight;
    song->m_Patterns[0].SetSignature(0, 16);
    Start(song.Song(), setup);
    m_View->SetCurrentRow(25);
    QImage image = Paint();
    for (const std::uint32_t row : {0u, 16u})
        EXPECT_EQ(Background(image, row, 0), Slot(PatternColor::Highlight)) << row;
    for (const std::uint32_t row : {4u, 8u, 1u})
        EXPECT_EQ(Background(image, row, 0), Slot(PatternColor::Background)) << row;

    song->m_Patterns[0].SetSignature(4, 0);
    m_View->RepaintAll();
    image = Paint();
    for (const std::uint32_t row : {0u, 4u, 8u})
        EXPECT_EQ(Background(image, row, 0), Slot(PatternColor::BeatRow)) << row;
    EXPECT_EQ(Background(image, 5, 0), Slot(PatternColor::Background));
}

TEST_F(PatternDrawTest, FocusedCursorRowWinsOverThePlayRow)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 16);
    song.Orders({0});
    Start(song.Song());
    m_View->SetCurrentRow(3);
    m_View->SetPlayCursor(0, 3, 0);
    m_View->SetStatus(CViewPattern::psFocussed, true);
    // Channel 1: the cursor cell itself shows as the one-cell selection.
    EXPECT_EQ(Background(Paint(), 3, 1), Slot(PatternColor::ActiveRowBackground));
    m_View->SetStatus(CViewPattern::psFocussed, false);
    EXPECT_EQ(Background(Paint(), 3, 1), Slot(PatternColor::PlayCursorBackground));
}

TEST_F(PatternDrawTest, SelectedEmptyCellIsOneBlankGlyph)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 16);
    song.Orders({0});
    Start(song.Song());
    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(2, 0, 4));
    QImage image = Paint();
    const auto whole = CopiesAt(2, 0, 92);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].w, 92 - 4);
    EXPECT_EQ(whole[0].background, PatternColor::SelectionBackground);
    EXPECT_EQ(Background(image, 2, 0), Slot(PatternColor::SelectionBackground));

    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(2, 0, 1));
    Paint();
    EXPECT_GT(CopiesAt(2, 0, 92).size(), 1u) << "a partly selected cell is drawn element by element";
}

TEST_F(PatternDrawTest, ValuesPickTheirGlyphs)
{
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 8);
    song.Orders({0});
    song.Note(0, 0, 0, 61, 100);
    song.Note(0, 1, 0, 61, 255);
    song.Note(0, 2, 0, 130);
    PatternCell &pc = song.Cell(0, 3, 0);
    pc.note = Notes::PC;
    pc.SetValueEffectCol(1234);
    Start(song.Song());
    Paint();
    const PatternFont &f = PatternFont::BuiltinLarge();
    const auto hundred = CopiesAt(0, Instr, Vol);
    ASSERT_EQ(hundred.size(), 2u);
    EXPECT_EQ(hundred[0].sx, f.twoDigitX - 1);
    EXPECT_EQ(hundred[0].sy, f.twoDigitY); // "10"
    EXPECT_EQ(hundred[1].sy, f.digitY);    // "0"
    const auto top = CopiesAt(1, Instr, Vol);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].sy, f.twoDigitY + 15 * 13); // "25"
    EXPECT_EQ(top[1].sy, f.digitY + 5 * 13);     // "5"

    const auto note = CopiesAt(2, 0, Instr);
    ASSERT_EQ(note.size(), 2u);
    EXPECT_EQ(note[0].sy, f.noteY + 10 * 13);     // "A-"
    EXPECT_EQ(note[1].sy, f.letterNZY + 13 * 13); // "?"

    const auto value = CopiesAt(3, Fx, 92);
    ASSERT_EQ(value.size(), 4u);
    EXPECT_EQ(value[1].sy, f.digitY + 9 * 13);
    EXPECT_EQ(value[2].sy, f.digitY + 9 * 13);
    EXPECT_EQ(value[3].sy, f.digitY + 9 * 13);
}

TEST_F(PatternDrawTest, InvalidProTrackerNotesShowInTheirColour)
{
    SongBuilder song(MOD_TYPE_MOD, 4);
    song.Pattern(0, 8);
    song.Orders({0});
    song.Note(0, 0, 0, 48);
    song.Note(0, 1, 0, 49);
    song.Note(0, 2, 0, 85);
    song->m_SongFlags |= SongFlag::ProTrackerMode;
    Start(song.Song(), PatternViewOptions::EffectHighlight);
    m_View->SetCurrentRow(7);
    Paint();
    const std::uint8_t expected[] = {PatternColor::InvalidNote, PatternColor::Note, PatternColor::InvalidNote};
    for (std::uint32_t row = 0; row < 3; ++row)
    {
        const auto copies = CopiesAt(row, 0, Instr);
        ASSERT_FALSE(copies.empty());
        EXPECT_EQ(copies[0].text, expected[row]) << row;
    }
}

TEST_F(PatternDrawTest, UnchangedElementsAreNotCopiedAgain)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 8);
    song.Orders({0});
    for (std::uint32_t row = 0; row < 8; ++row)
        song.Note(0, row, 0, 0, 0, EffectCommand::SetSpeed, 6);
    Start(song.Song());
    m_View->SetCurrentRow(7);
    Paint();
    for (std::uint32_t row = 2; row < 6; ++row)
    {
        EXPECT_EQ(CopiesAt(row, Fx, Param).size(), 0u) << "letter, row " << row;
        EXPECT_EQ(CopiesAt(row, Param, 92).size(), 2u) << "parameter, row " << row;
    }
}

TEST_F(PatternDrawTest, BuiltinGlyphsReachTheScreen)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song.Pattern(0, 8);
    song.Orders({0});
    song.Note(0, 1, 0, 61, 1);
    Start(song.Song());
    const QImage image = Paint();
    const PatternGeometry &g = m_View->Geometry();
    int ink = 0;
    for (int x = g.headerWidth; x < g.headerWidth + 20; ++x)
        for (int y = 0; y < g.rowHeight; ++y)
            ink += image.pixel(x, g.headerHeight + g.rowHeight + y) == Slot(PatternColor::Text);
    EXPECT_GT(ink, 20) << "the note C-5 shows in ink";
    // The separator uses the three separator colours.
    EXPECT_EQ(image.pixel(g.headerWidth + 88, g.headerHeight + 2), Slot(PatternColor::SeparatorHighlight));
    EXPECT_EQ(image.pixel(g.headerWidth + 91, g.headerHeight + 2), Slot(PatternColor::SeparatorShadow));
}
