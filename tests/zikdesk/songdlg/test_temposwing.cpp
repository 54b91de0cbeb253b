/*
 * Checks how the tempo swing dialog turns slider positions into a table of factors and when that
 * table reaches the song. Moving a slider rescales the factors so that they average to unity, and
 * the result goes at once into the live table, either the song's or that of one pattern, so it can
 * be heard. Both ways of closing put the live table back as it was; accepting leaves the result in
 * the dialog for the caller to store. The group size is shared by all dialogs, so the test that
 * changes it sets it first and resets it at the end.
 */
#include "tests/soundlib/SongBuilder.h"
#include "tests/zikdesk/songdlg/SongDialogTestSupport.h"
#include "zikdesk/songdlg/TempoSwingDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace
{

// Builds the neutral table, in which each row lasts as long as the others and reads 100%.
TempoSwing Unity(std::size_t rows)
{
    return TempoSwing(rows, TempoSwing::Unity);
}

TEST(TempoSwingDialog, SlidersGiveNormalisedFactorsLabelsAndTips)
{
    SongBuilder song(MOD_TYPE_NATIVE, 4);
    {
        CTempoSwingDlg dialog(nullptr, Unity(1), song.Song(), CTempoSwingDlg::SongTable);
        ASSERT_EQ(dialog.NumRows(), 1);
        // A single row has nothing to be balanced against: whatever factor the slider gives is
        // scaled straight back to unity.
        dialog.Slider(0)->setValue(500);
        EXPECT_EQ(dialog.ValueLabel(0)->text(), "100%");
        EXPECT_EQ(dialog.SliderTip(0), "0");
    }
    {
        CTempoSwingDlg dialog(nullptr, Unity(2), song.Song(), CTempoSwingDlg::SongTable);
        // Position 500 doubles row 0, so the factors stand at 2 and 1. Scaled from a sum of 3 to a
        // sum of 2 they become 4/3 and 2/3, which are the two numbers below; together they still
        // make 33554432, twice unity.
        dialog.Slider(0)->setValue(500);
        EXPECT_EQ(dialog.m_table, (TempoSwing{22369621, 11184811}));
        EXPECT_EQ(dialog.ValueLabel(0)->text(), "133%");
        EXPECT_EQ(dialog.ValueLabel(1)->text(), "67%");
        EXPECT_EQ(dialog.SliderTip(0), "+33");
        EXPECT_EQ(dialog.SliderTip(1), "-33");
        EXPECT_EQ(dialog.Slider(0)->value(), 500) << "the sliders keep what the user set";
        EXPECT_EQ(song->m_TempoSwing, dialog.m_table) << "heard at once";

        // With both sliders at the bottom the rows are equal again, so both read 100%. The lowest
        // factor is 1 and not 0, which keeps the sum to scale by above zero.
        dialog.Slider(0)->setValue(-500);
        dialog.Slider(1)->setValue(-500);
        EXPECT_EQ(dialog.ValueLabel(0)->text(), "100%");
        EXPECT_EQ(dialog.ValueLabel(1)->text(), "100%");
        dialog.reject();
    }
    EXPECT_TRUE(song->m_TempoSwing.empty());
    EXPECT_EQ(CTempoSwingDlg::PositionToFactor(-500), 1u);
    EXPECT_EQ(CTempoSwingDlg::PositionToFactor(500), 0x2000000u);
    EXPECT_EQ(CTempoSwingDlg::FactorToPosition(0x2000000), 500);
}

TEST(TempoSwingDialog, GroupEditingMovesEveryOtherGroupAndTheSizeIsBounded)
{
    SongBuilder song(MOD_TYPE_NATIVE, 4);
    // The size outlives the dialog, so the test starts from a known value.
    CTempoSwingDlg::GroupSize() = 1;
    CTempoSwingDlg dialog(nullptr, Unity(8), song.Song(), CTempoSwingDlg::SongTable);
    EXPECT_FALSE(dialog.GroupSizeBox()->isEnabled());
    dialog.GroupCheck()->setChecked(true);
    EXPECT_TRUE(dialog.GroupSizeBox()->isEnabled());
    // Groups of two make rows 2 and 3 the second group. Moving row 2 takes along its partner and
    // every other group from there, here rows 6 and 7.
    dialog.OnGroupSizeChanged(2);
    dialog.Slider(2)->setValue(300);
    std::vector<int> positions;
    for (int row = 0; row < 8; ++row)
        positions.push_back(dialog.Slider(row)->value());
    EXPECT_EQ(positions, (std::vector<int>{0, 0, 300, 300, 0, 0, 300, 300}));

    // A size of 0 is ignored and leaves 2 in force, while 99 is cut to the 8 rows of the table.
    dialog.OnGroupSizeChanged(0);
    EXPECT_EQ(CTempoSwingDlg::GroupSize(), 2u);
    dialog.OnGroupSizeChanged(99);
    EXPECT_EQ(CTempoSwingDlg::GroupSize(), 8u);
    dialog.reject();
    // A later dialog with fewer rows lowers the kept size.
    CTempoSwingDlg smaller(nullptr, Unity(3), song.Song(), CTempoSwingDlg::SongTable);
    EXPECT_EQ(CTempoSwingDlg::GroupSize(), 3u);
    CTempoSwingDlg::GroupSize() = 1;
}

TEST(TempoSwingDialog, PatternTableTakesTheGlobalRowsRepeated)
{
    SongBuilder song(MOD_TYPE_NATIVE, 4);
    song.Pattern(0, 16);
    song->m_TempoSwing = {CTempoSwingDlg::PositionToFactor(100), CTempoSwingDlg::PositionToFactor(-100),
                          CTempoSwingDlg::PositionToFactor(0)};
    // The three factors are brought to an average of unity first, as the dialog does with its own,
    // so the sliders can be compared with the table the song really holds.
    song->m_TempoSwing.RescaleToUnity();
    const TempoSwing global = song->m_TempoSwing;
    // The last argument chooses the live table: 0 is the pattern's index, SongTable the song's
    // own.
    CTempoSwingDlg dialog(nullptr, Unity(4), song.Song(), 0);
    EXPECT_FALSE(dialog.CopyGlobalButton()->isHidden());
    dialog.OnCopyGlobal();
    // Four rows are filled from three factors, so row 3 starts over with the first one.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(dialog.Slider(row)->value(), CTempoSwingDlg::FactorToPosition(global[row % 3])) << row;
    EXPECT_EQ(song->m_Patterns[0].GetTempoSwing(), dialog.m_table) << "the pattern plays the preview";
    EXPECT_EQ(song->m_TempoSwing, global);
    dialog.reject();
    EXPECT_TRUE(song->m_Patterns[0].GetTempoSwing().empty());

    CTempoSwingDlg songDialog(nullptr, Unity(2), song.Song(), CTempoSwingDlg::SongTable);
    EXPECT_TRUE(songDialog.CopyGlobalButton()->isHidden());
}

TEST(TempoSwingDialog, OkDropsTablesThatAddNothingAndCancelRestoresTheLiveTable)
{
    SongBuilder song(MOD_TYPE_NATIVE, 4);
    song.Pattern(0, 16);
    const TempoSwing before{0x1400000, 0xC00000};
    song->m_TempoSwing = before;
    {
        CTempoSwingDlg dialog(nullptr, before, song.Song(), CTempoSwingDlg::SongTable);
        // Resetting puts unity into the live table, but accepting turns such a table into an empty
        // one, since it would change nothing.
        dialog.OnReset();
        EXPECT_EQ(song->m_TempoSwing, Unity(2));
        dialog.accept();
        EXPECT_TRUE(dialog.m_table.empty()) << "unity is no table";
        EXPECT_EQ(song->m_TempoSwing, before) << "the caller stores the result";
    }
    {
        song->m_TempoSwing = Unity(2);
        CTempoSwingDlg dialog(nullptr, Unity(2), song.Song(), 0);
        dialog.OnCopyGlobal();
        dialog.accept();
        EXPECT_TRUE(dialog.m_table.empty()) << "a pattern table equal to the global one";
    }
    {
        // The song is being read while its live table grows from empty to three rows and shrinks
        // back.
        RenderReader render(song.Song());
        song->m_TempoSwing.clear();
        CTempoSwingDlg dialog(nullptr, Unity(3), song.Song(), CTempoSwingDlg::SongTable);
        dialog.Slider(1)->setValue(250);
        EXPECT_EQ(song->m_TempoSwing.size(), 3u);
        dialog.reject();
        EXPECT_TRUE(song->m_TempoSwing.empty());
    }
}

TEST(TempoSwingDialog, RowsBeyondTheMainWindowScroll)
{
    SongBuilder song(MOD_TYPE_NATIVE, 4);
    QMainWindow mainWindow;
    mainWindow.resize(600, 400);
    CTempoSwingDlg dialog(&mainWindow, Unity(64), song.Song(), CTempoSwingDlg::SongTable);
    dialog.show();
    // Sizes and scroll bars are settled only once the pending layout events have run.
    QApplication::processEvents();
    // At 24 pixels each, 64 rows would take 1536, far more than the 400 of the main window that
    // bounds the area.
    EXPECT_LT(dialog.RowArea()->height(), 64 * 24);
    EXPECT_LE(dialog.RowArea()->height(), 400);
    QScrollBar *bar = dialog.RowArea()->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);
    bar->setValue(100);
    EXPECT_EQ(dialog.RowArea()->widget()->y(), -100) << "whole pixel offsets";
    dialog.reject();

    CTempoSwingDlg few(&mainWindow, Unity(4), song.Song(), CTempoSwingDlg::SongTable);
    few.show();
    QApplication::processEvents();
    EXPECT_FALSE(few.RowArea()->verticalScrollBar()->isVisible());
    few.reject();
}

} // namespace
