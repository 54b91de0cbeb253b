// Song windows on the real main window: maximised songs stay maximised across a close and the next start, a
// restored window has room for its panes, the main window keeps its place when settings are saved before a crash,
// and the Edit menu speaks of the active song.

#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QAccessible>
#include <QMdiArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace
{

using zik::test::MainWindowTest;

constexpr std::uint32_t kEditUndo = 57643;

class SongWindowsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Room for a song window with the widest page.
        Frame().resize(1400, 900);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().size() == QSize(1400, 900); }));
    }
    QMdiArea &Area() { return *Frame().GetMdiArea(); }

    // Brings the song's window forward, as a click on it does.
    bool Activate(CChildFrame *frame)
    {
        Area().setActiveSubWindow(frame);
        return QTest::qWaitFor([&] { return CChildFrame::GetActiveFrame() == frame; });
    }
    CChildFrame *OpenSong(const std::filesystem::path &path)
    {
        if (Open(path) == nullptr)
            return nullptr;
        return CChildFrame::GetActiveFrame();
    }
    // The page above has its whole width and the view below a usable height.
    static void ExpectRoomForPanes(CChildFrame &frame)
    {
        CModControlView *panes = frame.GetPaneHost();
        ASSERT_NE(panes, nullptr);
        const QWidget *page = panes->GetCurrentControlDlg();
        ASSERT_NE(page, nullptr);
        EXPECT_GE(page->width(), page->minimumSizeHint().width()) << frame.geometry().width();
        EXPECT_GE(frame.GetUpperHeight(), page->minimumSizeHint().height());
        ASSERT_NE(frame.GetEditorView(), nullptr);
        EXPECT_GE(frame.GetEditorView()->height(), 50) << frame.geometry().height();
    }
};

TEST_F(SongWindowsTest, TwoMaximisedSongsComeBackMaximisedAfterExit)
{
    const auto first = WriteSong("first.xm"), second = WriteSong("second.xm");
    CChildFrame *a = OpenSong(first);
    ASSERT_NE(a, nullptr);
    a->showMaximized();
    CChildFrame *b = OpenSong(second);
    ASSERT_NE(b, nullptr);
    b->showMaximized();
    // Each song is saved while it shows maximised; the other waits behind it.
    for (CChildFrame *frame : {a, b})
    {
        ASSERT_TRUE(Activate(frame));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->isMaximized(); }));
        ActiveDocument()->SetModified();
        ASSERT_TRUE(Choose(MenuCommand::FileSave));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ActiveDocument()->IsModified(); }));
    }
    ASSERT_TRUE(Activate(a));

    Restart();
    EXPECT_TRUE(App().GetSettings()->m_MDIMaximize.Get()) << "the songs were maximised at Exit";
    a = OpenSong(first);
    ASSERT_NE(a, nullptr);
    b = OpenSong(second);
    ASSERT_NE(b, nullptr);
    for (CChildFrame *frame : {a, b, a})
    {
        ASSERT_TRUE(Activate(frame));
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame->isMaximized(); })) << frame->geometry().width();
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame->GetPaneHost()->isVisible(); })) << "the song in front shows";
    }
    // Back in its normal size, each window still shows its panes whole.
    for (CChildFrame *frame : {a, b})
    {
        ASSERT_TRUE(Activate(frame));
        frame->showNormal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isMaximized(); }));
        ExpectRoomForPanes(*frame);
    }
}

TEST_F(SongWindowsTest, ClosingOneOfTwoMaximisedSongsLeavesTheOtherMaximised)
{
    CChildFrame *a = OpenSong(WriteSong("first.xm"));
    ASSERT_NE(a, nullptr);
    a->showMaximized();
    CChildFrame *b = OpenSong(WriteSong("second.xm"));
    ASSERT_NE(b, nullptr);
    b->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->isMaximized(); }));

    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetFrameCount() == 1; }));
    ASSERT_EQ(CChildFrame::FramesOf(a->GetDocument()).size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->isMaximized(); })) << a->geometry().width();
    ExpectRoomForPanes(*a);
    // What was covered shows again.
    ASSERT_NE(a->GetPaneHost(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->GetPaneHost()->isVisible(); }));

    // The last song closed while maximised: the next song opens maximised.
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetFrameCount() == 0; }));
    EXPECT_TRUE(App().GetSettings()->m_MDIMaximize.Get());
}

TEST_F(SongWindowsTest, AWindowRestoredFromASmallLayoutHasRoomForItsPanes)
{
    const auto path = WriteSong("small.xm");
    CChildFrame *frame = OpenSong(path);
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isMaximized(); }));
    // A window the user squeezed to its title bar, saved that way.
    frame->setGeometry(QRect(10, 10, 120, 40));
    ActiveDocument()->SetModified();
    ASSERT_TRUE(Choose(MenuCommand::FileSave));
    ASSERT_TRUE(Choose(MenuCommand::FileClose));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetFrameCount() == 0; }));
    App().GetSettings()->m_MDIMaximize = false;

    frame = OpenSong(path);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->geometry().topLeft(), QPoint(10, 10));
    ExpectRoomForPanes(*frame);
}

// A song window the user placed comes back at its place and size when File > Open opens the song again; one
// squeezed into the area's corner comes back grown to what its panes need, still wholly inside the area.
TEST_F(SongWindowsTest, ASongOpenedAgainComesBackAtItsPlaceInsideTheArea)
{
    const QSize client = Area().viewport()->size();
    const QRect areaRect(QPoint(0, 0), client);
    const QRect own(60, 40, 900, 640), corner(client.width() - 130, client.height() - 50, 120, 40);
    int number = 0;
    for (const QRect &saved : {own, corner})
    {
        SCOPED_TRACE(saved == own ? "a place and size of its own" : "squeezed into the corner");
        const auto path = WriteSong("placed" + std::to_string(number++) + ".xm");
        CChildFrame *frame = OpenSong(path);
        ASSERT_NE(frame, nullptr);
        frame->showNormal();
        frame->setGeometry(saved);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isMaximized() && frame->geometry() == saved; }));
        ActiveDocument()->SetModified();
        ASSERT_TRUE(Choose(MenuCommand::FileSave));
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
        ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetFrameCount() == 0; }));

        frame = OpenSong(path);
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->isMaximized());
        if (saved == own)
            EXPECT_EQ(frame->geometry(), own);
        else
        {
            EXPECT_TRUE(areaRect.contains(frame->geometry())) << frame->geometry().x() << "," << frame->geometry().y()
                                                              << " " << frame->geometry().width() << "x"
                                                              << frame->geometry().height();
            ExpectRoomForPanes(*frame);
        }
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
        ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetFrameCount() == 0; }));
    }
}

TEST_F(SongWindowsTest, SettingsSavedBeforeACrashKeepTheMainWindowsPlace)
{
    const QRect placed(40, 50, 900, 640);
    Frame().setGeometry(placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().geometry() == placed; }));
    const QRect normal = Frame().normalGeometry().isValid() ? Frame().normalGeometry() : Frame().geometry();
    Restart();

    // OK in the setup sheet saves the settings at once; a crash after it leaves them as the next start reads them.
    OnNextModal<CSetupSheet>([](CSetupSheet &sheet) { sheet.accept(); });
    ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
    ASSERT_TRUE(Answered());
    const SettingValue stored = App().GetSettings()->GetContainer().Read(
        SettingPath(u"Display", u"WindowPlacement"), SettingValue(SettingValue::Bytes(), "WINDOWPLACEMENT"));
    ASSERT_EQ(stored.GetType(), SettingType::Binary);
    ASSERT_GE(stored.AsBinary().size(), AppSettings::WindowPlacementSize);
    std::int32_t fields[11];
    std::memcpy(fields, stored.AsBinary().data(), sizeof(fields));
    EXPECT_EQ(QRect(QPoint(fields[7], fields[8]), QPoint(fields[9] - 1, fields[10] - 1)), normal);
}

TEST_F(SongWindowsTest, TheEditMenusUndoTextIsTheActiveSongs)
{
    CChildFrame *a = OpenSong(WriteSong("first.xm"));
    ASSERT_NE(a, nullptr);
    CChildFrame *b = OpenSong(WriteSong("second.xm"));
    ASSERT_NE(b, nullptr);

    // The second song has an undo step on its Samples page.
    CModDoc &second = *ActiveDocument();
    CSoundFile &song = second.GetSoundFile();
    Sample &sample = song.m_Samples[1];
    sample.ResetToDefaults(song.GetType());
    sample.m_Flags |= SampleFlag::SixteenBit;
    sample.m_Length = 100;
    ASSERT_GT(sample.AllocateData(), 0u);
    song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, 1);
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dynamic_cast<CViewSample *>(b->GetEditorView()) != nullptr; }));
    ASSERT_TRUE(second.GetSampleUndo().PrepareUndo(1, SampleUndoType::Update, "Amplify", 0, 100));
    QAction *undo = MenuItem(kEditUndo);
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->text().startsWith(QStringLiteral("Undo Amplify"))) << undo->text().toStdString();
    const QString own = QStringLiteral("&Undo");

    // The first song has no step: the menu names none of the other song's.
    for (int round = 0; round < 2; round++)
    {
        ASSERT_TRUE(Activate(a));
        undo = MenuItem(kEditUndo);
        EXPECT_FALSE(undo->text().contains(QStringLiteral("Amplify"))) << undo->text().toStdString();
        EXPECT_TRUE(undo->text().startsWith(own)) << undo->text().toStdString();

        ASSERT_TRUE(Activate(b));
        undo = MenuItem(kEditUndo);
        EXPECT_TRUE(undo->text().startsWith(QStringLiteral("Undo Amplify"))) << undo->text().toStdString();
    }
}

// The page tabs the accessibility tree reports as showing, from the main window down.
void CollectShownTabs(QAccessibleInterface *node, const QString &text, std::vector<QAccessibleInterface *> &found,
                      int depth = 0)
{
    if (node == nullptr || depth > 64)
        return;
    if (node->role() == QAccessible::PageTab && node->text(QAccessible::Name) == text &&
        !node->state().invisible && !node->state().offscreen)
        found.push_back(node);
    for (int i = 0; i < node->childCount(); i++)
        CollectShownTabs(node->child(i), text, found, depth + 1);
}

TEST_F(SongWindowsTest, OnlyTheSongInFrontOfMaximisedOnesReportsItsPageTabsShowing)
{
    CChildFrame *a = OpenSong(WriteSong("first.xm"));
    ASSERT_NE(a, nullptr);
    a->showMaximized();
    CChildFrame *b = OpenSong(WriteSong("second.xm"));
    ASSERT_NE(b, nullptr);
    b->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->isMaximized(); }));
    auto shownTabs = [&] {
        std::vector<QAccessibleInterface *> found;
        CollectShownTabs(QAccessible::queryAccessibleInterface(&Frame()), QStringLiteral("Samples"), found);
        return found;
    };
    auto inFrame = [](QAccessibleInterface *node, CChildFrame *frame) {
        for (QAccessibleInterface *up = node; up != nullptr; up = up->parent())
        {
            if (up->object() == frame)
                return true;
        }
        return false;
    };
    std::vector<QAccessibleInterface *> tabs = shownTabs();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_TRUE(inFrame(tabs[0], b));

    // Ctrl+Tab brings the other song forward: its tabs show, and the covered song's are hidden.
    ASSERT_NE(b->GetEditorView(), nullptr);
    b->GetEditorView()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(b->GetEditorView(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetActiveFrame() == a; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->isMaximized(); }));
    tabs = shownTabs();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_TRUE(inFrame(tabs[0], a));
    ExpectRoomForPanes(*a);

    // Restored from maximised, both songs show whole again.
    a->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CChildFrame::IsAreaMaximized(&Area()); }));
    EXPECT_EQ(shownTabs().size(), 2u);
    EXPECT_TRUE(b->GetPaneHost()->isVisible());
}

} // namespace
