// What the main window shows of its state: the menus the keys of the active key map beside their items, also where
// the page in front names an item itself ("Undo Paste"), and the tab bar the page that shows.

#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/MainToolBar.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using zik::test::MainWindowTest;

TEST_F(MainWindowTest, EditItemsKeepTheirKeysWhicheverPageNamesThem)
{
    SongShape shape;
    shape.type = MOD_TYPE_IT;
    ASSERT_NE(Open(WriteSong("menu.it", shape)), nullptr);
    // Pairs a page's dialog id with the view class that must appear below it.
    struct Page
    {
        int id;
        const char *view;
    };
    for (const Page page :
         {Page{IDD_CONTROL_SAMPLES, ViewClass::Sample}, Page{IDD_CONTROL_INSTRUMENTS, ViewClass::Instrument},
          Page{IDD_CONTROL_PATTERNS, ViewClass::Pattern}})
    {
        ASSERT_TRUE(ShowPage(page.id));
        // The view may be exchanged only after events have run, so this waits for it; otherwise
        // the menu could still be the previous page's.
        ASSERT_TRUE(QTest::qWaitFor(
            [&]
            {
                CChildFrame *child = CChildFrame::GetActiveFrame();
                return child && child->GetViewClassName() == page.view;
            }));
        // Focus goes to the editor view, so that the page in front is the one asked to name the
        // items.
        CChildFrame::GetActiveFrame()->GetEditorView()->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        const QAction *undo = MenuItem(57643);
        const QAction *redo = MenuItem(57644);
        ASSERT_TRUE(undo && redo);
        EXPECT_TRUE(undo->text().endsWith("\tCtrl+Z")) << page.view << " " << undo->text().toStdString();
        EXPECT_TRUE(redo->text().endsWith("\tCtrl+Y")) << page.view << " " << redo->text().toStdString();
        // endsWith alone would also accept "Undo\tCtrl+Z\tCtrl+Z", the result of adding the key
        // again each time the item is renamed.
        EXPECT_EQ(undo->text().count('\t'), 1);
    }
}

TEST_F(MainWindowTest, TheHighlightedTabIsThePageThatShows)
{
    // Checks the view and returns the tab's text, so the tab bar is compared with what is really
    // on screen. Without a frame it returns an empty string, which fails the comparison instead of
    // crashing; a gtest ASSERT cannot be used in a lambda that returns a value.
    const auto shownTab = []
    {
        CChildFrame *child = CChildFrame::GetActiveFrame();
        CModControlView *panes = child ? child->GetPaneHost() : nullptr;
        if (!panes)
            return QString();
        EXPECT_NE(dynamic_cast<CViewPattern *>(child->GetEditorView()), nullptr) << "the Patterns page shows";
        CModTabCtrl &tabs = panes->GetTabCtrl();
        return tabs.tabText(tabs.currentIndex());
    };
    ASSERT_NE(Open(WriteSong("tabs.xm")), nullptr);
    EXPECT_EQ(shownTab(), QString("Patterns")) << "File > Open";
    // File > New's first entry, as the toolbar's New.
    ASSERT_TRUE(Frame().GetRouter().Execute(MenuCommand::FileNew));
    ASSERT_TRUE(QTest::qWaitFor(
        []
        {
            CChildFrame *child = CChildFrame::GetActiveFrame();
            // Two frames must exist, because the first song's window already shows a pattern view
            // and would satisfy the other conditions at once.
            return CChildFrame::GetFrameCount() == 2 && child &&
                   dynamic_cast<CViewPattern *>(child->GetEditorView()) != nullptr;
        }));
    EXPECT_EQ(shownTab(), QString("Patterns")) << "File > New";
}

TEST_F(MainWindowTest, StoppedTheToolbarShowsTheActiveSongsValues)
{
    CMainToolBar &bar = *Frame().GetMainToolBar();
    EXPECT_EQ(bar.TempoText()->text(), QString("---")) << "no song open";
    ASSERT_NE(Open(WriteSong("values.xm")), nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    // Written straight into the song, with no message to the toolbar, so it has to pick the values
    // up by itself; hence the wait. 1400000 ten-thousandths are 140 BPM.
    song.m_DefaultTempo = 1400000;
    song.m_DefaultSpeed = 5;
    song.m_DefaultRowsPerBeat = 3;
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.TempoText()->text() == QString("140"); }))
        << bar.TempoText()->text().toStdString();
    // No further wait: these fields are expected to change in the same refresh as the tempo.
    EXPECT_EQ(bar.SpeedText()->text(), QString("5"));
    EXPECT_EQ(bar.RowsPerBeatText()->text(), QString("3"));
    EXPECT_FALSE(bar.GetStepper(CMainToolBar::Stepper::Speed)->isEnabled()) << "the steppers act on what plays";
    EXPECT_TRUE(bar.GetStepper(CMainToolBar::Stepper::Tempo)->isEnabled()) << "but the initial tempo is the song's";
    EXPECT_EQ(bar.PlayButtonCommand(), MenuCommand::PlayPause);

    // Closing the last song must also clear its values, or the bar would go on showing a document
    // that is gone.
    ASSERT_TRUE(Choose(MenuCommand::FileCloseAll));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.TempoText()->text() == QString("---"); }));
}

// A group lower than its minimum size hint would cut off or overlap its controls, so each page is
// opened and its visible groups are measured.
TEST_F(MainWindowTest, EveryGroupOfAPageGetsTheHeightItsLayoutNeeds)
{
    SongShape shape;
    shape.type = MOD_TYPE_IT;
    ASSERT_NE(Open(WriteSong("groups.it", shape)), nullptr);
    for (const int page : {IDD_CONTROL_INSTRUMENTS, IDD_CONTROL_SAMPLES, IDD_CONTROL_GLOBALS, IDD_CONTROL_PATTERNS})
    {
        ASSERT_TRUE(ShowPage(page));
        // Lets pending layout events run, so the heights are the final ones.
        QCoreApplication::processEvents();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        ASSERT_NE(child, nullptr);
        CModControlDlg *pane = child->GetPaneHost()->GetCurrentControlDlg();
        ASSERT_NE(pane, nullptr);
        for (const QGroupBox *group : pane->findChildren<QGroupBox *>())
        {
            // Hidden groups need not have been laid out, so their height says nothing.
            if (!group->isVisible())
                continue;
            EXPECT_GE(group->height(), group->minimumSizeHint().height()) << page << " " << group->title().toStdString();
        }
    }
}
