/*
 * Connects the Wine set-up code, which reports in UTF-8 text, to the application's message boxes,
 * settings and folders. Under Wine, the settings are copied into a plain structure and the
 * application's services are wrapped as callbacks; the set-up runs with both, and only then is the
 * wrapper component reloaded. On any other system the function returns before touching anything.
 */
#include "zikdesk/wine/WineStartup.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/OSInfo.h"
#include "wine/ComponentWineWrapper.h"
#include "wine/WineSetup.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/wine/WineScriptDialog.h"

#include <QPointer>

#include <exception>
#include <QWidget>

namespace
{

zik::ustring Wide(const std::string &utf8)
{
    return zik::ToWide(zik::Charset::UTF8, utf8);
}

} // namespace

void InstallWineWrapperErrorReporter()
{
    zik::Wine::SetWrapperErrorReporter([](const std::string &text, const std::string &caption)
                                       { MessageReport::ErrorWithCaption(Wide(text), Wide(caption)); });
}

void SetUpWineIntegration(const AppSettings &s, const ConfigPaths &paths, QWidget *mainWindow)
{
    if (!zik::Windows::IsWine())
        return;
    zik::Wine::SetupSettings settings;
    settings.enabled = s.m_WineSupportEnabled;
    settings.alwaysRecompile = s.m_WineSupportAlwaysRecompile;
    settings.askCompile = s.m_WineSupportAskCompile;
    settings.compileVerbosity = s.m_WineSupportCompileVerbosity;
    settings.foreignQuaviro = s.m_WineSupportForeignQuaviro;
    settings.allowUnknownHost = s.m_WineSupportAllowUnknownHost;
    settings.enablePulseAudio = s.m_WineSupportEnablePulseAudio;
    settings.enablePortAudio = s.m_WineSupportEnablePortAudio;
    settings.enableRtAudio = s.m_WineSupportEnableRtAudio;

    // Converted once and captured by value, so the callbacks below do not depend on this
    // function's locals.
    const zik::ustring caption = Wide(zik::Wine::SetupCaption);
    // QPointer turns null when the widget is destroyed. A callback that runs after that gives the
    // script dialog no parent, or skips the enabling, instead of using a dangling pointer.
    QPointer<QWidget> window = mainWindow;
    zik::Wine::SetupHost host;
    host.configFolder = paths.m_ConfigFolder.ToWide();
    host.programFolder = paths.m_ExeFolder.WithTrailingSeparator().ToWide();
    host.notify = [caption](const std::string &text) { MessageReport::NotificationWithCaption(Wide(text), caption); };
    host.error = [caption](const std::string &text) { MessageReport::ErrorWithCaption(Wide(text), caption); };
    // The message box answers with a number and only 0 counts as consent: 0 gives true, 1 gives
    // false.
    host.confirm = [caption](const std::string &text)
    { return MessageReport::ConfirmWithCaption(Wide(text), caption) == 0; };
    host.run = [window](const zik::Wine::Context &context, const std::string &script, zik::Wine::ExecFlags flags,
                        zik::Wine::FileTree tree, const std::string &title, const std::string &status)
    { return Util::Wine::ExecutePosixShellScript(context, script, flags, tree, title, status, window.data()); };
    host.enableMainWindow = [window](bool enable)
    {
        if (window)
            window->setEnabled(enable);
    };
    zik::Wine::WineIntegrationSetup(settings, host);
    // Registered ahead of the reload, so the notifier is already in place when the component
    // loads.
    zik::Wine::SetWrapperLoadedNotifier([](const std::string &text, const std::string &title)
                                        { MessageReport::NotificationWithCaption(Wide(text), Wide(title)); },
                                        settings.compileVerbosity);
    // A failed reload is shown to the user and goes no further, so the caller carries on with
    // start-up.
    try
    {
        zik::ReloadComponent<zik::Wine::ComponentWineWrapper>();
    }
    catch (const std::exception &e)
    {
        // An earlier wrapper still in use keeps its devices; the new build is used at the next start.
        MessageReport::ErrorWithCaption(Wide(e.what()), caption);
    }
}
