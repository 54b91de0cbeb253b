// The Wine integration in the program, under the emulated Wine: the start-up step builds the wrapper from the
// real support archive and a song plays on "Wine-Native-Null", the next start builds nothing; the options show
// the Wine page only under Wine, and the page stores what it shows; the script dialog's Cancel stops the script.

#include "common/ComponentManager.h"
#include "platform/WineExports.h"
#include "sounddev/SoundDeviceManager.h"
#include "tests/sounddev/SongSource.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/setup/SetupPageTestSupport.h"
#include "wine/ComponentWineWrapper.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/setup/OptionsWine.h"
#include "zikdesk/wine/WineScriptDialog.h"
#include "zikdesk/wine/WineStartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Drives the Wine start-up step, the options page and the script dialog in one process, with the
// exports pointed at an emulated set or left null for a native run. Exports, context and wrapper
// path are process-wide, so a test that sets them clears them again, through EmulatedWine's
// destructor or by hand. The start-up test follows the whole path from support archive to built
// wrapper, device manager and rendering device. The page test compares controls with stored
// settings, and the modal dialogs are handled from callbacks because the call that opens them
// blocks.
const zik::Wine::WineExports &Emulated()
{
    return zik::Wine::EmulatedExports(zik::Wine::EmulationProfile::NativePaths);
}

// The emulated Wine for one test, with a terminal that shows nothing and host folders of the test's own.
class EmulatedWine
{
public:
    explicit EmulatedWine(const fs::path &folder) : m_Path(std::getenv("PATH"))
    {
        zik::Wine::SetExports(&Emulated());
        fs::create_directories(folder / "bin");
        const fs::path stub = folder / "bin" / "x-terminal-emulator";
        // The script drops a leading "-e" and execs the rest, so "x-terminal-emulator -e sh a.sh"
        // turns into "sh a.sh" with its exit code kept. The temporary stream closes at the end of
        // this statement, so the file is complete before anything can run it.
        std::ofstream(stub) << "#!/bin/sh\n[ \"$1\" = \"-e\" ] && shift\nexec \"$@\"\n";
        fs::permissions(stub, fs::perms::owner_all);
        ::setenv("PATH", ((folder / "bin").string() + ":" + m_Path).c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    }
    ~EmulatedWine()
    {
        zik::Wine::SetExports(nullptr);
        zik::Wine::SetCurrentContext(nullptr);
        zik::Wine::SetWineWrapperDllPath({});
        ::setenv("PATH", m_Path.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
    }

private:
    std::string m_Path;
};

class WineStartUp : public SetupPageTest::SettingsFile
{
};

TEST_F(WineStartUp, TheFirstStartBuildsTheWrapperAndASongPlaysOnWineNativeNull)
{
    EmulatedWine wine(Folder());
    fs::copy_file(ZIK_WINE_SUPPORT_ZIP, m_Paths.m_ExeFolder.ToStdPath() / "quaviro-wine-support.zip");
    m_Settings->m_WineSupportEnabled = true;
    RecordingBoxes boxes;
    zik::ComponentManagerSettingsMemory components;
    components.m_KeepLoaded = true;
    zik::ComponentManager::Init(components);

    SetUpWineIntegration(*m_Settings, m_Paths, nullptr);
    // The message after the macro is evaluated only when the assertion fails, so front() is never
    // called on an empty list.
    ASSERT_TRUE(boxes.boxes.empty()) << zik::EncodeUTF8(boxes.boxes.front().text);
    const fs::path wrapper = fs::path(zik::Wine::GetWineWrapperDllPath());
    ASSERT_TRUE(fs::is_regular_file(wrapper));
    const fs::path success = wrapper.parent_path() / "success.txt";
    // A second build would write this file again, so its time stamp is the evidence that the next
    // start built nothing.
    const auto built = fs::last_write_time(success);
    {
        SoundDevice::Manager manager(SoundDevice::SysInfo::Current(), SoundDevice::AppInfo{});
        ASSERT_GE(manager.FindDeviceIndex(u"Wine-Native-Null_0"), 0);
        // Declared before the device, so it is destroyed after it: the device holds a pointer to
        // the source and may read from it until it has stopped.
        SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(4, 48000));
        const auto device = manager.CreateSoundDevice(u"Wine-Native-Null_0");
        ASSERT_TRUE(device);
        device->SetSource(&source);
        SoundDevice::DeviceSettings settings;
        settings.Latency = 0.01;
        settings.UpdateInterval = 0.002;
        ASSERT_TRUE(device->Open(settings));
        ASSERT_TRUE(device->Start());
        // At one 2 ms buffer per read, 100 reads take about 0.2 s. The 5000 sleeps of 1 ms allow
        // at least five seconds on a slow machine before the expectation below fails.
        for (int i = 0; i < 5000 && source.m_Reads.load() < 100; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device->Stop();
        EXPECT_GE(source.m_Reads.load(), 100);
        EXPECT_TRUE(device->Close());
        EXPECT_GT(source.RenderedFrames(), 0);
    }
    // The block above has ended, so the device and its manager are gone before the components are
    // released.
    zik::ComponentManager::Release();

    // The next start: the same inputs, nothing built.
    zik::Wine::SetWineWrapperDllPath({});
    // The wrapper path was cleared just before, so it can equal the first path again only if this
    // second start sets it.
    zik::ComponentManager::Init(components);
    SetUpWineIntegration(*m_Settings, m_Paths, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(fs::path(zik::Wine::GetWineWrapperDllPath()), wrapper);
    EXPECT_EQ(fs::last_write_time(success), built);
    zik::ComponentManager::Release();
}

TEST_F(WineStartUp, NativelyTheStepDoesNothing)
{
    // Support is switched on here although no exports are set, which shows that the setting alone
    // does not start a build.
    m_Settings->m_WineSupportEnabled = true;
    RecordingBoxes boxes;
    SetUpWineIntegration(*m_Settings, m_Paths, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(zik::Wine::GetWineWrapperDllPath().empty());
    EXPECT_FALSE(fs::exists(m_Paths.m_ConfigFolder.ToStdPath() / "Wine"));
}

class WinePage : public SetupPageTest::SettingsFile
{
};

TEST_F(WinePage, ThePageStoresWhatItShowsEvenWhereItsBoxIsOff)
{
    m_Settings->m_WineSupportEnabled = true;
    // 7 matches no choice: the page shows it as "Auto" and OK stores 1 in its place. The 0 below
    // shows as "Disabled" and is stored as 0 again.
    m_Settings->m_WineSupportEnablePulseAudio = 7;
    m_Settings->m_WineSupportEnablePortAudio = 0;
    OnSheet<COptionsWine> on([&](QWidget *parent) { return new COptionsWine(*m_Settings, parent); });
    auto *enabled = on.page->Control<QCheckBox>(2495);
    ASSERT_NE(enabled, nullptr);
    EXPECT_FALSE(enabled->isEnabled()) << "natively there is no Wine to use";
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_EQ(on.page->Control<QComboBox>(2499)->currentText(), QString("Auto"));
    EXPECT_EQ(on.page->Control<QComboBox>(2498)->currentText(), QString("Disabled"));
    EXPECT_EQ(on.page->Control<QComboBox>(2503)->currentText(), QString("Auto"));
    // The list index is not the stored value: index 1 is written as 2.
    on.page->Control<QComboBox>(2503)->setCurrentIndex(1);
    EXPECT_TRUE(on.page->IsModified());
    on.OK();
    EXPECT_TRUE(Stored<bool>(u"WineSupport", u"Enabled", false));
    EXPECT_EQ(Stored<std::int32_t>(u"WineSupport", u"EnablePulseAudio", -1), 1);
    EXPECT_EQ(Stored<std::int32_t>(u"WineSupport", u"EnablePortAudio", -1), 0);
    EXPECT_EQ(Stored<std::int32_t>(u"WineSupport", u"EnableRtAudio", -1), 2);
    EXPECT_EQ(SetupPage::LastActive(), SetupPage::Wine);
    // The last active page is static and would otherwise carry over into later tests.
    SetupPage::SetLastActive(0);
}

TEST_F(WinePage, TheScriptDialogsCancelStopsTheScript)
{
    zik::Wine::SetExports(&Emulated());
    const zik::Wine::Context context{zik::Wine::VersionContext()};
    const zik::Wine::ExecFlags flags = zik::Wine::ExecFlagProgressWindow | zik::Wine::ExecFlagSilent;
    const zik::Wine::ExecResult done =
        Util::Wine::ExecutePosixShellScript(context, "echo hi\n", flags, {}, "Title", "Working ...");
    EXPECT_EQ(done.output, "hi\n");

    // Cancel once it is offered, that is while the runner waits for the script.
    QTimer timer;
    timer.setInterval(5);
    // ExecutePosixShellScript blocks this thread, so the click has to come from a timer that fires
    // inside the dialog's event loop. The cast gives null while no modal window, or a different
    // one, is active, and the next tick tries again.
    QObject::connect(&timer, &QTimer::timeout,
                     [&]
                     {
                         auto *dialog = dynamic_cast<Util::Wine::CExecutePosixShellScriptProgressDialog *>(
                             QApplication::activeModalWidget());
                         if (dialog && dialog->CancelButton()->isVisible())
                         {
                             EXPECT_EQ(dialog->StatusLabel()->text(), QString("Working ..."));
                             dialog->CancelButton()->click();
                             timer.stop();
                         }
                     });
    timer.start();
    std::string error;
    try
    {
        // The script sleeps for ten minutes, so a quick return can only come from the cancel.
        // Without an exception the error text stays empty and the comparison below fails.
        Util::Wine::ExecutePosixShellScript(context, "sleep 600\n", flags, {}, "Title", "Working ...");
    }
    catch (const zik::Wine::Exception &e)
    {
        error = e.what();
    }
    EXPECT_EQ(error, "Canceled.");
    zik::Wine::SetExports(nullptr);
}

class WineOptions : public zik::test::MainWindowTest
{
};

TEST_F(WineOptions, TheOptionsShowTheWinePageOnlyUnderWine)
{
    for (const bool underWine : {false, true})
    {
        zik::Wine::SetExports(underWine ? &Emulated() : nullptr);
        bool seen = false;
        // Registered before the menu command, because Choose returns only after the modal sheet
        // has closed.
        OnNextModal<CSetupSheet>(
            [&](CSetupSheet &sheet)
            {
                seen = true;
                // Wine is the last page index, so without that page the number of tabs equals its
                // index.
                EXPECT_EQ(sheet.Tabs()->count(), underWine ? SetupPage::Count : SetupPage::Wine);
                if (underWine)
                {
                    EXPECT_EQ(sheet.Tabs()->tabText(SetupPage::Wine), QString("Wine"));
                    auto *page = dynamic_cast<COptionsWine *>(sheet.Tabs()->widget(SetupPage::Wine));
                    ASSERT_NE(page, nullptr);
                    EXPECT_TRUE(page->Control<QCheckBox>(2495)->isEnabled());
                }
                sheet.reject();
            });
        ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
        // Without this flag the test would pass even if the sheet never opened and none of the
        // checks in the handler ran.
        EXPECT_TRUE(seen);
    }
    zik::Wine::SetExports(nullptr);
}

} // namespace
