#include "zikdesk/app/TrackApp.h"

#include "common/ComponentManager.h"
#include "common/ThreadIds.h"
#include "sounddev/SoundDeviceManager.h"
#include "zikdesk/ProcessPriority.h"
#include "zikdesk/app/AppSettings.h"
#include "zikdesk/app/ComponentManagerSettings.h"
#include "zikdesk/app/DebugSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>

#include <cstdio>

namespace
{

QString ToQString(const zik::ustring &text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::unique_ptr<QMainWindow> AppParts::CreateMainFrame()
{
    CTrackApp *app = App();
    CMainFrame::Services services;
    services.settings = app->GetSettings();
    services.soundDevices = [app] { return app->GetSoundDevicesManager(); };
    services.openDocument = [this](const zik::ustring &fileName) { return OpenDocument(fileName); };
    return std::make_unique<CMainFrame>(std::move(services));
}

void AppParts::OpenDeviceAtStartup()
{
    // Playing the empty preview song opens the device and keeps it busy.
    if (auto *frame = dynamic_cast<CMainFrame *>(App()->MainWindow()))
        frame->GetPlayback().PlayPreviewSilence();
}

bool AppParts::OpenDocument(const zik::ustring &fileName)
{
    // There are no documents yet: say so rather than pretend the file was opened.
    std::fprintf(stderr, "Cannot open %s: documents cannot be opened yet.\n",
                 ToQString(fileName).toLocal8Bit().constData());
    return false;
}

CTrackApp::CTrackApp(std::unique_ptr<AppParts> parts) : m_Parts(std::move(parts))
{
    m_Parts->m_App = this;
}

CTrackApp::~CTrackApp()
{
    ExitInstance();
}

bool CTrackApp::InitInstance(int argc, const char *const *argv, const ConfigPaths::Environment &environment)
{
    m_CmdInfo = CZIKCommandLineInfo{};
    m_CmdInfo.ParseCommandLine(argc, argv);
    m_Paths.SetupPaths(m_CmdInfo.m_portable, environment);
    // Handing the files to a running instance ("shared"), the crash handler's mode and the framework's document
    // manager come with the parts that own them.
    return RunSteps(StartupSteps());
}

int CTrackApp::Run()
{
    return QApplication::exec();
}

int CTrackApp::ExitInstance()
{
    if (m_Exited)
        return 0;
    m_Exited = true;
    RunSteps(ExitSteps());
    return 0;
}

bool CTrackApp::RunSteps(const std::vector<Step> &steps)
{
    for (const Step &step : steps)
    {
        m_StepLog.emplace_back(step.name);
        if (!step.run())
            return false;
    }
    return true;
}

std::vector<std::string> CTrackApp::StartupStepNames()
{
    std::vector<std::string> names;
    for (const Step &step : StartupSteps())
        names.emplace_back(step.name);
    return names;
}

std::vector<std::string> CTrackApp::ExitStepNames()
{
    std::vector<std::string> names;
    for (const Step &step : ExitSteps())
        names.emplace_back(step.name);
    return names;
}

std::vector<CTrackApp::Step> CTrackApp::StartupSteps()
{
    return {
        {"gui thread",
         [this] {
             zik::SetCurrentThreadAs(zik::NamedThread::GUI);
             return true;
         }},
        {"wait cursor",
         [] {
             QApplication::setOverrideCursor(Qt::WaitCursor);
             return true;
         }},
        {"random sources",
         [this] {
             m_Random.emplace(zik::StartRandomSources());
             return true;
         }},
        {"migrate old config",
         [this] {
             m_Paths.MigrateOldConfig();
             return true;
         }},
        {"settings",
         [this] {
             m_IniBackend = std::make_unique<IniFileSettingsBackend>(m_Paths.m_SettingsFile);
             m_Settings = std::make_unique<SettingsContainer>(m_IniBackend.get());
             m_DebugSettings = std::make_unique<DebugSettings>(*m_Settings);
             m_AppSettings = std::make_unique<AppSettings>(*m_Settings, m_Paths, m_DefaultMacros);
             return true;
         }},
        {"song settings",
         [this] {
             m_SongSettingsBackend =
                 std::make_unique<IniFileSettingsBackend>(m_Paths.m_ConfigFolder + zik::FilePath(u"SongSettings.ini"));
             m_SongSettings = std::make_unique<SettingsContainer>(m_SongSettingsBackend.get());
             return true;
         }},
        {"component manager settings",
         [this] {
             m_ComponentManagerSettings =
                 std::make_unique<ComponentManagerSettings>(*m_AppSettings, m_Paths.m_ConfigFolder);
             return true;
         }},
        {"plugin cache",
         [this] {
             m_PluginCache = std::make_unique<IniFileSettingsContainer>(m_Paths.m_PluginCacheFile);
             return true;
         }},
        {"process priority",
         [this] {
             ApplyProcessPriority(m_AppSettings->m_ProcessPriorityClass);
             return true;
         }},
        {"main frame",
         [this] {
             m_MainWindow = m_Parts->CreateMainFrame();
             return m_MainWindow != nullptr;
         }},
        {"component manager",
         [this] {
             zik::ComponentManager::Init(*m_ComponentManagerSettings);
             return true;
         }},
        {"sound devices",
         [this] {
             const AppSettings &s = *m_AppSettings;
             SoundDevice::AppInfo appInfo;
             appInfo.Name = u"Quaviro";
             appInfo.MainWindow = m_MainWindow.get();
             appInfo.BoostedThreadPriorityXP = s.m_BoostedThreadPriority;
             appInfo.BoostedThreadMMCSSClassVista = s.m_BoostedThreadMMCSSClass;
             appInfo.BoostedThreadRealtimePosix = s.m_BoostedThreadRealtimeLinux;
             appInfo.BoostedThreadNicenessPosix = s.m_BoostedThreadNicenessPosix;
             appInfo.BoostedThreadRtprioPosix = s.m_BoostedThreadRtprioLinux;
             appInfo.MaskDriverCrashes = s.m_MaskDriverCrashes;
             appInfo.AllowDeferredProcessing = s.m_AllowDeferredProcessing;
             m_SoundDevicesManager =
                 std::make_unique<SoundDevice::Manager>(SoundDevice::SysInfo::Current(), appInfo);
             m_AppSettings->SetSoundDeviceManager(m_SoundDevicesManager.get());
             return true;
         }},
        {"legacy sound settings",
         [this] {
             if (m_AppSettings->m_LegacySoundSettingsConverted)
             {
                 m_AppSettings->m_Device =
                     m_SoundDevicesManager->FindDeviceInfoByLegacyID(m_AppSettings->m_LegacyWaveDevice).GetIdentifier();
                 for (const SoundDevice::DeviceInfo &info : *m_SoundDevicesManager)
                     m_AppSettings->SetSoundDeviceSettings(info.GetIdentifier(), m_AppSettings->m_LegacyDeviceSettings);
             }
             return true;
         }},
        {"sound banks and plugins",
         [this] {
             if (!m_CmdInfo.m_noDls)
                 m_Parts->LoadSoundBanks(*m_Settings);
             if (!m_CmdInfo.m_noPlugs)
                 m_Parts->CreatePluginManager(*m_Settings);
             return true;
         }},
        {"command-line files", [this] { return OpenCommandLineFiles(); }},
        {"show main window",
         [this] {
             if (auto *frame = dynamic_cast<CMainFrame *>(m_MainWindow.get()))
                 frame->Initialize();
             m_MainWindow->show();
             QApplication::restoreOverrideCursor();
             return true;
         }},
        {"system check",
         [this] {
             if (m_CmdInfo.m_noSysCheck || m_Parts->SystemCheck())
                 return true;
             FailureExit();
             return false;
         }},
        {"first run or update check",
         [this] {
             if (m_AppSettings->m_FirstRun)
                 m_Parts->ShowWelcome(*m_MainWindow);
             else
                 m_Parts->StartUpdateCheck();
             return true;
         }},
        {"open device at startup",
         [this] {
             if (m_AppSettings->m_OpenDeviceAtStartup)
                 m_Parts->OpenDeviceAtStartup();
             return true;
         }},
    };
}

bool CTrackApp::OpenCommandLineFiles()
{
    // No empty document is made at start; with files, success when at least one of them opened.
    if (m_CmdInfo.m_fileNames.empty())
        return true;
    bool anyOpened = false;
    for (const zik::ustring &file : m_CmdInfo.m_fileNames)
        anyOpened = m_Parts->OpenDocument(file) || anyOpened;
    if (!anyOpened)
    {
        QApplication::restoreOverrideCursor();
        FailureExit();
    }
    return anyOpened;
}

void CTrackApp::FailureExit()
{
    // The splash window is removed here once it exists.
}

std::vector<CTrackApp::Step> CTrackApp::ExitSteps()
{
    return {
        {"sound devices",
         [this] {
             // A frame that was not closed by the user gives up its device and stores its state now, while the
             // device manager and the settings still exist.
             if (auto *frame = dynamic_cast<CMainFrame *>(m_MainWindow.get()))
                 frame->Shutdown();
             if (m_AppSettings)
                 m_AppSettings->SetSoundDeviceManager(nullptr);
             m_SoundDevicesManager.reset();
             return true;
         }},
        {"sound banks",
         [this] {
             if (m_Settings)
                 m_Parts->SaveSoundBanks(*m_Settings);
             return true;
         }},
        {"plugins",
         [this] {
             if (m_Settings)
                 m_Parts->SavePluginManager(*m_Settings);
             return true;
         }},
        {"component manager",
         [] {
             zik::ComponentManager::Release();
             return true;
         }},
        {"settings objects",
         [this] {
             m_PluginCache.reset();
             m_ComponentManagerSettings.reset();
             if (m_AppSettings)
                 m_AppSettings->SaveSettings();
             m_AppSettings.reset();
             return true;
         }},
        {"debug settings",
         [this] {
             // The trace dump ([Debug] "TraceAlwaysDump") is written here once the crash handler exists.
             m_DebugSettings.reset();
             return true;
         }},
        {"settings containers",
         [this] {
             m_Settings.reset();
             m_IniBackend.reset();
             m_SongSettings.reset();
             m_SongSettingsBackend.reset();
             return true;
         }},
        {"main window",
         [this] {
             m_MainWindow.reset();
             return true;
         }},
        {"random sources",
         [this] {
             m_Random.reset();
             return true;
         }},
    };
}
