// Song windows as a user leaves them and finds them at the next start: the program on a real X server under a
// window manager (openbox), the songs named on its command line, and the main window's place read back from the
// server once it has mapped the window. ctest runs it as zikdesk_song_windows_on_x (tests/zikdesk/run-on-xvfb
// --wm); the offscreen run of the suite, and a machine without Xvfb or openbox, skip it.

#include "tests/zikdesk/MainWindowFixture.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/views/ChildFrm.h"

#include <QGuiApplication>
#include <QMdiArea>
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

} // namespace
