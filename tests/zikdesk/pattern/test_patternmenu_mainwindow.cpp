// The pattern view's context menu on the real main window: a right click opens it where the user clicks, and the
// commands are chosen from the menu that click built.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/doc/ChannelLayoutSnapshot.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Opens a song in the real main window and gives the tests helpers that click like a user. Channel
// 0 of pattern 0 starts with the notes 49, 50, 51 and so on, one per row, so row r holds 49 + r,
// which is where the note numbers in the tests come from. The song starts with orders 0 and 1.
class PatternMenuWindowTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_View = Open(WriteSong("menu.xm"));
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the view and the song without checking them again.
        ASSERT_NE(m_View, nullptr);
        m_Song = &ActiveDocument()->GetSoundFile();
        m_View->OnModViewMsg(11, 1); // recording on, as the pane's button does
        m_View->setFocus();
    }
    // Right-clicks a cell and chooses the item with `command` from the menu that opens; false when the menu did not
    // open or the item was missing or greyed.
    bool ChooseFromMenu(PatternCursor cell, std::uint32_t command, QString *label = nullptr)
    {
        bool chosen = false, opened = false;
        // The view hands its finished menu to this function instead of showing it and waiting for
        // a user. It runs during the click below and captures local variables by reference, so it
        // must be removed before this helper returns.
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            opened = true;
            // The search is recursive, so commands inside submenus are found as well.
            for (QAction *action : menu.findChildren<QAction *>())
            {
                // An entry that opens a submenu, or a separator, can carry no command id and would
                // read as 0, so both are passed over before or along with the comparison.
                if (action->menu() || action->isSeparator() || action->data().toUInt() != command)
                    continue;
                // The text after the tab is the shortcut. The label is stored before the enabled
                // check, so a caller also gets the text of a greyed item although the result is
                // false.
                if (label)
                    *label = action->text().section(QLatin1Char('\t'), 0, 0);
                if (action->isEnabled())
                {
                    chosen = true;
                    action->trigger();
                }
                return;
            }
        };
        // The offset of two pixels puts the click inside the cell instead of on its top left
        // corner.
        QTest::mouseClick(m_View->viewport(), Qt::RightButton, Qt::NoModifier,
                          m_View->CursorToPoint(cell) + QPoint(2, 2));
        m_View->m_RunPopupMenu = nullptr;
        return opened && chosen;
    }
    // The same from the menu of a channel's header, where the channel commands are.
    bool ChooseFromHeaderMenu(std::uint32_t channel, std::uint32_t command)
    {
        bool chosen = false;
        // Unlike the helper above, this one goes past greyed matches and takes the first enabled
        // one.
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            for (QAction *action : menu.findChildren<QAction *>())
            {
                if (!action->menu() && action->data().toUInt() == command && action->isEnabled())
                {
                    chosen = true;
                    action->trigger();
                    return;
                }
            }
        };
        // The click goes to the middle of the channel's header. With a headerWidth of 40 and a
        // channelWidth of 100, channel 1 is clicked at x = 40 + 100 + 50 = 190. No scroll offset
        // is added, so the view has to be at its left end.
        const PatternGeometry &g = m_View->Geometry();
        QTest::mouseClick(m_View->viewport(), Qt::RightButton, Qt::NoModifier,
                          QPoint(g.headerWidth + int(channel) * g.channelWidth + g.channelWidth / 2, 4));
        m_View->m_RunPopupMenu = nullptr;
        return chosen;
    }
    std::uint8_t Note(std::uint32_t row) const { return m_Song->m_Patterns[0].GetCell(row, 0).note; }

    // Looked up anew on each call from the active child window. It gives null when the page shown
    // there is not the pattern page, so the order helpers below need that page to be in front.
    COrderList *OrderList() const
    {
        CChildFrame *child = CChildFrame::GetActiveFrame();
        auto *pane = child ? dynamic_cast<CCtrlPatterns *>(child->GetPaneHost()->GetCurrentControlDlg()) : nullptr;
        return pane ? &pane->GetOrderList() : nullptr;
    }
    QPoint OrderPoint(ORDERINDEX order) const
    {
        COrderList &list = *OrderList();
        // The columns are measured first so that the width used below is current. With a width of
        // 30 and order 0 at the left edge, order 2 is clicked at x = 2 * 30 + 15 = 75. An index
        // past the last order works too and reaches an empty slot.
        list.MeasureColumns();
        return {(order - list.GetFirstVisible()) * list.ColumnWidth() + list.ColumnWidth() / 2,
                list.viewport()->height() / 2};
    }
    // Right-clicks an order and chooses the item with `command` from the list's menu; false when it is missing or
    // greyed. The pane runs the pattern commands the list posts to it before this returns.
    bool ChooseFromOrderMenu(ORDERINDEX order, std::uint32_t command)
    {
        COrderList &list = *OrderList();
        bool chosen = false;
        // The list's menu is answered by passing the command to the list directly, and the list's
        // own result decides whether it counts as chosen. Just the top level of the menu is looked
        // at.
        list.m_MenuRunner = [&](QMenu &menu, QPoint)
        {
            for (QAction *item : menu.actions())
            {
                if (!item->menu() && item->data().toUInt() == command && item->isEnabled())
                    chosen = list.OnCommand(command);
            }
        };
        QTest::mouseClick(list.viewport(), Qt::RightButton, {}, OrderPoint(order));
        list.m_MenuRunner = nullptr;
        // Without this the posted commands would still be waiting, and the caller would compare
        // the song as it was before them.
        QCoreApplication::processEvents();
        return chosen;
    }
    // The orders of the current sequence.
    std::vector<PATTERNINDEX> Orders() const
    {
        // Returns a copy, so a test can keep the orders from before a change and compare them
        // after an undo.
        const Sequence &orders = m_Song->m_Sequences();
        return {orders.begin(), orders.end()};
    }

    // Neither pointer owns its object; the window and its document do. The view can be replaced
    // when another page is shown, after which it has to be fetched again.
    CViewPattern *m_View = nullptr;
    CSoundFile *m_Song = nullptr;
};

} // namespace

TEST_F(PatternMenuWindowTest, TransposeFromTheMenuIsOneUndoStep)
{
    // Rows 2 and 3 hold 51 and 52. The right click that follows lands inside this selection, which
    // must survive it for both rows to be raised by a semitone.
    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(3, 0, PatternCursor::LastColumn));
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(2, 0, 0), 32840));
    EXPECT_EQ(Note(2), 52);
    EXPECT_EQ(Note(3), 53);
    EXPECT_EQ(Note(4), 53) << "outside the selection";
    EXPECT_TRUE(ActiveDocument()->IsModified());
    ASSERT_TRUE(Choose(57643)); // Edit > Undo
    // A single undo brings back both rows, and the check that nothing more can be undone rules out
    // one step per row.
    EXPECT_EQ(Note(2), 51);
    EXPECT_EQ(Note(3), 52);
    EXPECT_FALSE(ActiveDocument()->GetPatternUndo().CanUndo()) << "one step for both rows";
}

TEST_F(PatternMenuWindowTest, CopyThenPasteAtAnotherRowReproducesTheCells)
{
    // An instrument in the second copied row shows that the paste carries more than the notes; it
    // has to turn up in row 6.
    m_Song->m_Patterns[0].GetCell(1, 0).instr = 1;
    m_View->SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(1, 0, PatternCursor::LastColumn));
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(0, 0, 0), 57634));
    // A selection of one cell marks the place to paste. Two rows pasted at row 5 give 49 and 50 in
    // rows 5 and 6, while row 7 keeps its own 49 + 7 = 56.
    m_View->SetSelectionRect(PatternCursor(5, 0, 0), PatternCursor(5, 0, 0));
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(5, 0, 0), 57637));
    EXPECT_EQ(Note(5), 49);
    EXPECT_EQ(Note(6), 50);
    EXPECT_EQ(m_Song->m_Patterns[0].GetCell(6, 0).instr, 1);
    EXPECT_EQ(Note(7), 56) << "two rows were copied";
    EXPECT_EQ(m_View->GetSelection().GetStartRow(), 5u) << "the pasted rows are selected";
    EXPECT_EQ(m_View->GetSelection().GetEndRow(), 6u);
}

TEST_F(PatternMenuWindowTest, QuantizeAmountIsAskedInTheInputDialog)
{
    // The answer is registered before the menu item is chosen, because the dialog opens and has to
    // be closed while that choice is still running.
    OnNextModal<CInputDlg>(
        [](CInputDlg &dialog)
        {
            EXPECT_EQ(dialog.GetMode(), CInputDlg::Mode::Integer);
            dialog.Edit().setText(QStringLiteral("8"));
            dialog.accept();
        });
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(0, 0, 0), 44609));
    EXPECT_TRUE(Answered());
    EXPECT_EQ(App().GetSettings()->m_RecordQuantize.Get(), 8u);
    QString label;
    // A second menu is built after the dialog, since its text and check mark come from the setting
    // just stored. This function reads the item and triggers nothing; if the item were missing,
    // the label would stay empty and the last check would fail.
    m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
    {
        for (QAction *action : menu.findChildren<QAction *>())
            if (action->data().toUInt() == 44609)
            {
                label = action->text().section(QLatin1Char('\t'), 0, 0);
                EXPECT_TRUE(action->isChecked());
            }
    };
    QTest::mouseClick(m_View->viewport(), Qt::RightButton, Qt::NoModifier,
                      m_View->CursorToPoint(PatternCursor(0, 0, 0)) + QPoint(2, 2));
    m_View->m_RunPopupMenu = nullptr;
    EXPECT_EQ(label, "&Quantize (Currently: 8 Rows)");
}

TEST_F(PatternMenuWindowTest, AnEmptyAccessibilityFormatLeavesTheNameToQt)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(m_View);
    ASSERT_NE(face, nullptr);
    m_View->SetCurrentRow(3);
    // The row is spoken as counted from 0 and the channel as counted from 1, so channel index 0
    // reads as Channel 1.
    EXPECT_TRUE(face->text(QAccessible::Name).startsWith("Row 3, Channel 1, Note: "));
    App().GetSettings()->m_AccessibilityFormat = zik::ustring();
    // The same interface object is asked again, so the changed format has to be read at the time
    // of the query.
    EXPECT_FALSE(face->text(QAccessible::Name).startsWith("Row"));
}

// The channel commands of the menu change the channel count of every pattern; Edit > Undo and Redo, over and over,
// give back every cell of both patterns and every channel's name and settings.
TEST_F(PatternMenuWindowTest, ChannelEditsUndoneAndRedoneGiveBackEveryCellAndSetting)
{
    using zik::test::ChannelLayoutSnapshot;
    CModDoc *doc = ActiveDocument();
    // From three channels the first three commands lead to four and the last one to two. The
    // channel is the one whose header is clicked.
    struct Case
    {
        const char *name;
        std::uint32_t command;
        CHANNELINDEX channel;
        bool asks; // the channel holds notes, so the command asks first
    } cases[] = {
        {"Add Channel > Before this channel", 43148, 0, false},
        {"Add Channel > After this channel", 43149, 1, false},
        {"Duplicate Channel", 43216, 0, true},
        {"Remove this channel", 43150, 1, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Brings the song to exactly three channels, whatever it has now: existing channels are
        // kept in place and missing ones are created. With two channels the list is 0, 1, new;
        // with four it is 0, 1, 2 and the last is dropped.
        std::vector<CHANNELINDEX> three(3);
        for (CHANNELINDEX i = 0; i < 3; i++)
            three[i] = i < m_Song->GetNumChannels() ? i : kChannelIndexNew;
        ASSERT_EQ(doc->RearrangeChannels(three, false), 3);
        // The marks are written straight into the song. Clearing the undo list afterwards makes
        // this state the oldest one that Undo can reach, and updating the views makes the header
        // clicks meet the new layout.
        zik::test::MarkEveryChannel(*m_Song);
        doc->GetPatternUndo().ClearUndo();
        doc->UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::ModType));
        const ChannelLayoutSnapshot before = ChannelLayoutSnapshot::Of(*m_Song);

        // The question appears while the menu command runs, so the answer has to be queued before
        // the click.
        if (c.asks)
            User().boxAnswers.push_back(MessageBoxResult::Yes);
        ASSERT_TRUE(ChooseFromHeaderMenu(c.channel, c.command));
        // Guards against a command that was accepted but did nothing, since undoing nothing would
        // pass the comparisons below.
        ASSERT_NE(m_Song->GetNumChannels(), 3);
        const ChannelLayoutSnapshot after = ChannelLayoutSnapshot::Of(*m_Song);
        // Three undos with two redos between them. The last round stops after its undo, so the
        // song ends as it began and the list of undo steps must be empty, which shows that the
        // command made a single step.
        for (int round = 0; round < 3; round++)
        {
            ASSERT_TRUE(Choose(57643)) << round; // Edit > Undo
            // The difference is returned as text, so a failure names what differs; an empty text
            // means the two snapshots match.
            EXPECT_EQ(ChannelLayoutSnapshot::Difference(before, ChannelLayoutSnapshot::Of(*m_Song)), "") << round;
            if (round == 2)
                break;
            ASSERT_TRUE(Choose(57644)) << round; // Edit > Redo
            EXPECT_EQ(ChannelLayoutSnapshot::Difference(after, ChannelLayoutSnapshot::Of(*m_Song)), "") << round;
        }
        EXPECT_FALSE(doc->GetPatternUndo().CanUndo());
    }
}

namespace
{

// Every note that MarkEveryChannel wrote (40 + 10 * pattern + channel) stands under the channel of that name, in
// every pattern; the first one that does not is named.
std::string NotesUnderTheirChannels(const CSoundFile &song)
{
    // The comparison goes by channel name and not by position, so it stays valid after channels
    // were inserted, removed or moved. An empty result means that no note is out of place.
    for (PATTERNINDEX p = 0; p < song.m_Patterns.Size(); p++)
    {
        // A slot in the pattern list can be empty, for example after an undo took a pattern away.
        if (!song.m_Patterns.IsValidPat(p))
            continue;
        const Pattern &pattern = song.m_Patterns[p];
        for (std::uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            for (CHANNELINDEX c = 0; c < song.GetNumChannels(); c++)
            {
                const std::uint8_t note = pattern.GetCell(row, c).note;
                // Empty cells and other values outside the marks are skipped, so a newly inserted
                // channel without notes passes.
                if (note < 40 || note > 120)
                    continue;
                // The remainder drops the pattern's part of the mark. Pattern 1, channel 2 was
                // marked 40 + 10 + 2 = 52, and (52 - 40) % 10 + 1 = 3 gives Chan 3. This holds for
                // up to ten channels.
                const std::string want = "Chan " + std::to_string((note - 40) % 10 + 1);
                if (want != song.m_ChannelSettings[c].name)
                    return "pattern " + std::to_string(p) + " row " + std::to_string(row) + ": note of " + want +
                           " under channel " + std::to_string(c + 1) + " named '" + song.m_ChannelSettings[c].name +
                           "'";
            }
        }
    }
    return {};
}

} // namespace

TEST_F(PatternMenuWindowTest, LayoutChangesThenDuplicateOrMergeUndoneAndRedoneKeepEveryNoteUnderItsChannel)
{
    using zik::test::ChannelLayoutSnapshot;
    CModDoc *doc = ActiveDocument();
    enum Layout
    {
        Insert,
        Remove,
        Reorder
    };
    // Each layout change is paired with both commands that create a pattern, because the new
    // pattern is made with the changed channels and its undo has to fit together with the undo of
    // the layout.
    struct Case
    {
        const char *name;
        Layout layout;
        std::uint32_t patternCommand; // from the order list's menu
    } cases[] = {
        {"Insert Channel, Duplicate Pattern", Insert, COrderList::cmdDuplicatePatterns},
        {"Insert Channel, Merge Patterns", Insert, COrderList::cmdMergePatterns},
        {"Remove Channel, Duplicate Pattern", Remove, COrderList::cmdDuplicatePatterns},
        {"Remove Channel, Merge Patterns", Remove, COrderList::cmdMergePatterns},
        {"Move Channel, Duplicate Pattern", Reorder, COrderList::cmdDuplicatePatterns},
        {"Move Channel, Merge Patterns", Reorder, COrderList::cmdMergePatterns},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<CHANNELINDEX> three(3);
        for (CHANNELINDEX i = 0; i < 3; i++)
            three[i] = i < m_Song->GetNumChannels() ? i : kChannelIndexNew;
        ASSERT_EQ(doc->RearrangeChannels(three, false), 3);
        // With everything from slot 2 up removed, the pattern made by the command is expected at
        // index 2, and the order lists below rely on that number.
        for (PATTERNINDEX p = 2; p < m_Song->m_Patterns.Size(); p++)
            m_Song->m_Patterns.Remove(p);
        m_Song->m_Sequences().assign({0, 1});
        ASSERT_TRUE(m_Song->m_Patterns.CreateAt(2, 1)); // the slot the new pattern takes, empty
        m_Song->m_Patterns.Remove(2);
        // Old notes would be mistaken for marks. A leftover 49 in channel 0, as the opened song
        // has it, would be read as (49 - 40) % 10 + 1 = 10 and reported as a note of Chan 10.
        for (PATTERNINDEX p = 0; p < 2; p++)
            std::fill(m_Song->m_Patterns[p].Cells().begin(), m_Song->m_Patterns[p].Cells().end(), PatternCell{});
        zik::test::MarkEveryChannel(*m_Song);
        doc->GetPatternUndo().ClearUndo();
        doc->UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::ModType).With(UpdateHint::SequenceData));
        const ChannelLayoutSnapshot before = ChannelLayoutSnapshot::Of(*m_Song);
        const std::vector<PATTERNINDEX> ordersBefore = Orders();

        switch (c.layout)
        {
        case Insert:
            ASSERT_TRUE(ChooseFromHeaderMenu(0, 43148)); // Add Channel > Before this channel
            break;
        case Remove:
            // The channel holds marked notes, so removing it asks first, and the answer must
            // already be waiting.
            User().boxAnswers.push_back(MessageBoxResult::Yes);
            ASSERT_TRUE(ChooseFromHeaderMenu(1, 43150)); // Remove this channel
            break;
        case Reorder:
        {
            // The first channel's header dragged onto the third's.
            const PatternGeometry &g = m_View->Geometry();
            const auto header = [&](int channel)
            { return QPoint(g.headerWidth + channel * g.channelWidth + g.channelWidth / 2, 4); };
            // Press, move and release are sent separately, because a drag needs the pointer to
            // move while the button is down. The name arriving at index 2 confirms that this was
            // taken as a drag and not as a click.
            QTest::mousePress(m_View->viewport(), Qt::LeftButton, {}, header(0));
            QTest::mouseMove(m_View->viewport(), header(2));
            QTest::mouseRelease(m_View->viewport(), Qt::LeftButton, {}, header(2));
            ASSERT_STREQ(m_Song->m_ChannelSettings[2].name, "Chan 1") << "the channel moved";
            break;
        }
        }
        // Checked before the pattern command too, so that a failure shows which of the two changes
        // misplaced a note.
        ASSERT_EQ(NotesUnderTheirChannels(*m_Song), "");

        if (c.patternCommand == COrderList::cmdMergePatterns)
        {
            // Orders 0 and 1 selected: a click and Shift+Right.
            QTest::mouseClick(OrderList()->viewport(), Qt::LeftButton, {}, OrderPoint(0));
            QTest::keyClick(OrderList(), Qt::Key_Right, Qt::ShiftModifier);
            ASSERT_EQ(OrderList()->SelectionRange().last, 1);
            ASSERT_TRUE(ChooseFromOrderMenu(0, c.patternCommand));
            ASSERT_EQ(Orders(), (std::vector<PATTERNINDEX>{2}));
        }
        else
        {
            // Nothing needs selecting here: the order that is clicked gets duplicated, and its
            // copy, pattern 2, follows it, which gives 0, 2, 1.
            ASSERT_TRUE(ChooseFromOrderMenu(0, c.patternCommand));
            ASSERT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 2, 1}));
        }
        ASSERT_TRUE(m_Song->m_Patterns.IsValidPat(2));
        ASSERT_EQ(NotesUnderTheirChannels(*m_Song), "");
        const ChannelLayoutSnapshot after = ChannelLayoutSnapshot::Of(*m_Song);
        const std::vector<PATTERNINDEX> ordersAfter = Orders();

        for (int round = 0; round < 3; round++)
        {
            // Two changes were made, so two undos lead back, the latest change first, and two
            // redos repeat them in their first order. Every round ends with both redone, which
            // leaves the song ready for the next round's undos.
            SCOPED_TRACE(round);
            ASSERT_TRUE(Choose(57643)); // Edit > Undo: the new pattern
            ASSERT_TRUE(Choose(57643)); // and the channels
            // Undoing must also empty the slot. Comparing the orders alone would miss a pattern
            // that stayed behind unused.
            EXPECT_FALSE(m_Song->m_Patterns.IsValidPat(2));
            EXPECT_EQ(Orders(), ordersBefore);
            EXPECT_EQ(ChannelLayoutSnapshot::Difference(before, ChannelLayoutSnapshot::Of(*m_Song)), "");
            EXPECT_FALSE(doc->GetPatternUndo().CanUndo());
            ASSERT_TRUE(Choose(57644)); // Edit > Redo
            ASSERT_TRUE(Choose(57644));
            EXPECT_EQ(Orders(), ordersAfter);
            EXPECT_EQ(ChannelLayoutSnapshot::Difference(after, ChannelLayoutSnapshot::Of(*m_Song)), "");
            EXPECT_EQ(NotesUnderTheirChannels(*m_Song), "");
        }
    }
}

// A layout change whose undo chain cannot hold every pattern (memory runs out part way through) is refused: the box
// says so, the song keeps its channels and cells, and no part of the chain is left to undo.
TEST_F(PatternMenuWindowTest, ALayoutChangeWhoseUndoCannotBeWholeIsRefused)
{
    using zik::test::ChannelLayoutSnapshot;
    CModDoc *doc = ActiveDocument();
    // The chain saves the two small patterns and runs out at the large one.
    ASSERT_TRUE(m_Song->m_Patterns.CreateAt(2, 64));
    zik::test::MarkEveryChannel(*m_Song);
    doc->GetPatternUndo().ClearUndo();
    // The preparation above may have marked the document as changed. Starting from unmodified lets
    // the last check show that the refused command left it so.
    doc->SetModified(false);
    doc->UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::ModType));
    const ChannelLayoutSnapshot before = ChannelLayoutSnapshot::Of(*m_Song);
    const CHANNELINDEX channels = m_Song->GetNumChannels();
    // Sets the limit for the length of a scope. The destructor puts it back to 0 even when a
    // failed assertion leaves the test early, which matters because the limit is static and would
    // reach later tests.
    struct Limit
    {
        explicit Limit(std::size_t cells) { PatternUndo::SetAllocationLimitForTesting(cells); }
        ~Limit() { PatternUndo::SetAllocationLimitForTesting(0); }
    };
    {
        // The limit is counted in cells and is just enough for pattern 0. If that had 16 rows and
        // 3 channels the limit would be 48 cells, while the 64 rows of pattern 2 need 192.
        const Limit limit(std::size_t(m_Song->m_Patterns[0].GetNumRows()) * channels);
        User().boxes.clear();
        // True here says that the menu item was found and triggered, not that the channel was
        // added; the refusal shows in the message box and in the unchanged song.
        ASSERT_TRUE(ChooseFromHeaderMenu(0, 43149)); // Add Channel > After this channel
    }
    // The list of boxes was emptied just before the click, so exactly one message belongs to this
    // command, even though several patterns were being saved.
    ASSERT_EQ(User().boxes.size(), 1u);
    EXPECT_EQ(User().boxes[0].text, u"Out of memory.");
    EXPECT_EQ(m_Song->GetNumChannels(), channels);
    EXPECT_EQ(ChannelLayoutSnapshot::Difference(before, ChannelLayoutSnapshot::Of(*m_Song)), "");
    EXPECT_FALSE(doc->GetPatternUndo().CanUndo());
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(PatternMenuWindowTest, SplitPatternUndoneAndRedoneGivesBackBothPatternsAndTheOrders)
{
    CModDoc *doc = ActiveDocument();
    m_Song->m_Patterns[0].SetName("Verse");
    // A full copy taken before the split. A reference would follow the pattern as it gets shorter
    // and could not show what Undo has to bring back.
    const Pattern whole = m_Song->m_Patterns[0];
    const std::vector<PATTERNINDEX> ordersBefore = Orders();
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(4, 0, 0), 32909)); // Split Pattern at Row 4
    ASSERT_TRUE(m_Song->m_Patterns.IsValidPat(2));
    // Both halves are copied as well, to compare them with what each Redo produces.
    const Pattern first = m_Song->m_Patterns[0], second = m_Song->m_Patterns[2];
    const std::vector<PATTERNINDEX> ordersAfter = Orders();
    ASSERT_EQ(ordersAfter, (std::vector<PATTERNINDEX>{0, 2, 1}));
    // The step's name appears in the Edit menu, so the user can see what Undo will take back.
    EXPECT_EQ(MenuItem(57643)->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Undo Split Pattern"));

    for (int round = 0; round < 3; round++)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Choose(57643)); // Edit > Undo
        EXPECT_EQ(Orders(), ordersBefore);
        // One undo has to put back the orders, the rows, the cells and the name, and also free
        // slot 2. Since nothing is left to undo afterwards, all of this is a single step.
        EXPECT_FALSE(m_Song->m_Patterns.IsValidPat(2));
        EXPECT_EQ(m_Song->m_Patterns[0].GetNumRows(), whole.GetNumRows());
        EXPECT_EQ(m_Song->m_Patterns[0].Cells(), whole.Cells());
        EXPECT_EQ(m_Song->m_Patterns[0].GetName(), "Verse");
        EXPECT_FALSE(doc->GetPatternUndo().CanUndo());
        ASSERT_TRUE(Choose(57644)); // Edit > Redo
        EXPECT_EQ(Orders(), ordersAfter);
        EXPECT_EQ(m_Song->m_Patterns[0].Cells(), first.Cells());
        ASSERT_TRUE(m_Song->m_Patterns.IsValidPat(2));
        EXPECT_EQ(m_Song->m_Patterns[2].Cells(), second.Cells());
    }
}

TEST_F(PatternMenuWindowTest, UndoAndRedoNameTheirStepAndAreGreyWithoutOne)
{
    CModDoc *doc = ActiveDocument();
    doc->GetPatternUndo().ClearUndo();
    // Calling this also refreshes the enabled state of the items, so the checks on isEnabled that
    // follow a label check read the current state.
    const auto label = [this](std::uint32_t id)
    {
        MenuActions(); // brings the items up to date as their menu opening does
        return MenuItem(id)->text().section(QLatin1Char('\t'), 0, 0);
    };
    MenuActions();
    EXPECT_FALSE(MenuItem(57643)->isEnabled());
    EXPECT_FALSE(MenuItem(57644)->isEnabled());
    QString contextUndo;
    // The item is found but greyed, so the helper returns false and still fills in the label,
    // which has no step name when there is nothing to undo.
    EXPECT_FALSE(ChooseFromMenu(PatternCursor(0, 0, 0), 57643, &contextUndo)) << "greyed in the context menu too";
    EXPECT_EQ(contextUndo, QStringLiteral("&Undo"));

    // Order 1 is duplicated this time, so the new pattern 2 follows it at the end of the list.
    ASSERT_TRUE(ChooseFromOrderMenu(1, COrderList::cmdDuplicatePatterns));
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 1, 2}));
    EXPECT_EQ(label(57643), QStringLiteral("Undo Duplicate Pattern"));
    EXPECT_TRUE(MenuItem(57643)->isEnabled());
    EXPECT_FALSE(MenuItem(57644)->isEnabled());
    // The context menu and the Edit menu work on the same undo list: the step is undone in one and
    // then offered for Redo in the other.
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(0, 0, 0), 57643, &contextUndo)); // the context menu's Undo
    EXPECT_EQ(contextUndo, QStringLiteral("&Undo Duplicate Pattern"));
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 1}));
    EXPECT_FALSE(m_Song->m_Patterns.IsValidPat(2));
    EXPECT_EQ(label(57644), QStringLiteral("Redo Duplicate Pattern"));
    EXPECT_FALSE(MenuItem(57643)->isEnabled());
}

TEST_F(PatternMenuWindowTest, AnOrderTypedIntoTheOrderListIsUndoneAndRedoneFromTheEditMenu)
{
    COrderList &list = *OrderList();
    // The click makes order 1 the current one, so the digit typed next replaces its pattern 1 with
    // pattern 0 and the list becomes 0, 0.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, OrderPoint(1));
    ASSERT_EQ(list.GetCurrentOrder(), 1);
    QTest::keyClick(&list, Qt::Key_0); // pattern index digit 0
    ASSERT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 0}));
    EXPECT_EQ(ActiveDocument()->GetPatternUndo().GetUndoName(), u"Edit Order");
    ASSERT_TRUE(Choose(57643)); // Edit > Undo
    // The undone step moves to the redo side: nothing is left to undo, and Redo brings back the
    // typed value.
    EXPECT_TRUE(ActiveDocument()->GetPatternUndo().CanRedo());
    EXPECT_FALSE(ActiveDocument()->GetPatternUndo().CanUndo());
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 1}));
    ASSERT_TRUE(Choose(57644)); // Edit > Redo
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 0}));
}

TEST_F(PatternMenuWindowTest, InsertOnTheEmptySlotAfterTheLastOrderAppendsThePattern)
{
    COrderList &list = *OrderList();
    // The Insert key on the empty slot after orders 0, 1 appends pattern 1, with no stop item between.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, OrderPoint(2));
    ASSERT_EQ(list.GetCurrentOrder(), 2);
    QTest::keyClick(&list, Qt::Key_Insert);
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 1, 1}));
    EXPECT_EQ(list.GetCurrentOrder(), 2) << "the appended order is the current one";
    EXPECT_TRUE(ActiveDocument()->IsModified());

    // The menu's item two slots past the end appends once more, right after the last order.
    ASSERT_TRUE(ChooseFromOrderMenu(4, COrderList::cmdInsertOrders));
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 1, 1, 1}));
    EXPECT_EQ(list.GetCurrentOrder(), 3);

    // On an existing order it still inserts a copy of that order after it.
    ASSERT_TRUE(ChooseFromOrderMenu(0, COrderList::cmdInsertOrders));
    EXPECT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 0, 1, 1, 1}));

    // Two undos take back the last two inserts, the one on order 0 and the one from slot 4, and
    // leave the one made with the Insert key.
    ASSERT_TRUE(Choose(57643)); // Edit > Undo
    ASSERT_TRUE(Choose(57643));
    // The empty slots the clicks went to stay listed after the last order.
    std::vector<PATTERNINDEX> orders = Orders();
    // Stop entries at the end are cut off, so that the comparison covers the orders that hold
    // patterns.
    while (!orders.empty() && orders.back() == kOrderStop)
        orders.pop_back();
    EXPECT_EQ(orders, (std::vector<PATTERNINDEX>{0, 1, 1}));
}

TEST_F(PatternMenuWindowTest, OnTransitionMuteMarksTheChannelAndMutesItAtTheNextPatternOfThePlayingSong)
{
    // Reads the channel's mute flag from the song each time it is called. The mark for the next
    // transition is kept apart from it in m_MuteOnTransition, and the test follows both.
    const auto muted = [this](CHANNELINDEX ch)
    { return (m_Song->m_ChannelSettings[ch].flags & ChannelSettings::FlagMute) != 0; };
    // Stopped, the mark waits: a note typed, which sounds through the song started paused, plays no pattern.
    ASSERT_TRUE(ChooseFromHeaderMenu(1, 36020)); // On Transition: Mute
    EXPECT_TRUE(m_Song->m_MuteOnTransition[1]);
    // Rendering blocks of audio is what moves playback on. Twenty blocks of 512 frames are 10240
    // frames, in which the typed note sounds without using up the mark.
    QTest::keyClick(m_View, Qt::Key_Q);
    for (int i = 0; i < 20; i++)
        Render(512);
    EXPECT_FALSE(muted(1));
    EXPECT_TRUE(m_Song->m_MuteOnTransition[1]);
    // Nor does Play Row (Alt+Enter) on the pattern's first row, which plays that row alone.
    while (m_View->GetCurrentRow() > 0)
        QTest::keyClick(m_View, Qt::Key_Up);
    QTest::keyClick(m_View, Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    for (int i = 0; i < 30; i++)
        Render(512);
    EXPECT_FALSE(muted(1));
    EXPECT_TRUE(m_Song->m_MuteOnTransition[1]);
    CViewGlobals *general = ShowGeneralPage();
    ASSERT_NE(general, nullptr);
    // The mark alone must not show as a mute on the general page either.
    EXPECT_FALSE(general->GetBlock(1).mute->isChecked());
    ASSERT_TRUE(ShowPage(IDD_CONTROL_PATTERNS));
    // Going to the general page and back replaces the pattern view, so the old pointer must not be
    // used any more. The wait ends once the new view is there.
    ASSERT_TRUE(QTest::qWaitFor(
        [this]
        {
            m_View = dynamic_cast<CViewPattern *>(CChildFrame::GetActiveFrame()->GetEditorView());
            return m_View != nullptr;
        }));
    QCoreApplication::processEvents();
    // The same menu item works as a switch: chosen a second time, it removes the mark.
    ASSERT_TRUE(ChooseFromHeaderMenu(1, 36020)); // the mark taken back
    EXPECT_FALSE(m_Song->m_MuteOnTransition[1]);

    // Marked while order 0 plays: the channel sounds to the end of that pattern and is muted from order 1 on.
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    // The condition renders a block each time it is tested, so waiting itself moves the song
    // forward. Going on from row 1 sets the mark well inside order 0 and not at its start.
    ASSERT_TRUE(QTest::qWaitFor(
        [this]
        {
            Render(512);
            return m_Song->m_PlayState.order == 0 && m_Song->m_PlayState.row >= 1;
        }));
    ASSERT_TRUE(ChooseFromHeaderMenu(1, 36020));
    EXPECT_TRUE(m_Song->m_MuteOnTransition[1]);
    bool mutedInOrder0 = false;
    // The mute flag is read before each block, while the song is still in order 0, so the block
    // that crosses into order 1 does not count against it. The limit of 400 blocks ends the loop
    // if playback gets stuck, and the assertion after it then fails.
    for (int block = 0; block < 400 && m_Song->m_PlayState.order == 0; block++)
    {
        mutedInOrder0 |= muted(1);
        Render(512);
    }
    ASSERT_EQ(m_Song->m_PlayState.order, 1);
    EXPECT_FALSE(mutedInOrder0);
    EXPECT_TRUE(muted(1));
    EXPECT_FALSE(m_Song->m_MuteOnTransition[1]) << "the mark is used up";
    // Just the marked channel is muted; its neighbour keeps sounding.
    EXPECT_FALSE(muted(0));
    ASSERT_TRUE(Choose(MenuCommand::Stop));
    // Stopping does not lift the mute: it is now an ordinary channel setting, so the general page
    // shows it as checked. The page is fetched again because the pages were changed in between.
    EXPECT_TRUE(muted(1));
    general = ShowGeneralPage();
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->GetBlock(1).mute->isChecked());
}

TEST_F(PatternMenuWindowTest, ThePatternNameFieldShowsTheNameOfThePatternShownAfterASplitAndAnOrderChange)
{
    CChildFrame *child = CChildFrame::GetActiveFrame();
    auto *pane = dynamic_cast<CCtrlPatterns *>(child->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    CPatEdit &field = pane->PatternNameField();
    // The old text is selected first, so the typed name replaces it instead of being added to it.
    const auto type = [&](const QString &name)
    {
        field.setFocus(Qt::OtherFocusReason);
        field.selectAll();
        QTest::keyClicks(&field, name);
    };
    // What the click posts to the pane (the end of its refresh) is through before the user types.
    const auto settled = [&]
    {
        // The pane counts as settled when no lock is held and it is connected to the view the test
        // uses. Typing earlier could meet a refresh that still has to write to the name field.
        return QTest::qWaitFor([&] { return pane->LockCount() == 0 && pane->GetViewWnd() == m_View; });
    };
    // An assertion that fails inside this function ends the function and not the test, so the
    // checks that follow still run and report as well.
    const auto clickOrder = [&](ORDERINDEX order)
    {
        QTest::mouseClick(OrderList()->viewport(), Qt::LeftButton, {}, OrderPoint(order));
        ASSERT_TRUE(settled());
        ASSERT_EQ(m_View->GetCurrentPattern(), Orders()[order]);
    };
    clickOrder(1);
    type(QStringLiteral("Chorus"));
    clickOrder(0);
    // Pattern 0 has no name yet, so the field must be emptied and must not keep showing Chorus.
    EXPECT_EQ(field.text(), QString());
    type(QStringLiteral("Verse"));
    // The name is in the song as soon as it has been typed, without Enter or a change of focus.
    ASSERT_EQ(m_Song->m_Patterns[0].GetName(), "Verse");
    ASSERT_EQ(m_Song->m_Patterns[1].GetName(), "Chorus");
    clickOrder(1);
    EXPECT_EQ(field.text(), QStringLiteral("Chorus"));
    clickOrder(0);
    EXPECT_EQ(field.text(), QStringLiteral("Verse"));

    // The name field had the focus until here, and the split is a command for the view.
    m_View->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(4, 0, 0), 32909)); // Split Pattern at Row 4
    ASSERT_EQ(Orders(), (std::vector<PATTERNINDEX>{0, 2, 1}));
    ASSERT_TRUE(settled());
    // The test leaves open which half is shown after the split. What counts is that the field and
    // the shown pattern agree.
    const PATTERNINDEX shown = m_View->GetCurrentPattern();
    EXPECT_EQ(field.text(), QString::fromStdString(m_Song->m_Patterns[shown].GetName())) << "pattern " << shown;
    EXPECT_EQ(m_Song->m_Patterns[0].GetName(), "Verse");
    // With the orders 0, 2, 1 this visits patterns 1, 2 and 0. The half made by the split is
    // visited between the two named patterns, where a name carried along would show up, and the
    // visit ends on Verse.
    for (ORDERINDEX order : {2, 1, 0})
    {
        SCOPED_TRACE(order);
        clickOrder(order);
        const PATTERNINDEX pattern = Orders()[order];
        ASSERT_EQ(m_View->GetCurrentPattern(), pattern);
        EXPECT_EQ(field.text(), QString::fromStdString(m_Song->m_Patterns[pattern].GetName()));
    }
    EXPECT_EQ(m_Song->m_Patterns[1].GetName(), "Chorus") << "no name was carried to another pattern";
    EXPECT_EQ(field.text(), QStringLiteral("Verse"));
}

TEST_F(PatternMenuWindowTest, ARightClickOnAShiftDownSelectionKeepsItAndOpensTheMenuOnIt)
{
    m_View->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(m_View->viewport(), Qt::LeftButton, {}, m_View->CursorToPoint(PatternCursor(1, 0, 0)) + QPoint(2, 2));
    ASSERT_EQ(m_View->GetCurrentRow(), 1u);
    // Four steps down from row 1 select rows 1 to 5.
    PressWithShiftHeld(*m_View, Qt::Key_Down, 4);
    const PatternRect selected = m_View->GetSelection();
    ASSERT_EQ(selected.GetStartRow(), 1u);
    ASSERT_EQ(selected.GetEndRow(), 5u);

    // Right-clicked on its third row: the menu opens on the whole selection, which stays.
    PatternRect whileOpen;
    bool opened = false;
    // Chooses nothing and notes the selection while the menu is open, since that is what a command
    // would work on. Looking at it after the click alone would miss a selection that was dropped
    // and then restored.
    m_View->m_RunPopupMenu = [&](QMenu &, QPoint)
    {
        opened = true;
        whileOpen = m_View->GetSelection();
    };
    // Row 3 lies inside the selection, so this click must not move the cursor there and reduce the
    // selection to one cell, as a click elsewhere may do.
    QTest::mouseClick(m_View->viewport(), Qt::RightButton, {}, m_View->CursorToPoint(PatternCursor(3, 0, 0)) + QPoint(2, 2));
    m_View->m_RunPopupMenu = nullptr;
    ASSERT_TRUE(opened);
    EXPECT_EQ(whileOpen.GetStartRow(), 1u);
    EXPECT_EQ(whileOpen.GetEndRow(), 5u);
    EXPECT_EQ(m_View->GetSelection().GetStartRow(), 1u);
    EXPECT_EQ(m_View->GetSelection().GetEndRow(), 5u);
}
