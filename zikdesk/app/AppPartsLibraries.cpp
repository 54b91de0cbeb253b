// What the start-up and the exit do with the program's library lists by default: the MIDI instrument library,
// the sound banks and the plug-in libraries, loaded from the settings and stored there again.

#include "zikdesk/app/TrackApp.h"

#include "plugins/PluginManager.h"
#include "plugins/vst/VstLibraryLoader.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/banks/MidiBankAccess.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/SampleImport.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/app/DocumentCommands.h"
#include "zikdesk/app/PluginList.h"
#include "zikdesk/app/SplashScreen.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/MidiLibrary.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/plugins/PlugNotFoundDialog.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace
{

// The plug-in manager of the running program and the settings views it works through.
struct ProgramPlugins
{
    std::unique_ptr<ContainerPluginSettings> settings, cache;
    std::unique_ptr<VstLibraryLoader> vstLoader;
    std::unique_ptr<PluginManager> manager;
};

ProgramPlugins &Plugins()
{
    static ProgramPlugins plugins;
    return plugins;
}

SoundBankListAccess BankList(AppDocumentCommands &commands)
{
    SoundBankListAccess access;
    access.addBank = [&commands](const zik::FilePath &path) { return commands.AddSoundBank(path); };
    access.banks = [&commands]
    {
        std::vector<zik::FilePath> paths;
        for (const auto &bank : commands.SoundBanks())
        {
            if (bank)
                paths.push_back(bank->GetFileName());
        }
        return paths;
    };
    return access;
}

// What a song's load tells the user: the plug-ins it could not find, asked over the main window.
class LoadUserInterface final : public ILoadUserInterface
{
public:
    void SetStatusText(const zik::ustring &text) override
    {
        if (auto *frame = dynamic_cast<CMainFrame *>(Owner()))
            frame->SetHelpText(QString::fromStdU16String(text));
    }
    bool ConfirmYesNo(const zik::ustring &text, const zik::ustring &caption) override
    {
        return MessageReport::ConfirmWithCaption(text, caption, false, true, Owner()) == 0;
    }
    void Inform(const zik::ustring &text, const zik::ustring &caption) override
    {
        MessageReport::MessageWithCaption(MessageKind::Information, text, caption, Owner());
    }

    CTrackApp *app = nullptr;

private:
    QWidget *Owner() const { return app != nullptr ? app->MainWindow() : nullptr; }
};

LoadUserInterface &TheLoadUserInterface()
{
    static LoadUserInterface ui;
    return ui;
}

// The user may take the libraries that are gone out of the plug-in list; the rest stay for a later run.
void ShowMissingPlugins(PluginManager &manager, const std::vector<PluginLibraryInfo *> &libraries)
{
    PlugNotFoundDialog dialog(libraries, [&manager](PluginLibraryInfo *library)
                              { return manager.RemoveLibrary(library); });
    dialog.DoModal();
}

} // namespace

void AppParts::LoadMidiLibrary(SettingsContainer &conf)
{
    GetLoadEnvironment().cacheCompleteFileBeforeLoading = App()->GetSettings()->m_CacheCompleteFileBeforeLoading;
    // Songs that keep samples in files of their own load them through the sample import chain.
    GetLoadEnvironment().importSample = &ImportExternalSampleFile;
    GetMidiLibrary().Load(conf, zik::FilePath(), true, App()->GetPaths());
    GetMidiLibrary().Publish();
    InstallMidiSoundBankAccess();
}

void AppParts::LoadSoundBanks(SettingsContainer &conf)
{
    if (AppDocumentCommands *commands = App()->GetDocumentCommands())
        ::LoadSoundBanks(conf, App()->GetPaths(), BankList(*commands), GetMidiLibrary());
}

void AppParts::SaveSoundBanks(SettingsContainer &conf)
{
    GetMidiLibrary().Save(conf, App()->GetPaths());
    if (AppDocumentCommands *commands = App()->GetDocumentCommands())
        ::SaveSoundBanks(conf, App()->GetPaths(), BankList(*commands));
}

void AppParts::CreatePluginManager(SettingsContainer &conf)
{
    ProgramPlugins &plugins = Plugins();
    const ConfigPaths &paths = App()->GetPaths();
    IniFileSettingsContainer *cache = App()->GetPluginCache();
    plugins.settings = std::make_unique<ContainerPluginSettings>(conf);
    if (cache != nullptr)
        plugins.cache = std::make_unique<ContainerPluginSettings>(*cache);
    PluginManagerEnvironment environment;
    environment.settings = plugins.settings.get();
    environment.cache = plugins.cache ? plugins.cache.get() : plugins.settings.get();
    environment.programFolder = paths.m_InstallFolder;
    environment.portable = paths.m_PortableMode;
    // Without it no plug-in library file could be examined or loaded.
    plugins.vstLoader = std::make_unique<VstLibraryLoader>(plugins.settings.get());
    environment.vstLoader = plugins.vstLoader.get();
    plugins.manager = std::make_unique<PluginManager>(environment);
    // A changed list and the cache entries it rests on are on disk at once, not only after a clean exit.
    plugins.manager->SetListChangedHook([&conf, &paths, cache]
    {
        ProgramPlugins &current = Plugins();
        if (!current.manager)
            return;
        SavePluginList(*current.manager, conf, paths);
        conf.Flush();
        if (cache != nullptr)
            cache->WriteUnsavedChanges();
    });

    PluginListHooks hooks = PluginListHooks::Default(App()->Splash());
    hooks.showNotFound = [manager = plugins.manager.get()](const std::vector<PluginLibraryInfo *> &libraries)
    { ShowMissingPlugins(*manager, libraries); };
    hooks.clearCache = [cache, &paths]
    {
        std::error_code error;
        std::filesystem::remove(paths.m_PluginCacheFile.ToStdPath(), error);
        if (cache == nullptr)
            return;
        std::vector<SettingPath> entries;
        for (const auto &entry : *cache)
            entries.push_back(entry.first);
        for (const SettingPath &path : entries)
            cache->Forget(path.section, path.key);
    };
    hooks.flushCache = [cache]
    {
        if (cache != nullptr)
            cache->WriteUnsavedChanges();
    };
    LoadPluginList(*plugins.manager, conf, paths, App()->GetSettings()->m_PreviousVersion, hooks);
    GetLoadEnvironment().pluginManager = plugins.manager.get();
    TheLoadUserInterface().app = App();
    GetLoadEnvironment().mainWindow = &TheLoadUserInterface();
}

PluginManager *AppParts::GetPluginManager()
{
    return Plugins().manager.get();
}

void AppParts::SavePluginManager(SettingsContainer &conf)
{
    ProgramPlugins &plugins = Plugins();
    if (!plugins.manager)
        return;
    SavePluginList(*plugins.manager, conf, App()->GetPaths());
    if (GetLoadEnvironment().pluginManager == plugins.manager.get())
        GetLoadEnvironment().pluginManager = nullptr;
    if (GetLoadEnvironment().mainWindow == &TheLoadUserInterface())
        GetLoadEnvironment().mainWindow = nullptr;
    plugins.manager.reset();
    plugins.vstLoader.reset();
    // The VST host reads the settings the loader gave it; they go now.
    CVstPlugin::SetSettings(nullptr);
    plugins.cache.reset();
    plugins.settings.reset();
}
