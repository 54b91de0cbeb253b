// A machine without a sound card: the program's own device choice (WaveOut's "ALSA default") cannot open, and
// the next device the list offers ("null") plays instead, with a word in the status bar. A device the user chose
// that is not there at a start stays their choice. The other back ends are blocked in the settings, so that only
// the devices of the test are listed.

#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/PlaybackFixture.h"

#include "sounddev/SoundDeviceManager.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/app/TrackApp.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace
{

SoundDevice::DeviceInfo WaveOutInfo(const char16_t *id, const char16_t *name)
{
    SoundDevice::DeviceInfo info;
    info.type = u"WaveOut";
    info.internalID = id;
    info.name = name;
    info.apiName = u"MME";
    info.useNameAsIdentifier = true;
    // As the WaveOut back end grades itself here: another system's API, for all that it plays.
    info.flags.usability = SoundDevice::DeviceFlags::UsabilityAlien;
    return info;
}

// "ALSA default" fails to open; "null" opens; "USB card", the user's, only when it is plugged in.
struct NoCardParts : zik::test::QuietProgramParts
{
    std::map<SoundDevice::Identifier, std::shared_ptr<PlaybackTest::DeviceScript>> scripts;
    std::vector<SoundDevice::DeviceInfo> devices{WaveOutInfo(u"0", u"ALSA default"), WaveOutInfo(u"1", u"null")};

    explicit NoCardParts(bool usbCard = false)
    {
        if (usbCard)
            devices.push_back(UsbCard());
        for (const auto &info : devices)
            scripts[info.GetIdentifier()] = std::make_shared<PlaybackTest::DeviceScript>();
        scripts[devices[0].GetIdentifier()]->openResult = false;
    }
    static SoundDevice::DeviceInfo UsbCard()
    {
        SoundDevice::DeviceInfo info = WaveOutInfo(u"2", u"USB card");
        info.flags.usability = 2; // a native back end's grades: not deprecated
        info.flags.level = 1;
        return info;
    }
    std::unique_ptr<SoundDevice::IBase> Make(const SoundDevice::Identifier &identifier)
    {
        for (const auto &info : devices)
        {
            if (info.GetIdentifier() == identifier)
                return std::make_unique<PlaybackTest::FakeSoundDevice>(info, scripts[identifier]);
        }
        return nullptr;
    }
    void AddSoundBackEnds(SoundDevice::Manager &manager) override
    {
        SoundDevice::Manager::BackEnd listed;
        listed.isAvailable = [] { return true; };
        // As the back end finds them at each listing: a test may plug a device in or pull it out.
        listed.enumerate = [this](const SoundDevice::SysInfo &) { return devices; };
        listed.create = [this](const SoundDevice::DeviceInfo &info, const SoundDevice::SysInfo &)
        { return Make(info.GetIdentifier()); };
        manager.AddBackEnds({std::move(listed)});
    }
};

struct BoxRecorder : IMessageBoxPresenter
{
    std::vector<zik::ustring> captions, texts;
    MessageBoxResult Show(const zik::ustring &text, const zik::ustring &caption, std::uint32_t, QWidget *) override
    {
        captions.push_back(caption);
        texts.push_back(text);
        return MessageBoxResult::No;
    }
};

class DeviceFallbackTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        MessageReport::SetPresenter(&m_Boxes);
        m_OldState = Env("XDG_STATE_HOME");
        m_OldRuntime = Env("XDG_RUNTIME_DIR");
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "run");
        ::setenv("XDG_RUNTIME_DIR", (Folder() / "run").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        std::filesystem::create_directories(Folder() / "config/Quaviro");
        {
            // No sound settings at all: only the other back ends are kept out.
            IniFileSettingsBackend ini(zik::FilePath::FromStdPath(Folder() / "config/Quaviro/zikdesk.ini"));
            SettingsContainer conf(&ini);
            for (const char16_t *component : {u"BlockWaveOut", u"BlockASIO", u"BlockPortAudio", u"BlockRtAudio"})
                conf.Write(SettingPath(u"Components", component), SettingValue(true));
            ASSERT_TRUE(conf.WriteUnsavedChanges());
        }
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    void Start(bool usbCard = false)
    {
        auto parts = std::make_unique<NoCardParts>(usbCard);
        m_Parts = parts.get();
        m_App = std::make_unique<CTrackApp>(std::move(parts));
        const char *argv[] = {"quaviro"};
        const ConfigPaths::Environment env{zik::FilePath::FromStdPath(Folder() / "app/"),
                                           zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
        ASSERT_TRUE(m_App->InitInstance(1, argv, env));
        m_Frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
        ASSERT_NE(m_Frame, nullptr);
    }
    void Exit()
    {
        if (m_App)
            m_App->ExitInstance();
        m_App.reset();
        m_Frame = nullptr;
        m_Parts = nullptr;
    }
    void TearDown() override
    {
        Exit();
        MessageReport::SetPresenter(nullptr);
        Restore("XDG_STATE_HOME", m_OldState);
        Restore("XDG_RUNTIME_DIR", m_OldRuntime);
        FileTestFolder::TearDown();
    }
    bool Choose(std::uint32_t id)
    {
        std::vector<QMenu *> menus;
        for (QAction *top : m_Frame->menuBar()->actions())
            if (top->menu())
                menus.push_back(top->menu());
        for (std::size_t i = 0; i < menus.size(); i++)
        {
            emit menus[i]->aboutToShow();
            for (QAction *action : menus[i]->actions())
            {
                if (action->menu())
                    menus.push_back(action->menu());
                else if (action->data().toUInt() == id && action->isEnabled())
                {
                    action->trigger();
                    return true;
                }
            }
        }
        return false;
    }

    BoxRecorder m_Boxes;
    NoCardParts *m_Parts = nullptr;
    std::unique_ptr<CTrackApp> m_App;
    CMainFrame *m_Frame = nullptr;
    std::optional<std::string> m_OldState, m_OldRuntime;
};

TEST_F(DeviceFallbackTest, AFreshSettingsFilePlaysThroughTheNextDeviceAndSaysSo)
{
    AppSettings &settings = *m_App->GetSettings();
    const SoundDevice::Identifier alsaDefault = m_Parts->devices[0].GetIdentifier();
    const SoundDevice::Identifier null = m_Parts->devices[1].GetIdentifier();
    ASSERT_EQ(settings.m_Device.Get(), alsaDefault) << "the program's own first choice";
    ASSERT_TRUE(settings.m_DeviceChosenByProgram.Get());

    ASSERT_TRUE(Choose(32774)); // File > New > IT
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    EXPECT_TRUE(m_Parts->scripts[null]->playing);
    EXPECT_EQ(settings.m_Device.Get(), null);
    // The devices as the Sound Card page names them.
    EXPECT_EQ(m_Frame->GetPaneText(0), QStringLiteral("Sound device 'WaveOut over ALSA - default' could not be "
                                                      "opened; playing through 'WaveOut over ALSA - null' (silent)."));
    EXPECT_TRUE(Choose(MenuCommand::Stop));
}

// The user's USB card is unplugged at one start: that run plays through what is there and says so, the settings
// keep the card, and the next start with the card plugged in plays through it again.
TEST_F(DeviceFallbackTest, AChosenDeviceThatIsAbsentStaysChosenAndPlaysAgainWhenItIsBack)
{
    const SoundDevice::Identifier usbCard = NoCardParts::UsbCard().GetIdentifier();
    // As the Sound Card page leaves the settings when the user picks the card.
    Exit();
    ASSERT_NO_FATAL_FAILURE(Start(true));
    m_App->GetSettings()->m_Device = usbCard;
    m_App->GetSettings()->m_DeviceChosenByProgram = false;
    Exit();

    m_Boxes.captions.clear();
    ASSERT_NO_FATAL_FAILURE(Start(false));
    AppSettings *settings = m_App->GetSettings();
    EXPECT_EQ(settings->m_Device.Get(), usbCard) << "a start without the card keeps it chosen";
    EXPECT_FALSE(settings->m_DeviceChosenByProgram.Get());
    // The start-up's word about a configured device that is gone.
    ASSERT_EQ(m_Boxes.captions, std::vector<zik::ustring>{u"Quaviro - Deprecated sound device"});
    ASSERT_TRUE(Choose(32774)); // File > New > IT
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    const SoundDevice::Identifier null = m_Parts->devices[1].GetIdentifier();
    EXPECT_TRUE(m_Parts->scripts[null]->playing);
    // Named as the device list names such a device, not by its identifier.
    EXPECT_EQ(m_Frame->GetPaneText(0), QStringLiteral("Sound device 'WaveOut over ALSA - USB card' is not present; "
                                                      "playing through 'WaveOut over ALSA - null' (silent)."));
    EXPECT_EQ(settings->m_Device.Get(), usbCard) << "the fallback is this run's only";
    EXPECT_FALSE(settings->m_DeviceChosenByProgram.Get());
    EXPECT_TRUE(Choose(MenuCommand::Stop));
    Exit();

    m_Boxes.captions.clear();
    ASSERT_NO_FATAL_FAILURE(Start(true));
    EXPECT_EQ(m_App->GetSettings()->m_Device.Get(), usbCard);
    EXPECT_TRUE(m_Boxes.captions.empty()) << "the card is back, and not deprecated";
    ASSERT_TRUE(Choose(32774));
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    EXPECT_TRUE(m_Parts->scripts[usbCard]->playing);
    EXPECT_FALSE(m_Parts->scripts[null]->playing);
    EXPECT_TRUE(Choose(MenuCommand::Stop));
}

// The user's card is plugged in while the program runs: the next Play lists the devices again and plays through
// it, without a restart.
TEST_F(DeviceFallbackTest, AChosenDeviceThatComesBackDuringARunIsUsedAtTheNextPlay)
{
    const SoundDevice::Identifier usbCard = NoCardParts::UsbCard().GetIdentifier();
    const SoundDevice::Identifier null = m_Parts->devices[1].GetIdentifier();
    m_App->GetSettings()->m_Device = usbCard;
    m_App->GetSettings()->m_DeviceChosenByProgram = false;
    ASSERT_TRUE(Choose(32774)); // File > New > IT
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    EXPECT_TRUE(m_Parts->scripts[null]->playing);
    EXPECT_TRUE(Choose(MenuCommand::Stop));

    m_Parts->devices.push_back(NoCardParts::UsbCard());
    m_Parts->scripts[usbCard] = std::make_shared<PlaybackTest::DeviceScript>();
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    EXPECT_TRUE(m_Parts->scripts[usbCard]->playing);
    EXPECT_FALSE(m_Parts->scripts[null]->playing);
    EXPECT_EQ(m_App->GetSettings()->m_Device.Get(), usbCard);
    EXPECT_TRUE(Choose(MenuCommand::Stop));
}

// The user's card is listed but does not open (its server stopped after the list was made): one box, in one
// sentence, names the card, the reason the back end gives in words and the device that plays instead; the card
// stays chosen.
TEST_F(DeviceFallbackTest, AChosenDeviceThatFailsToOpenFallsBackWithOneMessage)
{
    Exit();
    ASSERT_NO_FATAL_FAILURE(Start(true));
    const SoundDevice::Identifier usbCard = NoCardParts::UsbCard().GetIdentifier();
    const SoundDevice::Identifier null = m_Parts->devices[1].GetIdentifier();
    m_App->GetSettings()->m_Device = usbCard;
    m_App->GetSettings()->m_DeviceChosenByProgram = false;
    m_Parts->scripts[usbCard]->openResult = false;
    m_Parts->scripts[usbCard]->openError = u"the device is no longer listed (its sound server may have stopped)";
    m_Boxes.texts.clear();
    ASSERT_TRUE(Choose(32774)); // File > New > IT
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    EXPECT_TRUE(m_Parts->scripts[null]->playing);
    ASSERT_EQ(m_Boxes.texts.size(), 1u);
    EXPECT_EQ(m_Boxes.texts[0], u"Sound device 'MME - USB card' could not be opened: the device is no longer listed "
                                u"(its sound server may have stopped); playing through 'WaveOut over ALSA - null' "
                                u"(silent).");
    EXPECT_EQ(m_App->GetSettings()->m_Device.Get(), usbCard);
    EXPECT_TRUE(Choose(MenuCommand::Stop));
}

// The device's stream ends while a song plays (its sound server was killed): at the device timer's next turn playback
// stops and one box says why; the next Play lists the devices again and falls back as at start.
TEST_F(DeviceFallbackTest, ADeviceThatStopsOnItsOwnStopsPlaybackAndTheNextPlayFallsBack)
{
    Exit();
    ASSERT_NO_FATAL_FAILURE(Start(true));
    const SoundDevice::Identifier usbCard = NoCardParts::UsbCard().GetIdentifier();
    const SoundDevice::Identifier null = m_Parts->devices[1].GetIdentifier();
    m_App->GetSettings()->m_Device = usbCard;
    m_App->GetSettings()->m_DeviceChosenByProgram = false;
    ASSERT_TRUE(Choose(32774)); // File > New > IT
    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    const auto card = m_Parts->scripts[usbCard];
    ASSERT_TRUE(card->playing);
    ASSERT_NE(m_Frame->GetPlayback().GetModPlaying(), nullptr);

    m_Boxes.texts.clear();
    card->playing = false;
    card->streamLossReason = u"the sound server went away";
    card->requestFlags = SoundDevice::RequestFlagClose;
    m_Parts->devices.pop_back(); // the card's server is gone from the list too
    // The main window's device timer serves the device's request.
    QTRY_VERIFY(m_Frame->GetPlayback().GetModPlaying() == nullptr);
    EXPECT_FALSE(card->exists) << "the device object goes";
    ASSERT_EQ(m_Boxes.texts.size(), 1u);
    EXPECT_EQ(m_Boxes.texts[0], u"Sound device 'MME - USB card' stopped: the sound server went away.");

    ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
    EXPECT_TRUE(m_Parts->scripts[null]->playing);
    // Named as the list named it while it was there.
    EXPECT_EQ(m_Frame->GetPaneText(0), QStringLiteral("Sound device 'MME - USB card' is not present; playing through "
                                                      "'WaveOut over ALSA - null' (silent)."));
    EXPECT_EQ(m_Boxes.texts.size(), 1u);
    EXPECT_TRUE(Choose(MenuCommand::Stop));
}

// A message longer than the pane has room for is shortened in the middle, so that both its start (which device
// failed) and its end (which one plays, and that it is silent) show; the tool tip holds it whole.
TEST_F(DeviceFallbackTest, ALongMessageFitsThePaneAndShowsWholeInItsToolTip)
{
    m_Frame->resize(1100, 500);
    m_Frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Frame));
    const QString whole = QStringLiteral("Sound device 'RtAudio-JACK_system playback with a long name of its own' is "
                                         "not present; playing through 'WaveOut over ALSA - null' (silent).");
    m_Frame->SetStatusMessage(whole);
    // The message pane is the bar's one field without a name.
    QLabel *pane = nullptr;
    for (QLabel *label : m_Frame->statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (label->objectName().isEmpty())
            pane = label;
    ASSERT_NE(pane, nullptr);
    QTRY_VERIFY(pane->contentsRect().width() > 100);
    ASSERT_LT(pane->width(), pane->fontMetrics().horizontalAdvance(whole)) << "the case needs a narrow pane";
    EXPECT_LE(pane->fontMetrics().horizontalAdvance(pane->text()), pane->contentsRect().width());
    EXPECT_TRUE(pane->text().startsWith(QStringLiteral("Sound device 'RtAudio"))) << pane->text().toStdString();
    EXPECT_TRUE(pane->text().endsWith(QStringLiteral("(silent)."))) << pane->text().toStdString();
    EXPECT_EQ(pane->toolTip(), whole);
    EXPECT_EQ(m_Frame->GetPaneText(0), whole);
    m_Frame->resize(3800, 500);
    QTRY_COMPARE(pane->text(), whole);
}

} // namespace
