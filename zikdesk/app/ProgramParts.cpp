#include "zikdesk/app/ProgramParts.h"

#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/exportui/ProgramExportServices.h"
#include "zikdesk/framework/WindowMessages.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/plugins/PluginFolderScan.h"
#include "zikdesk/update/UpdateCheck.h"
#include "zikdesk/update/UpdateDialogs.h"
#include "zikdesk/update/WelcomeDlg.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>

CUpdateCheck *ProgramParts::UpdateCheck()
{
    CTrackApp *app = App();
    if (!m_UpdateCheck && app->GetSettings() && app->MainWindow())
    {
        m_UpdateCheck = new CUpdateCheck(*app->GetSettings(), app->MainWindow(), app->GetSoundDevicesManager());
        m_UpdateCheck->setParent(app->MainWindow());
    }
    return m_UpdateCheck.data();
}

ProgramParts::ProgramParts() = default;
// The Update page and the export services hold this program's settings: a program started after this one (the
// tests start many in one process) must not reach them once they are gone.
ProgramParts::~ProgramParts()
{
    if (m_ExportServices)
    {
        SetupPage::SetFactory(SetupPage::Update, {});
        if (IExportServices::Current() == m_ExportServices.get())
            IExportServices::Install(nullptr);
    }
}

std::unique_ptr<QMainWindow> ProgramParts::CreateMainFrame()
{
    std::unique_ptr<QMainWindow> frame = AppParts::CreateMainFrame();
    if (frame && App()->GetSettings())
    {
        AppSettings &settings = *App()->GetSettings();
        SetupPage::SetFactory(SetupPage::Update, [this, &settings](QWidget *parent) -> QWidget * {
            return new CUpdateSetupDlg(settings, [this] { CheckForUpdates(); }, parent);
        });
        // The document's export commands find the encoders and the render through this.
        m_ExportServices = std::make_unique<ProgramExportServices>(settings);
        IExportServices::Install(m_ExportServices.get());
    }
    return frame;
}

void ProgramParts::ShowWelcome(QMainWindow &mainWindow)
{
    CTrackApp *app = App();
    if (!app->GetSettings())
        return;
    WelcomeDlg::Services services;
    services.updateCheck = UpdateCheck();
    services.packageFolder = app->GetPaths().m_PackageFolder;
    services.openOptions = [this] { PostCommand(32785); };
    QPointer<QMainWindow> main(&mainWindow);
    services.loadKeymap = [main](const zik::FilePath &path)
    {
        InputHandler *handler = InputHandler::Instance();
        KeyCommandSet scheme;
        // An unreadable file has been reported by the loader; the bindings the user has stay.
        if (!handler || !scheme.LoadFile(path))
            return;
        handler->SetNewCommandSet(scheme);
        handler->SaveKeyBindings();
        if (main)
            handler->UpdateMainMenuShortcuts(main->menuBar());
    };
    services.refreshDocuments = [main]
    {
        if (main)
            Messages::Post(main, Message{WindowMessage::SettingsChanged, 2, 0, {}});
    };
    if (PluginManager *plugins = GetPluginManager())
    {
        // The same scan as the plug-in dialog's: known-problem questions, bridge defaults, waiting slots filled.
        services.scanPlugins = [plugins](const std::vector<zik::FilePath> &folders, QWidget *owner) {
            ScanPluginFoldersForUser(*plugins, folders, owner);
        };
    }
    auto *dialog = new WelcomeDlg(*app->GetSettings(), std::move(services), &mainWindow);
    dialog->adjustSize();
    dialog->move(mainWindow.geometry().center() - dialog->rect().center());
    dialog->show();
}

void ProgramParts::StartUpdateCheck()
{
    if (CUpdateCheck *check = UpdateCheck())
        check->StartUpdateCheck(true);
}

void ProgramParts::CheckForUpdates()
{
    if (CUpdateCheck *check = UpdateCheck())
        check->StartUpdateCheck(false);
}
