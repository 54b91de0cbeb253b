#pragma once

// The application object: owner of everything that lives for the whole process (the settings objects, the random
// sources, the component manager, the sound-device manager, the folders found at start) and of the fixed order in
// which they are made and taken down.
//
// Start-up and exit are ordered lists of named steps, so the order is data a test can read: every step that ran
// is appended to StepLog(). The parts of the program that are not built yet (the main frame with its editors, the
// documents, plug-ins, sound banks, the system check, the update check, the welcome dialog) are reached through
// AppParts, whose default implementation does what the program can do so far: an empty main window, and no-ops.
// Runs on a QApplication that the caller made; everything here belongs to the GUI thread.

#include "common/Random.h"
#include "soundlib/model/MIDIMacros.h"
#include "zikdesk/app/CommandLine.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/app/ExceptionHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QImage;
class QMainWindow;
class QWidget;
class CSplashScreen;
class IPCWindow;
class IAppDocuments;
class AppDocumentCommands;
class CTrackApp;
class AppSettings;
class AppSampleFileSettings;
class DebugSettings;
class SettingsContainer;
class IniFileSettingsBackend;
class IniFileSettingsContainer;
class AutoSaveTimer;
class PluginManager;
class ComponentManagerSettings;
namespace SoundDevice
{
class IBase;
class Manager;
struct DeviceInfo;
} // namespace SoundDevice

// The seams where later parts of the program will live.
class AppParts
{
public:
    virtual ~AppParts() = default;
    // The main frame; null when it cannot be made, which ends the start-up. Owned by the application object.
    virtual std::unique_ptr<QMainWindow> CreateMainFrame();
    // Opens one command-line file as a document; false when it cannot be opened (already reported).
    virtual bool OpenDocument(const zik::ustring &fileName);
    // The MIDI instrument library (loaded early), the sound banks (loaded unless "nodls") and the system's
    // General MIDI bank; both saved at exit.
    virtual void LoadMidiLibrary(SettingsContainer &conf);
    virtual void LoadSoundBanks(SettingsContainer &conf);
    virtual void SaveSoundBanks(SettingsContainer &conf);
    // The plug-in manager and its library list (built unless "noplugs"; saved at exit).
    virtual void CreatePluginManager(SettingsContainer &conf);
    virtual void SavePluginManager(SettingsContainer &conf);
    // The program's plug-in manager; null before it is made or when plug-ins are off.
    PluginManager *GetPluginManager();
    // The system check (the build against the processor); false ends the start-up.
    virtual bool SystemCheck(bool suggestDifferentVariant, QWidget *parent);
    // First run: the welcome dialog. Other runs: the automatic update check.
    virtual void ShowWelcome(QMainWindow &) {}
    virtual void StartUpdateCheck() {}
    // Help > "Check for &Updates": a manual check.
    virtual void CheckForUpdates() {}
    // Whether CheckForUpdates does anything (the menu item is greyed otherwise).
    virtual bool CanCheckForUpdates() const { return false; }
    // Opens the sound device with silence ([Sound Settings] "OpenDeviceAtStartup").
    virtual void OpenDeviceAtStartup();
    // The sound device of an identifier (the sound-device manager's); null when there is none.
    virtual std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const std::u16string &identifier);
    // Devices of the program's own beside the system's, so that the Sound Card page lists them too (a scripted
    // device): add their back ends to the manager as soon as it is made. None by default.
    virtual void AddSoundBackEnds(SoundDevice::Manager &) {}
    // Posts a menu command to the main frame (32785 opens the setup dialog).
    virtual void PostCommand(std::uint32_t command);
    // The idle work of the main frame (its sound device) and of the plug-ins, whenever the event loop is about to
    // wait and at least every kPluginIdleInterval while it waits; the plug-ins get their idle calls at most that
    // often.
    virtual void OnIdle();
    static constexpr std::uint32_t kPluginIdleInterval = 20; // milliseconds
    // The splash window's picture; a null picture shows no splash.
    virtual QImage LoadSplashImage();
    // Milliseconds of a monotonic clock (the splash's timing).
    virtual std::uint32_t TickCount();
    // The documents as the application's commands see them; until documents exist, nothing opens.
    virtual IAppDocuments &Documents();
    // The open documents, for the crash handler's rescue.
    virtual std::vector<ExceptionHandler::IRescuableDocument *> OpenDocuments();

protected:
    // The application object these parts serve; set before the start-up runs.
    CTrackApp *App() const { return m_App; }

private:
    friend class CTrackApp;
    CTrackApp *m_App = nullptr;
    std::uint32_t m_LastPluginIdle = 0;
    bool m_PluginIdleDone = false;
};

// [Sound Settings] "Device" is worth the deprecated-device question when the manager does not list it, or lists
// it as less than usable.
bool IsDeprecatedSoundDevice(const SoundDevice::DeviceInfo &info);

class CTrackApp
{
public:
    struct Step
    {
        const char *name;
        // false ends the sequence (start-up only).
        std::function<bool()> run;
    };

    explicit CTrackApp(std::unique_ptr<AppParts> parts = std::make_unique<AppParts>());
    ~CTrackApp();
    CTrackApp(const CTrackApp &) = delete;
    CTrackApp &operator=(const CTrackApp &) = delete;

    // Parses the command line (argv[0] the program), resolves the folders and runs the start-up body; false when it
    // failed (the exit steps must still run).
    bool InitInstance(int argc, const char *const *argv,
                      const ConfigPaths::Environment &environment = ConfigPaths::Environment::Current());
    // The files went to a running instance ("-shared"): the process ends with code 0, without the exit steps.
    bool HandedOver() const { return m_HandedOver; }
    IPCWindow *GetIPCWindow() const { return m_IPCWindow.get(); }
    // The event loop of the QApplication.
    int Run();
    // The idle hook, run whenever the event loop is about to wait.
    void OnIdle();
    // Help > About: opens the About box unless it is open.
    void OnAppAbout();
    // The commands that belong to no document (new, open, close all, about); false for any other id.
    bool OnCommand(std::uint32_t id);
    bool IsApplicationCommand(std::uint32_t id) const;
    AppDocumentCommands *GetDocumentCommands() const { return m_DocumentCommands.get(); }
    // The tear-down; safe after a failed or partial start-up, and runs once.
    int ExitInstance();

    const std::vector<std::string> &StepLog() const { return m_StepLog; }
    std::vector<std::string> StartupStepNames();
    std::vector<std::string> ExitStepNames();

    QMainWindow *MainWindow() const { return m_MainWindow.get(); }
    CSplashScreen *Splash() const { return m_Splash.get(); }
    AppSettings *GetSettings() const { return m_AppSettings.get(); }
    SoundDevice::Manager *GetSoundDevicesManager() const { return m_SoundDevicesManager.get(); }
    IniFileSettingsContainer *GetPluginCache() const { return m_PluginCache.get(); }
    const ConfigPaths &GetPaths() const { return m_Paths; }
    // The MIDI macros new songs get: a copy out, and a block taken in whole.
    void GetDefaultMacros(MacroConfiguration &macros) const { macros = m_DefaultMacros; }
    void SetDefaultMacros(const MacroConfiguration &macros) { m_DefaultMacros = macros; }
    const CZIKCommandLineInfo &GetCommandLine() const { return m_CmdInfo; }

    static constexpr const char *ProductName = "Quaviro";
    // The menu command of the sound settings ("S&etup...").
    static constexpr std::uint32_t SetupCommand = 32785;

private:
    std::vector<Step> StartupSteps();
    // The longer start-up steps.
    bool InstallCrashHandler();
    bool LoadSettings();
    bool MakeDocumentCommands();
    bool SetUpPluginBridge();
    bool LoadSongSettings();
    bool MakeMainFrame();
    bool MakeSoundDeviceManager();
    bool ConvertLegacySoundSettings();
    bool LoadSoundBanksAndPlugins();
    bool InitializeMainFrame();
    bool ShowMainWindow();
    bool CheckSystem();
    std::vector<Step> ExitSteps();
    bool RunSteps(const std::vector<Step> &steps);
    bool OpenCommandLineFiles();
    void FailureExit();
    void ShowSplash();
    void DestroySplash();
    void FirstRunOrUpdateCheck();
    void AskAboutDeprecatedDevice();
    class CrashHost;
    class IPCRequests;
    class CommandTarget;

    std::unique_ptr<AppParts> m_Parts;
    CZIKCommandLineInfo m_CmdInfo;
    ConfigPaths m_Paths;
    MacroConfiguration m_DefaultMacros;
    std::vector<std::string> m_StepLog;
    bool m_Exited = false;

    std::optional<zik::RandomSources> m_Random;
    std::unique_ptr<IniFileSettingsBackend> m_IniBackend;
    std::unique_ptr<SettingsContainer> m_Settings;
    std::unique_ptr<DebugSettings> m_DebugSettings;
    std::unique_ptr<AppSettings> m_AppSettings;
    std::unique_ptr<AppSampleFileSettings> m_SampleFileSettings;
    std::unique_ptr<IniFileSettingsBackend> m_SongSettingsBackend;
    std::unique_ptr<SettingsContainer> m_SongSettings;
    std::unique_ptr<ComponentManagerSettings> m_ComponentManagerSettings;
    std::unique_ptr<IniFileSettingsContainer> m_PluginCache;
    std::unique_ptr<QMainWindow> m_MainWindow;
    std::unique_ptr<SoundDevice::Manager> m_SoundDevicesManager;
    std::unique_ptr<CrashHost> m_CrashHost;
    std::unique_ptr<IPCRequests> m_IPCRequests;
    std::unique_ptr<IPCWindow> m_IPCWindow;
    std::unique_ptr<AppDocumentCommands> m_DocumentCommands;
    std::unique_ptr<CommandTarget> m_CommandTarget;
    std::unique_ptr<AutoSaveTimer> m_AutoSave;
    bool m_HandedOver = false;
    std::unique_ptr<CSplashScreen> m_Splash;
    std::uint32_t m_SplashShownAt = 0;
    bool m_CrashHooksInstalled = false;
};
