// Undo and redo of what the user does to patterns and orders on the real main window, the song opened through
// File > Open: Cleanup's removals of unused and duplicate patterns come back whole (names, signatures, swing and
// the order lists), and an order-list edit that changes nothing keeps the history as it was.

#include "tests/zikdesk/MainWindowFixture.h"

#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/CModCleanupDlg.h"
#include "zikdesk/doc/ModCleanup.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/views/ChildFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

constexpr std::uint32_t EditUndo = 57643, EditRedo = 57644;

class CleanupUndoRoadTest : public zik::test::MainWindowTest
{
protected:
    // Opens the song `shape` makes (a native song, one pattern of 16 rows to start with) through File > Open.
    void OpenSong(const std::function<void(CSoundFile &)> &shape)
    {
        const auto path = Folder() / "song.zikm";
        {
            FakeDocumentHost host;
            host.settings.defaultDocType = MOD_TYPE_NATIVE;
            CModDoc made(host);
            ASSERT_TRUE(made.OnNewDocument());
            CSoundFile &song = made.GetSoundFile();
            song.m_Patterns.ClearAll();
            ASSERT_TRUE(song.m_Patterns.CreateAt(0, 16));
            shape(song);
            ASSERT_TRUE(made.SaveModule(zik::FilePath::FromStdPath(path), false));
        }
        m_View = Open(path);
        ASSERT_NE(m_View, nullptr);
        QCoreApplication::processEvents();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        ASSERT_NE(child, nullptr);
        m_Pane = dynamic_cast<CCtrlPatterns *>(child->GetPaneHost()->GetCurrentControlDlg());
        ASSERT_NE(m_Pane, nullptr);
        m_Doc = child->GetDocument().GetModDoc();
        ASSERT_NE(m_Doc, nullptr);
        m_View->setFocus(Qt::OtherFocusReason);
        if (!m_View->IsEditingEnabled())
            QTest::keyClick(m_View, Qt::Key_Space);
        ASSERT_TRUE(m_View->IsEditingEnabled());
    }
    // Song > Cleanup with only these options checked, then OK.
    void Cleanup(std::initializer_list<ModCleanup::Option> options)
    {
        OnNextModal<CModCleanupDlg>(
            [options](CModCleanupDlg &dialog)
            {
                for (std::size_t i = 0; i < ModCleanup::OptionCount; i++)
                {
                    if (dialog.OptionBox(ModCleanup::Option(i))->isChecked())
                        dialog.OptionBox(ModCleanup::Option(i))->click();
                }
                for (const ModCleanup::Option option : options)
                    dialog.OptionBox(option)->click();
                dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            });
        ASSERT_TRUE(Choose(DocCommand::Cleanup));
        ASSERT_TRUE(Answered());
    }
    // Edit > Undo or Redo, from the pattern view.
    void Edit(std::uint32_t command)
    {
        m_View->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(Choose(command)) << (command == EditUndo ? "undo" : "redo");
        QCoreApplication::processEvents();
    }
    CSoundFile &Song() { return m_Doc->GetSoundFile(); }
    std::vector<PATTERNINDEX> Orders() { return {Song().m_Sequences().begin(), Song().m_Sequences().end()}; }
    // Where an order shows in the order list.
    QPoint OrderPoint(ORDERINDEX order)
    {
        COrderList &list = m_Pane->GetOrderList();
        list.MeasureColumns();
        return {(order - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                list.viewport()->height() / 2};
    }
    // Right-clicks an order (scrolled into view) and chooses the item with `command` from the order list's menu;
    // false when it is missing or greyed.
    bool ChooseFromOrderMenu(ORDERINDEX order, std::uint32_t command)
    {
        COrderList &list = m_Pane->GetOrderList();
        list.SelectOrder(order, true);
        QCoreApplication::processEvents();
        const QPoint point = OrderPoint(order);
        bool chosen = false;
        list.m_MenuRunner = [&](QMenu &menu, QPoint)
        {
            for (QAction *item : menu.actions())
            {
                if (!item->menu() && item->data().toUInt() == command && item->isEnabled())
                    chosen = list.OnCommand(command);
            }
        };
        QTest::mouseClick(list.viewport(), Qt::RightButton, {}, point);
        list.m_MenuRunner = nullptr;
        QCoreApplication::processEvents();
        return chosen;
    }

    CViewPattern *m_View = nullptr;
    CCtrlPatterns *m_Pane = nullptr;
    CModDoc *m_Doc = nullptr;
};

} // namespace

TEST_F(CleanupUndoRoadTest, UndoOfRemovedPatternsBringsThemBackWholeAndTheOrdersWithThem)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong(
        [](CSoundFile &song)
        {
            // Pattern 1 is played by no order; pattern 2 has pattern 0's cells under another name.
            song.m_Patterns[0].GetCell(3, 0).note = 61;
            ASSERT_TRUE(song.m_Patterns.CreateAt(1, 24));
            Pattern &spare = song.m_Patterns[1];
            spare.GetCell(5, 1).note = 50;
            spare.SetName("spare");
            spare.SetSignature(3, 12);
            spare.SetTempoSwing(TempoSwing{TempoSwing::Unity * 3 / 2, TempoSwing::Unity / 2});
            ASSERT_TRUE(song.m_Patterns.CreateAt(2, 16));
            song.m_Patterns[2].GetCell(3, 0).note = 61;
            song.m_Patterns[2].SetName("twin");
            song.m_Sequences().assign({0, 2, 0});
        }));
    // The swing as the song keeps it (one factor for each row of a beat).
    const TempoSwing swing = Song().m_Patterns[1].GetTempoSwing();
    ASSERT_FALSE(swing.empty());
    const auto spareIsBack = [this, &swing]
    {
        const Pattern &spare = Song().m_Patterns[1];
        ASSERT_TRUE(spare.IsValid());
        EXPECT_EQ(spare.GetNumRows(), 24u);
        EXPECT_EQ(spare.GetCell(5, 1).note, 50);
        EXPECT_EQ(spare.GetName(), "spare");
        EXPECT_EQ(spare.GetRowsPerBeat(), 3u);
        EXPECT_EQ(spare.GetRowsPerMeasure(), 12u);
        EXPECT_EQ(spare.GetTempoSwing(), swing);
    };
    const auto twinIsBack = [this]
    {
        ASSERT_TRUE(Song().m_Patterns.IsValidPat(2));
        EXPECT_EQ(Song().m_Patterns[2].GetName(), "twin");
        EXPECT_EQ(Song().m_Patterns[2].GetCell(3, 0).note, 61);
        EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 2, 0}));
    };

    ASSERT_NO_FATAL_FAILURE(Cleanup({ModCleanup::UnusedPatterns, ModCleanup::DuplicatePatterns}));
    ASSERT_FALSE(Song().m_Patterns.IsValidPat(1));
    ASSERT_FALSE(Song().m_Patterns.IsValidPat(2));
    ASSERT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 0, 0}));
    EXPECT_EQ(m_Doc->GetPatternUndo().GetUndoName(), u"Remove Duplicate Patterns");

    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        // The merge goes back first, with the order list, then the removal of the unused pattern.
        ASSERT_NO_FATAL_FAILURE(Edit(EditUndo));
        twinIsBack();
        EXPECT_FALSE(Song().m_Patterns.IsValidPat(1));
        ASSERT_NO_FATAL_FAILURE(Edit(EditUndo));
        spareIsBack();
        twinIsBack();
        ASSERT_NO_FATAL_FAILURE(Edit(EditRedo));
        EXPECT_FALSE(Song().m_Patterns.IsValidPat(1));
        twinIsBack();
        ASSERT_NO_FATAL_FAILURE(Edit(EditRedo));
        EXPECT_FALSE(Song().m_Patterns.IsValidPat(2));
        EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 0, 0}));
    }
}

// With the order list at the format's limit, Insert Pattern and Insert Separator on the last order find no room, and
// an order dragged onto one that plays the same pattern leaves the list as it was: nothing changes, so no step is
// saved and what Redo would bring back stays there.
TEST_F(CleanupUndoRoadTest, AnOrderEditThatChangesNothingKeepsTheUndoAndRedoLists)
{
    ASSERT_NO_FATAL_FAILURE(OpenSong(
        [](CSoundFile &song) { song.m_Sequences().assign(song.GetModSpecifications().maxOrders, PATTERNINDEX(0)); }));
    const ORDERINDEX limit = Song().GetModSpecifications().maxOrders;
    ASSERT_EQ(Song().m_Sequences().size(), limit);

    // An edit to redo: an order removed from the menu, and undone.
    ASSERT_TRUE(ChooseFromOrderMenu(3, COrderList::cmdRemoveOrders));
    ASSERT_EQ(Song().m_Sequences().size(), limit - 1u);
    ASSERT_NO_FATAL_FAILURE(Edit(EditUndo));
    ASSERT_EQ(Song().m_Sequences().size(), limit);
    ASSERT_TRUE(m_Doc->GetPatternUndo().CanRedo());
    const std::size_t undoSteps = m_Doc->GetPatternUndo().Steps(UndoList::Undo).size();

    for (const std::uint32_t command : {COrderList::cmdInsertOrders, COrderList::cmdInsertSeparator})
    {
        SCOPED_TRACE(command);
        ASSERT_TRUE(ChooseFromOrderMenu(static_cast<ORDERINDEX>(limit - 1), command));
        EXPECT_EQ(Song().m_Sequences().size(), limit);
        EXPECT_EQ(Song().m_Sequences()[limit - 1], 0);
        EXPECT_EQ(m_Doc->GetPatternUndo().Steps(UndoList::Undo).size(), undoSteps) << "no step for nothing";
        EXPECT_TRUE(m_Doc->GetPatternUndo().CanRedo());
    }
    // An order in the middle of the list's view dragged onto the next, which plays the same pattern: the list is as
    // it was.
    COrderList &list = m_Pane->GetOrderList();
    list.SelectOrder(0, true);
    QCoreApplication::processEvents();
    list.MeasureColumns();
    ASSERT_GT(list.ColumnWidth(), 0);
    const auto dragged =
        static_cast<ORDERINDEX>(list.GetFirstVisible() + list.viewport()->width() / list.ColumnWidth() / 2);
    ASSERT_GT(dragged, 0);
    const QPoint from = OrderPoint(dragged), onto = OrderPoint(static_cast<ORDERINDEX>(dragged + 1));
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, onto, list.viewport()->mapToGlobal(onto), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, onto);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.GetCurrentOrder(), dragged + 1) << "the drop landed";
    EXPECT_EQ(m_Doc->GetPatternUndo().Steps(UndoList::Undo).size(), undoSteps)
        << "no step for a drop that moves nothing";
    EXPECT_TRUE(m_Doc->GetPatternUndo().CanRedo());

    // Redo still removes the order, and undo brings it back, repeatedly.
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(Edit(EditRedo));
        EXPECT_EQ(Song().m_Sequences().size(), limit - 1u);
        ASSERT_NO_FATAL_FAILURE(Edit(EditUndo));
        EXPECT_EQ(Song().m_Sequences().size(), limit);
    }
}
