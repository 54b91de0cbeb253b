// Song windows as a user leaves them and finds them at the next start: the program on a real X server under a
// window manager (openbox), the songs named on its command line, and the main window's place read back from the
// server once it has mapped the window. ctest runs it as zikdesk_song_windows_on_x (tests/zikdesk/run-on-xvfb
// --wm); the offscreen run of the suite, and a machine without Xvfb or openbox, skip it.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/SongSettingsStore.h"
#include "zikdesk/doc/WindowLayout.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/tree/ModTreeItems.h"
#include "zikdesk/tree/ModTreeWidgetStore.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStyleOptionTitleBar>
#include <QTimer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The window's inside (without the manager's frame) as the X server places it, from xwininfo; empty when it cannot
// be read.
QRect ServerGeometry(const QWidget &window)
{
    const std::string command = "xwininfo -id " + std::to_string(window.winId()) + " 2>/dev/null";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    int x = 0, y = 0, width = 0, height = 0, found = 0;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
    {
        found += std::sscanf(line, " Absolute upper-left X: %d", &x) == 1;
        found += std::sscanf(line, " Absolute upper-left Y: %d", &y) == 1;
        found += std::sscanf(line, " Width: %d", &width) == 1;
        found += std::sscanf(line, " Height: %d", &height) == 1;
    }
    ::pclose(pipe);
    return found == 4 ? QRect(x, y, width, height) : QRect();
}

// The window's title as the X server holds it for the window manager (_NET_WM_NAME); empty when it cannot be read.
QString ServerTitle(const QWidget &window)
{
    const std::string command = "xprop -id " + std::to_string(window.winId()) + " _NET_WM_NAME 2>/dev/null";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
        output += line;
    ::pclose(pipe);
    // _NET_WM_NAME(UTF8_STRING) = "Quaviro 1.30.00.05 - song.xm"
    const std::size_t first = output.find('"'), last = output.rfind('"');
    if (first == std::string::npos || last <= first)
        return {};
    return QString::fromUtf8(output.substr(first + 1, last - first - 1));
}

std::string Text(const QRect &rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

class SongWindowsOnXServer : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") || std::getenv("ZIK_XVFB_WM") == nullptr)
            GTEST_SKIP() << "needs an X server with a window manager; ctest runs it on Xvfb with openbox as "
                            "zikdesk_song_windows_on_x";
        MainWindowTest::SetUp();
        m_Started = true;
        // Room for a song window at 584,350 639x442.
        Frame().setGeometry(kMainPlace);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ServerGeometry(Frame()) == kMainPlace; }))
            << Text(ServerGeometry(Frame()));
    }
    void TearDown() override
    {
        if (m_Started)
            MainWindowTest::TearDown();
    }

    QMdiArea &Area() { return *Frame().GetMdiArea(); }

    // The window of the song of that file; null when there is none.
    CChildFrame *WindowOf(const std::filesystem::path &path)
    {
        const std::u16string name = path.filename().u16string();
        for (QMdiSubWindow *window : Area().subWindowList())
        {
            auto *frame = dynamic_cast<CChildFrame *>(window);
            if (frame != nullptr && frame->GetDocument().GetTitle() == name)
                return frame;
        }
        return nullptr;
    }

    CChildFrame *OpenSong(const std::filesystem::path &path)
    {
        if (Open(path) == nullptr)
            return nullptr;
        return CChildFrame::GetActiveFrame();
    }
    // File > Save with the song's window in front, as the user leaves it.
    void Save(CChildFrame &frame)
    {
        Area().setActiveSubWindow(&frame);
        ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetActiveFrame() == &frame; }));
        CModDoc *doc = ActiveDocument();
        ASSERT_NE(doc, nullptr);
        doc->SetModified();
        ASSERT_TRUE(Choose(MenuCommand::FileSave));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->IsModified(); }));
    }
    // Quits and starts the program again with the songs on its command line.
    void RestartWith(const std::vector<std::filesystem::path> &songs)
    {
        m_CommandLineFiles = songs;
        Restart();
        m_CommandLineFiles.clear();
    }

    static void Xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(60000)) << "xdotool did not finish";
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    // A click of the server's own mouse at a point of the widget.
    static void ClickAt(const QWidget &widget, QPoint at, int button = 1)
    {
        const QPoint global = widget.mapToGlobal(at);
        Xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                 QStringLiteral("mousedown"), QString::number(button), QStringLiteral("mouseup"),
                 QString::number(button)});
    }
    static void PressKeys(const QString &keys) { Xdotool({QStringLiteral("key"), keys}); }

    // The song window that holds the keyboard focus; null when none does.
    static CChildFrame *FrameWithKeys()
    {
        for (QWidget *widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget())
        {
            if (auto *frame = dynamic_cast<CChildFrame *>(widget))
                return frame;
        }
        return nullptr;
    }
    // The song window drawn in front of the others.
    CChildFrame *FrontFrame()
    {
        const QList<QMdiSubWindow *> order = Area().subWindowList(QMdiArea::StackingOrder);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
        {
            if ((*it)->isVisible())
                return dynamic_cast<CChildFrame *>(*it);
        }
        return nullptr;
    }
    static std::string Name(const CChildFrame *frame)
    {
        return frame ? QString::fromStdU16String(frame->GetDocument().GetTitle()).toStdString() : "none";
    }
    // The song the user sees in front is the one the main window, the tree and the keys speak to: drawn in
    // front, active, its contents showing, holding the focus, and maximised or not as asked.
    ::testing::AssertionResult KeysReach(CChildFrame *frame, bool maximised)
    {
        const auto holds = [&] {
            return FrontFrame() == frame && Area().activeSubWindow() == frame &&
                   CChildFrame::GetActiveFrame() == frame && FrameWithKeys() == frame &&
                   frame->isMaximized() == maximised && frame->GetPaneHost() != nullptr &&
                   frame->GetPaneHost()->isVisible();
        };
        if (QTest::qWaitFor(holds))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "wanted " << Name(frame) << (maximised ? " maximised" : " normal") << "; in front "
               << Name(FrontFrame()) << ", active " << Name(dynamic_cast<CChildFrame *>(Area().activeSubWindow()))
               << ", current " << Name(CChildFrame::GetActiveFrame()) << ", keys " << Name(FrameWithKeys())
               << (frame->isMaximized() ? ", it is maximised" : ", it is not maximised")
               << (frame->GetPaneHost() && frame->GetPaneHost()->isVisible() ? "" : ", its contents hidden") << ", "
               << Text(frame->geometry());
    }
    // Three songs opened through File > Open, the last one maximised in front.
    std::vector<CChildFrame *> ThreeSongsTheLastMaximised()
    {
        std::vector<CChildFrame *> frames;
        for (const char *name : {"first.xm", "second.xm", "third.xm"})
        {
            CChildFrame *frame = OpenSong(WriteSong(name));
            EXPECT_NE(frame, nullptr);
            if (frame == nullptr)
                return {};
            frames.push_back(frame);
        }
        frames.back()->showMaximized();
        EXPECT_TRUE(KeysReach(frames.back(), true));
        return frames;
    }
    // The title bar of a song window in its normal state, as the window draws it.
    static QStyleOptionTitleBar TitleBarOption(const CChildFrame &frame)
    {
        QStyleOptionTitleBar option;
        option.initFrom(&frame);
        option.subControls = QStyle::SC_All;
        option.titleBarFlags = frame.windowFlags();
        option.titleBarState = frame.windowState();
        option.text = frame.windowTitle();
        const int border = frame.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &frame);
        const int height = frame.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &frame);
        option.rect = QRect(border, border, frame.width() - 2 * border, height);
        return option;
    }
    static QPoint TitleBarPoint(const CChildFrame &frame, QStyle::SubControl control)
    {
        const QStyleOptionTitleBar option = TitleBarOption(frame);
        return frame.style()->subControlRect(QStyle::CC_TitleBar, &option, control, &frame).center();
    }
    // Clicks the restore button of the maximised song window: in the menu bar's corner where the window put its
    // buttons there, else in its own title bar.
    void ClickRestore(CChildFrame &frame)
    {
        QWidget *corner = Frame().menuBar()->cornerWidget(Qt::TopRightCorner);
        if (corner != nullptr && corner->isVisible())
        {
            QStyleOptionComplex option;
            option.initFrom(corner);
            option.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
            const QRect button =
                corner->style()->subControlRect(QStyle::CC_MdiControls, &option, QStyle::SC_MdiNormalButton, corner);
            ClickAt(*corner, button.center());
        }
        else
            ClickAt(frame, TitleBarPoint(frame, QStyle::SC_TitleBarNormalButton));
    }
    // The main window's title is `wanted`, in the program and on the server, at once or soon.
    ::testing::AssertionResult TitleIs(const QString &wanted)
    {
        if (QTest::qWaitFor([&] { return Frame().windowTitle() == wanted && ServerTitle(Frame()) == wanted; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "wanted \"" << wanted.toStdString() << "\"; the window has \""
                                             << Frame().windowTitle().toStdString() << "\", the server \""
                                             << ServerTitle(Frame()).toStdString() << "\"";
    }
    CModTree &Tree() { return *Frame().GetTreeBar()->ModuleTree(); }
    QTreeWidgetItem *SongNode(CChildFrame &frame)
    {
        DocumentNodes *nodes = Tree().Core().Nodes(*frame.GetDocument().GetModDoc());
        return nodes ? ModTreeWidgetStore::ItemOf(nodes->root) : nullptr;
    }

    static constexpr QRect kMainPlace{QPoint(60, 40), QSize(1400, 1000)};
    bool m_Started = false;
};

// Three songs saved one maximised, one normal and one minimised come back so, each at its own place; the two that
// were not normal come back to the places they had before.
TEST_F(SongWindowsOnXServer, MaximisedNormalAndMinimisedSongsComeBackAsTheyWereLeft)
{
    const auto maximised = WriteSong("maximised.xm"), normal = WriteSong("normal.xm"),
               minimised = WriteSong("minimised.xm");
    const QRect normalPlace(584, 350, 639, 442);
    const QRect maximisedPlace(30, 20, 700, 500), minimisedPlace(200, 120, 720, 480);
    struct Song
    {
        const std::filesystem::path &path;
        QRect place;
        Qt::WindowState state;
    };
    for (const Song &song : {Song{normal, normalPlace, Qt::WindowNoState},
                             Song{minimised, minimisedPlace, Qt::WindowMinimized},
                             Song{maximised, maximisedPlace, Qt::WindowMaximized}})
    {
        CChildFrame *frame = OpenSong(song.path);
        ASSERT_NE(frame, nullptr);
        frame->showNormal();
        frame->setGeometry(song.place);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isMaximized() && frame->geometry() == song.place; }))
            << Text(frame->geometry());
        if (song.state == Qt::WindowMinimized)
            frame->showMinimized();
        else if (song.state == Qt::WindowMaximized)
            frame->showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->windowState().testFlag(song.state) || song.state == Qt::WindowNoState; }));
        Save(*frame);
        ASSERT_TRUE(song.state == Qt::WindowNoState || frame->windowState().testFlag(song.state));
    }
    const QRect mainPlace = ServerGeometry(Frame());
    const QSize client = Area().viewport()->size();

    RestartWith({maximised, normal, minimised});
    EXPECT_EQ(ServerGeometry(Frame()), mainPlace);
    EXPECT_EQ(Area().viewport()->size(), client);
    CChildFrame *a = WindowOf(maximised), *b = WindowOf(normal), *c = WindowOf(minimised);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->isMaximized(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return c->isMinimized(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b->isMaximized() && !b->isMinimized() && b->geometry() == normalPlace; }))
        << Text(b->geometry()) << (b->isMaximized() ? " maximised" : "")
        << (b->isMinimized() ? " minimised" : "");

    // Restored by the user, the other two take the places they had before.
    for (const auto &[frame, place] : {std::pair{a, maximisedPlace}, std::pair{c, minimisedPlace}})
    {
        Area().setActiveSubWindow(frame);
        frame->showNormal();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->isMaximized() && !frame->isMinimized() && frame->geometry() == place; }))
            << Text(frame->geometry());
    }
}

// A single song saved in its normal size comes back at that place and size, not as a title bar.
TEST_F(SongWindowsOnXServer, ASingleNormalSongComesBackAtItsPlace)
{
    const auto path = WriteSong("single.xm");
    CChildFrame *frame = OpenSong(path);
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    const QRect place(120, 90, 645, 452);
    frame->setGeometry(place);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isMaximized() && frame->geometry() == place; }));
    Save(*frame);

    RestartWith({path});
    frame = WindowOf(path);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->isMaximized() && frame->geometry() == place; }))
        << Text(frame->geometry()) << (frame->isMaximized() ? " maximised" : "");
}

// The main window saved on a screen that is gone (a monitor unplugged since) opens on the screen there is, its size
// kept.
TEST_F(SongWindowsOnXServer, AMainWindowSavedOnAScreenThatIsGoneOpensOnThisOne)
{
    const zik::FilePath ini = App().GetPaths().m_SettingsFile;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect gone(screen.right() + 1000, screen.bottom() + 500, 900, 700);
    Restart(true,
            [&]
            {
                IniFileSettingsBackend backend(ini);
                SettingsContainer settings(&backend);
                const std::int32_t fields[11] = {static_cast<std::int32_t>(AppSettings::WindowPlacementSize),
                                                 0, 1, -1, -1, -1, -1, gone.left(), gone.top(),
                                                 gone.right() + 1, gone.bottom() + 1};
                SettingValue::Bytes bytes(AppSettings::WindowPlacementSize, 0);
                std::memcpy(bytes.data(), fields, sizeof(fields));
                settings.Write(SettingPath(u"Display", u"WindowPlacement"), SettingValue(bytes, "WINDOWPLACEMENT"));
                ASSERT_TRUE(settings.Flush());
            });
    const QRect placed = ServerGeometry(Frame());
    EXPECT_TRUE(screen.contains(placed)) << Text(placed) << " on " << Text(screen);
    EXPECT_EQ(placed.size(), gone.size());
}


// With three songs and the one in front maximised, its restore button leaves it in front with the keys.
TEST_F(SongWindowsOnXServer, TheRestoredSongKeepsTheKeys)
{
    const std::vector<CChildFrame *> frames = ThreeSongsTheLastMaximised();
    ASSERT_EQ(frames.size(), 3u);
    for (int round = 0; round < 2; round++)
    {
        ClickRestore(*frames.back());
        EXPECT_TRUE(KeysReach(frames.back(), false)) << "round " << round;
        frames.back()->showMaximized();
        ASSERT_TRUE(KeysReach(frames.back(), true));
    }
}

// Every road that names another song brings its window forward, maximised as the area is, with the keys.
TEST_F(SongWindowsOnXServer, EveryRoadToASongBringsItForwardMaximised)
{
    const std::vector<CChildFrame *> frames = ThreeSongsTheLastMaximised();
    ASSERT_EQ(frames.size(), 3u);
    CChildFrame *first = frames[0], *second = frames[1];

    SCOPED_TRACE("a click on the song's node in the tree");
    QTreeWidgetItem *node = SongNode(*first);
    ASSERT_NE(node, nullptr);
    Tree().scrollToItem(node);
    ClickAt(*Tree().viewport(), Tree().visualItemRect(node).center());
    EXPECT_TRUE(KeysReach(first, true));

    SCOPED_TRACE("the song node's View in the tree's menu");
    node = SongNode(*second);
    ASSERT_NE(node, nullptr);
    Tree().scrollToItem(node);
    bool picked = false;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        timer.stop();
        for (QAction *action : menu->actions())
        {
            if (action->text() == QStringLiteral("&View"))
            {
                ClickAt(*menu, menu->actionGeometry(action).center());
                picked = true;
            }
        }
        if (!picked)
            menu->close();
    });
    timer.start();
    ClickAt(*Tree().viewport(), Tree().visualItemRect(node).center(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked; }));
    EXPECT_TRUE(KeysReach(second, true));

    SCOPED_TRACE("Ctrl+Tab");
    for (int press = 0; press < 3; press++)
    {
        CChildFrame *before = CChildFrame::GetActiveFrame();
        PressKeys(QStringLiteral("ctrl+Tab"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetActiveFrame() != before; })) << "press " << press;
        EXPECT_TRUE(KeysReach(CChildFrame::GetActiveFrame(), true)) << "press " << press;
    }

    SCOPED_TRACE("the restore button after them");
    CChildFrame *front = CChildFrame::GetActiveFrame();
    ClickRestore(*front);
    EXPECT_TRUE(KeysReach(front, false));
}

// The maximise button maximises at the first click, also right after the window came forward by its title bar.
TEST_F(SongWindowsOnXServer, TheMaximiseButtonWorksAtTheFirstClick)
{
    App().GetSettings()->m_MDIMaximize = false;
    std::vector<CChildFrame *> frames;
    for (const char *name : {"first.xm", "second.xm", "third.xm"})
    {
        frames.push_back(OpenSong(WriteSong(name)));
        ASSERT_NE(frames.back(), nullptr);
        frames.back()->showNormal();
        ASSERT_TRUE(KeysReach(frames.back(), false));
    }
    // Side by side, each title bar in sight.
    for (int i = 0; i < 3; i++)
        frames[i]->setGeometry(QRect(20 + 30 * i, 10 + 290 * i, 600, 280));
    for (CChildFrame *frame : {frames[0], frames[1]})
    {
        ClickAt(*frame, TitleBarPoint(*frame, QStyle::SC_TitleBarLabel));
        ASSERT_TRUE(KeysReach(frame, false));
        ClickAt(*frame, TitleBarPoint(*frame, QStyle::SC_TitleBarMaxButton));
        EXPECT_TRUE(KeysReach(frame, true));
        ClickRestore(*frame);
        ASSERT_TRUE(KeysReach(frame, false));
    }
}


// Songs without a layout of their own, or with one that cannot be used (a window of no width, one saved for a
// place outside the area), open with maximising off at the size their panes need, also once the area was
// maximised and is back to normal.
TEST_F(SongWindowsOnXServer, SongsWithoutAUsableLayoutOpenAtTheSizeTheirPanesNeed)
{
    App().GetSettings()->m_MDIMaximize = false;
    const QSize client = Area().viewport()->size();
    const auto layoutOf = [&](const QRect &rect) {
        WindowLayout::Layout layout;
        WindowLayout::FrameRecord record;
        record.left = WindowLayout::ToStored(rect.left(), client.width());
        record.top = WindowLayout::ToStored(rect.top(), client.height());
        record.width = WindowLayout::ToStored(rect.width(), client.width());
        record.height = WindowLayout::ToStored(rect.height(), client.height());
        record.page = WindowLayout::PagePatterns;
        layout.frames.push_back(record);
        return WindowLayout::ToHex(WindowLayout::Encode(layout));
    };
    struct Case
    {
        const char *what;
        std::optional<QRect> stored;
    };
    const Case cases[] = {{"no layout", std::nullopt},
                          {"a window of no width", QRect(100, 80, 0, 400)},
                          {"a window of no height", QRect(100, 80, 600, 0)},
                          {"a window outside the area", QRect(client.width() + 50, 10, 600, 400)}};
    int number = 0;
    CChildFrame *first = OpenSong(WriteSong("open.xm"));
    ASSERT_NE(first, nullptr);
    for (int round = 0; round < 2; round++)
    {
        for (const Case &test : cases)
        {
            SCOPED_TRACE(std::string(test.what) + (round == 0 ? "" : ", after the area was maximised"));
            const auto path = WriteSong("song" + std::to_string(number++) + ".xm");
            if (test.stored)
            {
                const std::string hex = layoutOf(*test.stored);
                SongSettingsStore::Current().settings->Write<zik::ustring>(
                    u"WindowSettings", zik::FilePath::FromStdPath(path).ToWide(), zik::ustring(hex.begin(), hex.end()));
            }
            CChildFrame *frame = OpenSong(path);
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(KeysReach(frame, false));
            const QSize need = frame->NeededSize().boundedTo(client);
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return frame->width() >= need.width() && frame->height() >= need.height() &&
                       QRect(QPoint(0, 0), client).contains(frame->geometry());
            })) << Text(frame->geometry()) << ", needs " << need.width() << "x" << need.height();
        }
        // The area maximised and back.
        CChildFrame *front = CChildFrame::GetActiveFrame();
        ASSERT_NE(front, nullptr);
        front->showMaximized();
        ASSERT_TRUE(KeysReach(front, true));
        ClickRestore(*front);
        ASSERT_TRUE(KeysReach(front, false));
    }
}

// Three songs saved in three states come back so at the next start whichever order the command line names them
// in: the maximised one in front with the keys, the normal one at its place, the minimised one minimised.
TEST_F(SongWindowsOnXServer, ThreeStatesComeBackInAnyOrder)
{
    App().GetSettings()->m_MDIMaximize = false;
    const auto maximised = WriteSong("maximised.xm"), normal = WriteSong("normal.xm"),
               minimised = WriteSong("minimised.xm");
    const QRect normalPlace(500, 300, 640, 450), maximisedPlace(30, 20, 700, 500), minimisedPlace(200, 120, 720, 480);
    struct Song
    {
        const std::filesystem::path &path;
        QRect place;
        Qt::WindowState state;
    };
    for (const Song &song : {Song{normal, normalPlace, Qt::WindowNoState},
                             Song{minimised, minimisedPlace, Qt::WindowMinimized},
                             Song{maximised, maximisedPlace, Qt::WindowMaximized}})
    {
        CChildFrame *frame = OpenSong(song.path);
        ASSERT_NE(frame, nullptr);
        frame->showNormal();
        frame->setGeometry(song.place);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isMaximized() && frame->geometry() == song.place; }));
        if (song.state == Qt::WindowMinimized)
            frame->showMinimized();
        else if (song.state == Qt::WindowMaximized)
            frame->showMaximized();
        Save(*frame);
        ASSERT_TRUE(song.state == Qt::WindowNoState || frame->windowState().testFlag(song.state));
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
    }
    const std::vector<std::vector<std::filesystem::path>> orders = {
        {minimised, maximised, normal}, {normal, minimised, maximised}, {maximised, minimised, normal},
        {minimised, normal, maximised}};
    for (const auto &order : orders)
    {
        SCOPED_TRACE(order[0].filename().string() + ", " + order[1].filename().string() + ", " +
                     order[2].filename().string());
        RestartWith(order);
        CChildFrame *a = WindowOf(maximised), *b = WindowOf(normal), *c = WindowOf(minimised);
        ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
        EXPECT_TRUE(KeysReach(a, true));
        EXPECT_TRUE(QTest::qWaitFor([&] { return c->isMinimized(); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !b->isMinimized() && b->NormalRect() == normalPlace; }))
            << Text(b->NormalRect());
        ClickRestore(*a);
        EXPECT_TRUE(KeysReach(a, false));
        EXPECT_EQ(a->geometry(), maximisedPlace) << Text(a->geometry());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !b->isMinimized() && !b->isMaximized() && b->geometry() == normalPlace; }))
            << Text(b->geometry());
        EXPECT_TRUE(c->isMinimized());
    }
}

// The main window's title names the song in front once, in whatever state its window is: normal, maximised (where
// the window's buttons go into the menu bar), minimised, restored, with two songs, an untitled one and a modified
// one.
TEST_F(SongWindowsOnXServer, TheTitleNamesTheSongInFrontOnce)
{
    App().GetSettings()->m_MDIMaximize = false;
    const QString app = Frame().windowTitle();
    ASSERT_TRUE(TitleIs(app));
    const QString first = app + QStringLiteral(" - first.xm"), second = app + QStringLiteral(" - second.xm");
    CChildFrame *a = OpenSong(WriteSong("first.xm"));
    ASSERT_NE(a, nullptr);
    a->showNormal();
    ASSERT_TRUE(KeysReach(a, false));
    EXPECT_TRUE(TitleIs(first)) << "normal";
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        a->showMaximized();
        ASSERT_TRUE(KeysReach(a, true));
        EXPECT_TRUE(TitleIs(first)) << "maximised";
        ClickRestore(*a);
        ASSERT_TRUE(KeysReach(a, false));
        EXPECT_TRUE(TitleIs(first)) << "restored";
    }

    // A second song comes in front maximised as the first was left, and the title follows it; and back.
    a->showMaximized();
    ASSERT_TRUE(KeysReach(a, true));
    CChildFrame *b = OpenSong(WriteSong("second.xm"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(TitleIs(second)) << "the second song";
    Area().setActiveSubWindow(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CChildFrame::GetActiveFrame() == a; }));
    EXPECT_TRUE(TitleIs(first)) << "the first again";

    // Modified, the song's name gets its mark, once.
    ActiveDocument()->SetModified();
    EXPECT_TRUE(TitleIs(first + QStringLiteral("*"))) << "modified";

    // An untitled song, maximised and then normal.
    ASSERT_TRUE(Choose(32772)); // File > New > XM
    CChildFrame *untitled = CChildFrame::GetActiveFrame();
    ASSERT_TRUE(untitled != nullptr && untitled != a && untitled != b);
    const QString untitledTitle = app + QStringLiteral(" - ") + QString::fromStdU16String(untitled->GetDocument().GetTitle());
    untitled->showMaximized();
    ASSERT_TRUE(KeysReach(untitled, true));
    EXPECT_TRUE(TitleIs(untitledTitle)) << "untitled, maximised";
    ClickRestore(*untitled);
    ASSERT_TRUE(KeysReach(untitled, false));
    EXPECT_TRUE(TitleIs(untitledTitle)) << "untitled, normal";

    // Minimised, the song is still the one in front; brought back, it is named once.
    untitled->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return untitled->isMinimized(); }));
    // Whichever song the area then counts as in front: one of them, named once.
    const QStringList titles = {app, first + QStringLiteral("*"), second, untitledTitle};
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles.contains(Frame().windowTitle()); }))
        << Frame().windowTitle().toStdString();
    EXPECT_TRUE(TitleIs(Frame().windowTitle())) << "minimised";
    untitled->showNormal();
    ASSERT_TRUE(KeysReach(untitled, false));
    EXPECT_TRUE(TitleIs(untitledTitle)) << "brought back";
}

} // namespace
