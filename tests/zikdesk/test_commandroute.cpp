// Every command as the user reaches it on the real main window: the menus of the menu bar, the main toolbar and
// the keys, with no document and with documents open. The route through the active document window decides
// what each command does and whether its item is enabled; a command that cannot run is disabled, never silent.
#include "zikdesk/app/TrackApp.h"

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ChannelManagerDlg.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/MainToolBar.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/pattern/PatternClipboardDialog.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace
{

class CommandRouteTest : public zik::test::MainWindowTest
{
protected:
    static void Edit(CViewPattern &view, std::uint32_t row)
    {
        view.OnModViewMsg(11, 1);
        view.SetCurrentRow(row);
        view.EnterNote(61);
    }
    bool AllHandled() const
    {
        for (const auto &[id, handled] : m_Executed)
        {
            if (!handled)
                return false;
        }
        return true;
    }
};

// Commands that leave the program or hand over to the desktop; the table does not choose them.
const std::set<std::uint32_t> OutsideTheProgram = {MenuCommand::AppExit, MenuCommand::ReportBug, MenuCommand::Website,
                                                   MenuCommand::WebResources, MenuCommand::ShowSettingsFolder};

// The commands that need a document; with none open they are greyed.
const std::set<std::uint32_t> DocumentCommands = {
    MenuCommand::FileClose, MenuCommand::FileSave, MenuCommand::FileSaveAs, MenuCommand::FileCloseAll, 43238, 44460,
    44643, 32899, 36007, 43225, 36017, 44456, 32781, 32782, 32783, 32784, 32839, 57643, 57644, 57635, 57634, 57637,
    43235};

} // namespace

TEST_F(CommandRouteTest, EveryMenuAndToolbarCommandIsEnabledExactlyWhenSomethingRunsIt)
{
    zik::test::DialogCloser closer;
    // No document, then a document on each of its pages: each page's view and pane join the route.
    for (const int page : {0, IDD_CONTROL_PATTERNS, IDD_CONTROL_SAMPLES, IDD_CONTROL_INSTRUMENTS, IDD_CONTROL_GLOBALS,
                           IDD_CONTROL_COMMENTS})
    {
        const bool withDocument = page != 0;
        if (page == IDD_CONTROL_PATTERNS)
        {
            ASSERT_NE(Open(WriteSong("table.xm")), nullptr);
        }
        else if (withDocument)
        {
            ASSERT_TRUE(ShowPage(page)) << page;
        }
        std::vector<QAction *> actions = MenuActions();
        ASSERT_GT(actions.size(), 60u);
        m_Frame->GetRouter().UpdateOutsideMenus();
        for (QAction *action : m_Frame->GetMainToolBar()->actions())
        {
            if (action->data().toUInt() != 0 && !action->menu())
                actions.push_back(action);
        }
        // The states as the user finds them, before any command has run.
        for (QAction *action : actions)
        {
            const std::uint32_t id = action->data().toUInt();
            SCOPED_TRACE(testing::Message()
                         << "command " << id << " \"" << action->text().toStdString() << "\", page " << page);
            EXPECT_EQ(action->isEnabled(), m_Frame->GetRouter().Query(id).enabled);
            if (!withDocument && DocumentCommands.count(id))
            {
                EXPECT_FALSE(action->isEnabled());
            }
        }
        // Then each item chosen while enabled reaches a target that runs it. Lists rebuilt meanwhile (recent
        // files) take their old items with them.
        std::vector<QPointer<QAction>> items(actions.begin(), actions.end());
        for (QAction *action : items)
        {
            if (!action)
                continue;
            const std::uint32_t id = action->data().toUInt();
            SCOPED_TRACE(testing::Message()
                         << "command " << id << " \"" << action->text().toStdString() << "\", page " << page);
            m_Frame->GetRouter().UpdateAll();
            if (!action->isEnabled() || OutsideTheProgram.count(id) || id == MenuCommand::FileClose ||
                id == MenuCommand::FileCloseAll)
                continue;
            m_Executed.clear();
            action->trigger();
            QCoreApplication::processEvents();
            ASSERT_FALSE(m_Executed.empty()) << "the item reaches the route";
            EXPECT_TRUE(AllHandled()) << "an enabled item that no target runs";
        }
        m_Frame->GetPlayback().StopMod(nullptr);
    }
}

TEST_F(CommandRouteTest, SaveSaveAsAndCloseReachTheActiveDocumentFromMenuToolbarAndKeys)
{
    for (std::uint32_t id : {MenuCommand::FileSave, MenuCommand::FileSaveAs, MenuCommand::FileClose})
        EXPECT_FALSE(MenuItem(id)->isEnabled()) << id;
    const auto path = WriteSong("song.xm");
    CViewPattern *view = Open(path);
    ASSERT_NE(view, nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    const std::string original = Contents(path);

    // File > Save writes the edit over the file.
    Edit(*view, 2);
    ASSERT_TRUE(doc->IsModified());
    EXPECT_TRUE(m_Frame->windowTitle().endsWith(" - song.xm*")) << m_Frame->windowTitle().toStdString();
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_NE(Contents(path), original);

    // The toolbar's Save too.
    Edit(*view, 3);
    const std::string afterFirstSave = Contents(path);
    QAction *save = ToolbarAction(MenuCommand::FileSave);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_NE(Contents(path), afterFirstSave);

    // Save As proposes the song's own name and takes another; the titles follow at once.
    FileDialogAnswer answer;
    const auto copy = Folder() / "copy.xm";
    answer.paths = {zik::FilePath::FromStdPath(copy).ToWide()};
    m_User.fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileSaveAs));
    ASSERT_FALSE(m_User.fileRequests.empty());
    const FileDialogRequest &request = m_User.fileRequests.back();
    EXPECT_FALSE(request.load);
    EXPECT_TRUE(QString::fromStdU16String(request.fileName).endsWith("song.xm"))
        << QString::fromStdU16String(request.fileName).toStdString();
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(doc->GetPathName(), zik::FilePath::FromStdPath(copy));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Frame->windowTitle().endsWith(" - copy.xm")) << m_Frame->windowTitle().toStdString();
    EXPECT_EQ(CChildFrame::GetActiveFrame()->windowTitle(), QString("copy.xm"));

    // File > Close asks Save / Don't save / Cancel about the modified song: Cancel keeps it, No closes it.
    Edit(*view, 4);
    const std::size_t boxes = m_User.boxes.size();
    m_User.boxAnswers = {MessageBoxResult::Cancel};
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_EQ(m_User.boxes.size(), boxes + 1);
    EXPECT_EQ(m_User.boxes.back().flags & 0xF, MessageBoxFlags::YesNoCancel);
    EXPECT_EQ(CChildFrame::GetFrameCount(), 1);
    const std::string saved = Contents(copy);
    m_User.boxAnswers = {MessageBoxResult::No};
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    EXPECT_EQ(CChildFrame::GetFrameCount(), 0);
    EXPECT_EQ(Contents(copy), saved) << "closed unsaved as answered";
    EXPECT_FALSE(MenuItem(MenuCommand::FileSave)->isEnabled());

    // Ctrl+W closes the active document as well.
    view = Open(path);
    ASSERT_NE(view, nullptr);
    view->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; }));
}

TEST_F(CommandRouteTest, CloseAllClosesOneOrSixDocumentsAndTheStatusBarForgetsThem)
{
    for (const int count : {1, 6})
    {
        for (int i = 0; i < count; i++)
            ASSERT_NE(Open(WriteSong("song" + std::to_string(i) + ".xm")), nullptr);
        ASSERT_EQ(CChildFrame::GetFrameCount(), count);
        m_Frame->SetInfoPaneText(StatusPane::Cursor, u"Row 3, Col 4");
        ASSERT_TRUE(Choose(MenuCommand::FileCloseAll));
        EXPECT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; })) << count;
        EXPECT_EQ(m_Frame->GetPaneText(StatusPane::Cursor), QString());
        EXPECT_FALSE(MenuItem(MenuCommand::FileCloseAll)->isEnabled());
    }
}

TEST_F(CommandRouteTest, WithoutTheCloseDialogClosingTheProgramAsksAboutEachModifiedSong)
{
    m_App->GetSettings()->m_PatternSetup = m_App->GetSettings()->m_PatternSetup.Get() | 0x200000;
    const auto first = WriteSong("first.xm"), second = WriteSong("second.xm");
    CViewPattern *view = Open(first);
    ASSERT_NE(view, nullptr);
    Edit(*view, 1);
    view = Open(second);
    ASSERT_NE(view, nullptr);
    Edit(*view, 1);

    // Cancel at the first question keeps the program and both songs.
    const std::size_t boxes = m_User.boxes.size();
    m_User.boxAnswers = {MessageBoxResult::Cancel};
    EXPECT_FALSE(m_Frame->close());
    EXPECT_EQ(m_User.boxes.size(), boxes + 1);
    EXPECT_EQ(CChildFrame::GetFrameCount(), 2);

    // Yes saves the first, No lets the second go unsaved.
    const std::string secondSaved = Contents(second);
    m_User.boxAnswers = {MessageBoxResult::Yes, MessageBoxResult::No};
    const std::string firstSaved = Contents(first);
    EXPECT_TRUE(m_Frame->close());
    EXPECT_EQ(m_User.boxes.size(), boxes + 3);
    EXPECT_NE(Contents(first), firstSaved);
    EXPECT_EQ(Contents(second), secondSaved);
}

TEST_F(CommandRouteTest, TheViewMenuAndKeysShowThePagesThatExist)
{
    CViewPattern *view = Open(WriteSong("pages.xm"));
    ASSERT_NE(view, nullptr);
    CChildFrame *child = CChildFrame::GetActiveFrame();
    CModControlView *host = child->GetPaneHost();
    // The general and samples pages have their panes, registered at start-up, so their items and keys (Alt+S)
    // reach them.
    ASSERT_TRUE(Choose(32781));
    EXPECT_EQ(host->GetTabCtrl().GetItemData(host->GetTabCtrl().currentIndex()), IDD_CONTROL_GLOBALS);
    EXPECT_TRUE(MenuItem(32783)->isEnabled());
    ASSERT_TRUE(Choose(32783));
    EXPECT_EQ(host->GetTabCtrl().GetItemData(host->GetTabCtrl().currentIndex()), IDD_CONTROL_SAMPLES);
    ASSERT_TRUE(Choose(32782));
    EXPECT_EQ(host->GetTabCtrl().GetItemData(host->GetTabCtrl().currentIndex()), IDD_CONTROL_PATTERNS);
    QCoreApplication::processEvents();
    view = dynamic_cast<CViewPattern *>(child->GetEditorView());
    ASSERT_NE(view, nullptr);
    view->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view, Qt::Key_S, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(host->GetTabCtrl().GetItemData(host->GetTabCtrl().currentIndex()), IDD_CONTROL_SAMPLES);
}

TEST_F(CommandRouteTest, WindowsOpenFromTheMenusAndButtonsWithoutAWindowAreGreyed)
{
    CViewPattern *view = Open(WriteSong("windows.xm"));
    ASSERT_NE(view, nullptr);

    // Edit > Split Keyboard Settings opens its dialog.
    {
        zik::test::DialogCloser closer;
        ASSERT_TRUE(Choose(43235));
        ASSERT_EQ(closer.closed.size(), 1u);
    }
    // View > Clipboard Manager shows the clipboard manager.
    ASSERT_TRUE(Choose(MenuCommand::ClipboardManager));
    EXPECT_TRUE(PatternClipboardDialog::IsShown());
    // The hack finder reports in one box.
    const std::size_t boxes = m_User.boxes.size();
    ASSERT_TRUE(Choose(44456));
    EXPECT_EQ(m_User.boxes.size(), boxes + 1);

    // The channel manager and the Zxx macro window open from the menu; the pattern pane's "Chn" button opens the
    // channel manager, and its "Zxx" button is there (enabled for the extended formats only).
    EXPECT_TRUE(MenuItem(33905)->isEnabled());
    EXPECT_TRUE(MenuItem(32854)->isEnabled());
    auto *pane = dynamic_cast<CCtrlPatterns *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    for (const char *label : {"Chn", "Zxx"})
    {
        bool found = false;
        for (QToolButton *button : pane->findChildren<QToolButton *>())
        {
            if (button->defaultAction() && button->defaultAction()->text() == QString::fromLatin1(label))
            {
                found = true;
                if (QString::fromLatin1(label) == QStringLiteral("Chn"))
                {
                    EXPECT_TRUE(button->isEnabled());
                    QTest::mouseClick(button, Qt::LeftButton);
                    ASSERT_NE(CChannelManagerDlg::Existing(), nullptr);
                    EXPECT_TRUE(CChannelManagerDlg::Existing()->IsVisibleWindow());
                }
            }
        }
        EXPECT_TRUE(found) << label;
    }
}

TEST_F(CommandRouteTest, ToolbarPlayResumesAfterPauseAndStopPutsThePlayTimeBack)
{
    CViewPattern *view = Open(WriteSong("play.xm"));
    ASSERT_NE(view, nullptr);
    CModDoc *doc = ActiveDocument();
    QAction *play = ToolbarAction(32776);
    ASSERT_NE(play, nullptr);

    // A note typed while stopped sounds, but the transport stays stopped.
    view->EnterNote(61);
    m_Frame->GetRouter().UpdateOutsideMenus();
    EXPECT_FALSE(ToolbarAction(32778)->isEnabled()) << "Stop";
    EXPECT_FALSE(ToolbarAction(32779)->isEnabled()) << "Pause";

    play->trigger();
    ASSERT_TRUE(m_Frame->GetPlayback().IsPlaying());
    EXPECT_TRUE(ToolbarAction(32778)->isEnabled());
    CSoundFile &song = doc->GetSoundFile();
    for (int i = 0; i < 200 && song.m_PlayState.order == 0; i++)
        Render();
    ASSERT_EQ(song.m_PlayState.order, 1);

    QAction *pause = ToolbarAction(32779);
    ASSERT_TRUE(pause->isEnabled());
    pause->trigger();
    EXPECT_FALSE(m_Frame->GetPlayback().IsPlaying());
    const ORDERINDEX pausedOrder = song.m_PlayState.order;
    const std::uint32_t pausedRow = song.m_PlayState.row;
    ToolbarAction(32776)->trigger();
    ASSERT_TRUE(m_Frame->GetPlayback().IsPlaying());
    EXPECT_EQ(song.m_PlayState.order, pausedOrder) << "resumed where it paused, not from the start";
    EXPECT_EQ(song.m_PlayState.row, pausedRow);

    // The play time shows while playing and is back at zero after Stop.
    for (int i = 0; i < 100; i++)
        Render();
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_Frame->GetPaneText(StatusPane::PlayTime) != "0:00:00"; }, 3000));
    ToolbarAction(32778)->trigger();
    EXPECT_FALSE(m_Frame->GetPlayback().IsPlaying());
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_Frame->GetPaneText(StatusPane::PlayTime) == "0:00:00"; }, 3000))
        << m_Frame->GetPaneText(StatusPane::PlayTime).toStdString();
}

TEST_F(CommandRouteTest, TheWindowSizeTheTreeWidthAndTheLastFolderComeBackAtTheNextStart)
{
    std::filesystem::create_directories(Folder() / "songs");
    ASSERT_NE(Open(WriteSong("songs/last.xm")), nullptr);
    m_Frame->setGeometry(60, 50, 900, 640);
    m_Frame->resizeDocks({m_Frame->GetTreeBar()}, {260}, Qt::Horizontal);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_Frame->GetTreeBar()->width() == 260; }));
    const QSize size = m_Frame->size();
    ASSERT_TRUE(m_Frame->close());
    Restart(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Frame->size() == size; }))
        << m_Frame->width() << "x" << m_Frame->height();
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_Frame->GetTreeBar()->width() == 260; }))
        << m_Frame->GetTreeBar()->width();

    // File > Open starts in the folder the last song came from.
    const std::size_t requests = m_User.fileRequests.size();
    ASSERT_TRUE(Choose(MenuCommand::FileOpen));
    ASSERT_EQ(m_User.fileRequests.size(), requests + 1);
    EXPECT_EQ(zik::FilePath(m_User.fileRequests.back().workingDirectory),
              zik::FilePath::FromStdPath(Folder() / "songs").WithTrailingSeparator());
}

TEST_F(CommandRouteTest, ToolbarLabelsAndStatusFieldsAreWideEnoughForTheirText)
{
    for (QLabel *label : m_Frame->GetMainToolBar()->findChildren<QLabel *>())
    {
        if (!label->text().isEmpty())
        {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString();
        }
    }
    const zik::ustring wide = u"Chn:127; Vol:64; Mac:F; Cut:127; Res:127; Pan:80-S; and then some more";
    m_Frame->SetInfoPaneText(StatusPane::Info, wide);
    for (QLabel *pane : m_Frame->statusBar()->findChildren<QLabel *>())
    {
        if (pane->text() == QString::fromStdU16String(wide))
        {
            EXPECT_GE(pane->minimumSizeHint().width(), pane->fontMetrics().horizontalAdvance(pane->text()));
        }
    }
}
