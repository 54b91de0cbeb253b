#include "zikdesk/app/TrackApp.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/ProcessorInfo.h"
#include "common/ThreadIds.h"
#include "platform/LocalSocket.h"
#include "plugins/PluginManager.h"
#include "plugins/bridge/BridgeWrapper.h"
#include "sounddev/PortAudioStreamThread.h"
#include "sounddev/SoundDeviceCrashHooks.h"
#include "sounddev/SoundDeviceManager.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/ProcessPriority.h"
#include "zikdesk/about/AboutDialog.h"
#include "zikdesk/about/AboutText.h"
#include "zikdesk/about/Logo.h"
#include "zikdesk/app/AppDocuments.h"
#include "zikdesk/app/AppSampleFileSettings.h"
#include "zikdesk/app/AutoSaver.h"
#include "zikdesk/app/DocumentCommands.h"
#include "zikdesk/app/IPCWindow.h"
#include "zikdesk/app/RescuableDocuments.h"
#include "zikdesk/app/SplashScreen.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ComponentManagerSettings.h"
#include "zikdesk/appsettings/CrashSwitches.h"
#include "zikdesk/appsettings/DebugSettings.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/appsettings/PatternClipboardCount.h"
#include "zikdesk/doc/CloseMainDialog.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/doc/SongSettingsStore.h"
#include "zikdesk/general/GeneralRegistration.h"
#include "zikdesk/instrument/InstrumentPaneRegistration.h"
#include "zikdesk/keys/MainWindowKeys.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/mainwnd/RenderFaults.h"
#include "zikdesk/pattern/PatternClipboard.h"
#include "zikdesk/pattern/PatternClipboardDialog.h"
#include "zikdesk/pattern/PatternViewRegistration.h"
#include "zikdesk/patternpane/PatternPaneRegistration.h"
#include "zikdesk/plugins/AppPluginHost.h"
#include "zikdesk/plugins/LFOPluginEditor.h"
#include "zikdesk/plugins/MidiInOutEditor.h"
#include "zikdesk/plugins/SelectPluginDlg.h"
#include "zikdesk/plugins/VstEditorWindow.h"
#include "zikdesk/sample/SamplePaneRegistration.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/setup/SetupPages.h"
#include "zikdesk/setup/SoundBankProperties.h"
#include "zikdesk/songdlg/SongDialogs.h"
#include "zikdesk/tree/LibraryBrowser.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/tree/WatchDir.h"
#include "zikdesk/update/SystemCheck.h"
#include "zikdesk/views/TreeDragRecord.h"
#include "zikdesk/wine/WineStartup.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace
{

// The instrument library's listing in both trees comes from one browser: the module tree lists its folders and
// songs, the library tree its samples and instruments; the watcher of the browsed folder asks the module tree to
// list again when files come and go. Both trees' listings hold the watcher, but it posts to the module tree, which
// the splitter deletes first: that tree stops the watcher as it goes.
void AttachLibraryBrowser(CModTree::Sources sources, CModTree &moduleTree, CModTree &libraryTree,
                          AppSettings &settings)
{
    auto browser = std::make_shared<LibraryBrowser>(LibraryBrowserConfig::FromSystem(&settings));
    auto watcher = std::make_shared<WatchDir>(
        &moduleTree, [tree = &moduleTree](std::uint32_t) { tree->RefreshInstrumentLibrary(); },
        settings.m_FSUpdateInterval.Get());
    browser->SetWatcher(watcher.get());
    sources.watcher = watcher;
    sources.browser = browser;
    const auto listing = [browser, watcher](LibraryView view)
    {
        return [browser, watcher, view](const zik::FilePath &folder)
        {
            browser->SetFolder(folder);
            std::vector<ModTreeCore::LibraryEntry> entries;
            for (const LibraryEntry &entry : browser->List(view).entries)
            {
                // Drives come after the tree's own images, which have no picture for them: they show as folders.
                const int image = entry.image >= TreeImage::Count ? TreeImage::Folder : entry.image;
                entries.push_back({entry.text, entry.path, entry.isFolder, image});
            }
            return entries;
        };
    };
    sources.libraryListing = listing(LibraryView::ModuleTree);
    moduleTree.SetSources(sources);
    sources.libraryListing = listing(LibraryView::LibraryTree);
    libraryTree.SetSources(sources);
    moduleTree.RefreshInstrumentLibrary();
}

} // namespace

std::unique_ptr<QMainWindow> AppParts::CreateMainFrame()
{
    CTrackApp *app = App();
    CMainFrame::Services services;
    services.settings = app->GetSettings();
    services.soundDevices = [app] { return app->GetSoundDevicesManager(); };
    services.createDevice = [this](const std::u16string &identifier) { return CreateSoundDevice(identifier); };
    services.openDocument = [this](const zik::ustring &fileName) { return OpenDocument(fileName); };
    // The recent-file list is the application's; the frame shows it.
    services.addToRecentFiles = [app](const zik::FilePath &path)
    {
        if (AppDocumentCommands *commands = app->GetDocumentCommands())
            commands->AddToRecentFileList(path);
    };
    services.removeFromRecentFiles = [app](const zik::FilePath &path)
    {
        if (AppDocumentCommands *commands = app->GetDocumentCommands())
            commands->RemoveFromRecentFiles(path);
    };
    services.programFolder = app->GetPaths().m_InstallFolder;
    services.configFolder = app->GetPaths().m_ConfigFolder;
    services.openTemplate = [](const zik::FilePath &path, bool isExample)
    { return DocumentSystem::IsStarted() && DocumentSystem::Template().OpenFromTemplate(path, isExample) != nullptr; };
    services.showOpenModulesDialog = [app](std::vector<zik::FilePath> &files, const zik::FilePath &start)
    {
        AppDocumentCommands *commands = app->GetDocumentCommands();
        return commands && commands->ShowOpenModulesDialog(files, start);
    };
    services.addSoundBank = [app](const zik::FilePath &path)
    {
        AppDocumentCommands *commands = app->GetDocumentCommands();
        return commands && commands->AddSoundBank(path);
    };
    services.importMidiLibrary = [app](const zik::FilePath &path) { GetMidiLibrary().Import(path, false, app->GetPaths()); };
    services.showClipboardManager = [](QWidget *parent) { PatternClipboardDialog::Show(parent); };
    services.managePlugins = [](PluginManager &manager, CModDoc *document, int slot, QWidget *parent)
    {
        CSelectPluginDlg dialog(manager, document, slot, parent);
        return dialog.DoModal() == QDialog::Accepted;
    };
    auto frame = std::make_unique<CMainFrame>(std::move(services));
    CMainFrame *framePointer = frame.get();
    CModTree::Sources trees;
    trees.soundBanks = [app]
    {
        std::vector<ModTreeCore::BankSlot> list;
        if (AppDocumentCommands *commands = app->GetDocumentCommands())
        {
            for (const auto &bank : commands->SoundBanks())
                list.push_back({bank ? bank->GetFileName().ToWide() : zik::ustring(), bank ? bank->GetSoundBank() : nullptr});
        }
        return list;
    };
    trees.exportMidiLibrary = [app](const zik::FilePath &path)
    {
        IniFileSettingsContainer file(path);
        GetMidiLibrary().Save(file, app->GetPaths());
        return file.Flush();
    };
    trees.playback = [framePointer] { return &framePointer->GetPlayback(); };
    trees.addSoundBank = [app](const zik::FilePath &path)
    {
        AppDocumentCommands *commands = app->GetDocumentCommands();
        return commands && commands->AddSoundBank(path);
    };
    trees.openDocument = [this](const zik::FilePath &path) { return OpenDocument(path.ToWide()); };
    trees.showSoundBankProperties = [](const SoundBank &bank, QWidget *parent)
    {
        CSoundBankProperties dialog(bank, parent);
        dialog.exec();
    };
    // A bank instrument dragged from the tree names its bank by index; the views find it here.
    TreeDragBanks::SetLookup(
        [app](std::uint32_t index) -> const SoundBank *
        {
            AppDocumentCommands *commands = app->GetDocumentCommands();
            if (commands == nullptr || index >= commands->SoundBanks().size() || !commands->SoundBanks()[index])
                return nullptr;
            return commands->SoundBanks()[index]->GetSoundBank();
        });
    trees.removeSoundBank = [app](std::uint32_t index)
    {
        AppDocumentCommands *commands = app->GetDocumentCommands();
        return commands && commands->RemoveSoundBank(index);
    };
    CModTree *moduleTree = frame->GetTreeBar()->ModuleTree();
    CModTree *libraryTree = frame->GetTreeBar()->LibraryTree();
    if (app->GetSettings())
        AttachLibraryBrowser(trees, *moduleTree, *libraryTree, *app->GetSettings());
    else
    {
        moduleTree->SetSources(trees);
        libraryTree->SetSources(trees);
    }
    if (app->GetSettings())
        AttachInputHandler(*frame, *app->GetSettings(), app->GetPaths());
    RegisterSetupPages(*frame);
    return frame;
}

std::unique_ptr<SoundDevice::IBase> AppParts::CreateSoundDevice(const std::u16string &identifier)
{
    SoundDevice::Manager *manager = App()->GetSoundDevicesManager();
    return manager ? manager->CreateSoundDevice(identifier) : nullptr;
}

void AppParts::OpenDeviceAtStartup()
{
    // Playing the empty preview song opens the device and keeps it busy.
    if (auto *frame = dynamic_cast<CMainFrame *>(App()->MainWindow()))
        frame->GetPlayback().PlayPreviewSilence();
}

bool AppParts::OpenDocument(const zik::ustring &fileName)
{
    return DocumentSystem::OpenFile(fileName);
}

void AppParts::PostCommand(std::uint32_t command)
{
    // Run once the start-up is over, like a command the user chose from the menu.
    if (auto *frame = dynamic_cast<CMainFrame *>(App()->MainWindow()))
        QMetaObject::invokeMethod(
            frame, [frame, command] { frame->GetRouter().Execute(command); }, Qt::QueuedConnection);
}

std::vector<ExceptionHandler::IRescuableDocument *> AppParts::OpenDocuments()
{
    return RescuableOpenDocuments();
}

IAppDocuments &AppParts::Documents()
{
    static ModDocAppDocuments documents;
    return documents;
}

bool AppParts::SystemCheck(bool suggestDifferentVariant, QWidget *parent)
{
    return CheckSystem(suggestDifferentVariant, parent);
}

QImage AppParts::LoadSplashImage()
{
    return QuaviroLogo(800, 560);
}

std::uint32_t AppParts::TickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool IsDeprecatedSoundDevice(const SoundDevice::DeviceInfo &info)
{
    // A good choice is usable here and of a good level both; a device no longer listed is none.
    return !info.IsValid() || !(info.flags.usability > 0 && info.flags.level > 0);
}

// What the crash handler reads of the running application.
class CTrackApp::CrashHost : public ExceptionHandler::ICrashHost
{
public:
    explicit CrashHost(CTrackApp &app) : m_App(app) {}
    std::vector<ExceptionHandler::IRescuableDocument *> OpenDocuments() override
    {
        return m_App.m_Parts->OpenDocuments();
    }
    SettingsContainer *Settings() override { return m_App.m_Settings.get(); }
    zik::FilePath SettingsFile() override { return m_App.m_Paths.m_SettingsFile; }
    zik::ustring AboutText(int tab) override { return GetTabText(tab); }
    QWidget *MainWindow() override { return m_App.m_MainWindow.get(); }

private:
    CTrackApp &m_App;
};

// The application at the end of the frame's command route.
class CTrackApp::CommandTarget : public ICommandTarget
{
public:
    explicit CommandTarget(CTrackApp &app) : m_App(app) {}
    bool OnCommand(std::uint32_t id) override { return m_App.OnCommand(id); }
    bool OnUpdateCommandUI(std::uint32_t id, CommandUI &ui) override
    {
        if (!m_App.IsApplicationCommand(id))
            return false;
        if (id == MenuCommand::FileCloseAll)
            ui.enabled = !m_App.m_Parts->Documents().OpenDocuments().empty();
        return true;
    }

private:
    CTrackApp &m_App;
};

// What a second start may ask of this instance.
class CTrackApp::IPCRequests : public IIPCRequests
{
public:
    explicit IPCRequests(CTrackApp &app) : m_App(app) {}
    bool OpenDocumentFile(const zik::FilePath &path) override { return m_App.m_Parts->OpenDocument(path.ToWide()); }
    bool BringToFront() override
    {
        QMainWindow *window = m_App.m_MainWindow.get();
        if (!window)
            return false;
        // Best effort: window managers decide whether a window may take the focus.
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
        return true;
    }
    zik::FilePath ExeFolder() const override { return m_App.m_Paths.m_ExeFolder; }
    zik::FilePath ConfigFolder() const override { return m_App.m_Paths.m_ConfigFolder; }

private:
    CTrackApp &m_App;
};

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
    const std::string socketPath = zik::LocalSocket::DefaultSocketPath();
    if (m_CmdInfo.m_sharedInstance && IPCWindow::SendToRunningInstance(m_CmdInfo.m_fileNames, socketPath))
    {
        m_HandedOver = true;
        m_Exited = true;
        return false;
    }
    // The framework's document manager comes with the documents. A second instance that was not asked to hand
    // over keeps running without the hand-over: the first one keeps the socket.
    m_IPCRequests = std::make_unique<IPCRequests>(*this);
    m_IPCWindow = std::make_unique<IPCWindow>(*m_IPCRequests);
    m_IPCWindow->Listen(socketPath);
    ExceptionHandler::SetMode(ExceptionHandler::IsDebuggerPresent(), m_CmdInfo.m_noCrashHandler,
                              m_CmdInfo.m_debugCrashHandler);
    ExceptionHandler::fullMemDump = m_CmdInfo.m_fullMemDump;
    return RunSteps(StartupSteps());
}

int CTrackApp::Run()
{
    // Idle work runs whenever the loop is about to wait for events.
    QMetaObject::Connection idle;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { OnIdle(); });
    const int result = QApplication::exec();
    QObject::disconnect(idle);
    return result;
}

void AppParts::OnIdle()
{
    PluginManager *plugins = GetPluginManager();
    if (plugins == nullptr)
        return;
    const std::uint32_t now = TickCount();
    if (m_PluginIdleDone && now - m_LastPluginIdle < kPluginIdleInterval)
        return;
    m_PluginIdleDone = true;
    m_LastPluginIdle = now;
    plugins->OnIdle();
}

void CTrackApp::OnIdle()
{
    // The splash has been seen once the program has had nothing to do for a moment.
    if (m_Splash && m_Parts->TickCount() - m_SplashShownAt > 100)
        DestroySplash();
    m_Parts->OnIdle();
}

void CTrackApp::ShowSplash()
{
    if (!m_CmdInfo.m_bShowSplash || !m_AppSettings->m_ShowSplashScreen.Get() || m_Splash)
        return;
    m_Splash = CSplashScreen::Create(m_Parts->LoadSplashImage(), m_MainWindow.get());
    if (!m_Splash)
        return;
    m_Splash->show();
    m_Splash->repaint();
    m_SplashShownAt = m_Parts->TickCount();
}

void CTrackApp::DestroySplash()
{
    m_Splash.reset();
}

void CTrackApp::OnAppAbout()
{
    CAboutDlg::Open(m_MainWindow.get());
}

bool CTrackApp::IsApplicationCommand(std::uint32_t id) const
{
    switch (id)
    {
    case MenuCommand::About:
        return true;
    case 44458:
        return m_Parts->CanCheckForUpdates();
    case MenuCommand::FileNew:
    case 32774:
    case 32772:
    case 32773:
    case 32771:
    case 43152:
    case MenuCommand::FileOpen:
    case MenuCommand::FileCloseAll:
        return m_DocumentCommands != nullptr;
    default:
        return false;
    }
}

bool CTrackApp::OnCommand(std::uint32_t id)
{
    if (id == 57664)
    {
        OnAppAbout();
        return true;
    }
    if (id == 44458)
    {
        m_Parts->CheckForUpdates();
        return true;
    }
    if (!m_DocumentCommands)
        return false;
    switch (id)
    {
    case 57600:
        m_DocumentCommands->NewDocument();
        return true;
    case 32774:
        m_DocumentCommands->NewDocument(MOD_TYPE_IT);
        return true;
    case 32772:
        m_DocumentCommands->NewDocument(MOD_TYPE_XM);
        return true;
    case 32773:
        m_DocumentCommands->NewDocument(MOD_TYPE_S3M);
        return true;
    case 32771:
        m_DocumentCommands->NewDocument(MOD_TYPE_MOD);
        return true;
    case 43152:
        m_DocumentCommands->NewDocument(MOD_TYPE_NATIVE);
        return true;
    case 57601:
        m_DocumentCommands->OnFileOpen();
        return true;
    case 44601:
        m_DocumentCommands->OnFileCloseAll();
        return true;
    default:
        return false;
    }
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
         [this]
         {
             zik::SetCurrentThreadAs(zik::NamedThread::GUI);
             return true;
         }},
        {"crash handler", [this] { return InstallCrashHandler(); }},
        {"wait cursor",
         []
         {
             QApplication::setOverrideCursor(Qt::WaitCursor);
             return true;
         }},
        {"random sources",
         [this]
         {
             m_Random.emplace(zik::StartRandomSources());
             return true;
         }},
        {"processor",
         [this]
         {
             // The system check reads the detected features; "noAssembly" only limits the ones in use.
             zik::ProcessorInfo::Detect();
             if (m_CmdInfo.m_noAssembly)
                 zik::ProcessorInfo::DisableProcessorSpecificCode();
             return true;
         }},
        {"migrate old config",
         [this]
         {
             m_Paths.MigrateOldConfig();
             return true;
         }},
        {"settings", [this] { return LoadSettings(); }},
        {"document commands", [this] { return MakeDocumentCommands(); }},
        {"plug-in editors",
         []
         {
             MidiInOutEditor::Install();
             LFOPluginEditor::Install();
             VstEditorWindow::Install();
             CSelectPluginDlg::InstallAsPluginChoice();
             AppPluginHost::Install();
             return true;
         }},
        {"song dialogs",
         []
         {
             SongDialogs::Install();
             return true;
         }},
        {"plug-in bridge", [this] { return SetUpPluginBridge(); }},
        {"song settings", [this] { return LoadSongSettings(); }},
        {"component manager settings",
         [this]
         {
             m_ComponentManagerSettings =
                 std::make_unique<ComponentManagerSettings>(*m_AppSettings, m_Paths.m_ConfigFolder);
             return true;
         }},
        {"plugin cache",
         [this]
         {
             m_PluginCache = std::make_unique<IniFileSettingsContainer>(m_Paths.m_PluginCacheFile);
             return true;
         }},
        {"midi library",
         [this]
         {
             m_Parts->LoadMidiLibrary(*m_Settings);
             return true;
         }},
        {"process priority",
         [this]
         {
             ApplyProcessPriority(m_AppSettings->m_ProcessPriorityClass);
             return true;
         }},
        {"main frame", [this] { return MakeMainFrame(); }},
        {"splash",
         [this]
         {
             ShowSplash();
             return true;
         }},
        {"component manager",
         [this]
         {
             zik::ComponentManager::Init(*m_ComponentManagerSettings);
             return true;
         }},
        {"wine integration",
         [this]
         {
             InstallWineWrapperErrorReporter();
             SetUpWineIntegration(*m_AppSettings, m_Paths, m_MainWindow.get());
             return true;
         }},
        {"sound devices", [this] { return MakeSoundDeviceManager(); }},
        {"legacy sound settings", [this] { return ConvertLegacySoundSettings(); }},
        {"sound banks and plugins", [this] { return LoadSoundBanksAndPlugins(); }},
        {"autosave",
         [this]
         {
             m_AutoSave = std::make_unique<AutoSaveTimer>(*m_AppSettings, m_Paths,
                                                          [this] { m_Parts->PostCommand(SetupCommand); });
             return true;
         }},
        {"main frame set-up", [this] { return InitializeMainFrame(); }},
        {"command-line files", [this] { return OpenCommandLineFiles(); }},
        {"show main window", [this] { return ShowMainWindow(); }},
        {"system check", [this] { return CheckSystem(); }},
        {"first run or update check",
         [this]
         {
             FirstRunOrUpdateCheck();
             return true;
         }},
        {"open device at startup",
         [this]
         {
             if (m_AppSettings->m_OpenDeviceAtStartup)
                 m_Parts->OpenDeviceAtStartup();
             return true;
         }},
    };
}

// Faults, escaped exceptions and failed assertions are reported from here on, driver code included.
bool CTrackApp::InstallCrashHandler()
{
    m_CrashHost = std::make_unique<CrashHost>(*this);
    ExceptionHandler::SetHost(m_CrashHost.get());
    ExceptionHandler::Install();
    // Sound devices that run driver code label it, count masked crashes and report through us.
    SoundDevice::SetCrashHooks({[]() -> const char16_t *& { return ExceptionHandler::ForeignCodeContext; },
                                &ExceptionHandler::CountMaskedDriverCrash,
                                [](const zik::AssertionSite &site, const char *expression, const char *message)
                                { ExceptionHandler::ReportFailedAssertion(site, expression, message); }});
    RenderFaults::Install();
    m_CrashHooksInstalled = true;
    return true;
}

// "zikdesk.ini" and what is built on it: the debug and application settings, and the views and panes that
// read them.
bool CTrackApp::LoadSettings()
{
    m_IniBackend = std::make_unique<IniFileSettingsBackend>(m_Paths.m_SettingsFile);
    m_Settings = std::make_unique<SettingsContainer>(m_IniBackend.get());
    m_DebugSettings = std::make_unique<DebugSettings>(*m_Settings);
    // The settings hold the clipboard's slot count; it must be reachable when they load.
    PatternClipboardCount::Install({&PatternClipboard::GetClipboardCount, &PatternClipboard::SetClipboardCount});
    m_AppSettings = std::make_unique<AppSettings>(*m_Settings, m_Paths, m_DefaultMacros);
    m_AppSettings->PublishLibrarySettings();
    m_SampleFileSettings = std::make_unique<AppSampleFileSettings>(*m_AppSettings);
    RegisterPatternView(m_AppSettings.get());
    RegisterPatternPane();
    RegisterSamplePane();
    RegisterSampleView();
    RegisterInstrumentPane();
    RegisterGeneralPage(&m_DefaultMacros);
    AppSettings *settings = m_AppSettings.get();
    SetAboutFacts({m_Paths.m_InstallFolder, m_Paths.m_ExeFolder, m_Paths.m_SettingsFile, m_Paths.m_PortableMode,
                   [settings] { return settings->m_ComponentsKeepLoaded.Get(); }});
    return true;
}

// The commands that belong to no document: new, open, close all, recent files.
bool CTrackApp::MakeDocumentCommands()
{
    DocumentCommandHooks hooks = DocumentCommandHooks::Default();
    // "Active" as far as closing goes: no other window holds the user. Whether the window system has
    // handed the focus back after the close dialog is not asked; it may take its time.
    hooks.mainWindowActive = [this] { return m_MainWindow && QApplication::activeModalWidget() == nullptr; };
    hooks.rebuildRecentFilesMenu = [this]
    {
        if (auto *frame = dynamic_cast<CMainFrame *>(m_MainWindow.get()))
            frame->RebuildRecentFilesMenu();
    };
    hooks.closeDialog = [this]
    {
        if (!DocumentSystem::IsStarted())
            return true;
        CloseMainDialog dialog(DocumentSystem::Template().Documents(), IDocumentHost::Current(), m_MainWindow.get());
        return dialog.DoModal() == QDialog::Accepted;
    };
    m_DocumentCommands = std::make_unique<AppDocumentCommands>(*m_AppSettings, m_Paths, m_Parts->Documents(), hooks);
    return true;
}

// Where the bridge executables live, and where their requests run when no thread waits for them.
bool CTrackApp::SetUpPluginBridge()
{
    PluginBridge::ComponentPluginBridge::SetFolders(m_Paths.m_InstallFolder.WithTrailingSeparator().ToNative(),
                                                    m_Paths.m_BridgeFolder.WithTrailingSeparator().ToNative());
    PluginBridge::SetFullMemoryDump(m_CmdInfo.m_fullMemDump);
    // Requests of a bridge that no waiting thread serves run in the event loop.
    PluginBridge::SetGuiExecutor([](std::function<void()> task)
                                 { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); });
    return true;
}

// The per-song window layouts of "SongSettings.ini".
bool CTrackApp::LoadSongSettings()
{
    m_SongSettingsBackend =
        std::make_unique<IniFileSettingsBackend>(m_Paths.m_ConfigFolder + zik::FilePath(u"SongSettings.ini"));
    m_SongSettings = std::make_unique<SettingsContainer>(m_SongSettingsBackend.get());
    SongSettingsStore::Install({m_SongSettings.get(), m_Paths.m_InstallFolder, m_Paths.m_PortableMode});
    return true;
}

// The main window and the document system that opens its documents into it.
bool CTrackApp::MakeMainFrame()
{
    m_MainWindow = m_Parts->CreateMainFrame();
    if (!m_MainWindow)
        return false;
    DocumentSystem::Start(m_MainWindow.get());
    // The loop may wait long while nothing happens; plug-in editors still need their idle calls to draw. Only the
    // parts' idle work runs from here: the splash goes at the loop's own first idle.
    auto *idle = new QTimer(m_MainWindow.get());
    idle->setInterval(static_cast<int>(AppParts::kPluginIdleInterval));
    QObject::connect(idle, &QTimer::timeout, m_MainWindow.get(), [this] { m_Parts->OnIdle(); });
    idle->start();
    if (auto *frame = dynamic_cast<CMainFrame *>(m_MainWindow.get()))
    {
        m_CommandTarget = std::make_unique<CommandTarget>(*this);
        frame->SetApplicationTarget(m_CommandTarget.get());
    }
    return true;
}

// The device list, with the thread priorities and crash masking the settings ask for.
bool CTrackApp::MakeSoundDeviceManager()
{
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
    m_SoundDevicesManager = std::make_unique<SoundDevice::Manager>(SoundDevice::SysInfo::Current(), appInfo);
    m_Parts->AddSoundBackEnds(*m_SoundDevicesManager);
    m_AppSettings->SetSoundDeviceManager(m_SoundDevicesManager.get());
    return true;
}

// Settings written by older versions named their device and its settings in another form.
bool CTrackApp::ConvertLegacySoundSettings()
{
    if (m_AppSettings->m_LegacySoundSettingsConverted)
    {
        m_AppSettings->m_Device =
            m_SoundDevicesManager->FindDeviceInfoByLegacyID(m_AppSettings->m_LegacyWaveDevice).GetIdentifier();
        for (const SoundDevice::DeviceInfo &info : *m_SoundDevicesManager)
            m_AppSettings->SetSoundDeviceSettings(info.GetIdentifier(), m_AppSettings->m_LegacyDeviceSettings);
    }
    return true;
}

// Unless the command line says otherwise.
bool CTrackApp::LoadSoundBanksAndPlugins()
{
    if (!m_CmdInfo.m_noDls)
        m_Parts->LoadSoundBanks(*m_Settings);
    if (!m_CmdInfo.m_noPlugs)
        m_Parts->CreatePluginManager(*m_Settings);
    return true;
}

// Before the command-line files: they open into a frame with its bars, menus and key names in place.
bool CTrackApp::InitializeMainFrame()
{
    if (auto *frame = dynamic_cast<CMainFrame *>(m_MainWindow.get()))
        frame->Initialize();
    return true;
}

bool CTrackApp::ShowMainWindow()
{
    m_MainWindow->show();
    QApplication::restoreOverrideCursor();
    return true;
}

// False when the build does not fit this system and the user chose to leave.
bool CTrackApp::CheckSystem()
{
    if (m_CmdInfo.m_noSysCheck ||
        m_Parts->SystemCheck(m_AppSettings->m_UpdateSuggestDifferentBuildVariant.Get(), m_MainWindow.get()))
        return true;
    FailureExit();
    return false;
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

void CTrackApp::FirstRunOrUpdateCheck()
{
    if (m_AppSettings->m_FirstRun)
    {
        m_Parts->ShowWelcome(*m_MainWindow);
        return;
    }
    m_Parts->StartUpdateCheck();
    AskAboutDeprecatedDevice();
}

void CTrackApp::AskAboutDeprecatedDevice()
{
    AppSettings &s = *m_AppSettings;
    const SoundDevice::DeviceInfo info =
        m_SoundDevicesManager->FindDeviceInfo(SoundDevice::Identifier(s.m_Device.Get()));
    // Whoever chose it: a device the program chose is the user's to change as well.
    if (IsDeprecatedSoundDevice(info) && !s.m_DeprecatedDeviceWarningShown.Get())
    {
        const MessageBoxResult answer = MessageReport::CustomMessageBox(
            u"You have currently selected a sound device which is deprecated. MME/WaveOut and DirectSound support "
            u"will be removed in a future Quaviro version.\n"
            u"The recommended sound device type is WASAPI.\n"
            u"Do you want to change your sound device settings now?",
            u"Quaviro - Deprecated sound device", MessageBoxFlags::YesNo | MessageBoxFlags::IconQuestion,
            m_MainWindow.get());
        if (answer == MessageBoxResult::Yes)
        {
            s.m_DeprecatedDeviceWarningShown = true;
            m_Parts->PostCommand(SetupCommand);
            return;
        }
    }
    if (s.m_ShowSettingsOnNewVersion.Get() && s.m_PreviousVersion < 0x01300005)
        m_Parts->PostCommand(SetupCommand);
}

void CTrackApp::FailureExit()
{
    DestroySplash();
}

std::vector<CTrackApp::Step> CTrackApp::ExitSteps()
{
    return {
        {"single-instance window",
         [this]
         {
             m_IPCWindow.reset();
             return true;
         }},
        {"sound devices",
         [this]
         {
             // No backup runs while the documents go.
             m_AutoSave.reset();
             // Documents close first: their songs may be playing, and their windows live in the main window.
             DocumentSystem::Stop();
             // A frame that was not closed by the user gives up its device and stores its state now, while the
             // device manager and the settings still exist.
             if (auto *frame = dynamic_cast<CMainFrame *>(m_MainWindow.get()))
                 frame->Shutdown();
             if (m_AppSettings)
                 m_AppSettings->SetSoundDeviceManager(nullptr);
             m_SoundDevicesManager.reset();
             // A PortAudio stream whose sound server died may have left a thread inside a library call that
             // waits minutes: it gets a moment to come out, and is then left to the process's end.
             SoundDevice::PaStreamThread::WaitForAbandoned(std::chrono::seconds(1));
             return true;
         }},
        {"sound banks",
         [this]
         {
             if (m_Settings)
                 m_Parts->SaveSoundBanks(*m_Settings);
             return true;
         }},
        {"plugins",
         [this]
         {
             if (m_Settings)
                 m_Parts->SavePluginManager(*m_Settings);
             AppPluginHost::Withdraw();
             SongDialogs::Withdraw();
             return true;
         }},
        {"component manager",
         []
         {
             zik::ComponentManager::Release();
             return true;
         }},
        {"settings objects",
         [this]
         {
             m_DocumentCommands.reset();
             m_PluginCache.reset();
             m_ComponentManagerSettings.reset();
             if (m_AppSettings)
                 m_AppSettings->SaveSettings();
             UnregisterPatternPane();
             UnregisterSamplePane();
             UnregisterSampleView();
             UnregisterInstrumentPane();
             UnregisterGeneralPage();
             UnregisterPatternView();
             m_SampleFileSettings.reset();
             m_AppSettings.reset();
             return true;
         }},
        {"debug settings",
         [this]
         {
             if (m_DebugSettings && m_DebugSettings->m_TraceAlwaysDump.Get())
                 ExceptionHandler::WriteTraceDump();
             m_DebugSettings.reset();
             return true;
         }},
        {"settings containers",
         [this]
         {
             // What cannot be stored is said once, naming the file or folder, before it is lost with the program.
             for (SettingsContainer *container : {m_Settings.get(), m_SongSettings.get()})
             {
                 if (container && !container->WriteUnsavedChanges())
                     MessageReport::Error(zik::ToWide(zik::Charset::UTF8, container->LastFlushError()),
                                          m_MainWindow.get());
             }
             m_Settings.reset();
             m_IniBackend.reset();
             SongSettingsStore::Withdraw();
             m_SongSettings.reset();
             m_SongSettingsBackend.reset();
             return true;
         }},
        {"main window",
         [this]
         {
             DestroySplash();
             m_MainWindow.reset();
             return true;
         }},
        {"random sources",
         [this]
         {
             m_Random.reset();
             return true;
         }},
        {"crash hooks",
         [this]
         {
             if (m_CrashHooksInstalled)
             {
                 SoundDevice::SetCrashHooks({});
                 RenderFaults::Withdraw();
                 ExceptionHandler::Uninstall();
                 ExceptionHandler::SetHost(nullptr);
                 ExceptionHandler::handleMfcExceptions = false;
                 m_CrashHooksInstalled = false;
             }
             return true;
         }},
    };
}
