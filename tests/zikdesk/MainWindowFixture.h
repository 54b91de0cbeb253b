#pragma once

// The real program on the offscreen display, started as a user starts it, with a scripted sound device the test
// renders: every test of a menu, toolbar or key command as the user reaches it runs on this fixture.

#include "soundlib/model/ModType.h"
#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/PlaybackFixture.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/app/ProgramParts.h"
#include "zikdesk/app/TrackApp.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CMainFrame;
class CModDoc;
class CViewGlobals;
class CViewPattern;
class QAction;

namespace zik::test
{

// The parts the program is started with (its export, its Update page), without the system check, the splash image,
// commands posted from outside, the network and the first-run welcome: what every test that starts the real
// program needs.
struct QuietProgramParts : ProgramParts
{
    bool SystemCheck(bool, QWidget *) override { return true; }
    QImage LoadSplashImage() override { return {}; }
    void PostCommand(std::uint32_t) override {}
    bool CanCheckForUpdates() const override { return false; }
    void ShowWelcome(QMainWindow &) override {}
    void StartUpdateCheck() override {}
    void CheckForUpdates() override {}
};

// The program's parts with the sound device replaced by the scripted one.
struct MainWindowParts : QuietProgramParts
{
    std::shared_ptr<PlaybackTest::DeviceScript> script = std::make_shared<PlaybackTest::DeviceScript>();
    PlaybackTest::FakeSoundDevice *device = nullptr;

    std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const std::u16string &identifier) override;
    // The scripted device is listed among the system's, so that the Sound Card page knows it as the user's.
    void AddSoundBackEnds(SoundDevice::Manager &manager) override;
};

// Closes every modal dialog as soon as it shows, as a user who presses Escape at once; records their classes.
class DialogCloser
{
public:
    DialogCloser();
    std::vector<std::string> closed;

private:
    QTimer m_Timer;
};

class MainWindowTest : public FileTestFolder
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Ends the program and starts it again on the same settings and folders, as a user's next start; `activate`
    // waits until the new main window is active.
    void Restart(bool activate = true) { Restart(activate, {}); }
    // The same, running `whileStopped` between the end and the new start (a file changed by someone else meanwhile).
    void Restart(bool activate, const std::function<void()> &whileStopped);

    CTrackApp &App() { return *m_App; }
    CMainFrame &Frame() { return *m_Frame; }
    ScriptedUserInteraction &User() { return m_User; }
    MainWindowParts &Parts() { return *m_Parts; }

    // A song of two patterns played as orders 0, 1: XM, 8 rows, a note on each of the first 8 rows of channel 1
    // unless the shape says otherwise.
    struct SongShape
    {
        MODTYPE type = MOD_TYPE_XM;
        std::uint32_t rows = 8;
        bool notes = true;
    };
    std::filesystem::path WriteSong(const std::string &name, const SongShape &shape);
    std::filesystem::path WriteSong(const std::string &name) { return WriteSong(name, SongShape{}); }
    static std::string Contents(const std::filesystem::path &path);

    // Every item of the menu bar, submenus included, each brought up to date as when its menu opens.
    std::vector<QAction *> MenuActions() const;
    // The menu bar's item for a command; null when there is none.
    QAction *MenuItem(std::uint32_t id) const;
    // Chooses the item from the menu bar; false when it is missing or greyed.
    bool Choose(std::uint32_t id);
    QAction *ToolbarAction(std::uint32_t id) const;
    // File > Open through the file dialog; waits until the new document's window shows its pattern view.
    CViewPattern *Open(const std::filesystem::path &path);
    // Clicks the active document window's tab of a page (IDD_CONTROL_*); true once that page shows.
    static bool ShowPage(int page);
    // Shows the active document window's General page; its view once that is on screen and not being filled, null
    // when it does not show.
    static CViewGlobals *ShowGeneralPage();
    static CModDoc *ActiveDocument();
    // Presses `key` `times` times while Shift is held down all along, as a user who keeps it down (QTest's own
    // clicks press and release Shift around every key).
    static void PressWithShiftHeld(QWidget &widget, Qt::Key key, int times);
    // Lets the scripted device play one block and the window take its position.
    void Render(std::size_t frames = 1024);
    // The main toolbar's level meter as it draws itself now.
    QImage MeterPicture();
    // Renders blocks until the level meter's picture differs from `silent`, at most `blocks` of them.
    bool MeterLightsWithin(const QImage &silent, int blocks = 40);

    // Runs `answer` on the next modal dialog of type D as soon as it shows (a dialog the command opens and execs).
    // The answer accepts or rejects the dialog itself; `Answered()` tells whether it ran.
    template <typename D>
    void OnNextModal(std::function<void(D &)> answer)
    {
        auto pending = std::make_shared<std::function<void(D &)>>(std::move(answer));
        m_ModalAnswered = false;
        QTimer *timer = m_ModalTimers.emplace_back(std::make_unique<QTimer>()).get();
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer,
                         [this, timer, pending]
                         {
                             if (auto *dialog = dynamic_cast<D *>(QApplication::activeModalWidget()))
                             {
                                 timer->stop();
                                 m_ModalAnswered = true;
                                 (*pending)(*dialog);
                             }
                         });
        timer->start();
    }
    bool Answered() const { return m_ModalAnswered; }

    // The files the next start names on its command line, as a user's "quaviro song.xm" (none at first).
    std::vector<std::filesystem::path> m_CommandLineFiles;

    // What ran through the command route since the last clear: (command, whether a target handled it).
    std::vector<std::pair<std::uint32_t, bool>> m_Executed;

    ScriptedUserInteraction m_User;
    ConfigPaths::Environment m_Env;
    std::optional<std::string> m_OldState, m_OldRuntime;
    MainWindowParts *m_Parts = nullptr;
    std::unique_ptr<CTrackApp> m_App;
    CMainFrame *m_Frame = nullptr;

private:
    void Start(bool activate);
    void Stop();
    bool m_ModalAnswered = false;
    // Answers that are still waiting end with the test, so none of them catches a later test's dialog.
    std::vector<std::unique_ptr<QTimer>> m_ModalTimers;
};

} // namespace zik::test
