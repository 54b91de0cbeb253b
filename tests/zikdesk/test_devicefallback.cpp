// A machine without a sound card: the program's own device choice (WaveOut's "ALSA default") cannot open, and
// the next device the list offers ("null") plays instead, with a word in the status bar. The other back ends are
// blocked in the settings, so that only the two devices of the test are listed.

#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/PlaybackFixture.h"

#include "sounddev/SoundDeviceManager.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/app/TrackApp.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/MessageReport.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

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

// "ALSA default" fails to open; "null" opens.
struct NoCardParts : zik::test::QuietProgramParts
{
    std::map<SoundDevice::Identifier, std::shared_ptr<PlaybackTest::DeviceScript>> scripts;
    std::vector<SoundDevice::DeviceInfo> devices{WaveOutInfo(u"0", u"ALSA default"), WaveOutInfo(u"1", u"null")};

    NoCardParts()
    {
        for (const auto &info : devices)
            scripts[info.GetIdentifier()] = std::make_shared<PlaybackTest::DeviceScript>();
        scripts[devices[0].GetIdentifier()]->openResult = false;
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
    std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const std::u16string &identifier) override
    {
        return Make(identifier);
    }
    void AddSoundBackEnds(SoundDevice::Manager &manager) override
    {
        SoundDevice::Manager::BackEnd listed;
        listed.isAvailable = [] { return true; };
        listed.enumerate = [list = devices](const SoundDevice::SysInfo &) { return list; };
        listed.create = [this](const SoundDevice::DeviceInfo &info, const SoundDevice::SysInfo &)
        { return Make(info.GetIdentifier()); };
        manager.AddBackEnds({std::move(listed)});
    }
};

class DeviceFallbackTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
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
        auto parts = std::make_unique<NoCardParts>();
        m_Parts = parts.get();
        m_App = std::make_unique<CTrackApp>(std::move(parts));
        const char *argv[] = {"quaviro"};
        const ConfigPaths::Environment env{zik::FilePath::FromStdPath(Folder() / "app/"),
                                           zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
        ASSERT_TRUE(m_App->InitInstance(1, argv, env));
        m_Frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
        ASSERT_NE(m_Frame, nullptr);
    }
    void TearDown() override
    {
        if (m_App)
            m_App->ExitInstance();
        m_App.reset();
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
                                                      "opened; playing through 'WaveOut over ALSA - null'."));
    EXPECT_TRUE(Choose(MenuCommand::Stop));
}

} // namespace
