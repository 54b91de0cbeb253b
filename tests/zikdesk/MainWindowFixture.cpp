/*
 * Starts and drives the whole application for a test. SetUp prepares a private folder and
 * environment, Start creates the CTrackApp with parts whose sound device follows a script, and
 * Stop takes it down again. Commands go through the real menus and tabs, after which the event
 * loop runs so that the window can react. Render pumps the device on the test's own thread and
 * hands the result to the window. m_Parts and m_Frame are plain pointers that own nothing, so they
 * may be used only between Start and Stop.
 */
#include "tests/zikdesk/MainWindowFixture.h"

#include "sounddev/SoundDeviceManager.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/MainToolBar.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zik::test
{

std::unique_ptr<SoundDevice::IBase> MainWindowParts::CreateSoundDevice(const std::u16string &identifier)
{
    // Another device is the program's own (a test that plays through a real server, JACK's dummy one, names it).
    if (identifier != PlaybackTest::FakeInfo().GetIdentifier())
        return QuietProgramParts::CreateSoundDevice(identifier);
    auto made = std::make_unique<PlaybackTest::FakeSoundDevice>(PlaybackTest::FakeInfo(), script);
    // Kept before ownership passes to the caller. Render pumps through this pointer, and each new
    // device replaces it.
    device = made.get();
    return made;
}

void MainWindowParts::AddSoundBackEnds(SoundDevice::Manager &manager)
{
    SoundDevice::Manager::BackEnd scripted;
    scripted.isAvailable = [] { return true; };
    scripted.enumerate = [](const SoundDevice::SysInfo &)
    {
        SoundDevice::DeviceInfo info = PlaybackTest::FakeInfo();
        info.flags.usability = 1;
        info.flags.level = 1;
        return std::vector<SoundDevice::DeviceInfo>{info};
    };
    // The manager's own probes (the page's capabilities) get a device of their own on a copy of the script, so
    // that they neither replace nor end the device the program plays on.
    scripted.create = [script = script](const SoundDevice::DeviceInfo &info, const SoundDevice::SysInfo &)
        -> std::unique_ptr<SoundDevice::IBase>
    {
        // The copy is made at each call, so a probe follows the script as it stands then, while
        // its opens and closes stay out of the test's counters.
        return std::make_unique<PlaybackTest::FakeSoundDevice>(info, std::make_shared<PlaybackTest::DeviceScript>(*script));
    };
    manager.AddBackEnds({std::move(scripted)});
}

DialogCloser::DialogCloser()
{
    // A zero interval fires whenever the event loop has nothing else to do, also in the nested
    // loop of a dialog's exec(), so a dialog is closed from inside the call that opened it.
    m_Timer.setInterval(0);
    QObject::connect(&m_Timer, &QTimer::timeout,
                     [this]
                     {
                         if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                         {
                             // metaObject() gives the most derived class that has Q_OBJECT; a
                             // dialog without the macro is recorded under its base's name.
                             closed.push_back(dialog->metaObject()->className());
                             dialog->reject();
                         }
                     });
    m_Timer.start();
}

void MainWindowTest::SetUp()
{
    FileTestFolder::SetUp();
    // The program's state and runtime files (autosave, single-instance socket) stay inside the test's folder.
    m_OldState = Env("XDG_STATE_HOME");
    // Each old value is read before its setenv overwrites it; TearDown hands both to Restore.
    m_OldRuntime = Env("XDG_RUNTIME_DIR");
    ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
    std::filesystem::create_directories(Folder() / "run");
    ::setenv("XDG_RUNTIME_DIR", (Folder() / "run").c_str(), 1);
    std::filesystem::create_directories(Folder() / "app");
    // Start passes this same environment every time, which is why a Restart comes up on the same
    // configuration folder.
    m_Env = {zik::FilePath::FromStdPath(Folder() / "app/"), zik::FilePath::FromStdPath(Folder() / "config").ToWide(),
             std::nullopt};
    Start(true);
}

void MainWindowTest::Start(bool activate)
{
    auto parts = std::make_unique<MainWindowParts>();
    // Taken before the move below, which leaves `parts` null.
    m_Parts = parts.get();
    m_App = std::make_unique<CTrackApp>(std::move(parts));
    std::vector<std::string> arguments{"quaviro"};
    for (const std::filesystem::path &file : m_CommandLineFiles)
        arguments.push_back(file.string());
    // Filled only once `arguments` is complete, because a push_back that reallocates would leave
    // earlier c_str() pointers dangling. Both vectors are local, so the pointers hold no longer
    // than this call.
    std::vector<const char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    ASSERT_TRUE(m_App->InitInstance(static_cast<int>(argv.size()), argv.data(), m_Env));
    m_Frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
    ASSERT_NE(m_Frame, nullptr);
    // This identifier makes MainWindowParts::CreateSoundDevice hand out the scripted device;
    // another one goes to QuietProgramParts.
    m_App->GetSettings()->m_Device = PlaybackTest::FakeInfo().GetIdentifier();
    m_Frame->show();
    if (activate)
    {
        m_Frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_Frame));
    }
    // Installed last, so commands that ran during the start are not in m_Executed. Entries from
    // before a Restart stay there until the test clears them.
    m_Frame->GetRouter().SetExecuteObserver(
        [this](std::uint32_t id, bool handled) {
            m_Executed.push_back({id, handled});
        });
}

void MainWindowTest::Stop()
{
    // m_Frame is null when Start failed before it found the main window, so TearDown can call this
    // after a failed start too. The observer comes off before the shutdown, which keeps the
    // commands of ExitInstance out of m_Executed.
    if (m_Frame)
        m_Frame->GetRouter().SetExecuteObserver({});
    if (m_App)
        m_App->ExitInstance();
    m_App.reset();
    // The application owned the parts, so the plain pointers are cleared together with it and
    // cannot refer to the previous run.
    m_Frame = nullptr;
    m_Parts = nullptr;
}

void MainWindowTest::Restart(bool activate, const std::function<void()> &whileStopped)
{
    Stop();
    // The application object is gone at this point, so files can change on disk between the two
    // runs.
    if (whileStopped)
        whileStopped();
    Start(activate);
}

void MainWindowTest::TearDown()
{
    // Pending answers go first, so none of them fires on a dialog shown during the shutdown.
    m_ModalTimers.clear();
    Stop();
    // The variables change back only after Stop, so the program still sees the test's folders
    // while it ends.
    Restore("XDG_STATE_HOME", m_OldState);
    Restore("XDG_RUNTIME_DIR", m_OldRuntime);
    FileTestFolder::TearDown();
}

// Builds the song in a document of its own on a FakeDocumentHost, apart from the running program,
// which meets it only as a file.
std::filesystem::path MainWindowTest::WriteSong(const std::string &name, const SongShape &shape)
{
    const auto path = Folder() / name;
    FakeDocumentHost host;
    host.settings.defaultDocType = shape.type;
    CModDoc doc(host);
    EXPECT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    // Drops the patterns of the new document, so that indexes 0 and 1 are free for CreateAt.
    song.m_Patterns.ClearAll();
    for (PATTERNINDEX p = 0; p < 2; p++)
    {
        EXPECT_TRUE(song.m_Patterns.CreateAt(p, shape.rows));
        // With shape.notes false the loop never runs. With 4 rows a pattern gets the notes 49 to
        // 52; with 64 rows they end at 56 in row 7.
        for (std::uint32_t row = 0; shape.notes && row < std::min<std::uint32_t>(8, shape.rows); row++)
            song.m_Patterns[p].GetCell(row, 0).note = static_cast<std::uint8_t>(49 + row);
    }
    song.m_Sequences().assign({0, 1});
    // ASSERT needs a void function, so a failed save is only reported here and the path is
    // returned all the same.
    EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
    return path;
}

std::string MainWindowTest::Contents(const std::filesystem::path &path)
{
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<QAction *> MainWindowTest::MenuActions() const
{
    std::vector<QAction *> all;
    // A std::function and not auto, because the lambda calls itself by name.
    std::function<void(QMenu *)> walk = [&](QMenu *menu)
    {
        // Emitted by hand to run the slots that bring the menu up to date; it has to come before
        // actions() is read.
        emit menu->aboutToShow();
        for (QAction *action : menu->actions())
        {
            // A submenu is walked, not listed itself. Among the other entries, separators and
            // actions whose data is 0 or no number are left out, as they carry no command ID.
            if (action->menu())
                walk(action->menu());
            else if (!action->isSeparator() && action->data().toUInt() != 0)
                all.push_back(action);
        }
    };
    for (QAction *top : m_Frame->menuBar()->actions())
    {
        if (top->menu())
            walk(top->menu());
    }
    return all;
}

QAction *MainWindowTest::MenuItem(std::uint32_t id) const
{
    // Each call walks the menus afresh, so the item's state is current. When a command appears
    // twice, the first in menu order is returned.
    for (QAction *action : MenuActions())
    {
        if (action->data().toUInt() == id)
            return action;
    }
    return nullptr;
}

bool MainWindowTest::Choose(std::uint32_t id)
{
    QAction *item = MenuItem(id);
    // A greyed item counts as a refusal and is not triggered, just as a user could not choose it.
    if (!item || !item->isEnabled())
        return false;
    item->trigger();
    // Delivers what the command posted to the event queue. Timers that are not yet due may still
    // have work left, so slower results need a wait of their own.
    QCoreApplication::processEvents();
    return true;
}

QAction *MainWindowTest::ToolbarAction(std::uint32_t id) const
{
    // Toolbar buttons have no opening menu to update them, so the router does it before their
    // state is read.
    m_Frame->GetRouter().UpdateOutsideMenus();
    for (QAction *action : m_Frame->GetMainToolBar()->actions())
    {
        if (action->data().toUInt() == id)
            return action;
    }
    return nullptr;
}

CViewPattern *MainWindowTest::Open(const std::filesystem::path &path)
{
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(path).ToWide()};
    // Queued ahead of the command, since the file dialog is asked for while Choose is still
    // running.
    m_User.fileAnswers.push_back(answer);
    const std::size_t frames = CChildFrame::GetFrameCount();
    EXPECT_TRUE(Choose(MenuCommand::FileOpen));
    CViewPattern *view = nullptr;
    bool clicked = false;
    (void)QTest::qWaitFor(
        [&]
        {
            CChildFrame *child = CChildFrame::GetActiveFrame();
            // Until the count exceeds the one taken before the command, the active window may be a
            // document that was already open.
            if (child == nullptr || static_cast<std::size_t>(CChildFrame::GetFrameCount()) <= frames)
                return false;
            view = dynamic_cast<CViewPattern *>(child->GetEditorView());
            // This lambda is polled; `clicked` stops it from clicking the tab again on each round
            // while the page is still changing.
            if (view == nullptr && !clicked && child->GetPaneHost())
            {
                // A song opens on its General page; the user clicks the "Patterns" tab.
                CModTabCtrl &tabs = child->GetPaneHost()->GetTabCtrl();
                for (int i = 0; i < tabs.count(); i++)
                {
                    if (tabs.GetItemData(i) == IDD_CONTROL_PATTERNS)
                    {
                        QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(i).center());
                        clicked = true;
                    }
                }
            }
            return view != nullptr;
        });
    // Null when the default five seconds of qWaitFor pass before the pattern view appears.
    return view;
}

bool MainWindowTest::ShowPage(int page)
{
    CChildFrame *child = CChildFrame::GetActiveFrame();
    if (child == nullptr || child->GetPaneHost() == nullptr)
        return false;
    CModTabCtrl &tabs = child->GetPaneHost()->GetTabCtrl();
    for (int i = 0; i < tabs.count(); i++)
    {
        if (static_cast<int>(tabs.GetItemData(i)) == page)
        {
            QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(i).center());
            return QTest::qWaitFor(
                [&] { return tabs.currentIndex() == i && child->GetPaneHost()->GetCurrentControlDlg() != nullptr; });
        }
    }
    return false;
}

CViewGlobals *MainWindowTest::ShowGeneralPage()
{
    if (!ShowPage(IDD_CONTROL_GLOBALS))
        return nullptr;
    CViewGlobals *view = nullptr;
    const auto ready = [&]
    {
        CChildFrame *child = CChildFrame::GetActiveFrame();
        view = child ? dynamic_cast<CViewGlobals *>(child->GetEditorView()) : nullptr;
        return view != nullptr && view->LockCount() == 0;
    };
    // The condition is the whole of `wait || ready()`. The extra call gives a view that became
    // ready at the last moment one more chance and also refreshes `view`.
    return QTest::qWaitFor(ready) || ready() ? view : nullptr;
}

CModDoc *MainWindowTest::ActiveDocument()
{
    CChildFrame *child = CChildFrame::GetActiveFrame();
    return child ? child->GetDocument().GetModDoc() : nullptr;
}

void MainWindowTest::PressWithShiftHeld(QWidget &widget, Qt::Key key, int times)
{
    // Shift goes down once and comes up once. With `times` at 3 the widget gets eight events:
    // Shift down, three pairs of press and release, Shift up.
    QTest::simulateEvent(&widget, true, Qt::Key_Shift, Qt::ShiftModifier, QString(), false);
    for (int i = 0; i < times; i++)
    {
        QTest::simulateEvent(&widget, true, key, Qt::ShiftModifier, QString(), false);
        QTest::simulateEvent(&widget, false, key, Qt::ShiftModifier, QString(), false);
    }
    QTest::simulateEvent(&widget, false, Qt::Key_Shift, Qt::NoModifier, QString(), false);
}

void MainWindowTest::Render(std::size_t frames)
{
    ASSERT_NE(m_Parts->device, nullptr);
    m_Parts->device->Pump(frames);
    // Called directly instead of waiting for the window's timer, so the new position arrives at a
    // fixed point of the test.
    m_Frame->GetPlayback().OnTimerNotify();
    QCoreApplication::processEvents();
}

QImage MainWindowTest::MeterPicture()
{
    CStereoVU &vu = *m_Frame->GetMainToolBar()->GetVU();
    QImage image(vu.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    // Draws into an image and not on the screen, so two states of the meter can be compared as
    // pictures.
    vu.DrawMeter(painter, vu.size());
    return image;
}

bool MainWindowTest::MeterLightsWithin(const QImage &silent, int blocks)
{
    // Renders at most blocks * 512 frames, 20480 with the default of 40. `silent` has to be taken
    // at the same meter size, because images of different sizes compare unequal.
    for (int block = 0; block < blocks; block++)
    {
        Render(512);
        if (MeterPicture() != silent)
            return true;
    }
    return false;
}

} // namespace zik::test
