// The Sound Card page end to end: a JACK server with its dummy driver runs, the program lists its devices, the
// user picks the JACK device in the options and presses OK; the choice and its settings are in "zikdesk.ini",
// and playing a song opens that device.

#include "sounddev/PortAudioApi.h"
#include "sounddev/SoundDeviceManager.h"
#include "tests/common/FileTestFolder.h"
#include "tests/sounddev/JackServer.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/app/TrackApp.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/setup/OptionsSoundcard.h"
#include "zikdesk/views/ChildFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace
{

// The program's own sound devices (through the device manager), without the first-run questions.
struct DeviceParts : zik::test::QuietProgramParts
{
    // Empty, so that no device is open before the test has chosen one.
    void OpenDeviceAtStartup() override {}
};

class SoundCardJackTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        m_Server = std::make_unique<SoundDeviceTest::JackServer>();
        // Without a working server there is nothing to test. The skip leaves SetUp here and the
        // test body does not run, but TearDown still does, so it has to cope with an app that was
        // not made and variables that were not touched.
        if (!m_Server->Problem().empty())
            GTEST_SKIP() << m_Server->Problem();
        // The old values are read before the variables are pointed into the test's folder, which
        // keeps the program's state out of the user's own. Sound servers such as PipeWire and
        // PulseAudio put their sockets under XDG_RUNTIME_DIR, so the fresh directory also hides
        // those of the user's session.
        m_OldState = Env("XDG_STATE_HOME");
        m_OldRuntime = Env("XDG_RUNTIME_DIR");
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "run");
        ::setenv("XDG_RUNTIME_DIR", (Folder() / "run").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        // The application and configuration folders lie in the test's folder as well, so each test
        // starts without settings from an earlier one.
        m_Env = {zik::FilePath::FromStdPath(Folder() / "app/"),
                 zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
    }
    void TearDown() override
    {
        // The program goes first, while the server its devices may be connected to still runs and
        // the folder with its settings still exists. m_App is null here when the test has already
        // closed the program itself.
        if (m_App)
            m_App->ExitInstance();
        m_App.reset();
        if (m_OldState || m_OldRuntime)
        {
            Restore("XDG_STATE_HOME", m_OldState);
            Restore("XDG_RUNTIME_DIR", m_OldRuntime);
        }
        m_Server.reset();
        FileTestFolder::TearDown();
    }

    void KillTheServerWhilePlaying(const zik::ustring &type, bool stopAtOnce);

    std::unique_ptr<SoundDeviceTest::JackServer> m_Server;
    ConfigPaths::Environment m_Env;
    std::optional<std::string> m_OldState, m_OldRuntime;
    std::unique_ptr<CTrackApp> m_App;
};

TEST_F(SoundCardJackTest, ChoosingTheJackDeviceStoresItAndPlaysThroughIt)
{
    ScriptedUserInteraction user;
    m_App = std::make_unique<CTrackApp>(std::make_unique<DeviceParts>());
    const char *argv[] = {"quaviro"};
    ASSERT_TRUE(m_App->InitInstance(1, argv, m_Env));
    auto *frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
    ASSERT_NE(frame, nullptr);
    SoundDevice::Manager *manager = m_App->GetSoundDevicesManager();
    ASSERT_NE(manager, nullptr);
    const auto &devices = manager->GetDeviceInfos();
    const auto jack = std::find_if(devices.begin(), devices.end(),
                                   [](const SoundDevice::DeviceInfo &d) { return d.type == u"RtAudio-jack"; });
    ASSERT_NE(jack, devices.end()) << "the program lists no JACK device";
    // A copy, used long after the sheet has closed; it does not depend on the device list staying
    // as it is.
    const SoundDevice::Identifier identifier = jack->GetIdentifier();
    // The combo box carries a device's position in the manager's list as item data, so the entry
    // is found by this number and not by its text. The type has to suit the stored QVariant for
    // findData() to match.
    const auto index = static_cast<qulonglong>(jack - devices.begin());
    // Keeps the page from leaving out a device as deprecated, so that the JACK entry can be found.
    m_App->GetSettings()->m_ShowDeprecatedDevices = true;

    bool chosen = false;
    QTimer answer;
    // An interval of 0 fires at each turn of the event loop, including the loop the modal sheet
    // runs. Until the sheet is up the handler finds no CSetupSheet and returns; then it stops the
    // timer first, so the answer is given once. The timer must be started before the menu command,
    // which does not return until the sheet is closed.
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout,
                     [&]
                     {
                         auto *sheet = dynamic_cast<CSetupSheet *>(QApplication::activeModalWidget());
                         if (!sheet)
                             return;
                         answer.stop();
                         auto *page = dynamic_cast<COptionsSoundcard *>(sheet->Tabs()->widget(SetupPage::SoundCard));
                         ASSERT_NE(page, nullptr);
                         sheet->Tabs()->setCurrentIndex(SetupPage::SoundCard);
                         QComboBox *list = page->Control<QComboBox>(1201);
                         const int item = list->findData(index);
                         ASSERT_GE(item, 0);
                         list->setCurrentIndex(item);
                         // setCurrentIndex() does not emit activated(), which Qt keeps for a
                         // user's choice, so the page's handler is called by hand.
                         page->OnDeviceChanged();
                         // The field takes milliseconds and the file holds a thousand times that:
                         // the 30 typed here is the "_Latency=30000" looked for at the end.
                         page->Control<QComboBox>(1202)->setEditText("30");
                         // Taken before the click, because OK closes the sheet.
                         chosen = page->Identifier() == identifier && sheet->OkButton()->isEnabled();
                         sheet->OkButton()->click();
                     });
    answer.start();
    ASSERT_TRUE(frame->GetRouter().Execute(MenuCommand::ViewOptions));
    // The page shown last outlives the sheet; it is put back for the tests that follow.
    SetupPage::SetLastActive(0);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(m_App->GetSettings()->m_Device.Get(), identifier);

    // A song played now sounds through JACK.
    const auto song = Folder() / "jack.xm";
    FakeDocumentHost host;
    // The song is made by a document of its own, apart from the program, and the inner block ends
    // that document before the program opens the file. One empty pattern of 64 rows will do, since
    // the test looks at the stream's position and not at its sound.
    host.settings.defaultDocType = MOD_TYPE_XM;
    {
        CModDoc doc(host);
        ASSERT_TRUE(doc.OnNewDocument());
        doc.GetSoundFile().m_Patterns.ClearAll();
        ASSERT_TRUE(doc.GetSoundFile().m_Patterns.CreateAt(0, 64));
        doc.GetSoundFile().m_Sequences().assign({0});
        ASSERT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(song), false));
    }
    // Queued before the command, as FileOpen asks for its path while it runs.
    FileDialogAnswer open;
    open.paths = {zik::FilePath::FromStdPath(song).ToWide()};
    user.fileAnswers.push_back(open);
    ASSERT_TRUE(frame->GetRouter().Execute(MenuCommand::FileOpen));
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetActiveFrame() != nullptr; }));
    ASSERT_TRUE(frame->GetRouter().Execute(DocCommand::Play));
    SoundDevice::IBase *device = frame->GetPlayback().GetSoundDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceInfo().GetIdentifier(), identifier);
    // An open device proves little. A position above 0 shows that the server really takes blocks
    // from the stream.
    EXPECT_TRUE(QTest::qWaitFor([device] { return device->GetStreamPosition().Frames > 0; }));
    frame->GetPlayback().StopMod(nullptr);

    // The device and its own settings are in the file.
    m_App->GetSettings()->GetContainer().Flush();
    // Read after Flush(), which brings settings still held in memory to the file.
    std::ifstream file(m_App->GetPaths().m_SettingsFile.ToStdPath(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Device=" + zik::EncodeUTF8(identifier)), std::string::npos);
    // Settings of a device are stored under its identifier, followed by "_" and their name, so
    // each device keeps its own latency.
    EXPECT_NE(text.find(zik::EncodeUTF8(identifier) + "_Latency=30000"), std::string::npos);
}

// Answers at once, so no real box holds the test up, and keeps the texts so that the boxes can be
// counted as well as read.
struct BoxTexts : IMessageBoxPresenter
{
    std::vector<zik::ustring> texts;
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &, std::uint32_t, QWidget *) override
    {
        texts.push_back(text);
        return MessageBoxResult::OK;
    }
};

// The longest the event loop went without a turn while it is watched.
class StallWatch
{
public:
    // A timer with an interval of 0 ticks once per turn of the event loop, so the gap between two
    // ticks is the time other work held the thread. Ticks at 0, 2 and 52 ms give a longest gap of
    // 50 ms. The first gap counts from construction, so work done before the loop turns again is
    // included, but a gap still running is not seen until the next tick.
    StallWatch()
    {
        m_Timer.setInterval(0);
        QObject::connect(&m_Timer, &QTimer::timeout,
                         [this]
                         {
                             const auto now = std::chrono::steady_clock::now();
                             m_Longest = std::max(m_Longest, now - m_Last);
                             m_Last = now;
                         });
        m_Timer.start();
    }
    std::chrono::nanoseconds Longest() const { return m_Longest; }

private:
    QTimer m_Timer;
    std::chrono::steady_clock::time_point m_Last = std::chrono::steady_clock::now();
    std::chrono::nanoseconds m_Longest{0};
};

template <typename F>
std::chrono::nanoseconds Timed(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::steady_clock::now() - start;
}

// The JACK server is killed while a song plays through the user's JACK device of `type`: at the device timer's
// next turn playback stops and one box names the device and the reason; the next Play lists the devices again
// and, the server being gone, plays through another device, as at start. With `stopAtOnce` the user presses Stop
// right after the kill: playback stops at once, and the box comes all the same. The GUI thread is never held for
// long: not for many times a Stop on the live server, measured first (PortAudio's own stop and close wait minutes
// once the server is gone).
void SoundCardJackTest::KillTheServerWhilePlaying(const zik::ustring &type, bool stopAtOnce)
{
    const auto song = Folder() / "jack.xm";
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_XM;
    {
        CModDoc doc(host);
        ASSERT_TRUE(doc.OnNewDocument());
        doc.GetSoundFile().m_Patterns.ClearAll();
        ASSERT_TRUE(doc.GetSoundFile().m_Patterns.CreateAt(0, 64));
        doc.GetSoundFile().m_Sequences().assign({0});
        ASSERT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(song), false));
    }
    BoxTexts boxes;
    MessageReport::SetPresenter(&boxes);
    // A shared_ptr runs its deleter even for a null pointer, so the presenter is removed however
    // the function is left, a failed ASSERT included. It is declared after `boxes` and therefore
    // runs before `boxes` is destroyed.
    const std::shared_ptr<void> restore(nullptr, [](void *) { MessageReport::SetPresenter(nullptr); });
    // SetUp has started a server for the first call. The function ends by dropping it, so a second
    // call in the same test starts a new one.
    if (!m_Server)
        m_Server = std::make_unique<SoundDeviceTest::JackServer>();
    ASSERT_EQ(m_Server->Problem(), "");
    m_App = std::make_unique<CTrackApp>(std::make_unique<DeviceParts>());
    const char *argv[] = {"quaviro"};
    ASSERT_TRUE(m_App->InitInstance(1, argv, m_Env));
    auto *frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
    ASSERT_NE(frame, nullptr);
    const auto &devices = m_App->GetSoundDevicesManager()->GetDeviceInfos();
    const auto jack = std::find_if(devices.begin(), devices.end(),
                                   [&type](const SoundDevice::DeviceInfo &d) { return d.type == type; });
    ASSERT_NE(jack, devices.end());
    // The identifier and the name are copied now: the next Play lists the devices again, and by
    // then the lost one need not be in the list.
    const SoundDevice::Identifier identifier = jack->GetIdentifier();
    const zik::ustring name = jack->GetDisplayName();
    m_App->GetSettings()->m_Device = identifier;
    // Marks the device as the user's own choice. The check near the end depends on this: the
    // fallback must not replace it in the settings.
    m_App->GetSettings()->m_DeviceChosenByProgram = false;

    ScriptedUserInteraction user;
    FileDialogAnswer open;
    open.paths = {zik::FilePath::FromStdPath(song).ToWide()};
    user.fileAnswers.push_back(open);
    ASSERT_TRUE(frame->GetRouter().Execute(MenuCommand::FileOpen));
    ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetActiveFrame() != nullptr; }));
    // Messages from the start and from opening the song do not count; after the kill exactly one
    // box is expected.
    boxes.texts.clear();
    // Waits for a moving position, so that both the measured Stop and the kill meet a stream that
    // runs and not one that is still starting. An ASSERT in here leaves just the lambda.
    const auto playUntilItSounds = [&]
    {
        ASSERT_TRUE(frame->GetRouter().Execute(DocCommand::PlayFromStart));
        SoundDevice::IBase *device = frame->GetPlayback().GetSoundDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->GetDeviceInfo().GetIdentifier(), identifier);
        ASSERT_TRUE(QTest::qWaitFor([device] { return device->GetStreamPosition().Frames > 0; }));
    };
    playUntilItSounds();
    // The yardstick for the limit below. A limit in fixed milliseconds would depend on the speed
    // of the machine; this one grows with it: a Stop of 5 ms allows 100 ms.
    const auto normalStop = Timed([&] { EXPECT_TRUE(frame->GetRouter().Execute(DocCommand::Stop)); });
    EXPECT_EQ(frame->GetPlayback().GetModPlaying(), nullptr);
    playUntilItSounds();

    // Started right before the kill, so the start of playback is not counted as a stall.
    StallWatch watch;
    m_Server->Kill();
    std::chrono::nanoseconds stop{0};
    if (stopAtOnce)
    {
        stop = Timed([&] { EXPECT_TRUE(frame->GetRouter().Execute(DocCommand::Stop)); });
        EXPECT_EQ(frame->GetPlayback().GetModPlaying(), nullptr);
    }
    // With `stopAtOnce` this holds already. Otherwise the wait turns the event loop, which the
    // device timer needs to notice the loss.
    EXPECT_TRUE(QTest::qWaitFor([frame] { return frame->GetPlayback().GetModPlaying() == nullptr; }, 10000));
    // A wait of its own, since after a Stop the box comes later than the end of playback.
    EXPECT_TRUE(QTest::qWaitFor([&boxes] { return !boxes.texts.empty(); }, 10000));
    EXPECT_EQ(frame->GetPlayback().GetSoundDevice(), nullptr) << "the device object goes";
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], u"Sound device '" + name + u"' stopped: " + SoundDevice::StreamLossReasonText + u".");
    // Both are needed: `stop` times the one call, while the watch also sees the work done later
    // from the event loop, such as closing the device.
    const auto longest = std::max(stop, watch.Longest());
    EXPECT_LT(longest, 20 * normalStop) << "the GUI thread was held " << longest.count() << " ns; a Stop took "
                                        << normalStop.count() << " ns";

    ASSERT_TRUE(frame->GetRouter().Execute(DocCommand::PlayFromStart));
    SoundDevice::IBase *fallback = frame->GetPlayback().GetSoundDevice();
    ASSERT_NE(fallback, nullptr);
    // Playback goes on, but through another device, while the setting still names the lost one.
    EXPECT_NE(fallback->GetDeviceInfo().GetIdentifier(), identifier);
    EXPECT_NE(frame->GetPlayback().GetModPlaying(), nullptr);
    EXPECT_EQ(m_App->GetSettings()->m_Device.Get(), identifier) << "the user's choice stays";
    // Falling back brings no second box.
    EXPECT_EQ(boxes.texts.size(), 1u);
    frame->GetPlayback().StopMod(nullptr);
    // Done here and not left to TearDown, so that the function can be called again within one
    // test. The program goes before the server object, in the same order as in TearDown.
    m_App->ExitInstance();
    m_App.reset();
    m_Server.reset();
}

// A PortAudio stream left behind when its server died stays for the rest of the process, and the devices of
// that server are listed no more: PortAudio's JACK devices are tried once in a test process.
bool PortAudioLostAJackServerBefore()
{
    return SoundDevice::CurrentPaApi().JackServerLost();
}

TEST_F(SoundCardJackTest, AKilledServerStopsPlaybackWithOneMessageAndTheNextPlayFallsBack)
{
    {
        // The block ends this trace, so that failures of the PortAudio run are not labelled
        // "RtAudio" too.
        SCOPED_TRACE("RtAudio");
        KillTheServerWhilePlaying(u"RtAudio-jack", false);
    }
    // Checked after the RtAudio run, which does not depend on it: when PortAudio has to be left
    // out, the first half has still been tested.
    if (PortAudioLostAJackServerBefore())
        GTEST_SKIP() << "PortAudio lost a JACK server earlier in this process";
    SCOPED_TRACE("PortAudio");
    KillTheServerWhilePlaying(u"PortAudio-12", false);
}

TEST_F(SoundCardJackTest, StopPressedRightAfterTheServerIsKilledStopsAtOnce)
{
    // When both tests share a process, the first one to reach PortAudio uses up its single try,
    // and the other skips that part.
    if (PortAudioLostAJackServerBefore())
        GTEST_SKIP() << "PortAudio lost a JACK server earlier in this process";
    KillTheServerWhilePlaying(u"PortAudio-12", true);
}

} // namespace
