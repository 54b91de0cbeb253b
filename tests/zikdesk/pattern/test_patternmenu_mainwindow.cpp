// The pattern view's context menu on the real main window: a right click opens it where the user clicks, and the
// commands are chosen from the menu that click built.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/doc/ChannelLayoutSnapshot.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/InputDlg.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/pattern/ViewPattern.h"

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class PatternMenuWindowTest : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_View = Open(WriteSong("menu.xm"));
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
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            opened = true;
            for (QAction *action : menu.findChildren<QAction *>())
            {
                if (action->menu() || action->isSeparator() || action->data().toUInt() != command)
                    continue;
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
        QTest::mouseClick(m_View->viewport(), Qt::RightButton, Qt::NoModifier,
                          m_View->CursorToPoint(cell) + QPoint(2, 2));
        m_View->m_RunPopupMenu = nullptr;
        return opened && chosen;
    }
    // The same from the menu of a channel's header, where the channel commands are.
    bool ChooseFromHeaderMenu(std::uint32_t channel, std::uint32_t command)
    {
        bool chosen = false;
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
        const PatternGeometry &g = m_View->Geometry();
        QTest::mouseClick(m_View->viewport(), Qt::RightButton, Qt::NoModifier,
                          QPoint(g.headerWidth + int(channel) * g.channelWidth + g.channelWidth / 2, 4));
        m_View->m_RunPopupMenu = nullptr;
        return chosen;
    }
    std::uint8_t Note(std::uint32_t row) const { return m_Song->m_Patterns[0].GetCell(row, 0).note; }

    CViewPattern *m_View = nullptr;
    CSoundFile *m_Song = nullptr;
};

} // namespace

TEST_F(PatternMenuWindowTest, TransposeFromTheMenuIsOneUndoStep)
{
    m_View->SetSelectionRect(PatternCursor(2, 0, 0), PatternCursor(3, 0, PatternCursor::LastColumn));
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(2, 0, 0), 32840));
    EXPECT_EQ(Note(2), 52);
    EXPECT_EQ(Note(3), 53);
    EXPECT_EQ(Note(4), 53) << "outside the selection";
    EXPECT_TRUE(ActiveDocument()->IsModified());
    ASSERT_TRUE(Choose(57643)); // Edit > Undo
    EXPECT_EQ(Note(2), 51);
    EXPECT_EQ(Note(3), 52);
    EXPECT_FALSE(ActiveDocument()->GetPatternUndo().CanUndo()) << "one step for both rows";
}

TEST_F(PatternMenuWindowTest, CopyThenPasteAtAnotherRowReproducesTheCells)
{
    m_Song->m_Patterns[0].GetCell(1, 0).instr = 1;
    m_View->SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(1, 0, PatternCursor::LastColumn));
    ASSERT_TRUE(ChooseFromMenu(PatternCursor(0, 0, 0), 57634));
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
    EXPECT_TRUE(face->text(QAccessible::Name).startsWith("Row 3, Channel 1, Note: "));
    App().GetSettings()->m_AccessibilityFormat = zik::ustring();
    EXPECT_FALSE(face->text(QAccessible::Name).startsWith("Row"));
}

// The channel commands of the menu change the channel count of every pattern; Edit > Undo and Redo, over and over,
// give back every cell of both patterns and every channel's name and settings.
TEST_F(PatternMenuWindowTest, ChannelEditsUndoneAndRedoneGiveBackEveryCellAndSetting)
{
    using zik::test::ChannelLayoutSnapshot;
    CModDoc *doc = ActiveDocument();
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
        std::vector<CHANNELINDEX> three(3);
        for (CHANNELINDEX i = 0; i < 3; i++)
            three[i] = i < m_Song->GetNumChannels() ? i : kChannelIndexNew;
        ASSERT_EQ(doc->RearrangeChannels(three, false), 3);
        zik::test::MarkEveryChannel(*m_Song);
        doc->GetPatternUndo().ClearUndo();
        doc->UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::ModType));
        const ChannelLayoutSnapshot before = ChannelLayoutSnapshot::Of(*m_Song);

        if (c.asks)
            User().boxAnswers.push_back(MessageBoxResult::Yes);
        ASSERT_TRUE(ChooseFromHeaderMenu(c.channel, c.command));
        ASSERT_NE(m_Song->GetNumChannels(), 3);
        const ChannelLayoutSnapshot after = ChannelLayoutSnapshot::Of(*m_Song);
        for (int round = 0; round < 3; round++)
        {
            ASSERT_TRUE(Choose(57643)) << round; // Edit > Undo
            EXPECT_EQ(ChannelLayoutSnapshot::Difference(before, ChannelLayoutSnapshot::Of(*m_Song)), "") << round;
            if (round == 2)
                break;
            ASSERT_TRUE(Choose(57644)) << round; // Edit > Redo
            EXPECT_EQ(ChannelLayoutSnapshot::Difference(after, ChannelLayoutSnapshot::Of(*m_Song)), "") << round;
        }
        EXPECT_FALSE(doc->GetPatternUndo().CanUndo());
    }
}
