/*
 * Takes the program object through whole start-ups and exits within the test process, then checks
 * what they left: the step log, the settings file, the boxes asked, the files opened and the
 * commands posted. Parts given to the app replace its outward steps, and a recorder answers its
 * questions. A test makes an app with MakeApp, starts it with Start and, where it reads the
 * settings file, calls ExitInstance first, because the exit writes that file. The records live in
 * the fixture, so they can be read after the app is gone.
 */
#include "zikdesk/app/TrackApp.h"

#include "common/Charset.h"
#include "platform/LocalSocket.h"
#include "platform/WaveOut.h"
#include "platform/WaveOutFake.h"
#include "sounddev/SoundDevice.h"
#include "sounddev/SoundDeviceManager.h"
#include "tests/common/FileTestFolder.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/app/SplashScreen.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/CrashSwitches.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/plugins/AppPluginHost.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

// Parts that record what the start-up asked of them; files whose name contains "bad" cannot be opened.
struct FakeParts : AppParts
{
    // Both vectors belong to the fixture, which outlives the app and these parts; nothing is freed
    // here.
    std::vector<zik::ustring> *opened;
    std::vector<std::uint32_t> *commands;
    bool mainFrame = true;
    bool systemCheck = true;
    FakeParts(std::vector<zik::ustring> *openedFiles, std::vector<std::uint32_t> *postedCommands)
        : opened(openedFiles), commands(postedCommands)
    {
    }
    void PostCommand(std::uint32_t command) override { commands->push_back(command); }
    // A clock that stands still until a test moves it, so that a time limit can be checked to the
    // millisecond.
    std::uint32_t now = 5000;
    bool splashImage = true;
    std::uint32_t TickCount() override { return now; }
    // A null image is what a picture that cannot be loaded looks like to the start-up.
    QImage LoadSplashImage() override { return splashImage ? AppParts::LoadSplashImage() : QImage(); }
    std::unique_ptr<QMainWindow> CreateMainFrame() override
    {
        return mainFrame ? AppParts::CreateMainFrame() : nullptr;
    }
    // The name is noted before the verdict, so a file that fails counts as tried: "/songs/bad.xm"
    // is in the list although the result is false.
    bool OpenDocument(const zik::ustring &fileName) override
    {
        opened->push_back(fileName);
        return fileName.find(u"bad") == zik::ustring::npos;
    }
    // A fixed verdict, so the outcome of a start does not depend on the processor of the machine
    // that runs the test.
    bool SystemCheck(bool, QWidget *) override { return systemCheck; }
};

// Answers every box with a fixed answer and keeps what it was asked.
struct BoxRecorder : IMessageBoxPresenter
{
    MessageBoxResult answer = MessageBoxResult::No;
    std::vector<zik::ustring> captions, texts;
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t, QWidget *) override
    {
        captions.push_back(caption);
        texts.push_back(text);
        return answer;
    }
};

// Gives each test its own settings, state and runtime folders and empty records. Apps are locals
// of the test body, so they are destroyed before TearDown removes the presenter and puts the
// environment back.
class TrackAppTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        // The base comes first, because Folder() is needed from here on; TearDown calls the base
        // last for the same reason.
        FileTestFolder::SetUp();
        MessageReport::SetPresenter(&m_Boxes);
        const char *state = std::getenv("XDG_STATE_HOME");
        // The text is copied, since the pointer from getenv need not stay valid once setenv
        // changes the variable. An empty optional means the variable was not set; TearDown then
        // unsets it instead of leaving an empty value, which is not the same thing.
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        m_OldRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        std::filesystem::create_directories(Folder() / "run");
        ::setenv("XDG_RUNTIME_DIR", (Folder() / "run").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        // The settings end up in config/Quaviro below the test folder, where Ini() reads them. The
        // config folder is not created here, so a test begins without a settings file unless it
        // writes one itself.
        m_Env = {zik::FilePath::FromStdPath(Folder() / "app/"),
                 zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
    }
    void TearDown() override
    {
        MessageReport::SetPresenter(nullptr);
        if (m_OldRuntime)
            ::setenv("XDG_RUNTIME_DIR", m_OldRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }

    std::unique_ptr<CTrackApp> MakeApp(bool mainFrame = true, bool systemCheck = true)
    {
        auto parts = std::make_unique<FakeParts>(&m_Opened, &m_Commands);
        parts->mainFrame = mainFrame;
        parts->systemCheck = systemCheck;
        // Taken before the move, after which `parts` is null. The app owns the object from then
        // on, so m_Parts may be used only while the app made last is alive.
        m_Parts = parts.get();
        return std::make_unique<CTrackApp>(std::move(parts));
    }
    bool Start(CTrackApp &app, std::vector<const char *> args)
    {
        // The arguments have the form main() gets, the program's name first: {"-nologo"} becomes
        // "quaviro", "-nologo" with a count of 2. `args` is a copy, so the list of the caller
        // stays as it was and can be counted afterwards.
        args.insert(args.begin(), "quaviro");
        return app.InitInstance(static_cast<int>(args.size()), args.data(), m_Env);
    }
    // A missing file gives an empty string, not an error. A check that an entry is absent
    // therefore needs another beside it that finds an entry in the same text.
    std::string Ini() const
    {
        std::ifstream in(Folder() / "config/Quaviro/zikdesk.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ConfigPaths::Environment m_Env;
    BoxRecorder m_Boxes;
    std::vector<zik::ustring> m_Opened;
    std::vector<std::uint32_t> m_Commands;
    FakeParts *m_Parts = nullptr;
    std::optional<std::string> m_OldState;
    std::optional<std::string> m_OldRuntime;
};

// The result counts from the start of the log even when the search begins at `from`. This
// separates an exit step from a start-up step of the same name: in a log with 20 start-up steps, a
// search from 20 that hits at once gives 20, not 0. A name that is not found gives -1, which is
// below every real position.
std::ptrdiff_t IndexOf(const std::vector<std::string> &log, const std::string &name, std::size_t from = 0)
{
    const auto it = std::find(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), name);
    return it == log.end() ? -1 : it - log.begin();
}

TEST_F(TrackAppTest, StartsShowsTheWindowRunsTheLoopAndWritesTheSettingsAtExit)
{
    auto app = MakeApp();
    ASSERT_TRUE(Start(*app, {}));
    ASSERT_NE(app->MainWindow(), nullptr);
    EXPECT_TRUE(app->MainWindow()->isVisible());
    EXPECT_TRUE(app->MainWindow()->windowTitle().startsWith(QString("Quaviro ")));
    ASSERT_NE(app->GetSoundDevicesManager(), nullptr);
    EXPECT_TRUE(m_Opened.empty()) << "no empty document is made at start";
    // A dynamic_cast of a pointer gives null for an object of another type, so the same expression
    // shows here that the host is installed and, after the exit, that it is no longer in place.
    EXPECT_NE(dynamic_cast<AppPluginHost *>(&PluginHost()), nullptr) << "plug-ins report to the program's windows";

    // Queued now, but it fires only once the event loop runs; without it Run() would not return.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(app->Run(), 0);
    app->ExitInstance();
    EXPECT_EQ(app->GetSoundDevicesManager(), nullptr);
    EXPECT_EQ(dynamic_cast<AppPluginHost *>(&PluginHost()), nullptr);

    // Every start-up step ran in its order, then every exit step in its order.
    std::vector<std::string> expected = app->StartupStepNames();
    const std::vector<std::string> exitNames = app->ExitStepNames();
    expected.insert(expected.end(), exitNames.begin(), exitNames.end());
    const std::vector<std::string> &log = app->StepLog();
    EXPECT_EQ(log, expected);
    // The dependencies the order exists for.
    const auto exitStart = app->StartupStepNames().size();
    EXPECT_LT(IndexOf(log, "settings"), IndexOf(log, "component manager settings"));
    EXPECT_LT(IndexOf(log, "main frame"), IndexOf(log, "sound devices"));
    EXPECT_LT(IndexOf(log, "component manager"), IndexOf(log, "sound devices"));
    EXPECT_LT(IndexOf(log, "sound devices"), IndexOf(log, "show main window"));
    // The files named on the command line open into a frame that is set up.
    EXPECT_LT(IndexOf(log, "main frame set-up"), IndexOf(log, "command-line files"));
    // Start-up and exit share one log, so the first exit step stands at the index that equals the
    // number of start-up steps. The single-instance window must go first and the sound devices
    // directly after it.
    EXPECT_EQ(IndexOf(log, "single-instance window", exitStart), static_cast<std::ptrdiff_t>(exitStart));
    EXPECT_EQ(IndexOf(log, "sound devices", exitStart), static_cast<std::ptrdiff_t>(exitStart + 1));
    EXPECT_LT(IndexOf(log, "component manager", exitStart), IndexOf(log, "settings objects", exitStart));
    EXPECT_LT(IndexOf(log, "settings objects", exitStart), IndexOf(log, "settings containers", exitStart));

    const std::string ini = Ini();
    EXPECT_NE(ini.find("[Version]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("InstallGUID="), std::string::npos) << ini;
}

TEST_F(TrackAppTest, ThePatternClipboardsSlotCountLoadsAndSavesWithTheSettings)
{
    // The slot count belongs to the process, not to an app, so it is kept here and put back at the
    // end; otherwise later tests would run with 5 slots.
    const std::size_t before = PatternClipboard::GetClipboardCount();
    std::filesystem::create_directories(Folder() / "config/Quaviro");
    std::ofstream(Folder() / "config/Quaviro/zikdesk.ini", std::ios::binary)
        << "[Pattern Editor]\r\nNumClipboards=7\r\n";
    // The three numbers differ so that each can have one source only: 3 must give way to the 7 of
    // the file at the start, and the 5 set afterwards must be what the exit writes.
    PatternClipboard::SetClipboardCount(3);
    auto app = MakeApp();
    ASSERT_TRUE(Start(*app, {}));
    EXPECT_EQ(PatternClipboard::GetClipboardCount(), 7u);
    PatternClipboard::SetClipboardCount(5);
    app->ExitInstance();
    EXPECT_NE(Ini().find("NumClipboards=5"), std::string::npos) << Ini();
    PatternClipboard::SetClipboardCount(before);
}

TEST_F(TrackAppTest, CommandLineFilesDecideTheStartUp)
{
    struct Case
    {
        std::vector<const char *> args;
        bool started;
    };
    // One file that opens is enough: a.it next to bad.xm lets the start go on, while bad1.it and
    // bad2.xm, both failing, end it.
    const Case cases[] = {
        {{"/songs/a.it", "/songs/bad.xm"}, true},
        {{"/songs/bad1.it", "/songs/bad2.xm"}, false},
        {{"/songs/a.it"}, true},
    };
    for (const Case &c : cases)
    {
        m_Opened.clear();
        auto app = MakeApp();
        EXPECT_EQ(Start(*app, c.args), c.started) << c.args.front();
        EXPECT_EQ(m_Opened.size(), c.args.size()) << "every file is tried, in order";
        if (!c.started)
        {
            // The step that fails is logged itself and no later one follows. The main window has
            // been created by then but not yet shown.
            EXPECT_EQ(app->StepLog().back(), "command-line files");
            EXPECT_FALSE(app->MainWindow()->isVisible());
        }
        app->ExitInstance();
        EXPECT_EQ(app->StepLog().back(), "crash hooks") << "the exit runs after a failed start-up too";
        EXPECT_NE(Ini().find("[Version]"), std::string::npos);
    }
}

TEST_F(TrackAppTest, AMissingMainFrameOrAFailedSystemCheckEndsTheStartUp)
{
    {
        auto app = MakeApp(false);
        EXPECT_FALSE(Start(*app, {}));
        EXPECT_EQ(app->StepLog().back(), "main frame");
    }
    {
        auto app = MakeApp(true, false);
        EXPECT_FALSE(Start(*app, {}));
        EXPECT_EQ(app->StepLog().back(), "system check");
    }
    {
        // The parts would still fail the check, so the start can succeed only because the switch
        // keeps that verdict from counting.
        auto app = MakeApp(true, false);
        EXPECT_TRUE(Start(*app, {"-noSysCheck"}));
    }
}

// The question comes during the start-up itself (InitInstance returns after it), so each run checks what was
// asked once the start is over; the device list is made certain by a fake WaveOut driver, which Linux grades as
// alien, whatever else the machine lists (a JACK server another test runs, a sound server).
TEST_F(TrackAppTest, ADeprecatedDeviceAsksUntilAnsweredYesWhoeverChoseIt)
{
    const zik::WaveOut::ScopedWaveOutDriver waveOut(std::make_shared<zik::WaveOut::FakeDriver>());
    const zik::ustring question = u"Quaviro - Deprecated sound device";
    // One whole life of the program, from start to exit. The records are cleared first, so
    // afterwards they hold what this run alone asked and posted. `beforeExit` works after the
    // question's moment has passed and before the settings are written, so what it changes shows
    // its effect in the next run. The runs share one settings file, which makes their order
    // matter: each starts from what the one before it saved.
    const auto run = [this](MessageBoxResult answer, const std::function<void(AppSettings &, SoundDevice::Manager &)>
                                                         &beforeExit = {}) {
        m_Boxes.answer = answer;
        m_Boxes.captions.clear();
        m_Boxes.texts.clear();
        m_Commands.clear();
        auto app = MakeApp();
        EXPECT_TRUE(Start(*app, {}));
        // The manager is null when the start did not get as far as the sound devices; the callback
        // is then skipped.
        if (beforeExit && app->GetSoundDevicesManager())
            beforeExit(*app->GetSettings(), *app->GetSoundDevicesManager());
        app->ExitInstance();
    };
    // Found by the first run and needed again near the end of the test, so it lives outside the
    // runs.
    SoundDevice::Identifier waveOutDevice;
    const auto chooseWaveOut = [&](AppSettings &settings, SoundDevice::Manager &manager) {
        for (const SoundDevice::DeviceInfo &info : manager)
        {
            // The first WaveOut device is taken: once the identifier is filled, later entries no
            // longer match.
            if (info.type == u"WaveOut" && waveOutDevice.empty())
                waveOutDevice = info.GetIdentifier();
        }
        // As the settings dialog does when the user picks it.
        settings.m_Device = waveOutDevice;
        settings.m_DeviceChosenByProgram = false;
    };

    // The first run asks nothing: the program chose the device of a fresh settings file.
    run(MessageBoxResult::Yes, chooseWaveOut);
    EXPECT_TRUE(m_Boxes.captions.empty());
    ASSERT_FALSE(waveOutDevice.empty());
    // This start is the first to load the WaveOut device that the run before stored as the user's
    // choice.
    run(MessageBoxResult::No);
    EXPECT_EQ(m_Boxes.captions, std::vector<zik::ustring>{question});
    ASSERT_EQ(m_Boxes.texts.size(), 1u);
    EXPECT_EQ(m_Boxes.texts[0], u"You have currently selected a sound device which is deprecated. MME/WaveOut and "
                                u"DirectSound support will be removed in a future Quaviro version.\nThe recommended "
                                u"sound device type is WASAPI.\nDo you want to change your sound device settings now?");
    EXPECT_TRUE(m_Commands.empty());
    run(MessageBoxResult::Yes);
    EXPECT_EQ(m_Boxes.captions, std::vector<zik::ustring>{question}) << "No asks again at the next start";
    EXPECT_EQ(m_Commands, std::vector<std::uint32_t>{CTrackApp::SetupCommand});
    EXPECT_NE(Ini().find("DeprecatedDeviceWarningShown=1"), std::string::npos) << Ini();
    // Nothing is asked in this run, because the Yes of the previous one was saved. Clearing the
    // flag at the end lets the next start ask again.
    run(MessageBoxResult::Yes, [](AppSettings &settings, SoundDevice::Manager &) {
        settings.m_DeprecatedDeviceWarningShown = false;
        // The user's device is gone at the next start: it stays the user's choice, and counts as deprecated.
        settings.m_Device = zik::ustring(u"Gone_Device");
    });
    EXPECT_TRUE(m_Boxes.captions.empty());
    run(MessageBoxResult::No);
    EXPECT_EQ(m_Boxes.captions, std::vector<zik::ustring>{question}) << Ini();
    ASSERT_EQ(m_Boxes.texts.size(), 1u);
    EXPECT_NE(Ini().find("Device=Gone_Device"), std::string::npos) << Ini();
    // The start must not mark the missing device as the program's choice, even though no device of
    // that name is in the list.
    EXPECT_EQ(Ini().find("DeviceChosenByProgram=1"), std::string::npos) << Ini();

    // The program's own choice is asked about as well.
    run(MessageBoxResult::No, [&](AppSettings &settings, SoundDevice::Manager &) {
        // Puts the real device back in place of Gone_Device, this time marked as chosen by the
        // program. What this run itself asked is not checked; it prepares the next.
        settings.m_Device = waveOutDevice;
        settings.m_DeviceChosenByProgram = true;
    });
    run(MessageBoxResult::No);
    EXPECT_EQ(m_Boxes.captions, std::vector<zik::ustring>{question}) << Ini();
    EXPECT_NE(Ini().find("DeviceChosenByProgram=1"), std::string::npos) << Ini();
}

TEST(DeprecatedSoundDevice, UnlessUsableAndOfAGoodLevel)
{
    struct Case
    {
        const char16_t *type;
        std::int8_t usability, level;
        bool deprecated;
    };
    // A device escapes the verdict only if usability and level are both good: 2 with 1 passes, 2
    // with 0 fails on the level, and -5 with 1 fails on the usability.
    const Case cases[] = {
        {u"RtAudio-pulse", 2, -1, true}, // usable, but of a low level
        {u"RtAudio-jack", 2, 0, true},
        {u"PortAudio-8", 2, 1, false},
        {u"RtAudio-oss", -3, -1, true},
        {u"WaveOut", -5, 1, true},
        {u"", 2, 1, true}, // not in the list
    };
    for (const Case &c : cases)
    {
        SoundDevice::DeviceInfo info;
        info.type = c.type;
        // Without a type the ID stays empty too, so the last row describes no device at all and
        // must count as deprecated in spite of its good values 2 and 1.
        info.internalID = c.type[0] ? u"0" : u"";
        info.flags.usability = c.usability;
        info.flags.level = c.level;
        EXPECT_EQ(IsDeprecatedSoundDevice(info), c.deprecated) << zik::FromWide(zik::Charset::UTF8, c.type);
    }
}

TEST_F(TrackAppTest, TheCrashHandlerFollowsTheDebuggerAndTheSwitches)
{
    struct Case
    {
        bool debugger, noCrashHandler, debugCrashHandler;
        bool enabled, faultHandlers;
    };
    // A debugger turns the handler off unless debugCrashHandler asks for it, and even then the
    // unhandled filter stays off: {true, false, true} gives enabled without fault handlers. The
    // terminate and MFC switches follow `enabled` in every row.
    const Case cases[] = {
        {false, false, false, true, true}, {false, true, false, false, false},
        {true, false, false, false, false}, {true, false, true, true, false},
    };
    for (const Case &c : cases)
    {
        ExceptionHandler::SetMode(c.debugger, c.noCrashHandler, c.debugCrashHandler);
        EXPECT_EQ(ExceptionHandler::enabled.load(), c.enabled);
        EXPECT_EQ(ExceptionHandler::useTerminateHandler.load(), c.enabled);
        EXPECT_EQ(ExceptionHandler::handleMfcExceptions.load(), c.enabled);
        EXPECT_EQ(ExceptionHandler::useUnhandledFilter.load(), c.faultHandlers);
    }
    // Without the handler, no hook is left in place: the terminate handler is still the one from before.
    const std::terminate_handler before = std::get_terminate();
    auto app = MakeApp();
    ASSERT_TRUE(Start(*app, {"-noCrashHandler"}));
    EXPECT_EQ(std::get_terminate(), before);
    app->ExitInstance();
    auto guarded = MakeApp();
    ASSERT_TRUE(Start(*guarded, {}));
    EXPECT_NE(std::get_terminate(), before);
    guarded->ExitInstance();
    EXPECT_EQ(std::get_terminate(), before) << "the exit restores the hooks";
}

TEST_F(TrackAppTest, TheSplashGoesAtTheFirstIdleAfterItWasSeen)
{
    auto app = MakeApp();
    ASSERT_TRUE(Start(*app, {}));
    ASSERT_NE(app->Splash(), nullptr);
    EXPECT_TRUE(app->Splash()->isVisible());
    // Halved (the test screen has 96 dots per inch) and centred on the main window.
    EXPECT_EQ(app->Splash()->size(), QSize(400, 280));
    // The distance is the sum of the horizontal and vertical offsets, so 4 and 5 pixels still pass
    // and 5 and 5 do not. This leaves room for rounding when the centres are computed.
    EXPECT_LT((app->Splash()->geometry().center() - app->MainWindow()->frameGeometry().center()).manhattanLength(), 10);
    // The clock has stood at 5000 since the start. At 5100 exactly 100 ms have passed and the
    // splash stays; at 5101 it goes. It is OnIdle that looks at the time, so moving the clock
    // alone changes nothing.
    m_Parts->now += 100;
    app->OnIdle();
    EXPECT_NE(app->Splash(), nullptr) << "100 ms are not yet more than 100 ms";
    m_Parts->now += 1;
    app->OnIdle();
    EXPECT_EQ(app->Splash(), nullptr);
    app->ExitInstance();

    const struct
    {
        std::vector<const char *> args;
        bool image;
    } noSplash[] = {{{"-nologo"}, true}, {{}, false}};
    for (const auto &c : noSplash)
    {
        auto other = MakeApp();
        // This has to come between MakeApp, which creates new parts with the picture switched on,
        // and Start, which loads it.
        m_Parts->splashImage = c.image;
        EXPECT_TRUE(Start(*other, c.args)) << "an unloadable picture only means no splash";
        EXPECT_EQ(other->Splash(), nullptr);
    }
}

// The splash stays above the main window, but a question of the start-up (the update check's, the system
// check's) must be seen: the splash steps aside when a dialog or a box shows.
TEST_F(TrackAppTest, AQuestionOfTheStartUpShowsAboveTheSplash)
{
    auto app = MakeApp();
    ASSERT_TRUE(Start(*app, {}));
    ASSERT_NE(app->Splash(), nullptr);
    EXPECT_TRUE(app->Splash()->isVisible()) << "the main window leaves it in place";
    {
        // The box is created directly and not through MessageReport, so the recorder cannot answer
        // it and a real window appears over the splash.
        QMessageBox question(QMessageBox::Question, "Quaviro Internet Update",
                             "Quaviro would like to check for updates now, proceed?",
                             QMessageBox::Yes | QMessageBox::No, app->MainWindow());
        // open() shows the box and returns at once, where exec() would hold the test until
        // somebody answered; done() below closes it from code.
        question.open();
        EXPECT_FALSE(app->Splash()->isVisible());
        EXPECT_TRUE(question.isVisible());
        question.done(QMessageBox::No);
    }
    app->ExitInstance();
}

TEST_F(TrackAppTest, AFailedStartUpRemovesTheSplash)
{
    auto app = MakeApp();
    EXPECT_FALSE(Start(*app, {"/songs/bad.it"}));
    // Neither OnIdle nor ExitInstance has run, so the failing InitInstance must have removed the
    // splash itself.
    EXPECT_EQ(app->Splash(), nullptr);
}

TEST_F(TrackAppTest, ASharedStartWithARunningInstanceHandsOverAndEndsAtOnce)
{
    // A running instance that opens everything it is sent.
    ASSERT_TRUE(zik::LocalSocket::EnsurePrivateFolder((Folder() / "run/Quaviro").string()));
    // The socket must be listening before the app starts, or the app would find no running
    // instance. Its path lies in the folder that SetUp made the runtime folder.
    const int listener = zik::LocalSocket::Listen((Folder() / "run/Quaviro/ipc.sock").string());
    ASSERT_GE(listener, 0);
    std::vector<std::uint32_t> codes;
    // The other instance needs a thread of its own, since InitInstance occupies this one while the
    // two talk to each other.
    std::thread instance([&] {
        int fd = -1;
        // Up to 500 tries with pauses of 10 ms, about five seconds in all. If no client comes, fd
        // stays -1, the loop below is skipped and join() can still return.
        for (int i = 0; i < 500 && fd < 0; ++i)
        {
            fd = zik::LocalSocket::Accept(listener);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::uint32_t header[2];
        // A message is two 32-bit words, a code and the payload's length in bytes, followed by the
        // payload. Each is answered with a 64-bit 1. The loop ends when no complete header can be
        // read any more, as after the client has closed its end.
        while (fd >= 0 && zik::LocalSocket::ReadExact(fd, header, sizeof(header), 5000))
        {
            std::vector<char> payload(header[1]);
            zik::LocalSocket::ReadExact(fd, payload.data(), payload.size(), 5000);
            codes.push_back(header[0]);
            const std::uint64_t yes = 1;
            zik::LocalSocket::WriteExact(fd, &yes, sizeof(yes), 5000);
        }
        if (fd >= 0)
            ::close(fd);
    });
    auto app = MakeApp();
    EXPECT_FALSE(Start(*app, {"-shared", "/songs/a.it", "/songs/b.it"}));
    // Only after the join may `codes` be read here: the other thread fills it without a lock, and
    // the join makes its writes visible.
    instance.join();
    ::close(listener);
    EXPECT_TRUE(app->HandedOver());
    // Two messages with code 1, as many as there are files, and then a single one with code 2.
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{1, 1, 2}));
    EXPECT_TRUE(app->StepLog().empty()) << "nothing was started, so nothing is taken down";
    EXPECT_EQ(app->MainWindow(), nullptr);
    // ExitInstance may be called after a hand-over too, and it must find no step to undo.
    app->ExitInstance();
    EXPECT_TRUE(app->StepLog().empty());
}

} // namespace
