/*
 * Works the parameter editor, a graph window that a pattern view opens over some rows of one
 * channel, and checks the pixels it paints and the cells it writes. Most tests build a song, start
 * a view on it, select rows and send the view's command, which creates the window or points the
 * open one at the new range. Mouse positions come from the window's own row and value conversions,
 * and results are read from the cells, the recorded undo steps and hints, or a grabbed image. A
 * second fixture brings in application settings, where the window's size is kept.
 */
#include "tests/zikdesk/app/AppFolderFixture.h"
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/EffectVis.h"
#include "zikdesk/pattern/PatternPalette.h"
#include "zikdesk/patternpane/CommandCatalog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace
{

// Colours as the probes read them, without the alpha byte.
constexpr QRgb Rgb(int r, int g, int b)
{
    // qRgb sets the alpha byte to 0xFF. Pixel cuts it off in the same way, so colours compare by
    // red, green and blue alone.
    return qRgb(r, g, b) & 0xFFFFFF;
}
// The colours of a point's box: the first for effect values and empty rows, the second for
// parameter control events.
constexpr QRgb EffectPoint = Rgb(208, 255, 255), PcPoint = Rgb(255, 255, 0);

// A graph of 400 x 200 pixels above the 20-pixel control strip.
constexpr int WindowWidth = 400, WindowHeight = 220;

SongBuilder Song(MODTYPE type, std::uint32_t rows = 64)
{
    SongBuilder b(type, 4);
    b.Pattern(0, rows);
    b.Orders({0});
    return b;
}

QRgb Pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

} // namespace

class EffectVisTest : public PatternViewTest
{
protected:
    // Opens the parameter editor over rows first..last of a channel through the view's command.
    CEffectVis &Open(std::uint32_t first, std::uint32_t last, std::uint32_t channel = 1)
    {
        m_View->SetSelectionRect(PatternCursor(first, channel, PatternCursor::EffectColumn),
                                 PatternCursor(last, channel, PatternCursor::ParamColumn));
        // The checks here are EXPECT because ASSERT returns without a value, which a method that
        // returns a reference cannot do.
        EXPECT_TRUE(m_View->OnCommand(32900));
        CEffectVis *vis = m_View->GetEffectVis();
        EXPECT_NE(vis, nullptr);
        // The pixel sums in the tests rely on this size. The resize event is sent by hand so that
        // the graph is laid out before the first probe or click.
        vis->resize(WindowWidth, WindowHeight);
        QResizeEvent resize(vis->size(), QSize());
        QCoreApplication::sendEvent(vis, &resize);
        return *vis;
    }

    // Finds the action by its value, since the number of entries depends on the format. A failed
    // ASSERT leaves only this helper; the test itself goes on.
    static void ChooseAction(CEffectVis &vis, int action)
    {
        const int index = vis.m_ActionBox->findData(action);
        ASSERT_GE(index, 0);
        vis.m_ActionBox->setCurrentIndex(index);
    }

    // Sends a single move from the first row to the last. The rows between get no event of their
    // own, so filling them is left to the editor.
    static void Drag(CEffectVis &vis, std::uint32_t fromRow, int fromY, std::uint32_t toRow, int toY)
    {
        QTest::mousePress(&vis, Qt::LeftButton, {}, QPoint(vis.RowToX(fromRow), fromY));
        QTest::mouseMove(&vis, QPoint(vis.RowToX(toRow), toY));
        QTest::mouseRelease(&vis, Qt::LeftButton, {}, QPoint(vis.RowToX(toRow), toY));
    }

    static const PatternCell &CellOf(SongBuilder &song, std::uint32_t row, std::uint32_t channel = 1)
    {
        return song->m_Patterns[0].GetCell(row, static_cast<CHANNELINDEX>(channel));
    }
};

TEST_F(EffectVisTest, AOneRowRangeDrawsItsPointAtTheLeftMargin)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    song.Note(0, 5, 1, 0, 0, EffectCommand::VolumeSlide, 0x80);
    // Outside the opened range. Its value would put a point at y = 0, which is where the loop at
    // the end looks for one.
    song.Note(0, 6, 1, 0, 0, EffectCommand::VolumeSlide, 0xFF);
    Start(song.Song());
    CEffectVis &vis = Open(5, 5);
    EXPECT_EQ(vis.windowTitle(), "Parameter Editor");
    // Rows are spaced by the graph's width divided by last minus first, which is 0 here. The only
    // row is expected on the margin itself.
    EXPECT_EQ(vis.RowToX(5), 4);
    const QImage image = vis.grab().toImage();
    // 0x80 of 255 on a graph 200 pixels high: 100 pixels up from the bottom; the box is 7 pixels wide.
    const int y = 200 - 100;
    // The box is centred on (4, 100) and reaches 3 pixels each way, 1 to 7 across and 97 to 103
    // down. The four probes hit the middle of each side.
    EXPECT_EQ(Pixel(image, 1, y), EffectPoint);
    EXPECT_EQ(Pixel(image, 7, y), EffectPoint);
    EXPECT_EQ(Pixel(image, 4, y - 3), EffectPoint);
    EXPECT_EQ(Pixel(image, 4, y + 3), EffectPoint);
    // y = 120 is clear of the box and of the level lines, so the row's vertical line shows there
    // undisturbed. The other tests probe the grid at the same height.
    EXPECT_EQ(Pixel(image, 4, 120), Rgb(0x55, 0x55, 0x55)) << "the row's grid line";
    EXPECT_EQ(Pixel(image, 20, 150), Rgb(0xCC, 0xCC, 0xCC)) << "the lowest of the level lines";
    EXPECT_EQ(Pixel(image, 20, 120), Rgb(0, 0, 0));
    // The next row is outside the range: nothing drawn for it anywhere to the right.
    for (int x = 9; x < WindowWidth; ++x)
        ASSERT_NE(Pixel(image, x, 200 - 200), EffectPoint) << x;
}

TEST_F(EffectVisTest, PointsAndGridFollowTheCellsAndTheSignature)
{
    SongBuilder song = Song(MOD_TYPE_NATIVE, 16);
    // A range of 9 rows on a 392-pixel wide graph: 49 pixels per row.
    PatternCell &pc = song.Cell(0, 4, 1);
    pc.note = Notes::PC;
    pc.instr = 1;
    pc.SetValueEffectCol(999);
    song.Note(0, 8, 1, 0, 0, EffectCommand::SetSpeed, 0xFF);
    Start(song.Song());
    CEffectVis &vis = Open(0, 8);
    // The graph's 392 pixels are shared by the 8 steps from row 0 to row 8. Row 4 is at 4 + 196 =
    // 200 and row 8 at 396, whose box ends at x = 399, the last column of the window.
    EXPECT_EQ(vis.RowToX(4), 4 + 4 * 49);
    QImage image = vis.grab().toImage();
    // The probes sit 3 pixels beside the row's centre, on the edge of the box, so they cannot hit
    // the grid line instead.
    EXPECT_EQ(Pixel(image, vis.RowToX(4) - 3, 0), PcPoint) << "999 is the top of the graph";
    EXPECT_EQ(Pixel(image, vis.RowToX(8) + 3, 0), EffectPoint) << "0xFF too";
    EXPECT_EQ(Pixel(image, vis.RowToX(2) - 3, 199), EffectPoint) << "an empty row sits on the bottom";
    // Row 0 starts a measure, row 4 a beat, row 3 neither (the song's 4 and 16).
    EXPECT_EQ(Pixel(image, vis.RowToX(0), 120), Rgb(255, 255, 255));
    EXPECT_EQ(Pixel(image, vis.RowToX(4), 120), Rgb(0x99, 0x99, 0x99));
    EXPECT_EQ(Pixel(image, vis.RowToX(3), 120), Rgb(0x55, 0x55, 0x55));
    // A pattern's own signature wins over the song's.
    song->m_Patterns[0].SetSignature(3, 6);
    // Grabbing paints again, so no hint is needed. With beats of 3 rows and measures of 6, rows 6
    // and 3 take the brighter lines and row 4, a beat before, falls back to the plain one.
    image = vis.grab().toImage();
    EXPECT_EQ(Pixel(image, vis.RowToX(6), 120), Rgb(255, 255, 255));
    EXPECT_EQ(Pixel(image, vis.RowToX(3), 120), Rgb(0x99, 0x99, 0x99));
    EXPECT_EQ(Pixel(image, vis.RowToX(4), 120), Rgb(0x55, 0x55, 0x55));
}

TEST_F(EffectVisTest, ALeftDragFillsTheRowsBetweenAndEndsOnTheValueUnderThePointer)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    for (std::uint32_t row = 0; row <= 8; ++row)
        song.Note(0, row, 1, 0, 0, EffectCommand::SetTempo, 0x40);
    Start(song.Song());
    CEffectVis &vis = Open(0, 8);
    // Opening the window may have sent hints already; only those of the drag are of interest.
    m_Document->m_Hints.clear();
    const int y0 = 180, y1 = 40;
    Drag(vis, 2, y0, 6, y1);
    EXPECT_EQ(CellOf(song, 2).param, vis.EffectValueOfY(y0));
    for (std::uint32_t row = 3; row <= 5; ++row)
    {
        // The expected height on a straight line from (2, 180) to (6, 40): 145, 110 and 75 for
        // rows 3, 4 and 5. The row is cast to int because the negative difference times an
        // unsigned number would wrap.
        const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * (int(row) - 2) / 4.0));
        EXPECT_EQ(CellOf(song, row).param, vis.EffectValueOfY(y)) << row;
    }
    EXPECT_EQ(CellOf(song, 6).param, vis.EffectValueOfY(y1));
    // y = 40 is 160 pixels up from the bottom, and 160 * 255 / 200 = 204.
    EXPECT_EQ(CellOf(song, 6).param, 204);
    for (std::uint32_t row : {0u, 1u, 7u, 8u})
        EXPECT_EQ(CellOf(song, row).param, 0x40) << row;
    EXPECT_EQ(CellOf(song, 6).command, EffectCommand::SetTempo);
    // The whole drag is one undo step, however many rows it writes.
    EXPECT_EQ(m_Document->m_UndoDescriptions, (std::vector<std::string>{"Parameter Editor entry"}));
    ASSERT_FALSE(m_Document->m_Hints.empty());
    // The pattern number sits from bit 10 up in a hint, so pattern 0 leaves just the flags.
    EXPECT_EQ(m_Document->m_Hints.back(), 0x90u);
    // The status line counts channels from 1, so channel index 1 reads as 2, and gives the value
    // in hexadecimal and in decimal.
    EXPECT_TRUE(vis.m_StatusLine->text().startsWith("Pat: 0\tChn: 2\tRow: 6\tVal: CC (204) [T"))
        << vis.m_StatusLine->text().toStdString();

    // A drag that starts on the range's first row fills the rows it passes as well.
    Drag(vis, 0, 100, 4, 100);
    for (std::uint32_t row = 0; row <= 4; ++row)
        EXPECT_EQ(CellOf(song, row).param, vis.EffectValueOfY(100)) << row;
    // A right drag writes only the row it pressed on, wherever the pointer goes; each press is one step.
    const std::uint8_t row5 = CellOf(song, 5).param;
    // The pointer ends at the top of row 5. Its height still sets the value, so row 8 goes to 255,
    // while row 5 keeps what the first drag gave it.
    QTest::mousePress(&vis, Qt::RightButton, {}, QPoint(vis.RowToX(8), 150));
    QTest::mouseMove(&vis, QPoint(vis.RowToX(5), 0));
    QTest::mouseRelease(&vis, Qt::RightButton, {}, QPoint(vis.RowToX(5), 0));
    EXPECT_EQ(CellOf(song, 8).param, 255);
    EXPECT_EQ(CellOf(song, 5).param, row5);
    EXPECT_EQ(m_Document->m_UndoDescriptions.size(), 3u);
}

TEST_F(EffectVisTest, TheActionDecidesWhichRowsGetTheChosenEffect)
{
    struct Case
    {
        int action;
        // The commands expected after a drag over both rows with the tempo effect chosen. Row 0
        // starts with SetSpeed, row 1 with a note and no effect.
        EffectCommand row0, row1;
    };
    const Case cases[] = {
        {CEffectVis::OverwriteWithEffect, EffectCommand::SetTempo, EffectCommand::SetTempo},
        {CEffectVis::FillBlanksWithEffect, EffectCommand::SetSpeed, EffectCommand::SetTempo},
        {CEffectVis::NeverChangeEffect, EffectCommand::SetSpeed, EffectCommand::None},
    };
    for (const Case &c : cases)
    {
        SongBuilder song = Song(MOD_TYPE_IT);
        song.Note(0, 0, 1, 0, 0, EffectCommand::SetSpeed, 1);
        song.Cell(0, 1, 1).note = 61;
        Start(song.Song());
        CEffectVis &vis = Open(0, 2);
        EXPECT_EQ(CommandCatalog::Effect(vis.EffectEntry()).command, std::uint8_t(EffectCommand::SetSpeed))
            << "the first row's effect is chosen";
        vis.m_EffectBox->setCurrentIndex(vis.m_EffectBox->findText("T", Qt::MatchStartsWith));
        ChooseAction(vis, c.action);
        // The list of effects is of no use when no command is ever written, so it is disabled for
        // that action.
        EXPECT_EQ(vis.m_EffectBox->isEnabled(), c.action != CEffectVis::NeverChangeEffect);
        Drag(vis, 0, 50, 1, 50);
        EXPECT_EQ(CellOf(song, 0).command, c.row0) << c.action;
        // The value is written whichever action is set; the action decides about the command only.
        EXPECT_EQ(CellOf(song, 0).param, vis.EffectValueOfY(50)) << c.action;
        EXPECT_EQ(CellOf(song, 1).command, c.row1) << c.action;
        EXPECT_EQ(CellOf(song, 1).note, 61) << "the note stays";
        if (c.row1 == EffectCommand::None)
        {
            EXPECT_EQ(CellOf(song, 1).param, 0) << "no value without an effect";
        }
        EXPECT_TRUE(CellOf(song, 2).IsEmpty()) << "outside the drag";
        // This round's song ends with the loop body, so the view working on it goes first.
        m_View.reset();
    }
}

TEST_F(EffectVisTest, TheFirstEffectChosenIsOneTheFormatKeeps)
{
    struct Case
    {
        MODTYPE type;
        EffectCommand command;
        std::uint8_t param;
        EffectCommand chosen;
        // The fixed part of the parameter in the chosen entry. For 0xC3 it is the sub-command 0xC0
        // in the high nibble; the 3 is only its value. For a row without an effect the entry
        // depends on the format.
        std::uint8_t chosenValue;
    };
    const Case cases[] = {
        {MOD_TYPE_IT, EffectCommand::None, 0, EffectCommand::SmoothMidiMacro, 0},
        {MOD_TYPE_IT, EffectCommand::S3MExtended, 0xC3, EffectCommand::S3MExtended, 0xC0},
        {MOD_TYPE_MOD, EffectCommand::None, 0, EffectCommand::Arpeggio, 0},
    };
    for (const Case &c : cases)
    {
        SongBuilder song = Song(c.type);
        song.Note(0, 0, 1, 0, 0, c.command, c.param);
        Start(song.Song());
        CEffectVis &vis = Open(0, 3);
        const CommandCatalog::EffectInfo &info = CommandCatalog::Effect(vis.EffectEntry());
        EXPECT_EQ(info.command, std::uint8_t(c.chosen)) << int(c.type) << " " << int(c.command);
        EXPECT_EQ(info.paramValue, c.chosenValue);
        // The list's data is the number of the catalogue entry, so the list and EffectEntry have
        // to name the same one.
        EXPECT_EQ(vis.m_EffectBox->currentData().toUInt(), vis.EffectEntry()) << "shown as chosen";
        m_View.reset();
    }
}

TEST_F(EffectVisTest, OnlyTheNativeFormatOffersAndMakesParameterControlEvents)
{
    {
        SongBuilder song = Song(MOD_TYPE_IT);
        Start(song.Song());
        CEffectVis &vis = Open(0, 3);
        ASSERT_EQ(vis.m_ActionBox->count(), 3);
        EXPECT_EQ(vis.m_ActionBox->itemText(2), "Never change effect type");
        for (int i = 0; i < vis.m_ActionBox->count(); ++i)
        {
            // Tries each offered action over the whole range, since none of them may produce an
            // event in this format.
            vis.m_ActionBox->setCurrentIndex(i);
            Drag(vis, 0, 10, 3, 10);
            for (std::uint32_t row = 0; row <= 3; ++row)
                EXPECT_FALSE(CellOf(song, row).IsPcNote()) << i << " " << row;
        }
        m_View.reset();
    }
    SongBuilder song = Song(MOD_TYPE_NATIVE);
    PatternCell &first = song.Cell(0, 0, 1);
    first.note = Notes::PC;
    first.instr = 7;
    first.SetValueVolCol(0x123);
    first.SetValueEffectCol(500);
    song.Note(0, 1, 1, 0, 0, EffectCommand::SetSpeed, 3);
    Start(song.Song());
    CEffectVis &vis = Open(0, 2);
    ASSERT_EQ(vis.m_ActionBox->count(), 5);
    // The action a window opens with follows its first row.
    EXPECT_EQ(vis.CurrentAction(), CEffectVis::OverwriteWithPcNote) << "a first row with a PC event";
    EXPECT_FALSE(vis.m_EffectBox->isEnabled());
    // Filling blanks leaves the row with an effect alone and copies the first row's event into the empty one.
    ChooseAction(vis, CEffectVis::FillBlanksWithPcNote);
    Drag(vis, 0, 0, 2, 0);
    // The top of the graph is 999 for an event and 255 for an effect, so this one drag at y = 0
    // leaves 999 in rows 0 and 2 and 255 in row 1.
    EXPECT_EQ(CellOf(song, 0).GetValueEffectCol(), 999);
    EXPECT_FALSE(CellOf(song, 1).IsPcNote());
    EXPECT_EQ(CellOf(song, 1).param, 255);
    EXPECT_TRUE(CellOf(song, 2).IsPcNote());
    EXPECT_EQ(CellOf(song, 2).instr, 7);
    // The instrument and volume columns are copied from the first row's event; only the value in
    // the effect column is drawn.
    EXPECT_EQ(CellOf(song, 2).GetValueVolCol(), 0x123);
    EXPECT_EQ(CellOf(song, 2).GetValueEffectCol(), 999);
    // Overwriting with the effect turns an event back into a plain effect.
    ChooseAction(vis, CEffectVis::OverwriteWithEffect);
    Drag(vis, 0, 100, 0, 100);
    // The note column is what marks a cell as an event, so it has to be emptied for the cell to
    // hold a plain effect, and the event's 7 goes from the instrument column with it.
    EXPECT_EQ(CellOf(song, 0).note, 0);
    EXPECT_EQ(CellOf(song, 0).instr, 0);
    EXPECT_NE(CellOf(song, 0).command, EffectCommand::None);
}

TEST_F(EffectVisTest, DrawnValuesKeepToTheEffectsRange)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    // A sub-command stays within its high nibble; a MIDI macro below 0x80.
    song.Note(0, 0, 1, 0, 0, EffectCommand::S3MExtended, 0xC2);
    song.Note(0, 1, 1, 0, 0, EffectCommand::MidiMacro, 0x10);
    Start(song.Song());
    CEffectVis &vis = Open(0, 1);
    // Each row has to be limited by its own effect, so the action must not replace the macro in
    // row 1 with the effect chosen from row 0.
    ChooseAction(vis, CEffectVis::NeverChangeEffect);
    // 0xC9 lies within 0xC0 to 0xCF, the values open to this sub-command, so it is written as
    // drawn.
    QTest::mouseClick(&vis, Qt::LeftButton, {}, QPoint(vis.RowToX(0), vis.EffectValueToY(0xC9)));
    EXPECT_EQ(CellOf(song, 0).param, 0xC9);
    // The top would be 255 for other effects; the macro stops at 0x7F.
    QTest::mouseClick(&vis, Qt::LeftButton, {}, QPoint(vis.RowToX(1), 0));
    EXPECT_EQ(CellOf(song, 1).param, 0x7F);
}

TEST_F(EffectVisTest, ThePlayLineFollowsThePlayPositionInsideTheRange)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    song.Pattern(1, 64);
    song.Orders({0, 1});
    Start(song.Song());
    CEffectVis &vis = Open(0, 8);
    // Taken from the view's own options, so the test does not depend on a particular colour.
    const QRgb line = ColorFromStored(m_View->Options().colors[6]) & 0xFFFFFF;
    PatternPlayPosition position;
    position.type = PatternPlayPosition::Position;
    position.pattern = 0;
    position.row = 3;
    m_View->OnPlaybackNotify(position);
    QImage image = vis.grab().toImage();
    EXPECT_EQ(Pixel(image, vis.RowToX(3), 120), line);
    EXPECT_NE(Pixel(image, vis.RowToX(2), 120), line);
    // Row 20 exists in the pattern but lies outside the opened rows 0 to 8, so no line may appear
    // at any of them.
    position.row = 20;
    m_View->OnPlaybackNotify(position);
    image = vis.grab().toImage();
    for (std::uint32_t row = 0; row <= 8; ++row)
        EXPECT_NE(Pixel(image, vis.RowToX(row), 120), line) << row;
    // Row 3 would be inside the range again; only the pattern differs now, which has to be enough
    // to hide the line.
    position.row = 3;
    position.pattern = 1;
    position.order = 1;
    m_View->OnPlaybackNotify(position);
    EXPECT_NE(Pixel(vis.grab().toImage(), vis.RowToX(3), 120), line) << "another pattern";
}

TEST_F(EffectVisTest, OneWindowPerViewThatClosesWhenItsRangeIsGone)
{
    SongBuilder song = Song(MOD_TYPE_IT);
    song.Pattern(1, 32);
    song.Orders({0, 1});
    Start(song.Song());
    m_View->SetCurrentPattern(1);
    CEffectVis &vis = Open(10, 40, 2);
    EXPECT_TRUE(vis.isVisible());
    // The selection asked for rows 10 to 40, but pattern 1 has 32 rows, so 31 is the last.
    EXPECT_EQ(vis.LastRow(), 31u) << "clamped to the pattern";
    // The command again, and its key, point the same window at the new selection.
    m_View->SetSelectionRect(PatternCursor(4, 3, PatternCursor::EffectColumn),
                             PatternCursor(6, 3, PatternCursor::EffectColumn));
    m_View->HandleKeyCommand(kcOpenEffectVisualizer, 0);
    EXPECT_EQ(m_View->GetEffectVis(), &vis);
    EXPECT_EQ(vis.FirstRow(), 4u);
    EXPECT_EQ(vis.LastRow(), 6u);
    EXPECT_EQ(vis.Channel(), 3u);
    // The pattern shrinks below the first row: the next hint closes the window, which goes away.
    song->m_Patterns[1].SetRowCount(4, false);
    // Pattern 1 from bit 10 up, with the flags that a drag in the editor sends. Four rows leave 0
    // to 3, so the window's first row 4 is gone.
    m_View->OnUpdateHint((1u << 10) | 0x90, nullptr);
    EXPECT_FALSE(vis.isVisible());
    // A window that deletes itself later needs an event loop for it, and none runs here. Sending
    // the deferred deletions by hand finishes the job; after this `vis` must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_View->GetEffectVis(), nullptr);
    // Without a range to show nothing opens.
    m_View->SetSelectionRect(PatternCursor(2, 0, PatternCursor::EffectColumn),
                             PatternCursor(2, 0, PatternCursor::EffectColumn));
    // Shrunk after selecting, so that the selection still names row 2 of a pattern that has only
    // row 0 left.
    song->m_Patterns[1].SetRowCount(1, false);
    m_View->OnMenuCommand(32900);
    EXPECT_EQ(m_View->GetEffectVis(), nullptr);
}

class EffectVisSizeTest : public AppFolderFixture
{
protected:
    void SetUp() override
    {
        AppFolderFixture::SetUp();
        PatternViewOptions::SetApplicationSettings(m_Settings.get());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the view goes while the settings are still in place, and the
        // options let go of them before the base fixture cleans up.
        m_View.reset();
        PatternViewOptions::SetApplicationSettings(nullptr);
        AppFolderFixture::TearDown();
    }
    CEffectVis &Open()
    {
        m_View->SetSelectionRect(PatternCursor(0, 0, PatternCursor::EffectColumn),
                                 PatternCursor(7, 0, PatternCursor::EffectColumn));
        // Unlike the other fixture's Open, this one leaves the size alone, because the size the
        // window comes up with is what is tested.
        m_View->OnVisualizeEffect();
        EXPECT_NE(m_View->GetEffectVis(), nullptr);
        return *m_View->GetEffectVis();
    }

    // The order of these members matters: the document is built on the song, and the view,
    // declared last, is destroyed before both.
    SongBuilder m_Song = Song(MOD_TYPE_XM, 16);
    FakePatternDocument m_Document{m_Song.Song()};
    std::unique_ptr<CViewPattern> m_View;
};

TEST_F(EffectVisSizeTest, ClosingKeepsTheSizeForTheNextWindow)
{
    m_View = std::make_unique<CViewPattern>();
    m_View->SetPatternDocument(&m_Document);
    // -1 means that no size has been stored yet.
    EXPECT_EQ(m_Settings->m_EffectVisWidth.Get(), -1);
    CEffectVis &first = Open();
    first.resize(500, 250);
    EXPECT_TRUE(first.close());
    // Sizes are stored as if at 96 dpi: 500 stays 500 there and becomes 250 on a screen of 192
    // dpi. The closed window can still be asked for its dpi because its deletion is only pending.
    EXPECT_EQ(m_Settings->m_EffectVisWidth.Get(), 500 * 96 / first.logicalDpiX());
    EXPECT_EQ(m_Settings->m_EffectVisHeight.Get(), 250 * 96 / first.logicalDpiX());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_View->GetEffectVis(), nullptr);
    const CEffectVis &second = Open();
    // The stored size is scaled back to the screen's dpi, so the new window gets the pixels the
    // first one had.
    EXPECT_EQ(second.size(), QSize(500, 250));
}
