#pragma once

// The program's one top-level window: a main window around an MDI area (one child window per open document),
// with the menu, the main toolbar and the status bar. It owns the playback controller (and through it the sound
// device, the preview song and the notification ring), runs the two window timers (timer 1 every 200 ms for
// housekeeping, timer 2 while playing for playback notifications), takes the private window messages meant for
// the frame and routes key commands and menu commands. Everything here runs on the GUI thread; other threads reach
// the frame only through notified or posted messages.

#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/framework/WindowMessages.h"
#include "zikdesk/appsettings/CurrentSoundDevice.h"
#include "zikdesk/mainwnd/FrameDocuments.h"
#include "zikdesk/mainwnd/KeyboardHook.h"
#include "zikdesk/mainwnd/PlaybackController.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppSettings;
class MainFrameViewsHost;
class CMainToolBar;
class CModTreeBar;
class MidiInputDevice;
class CModDoc;
class PluginManager;
namespace zik
{
class MidiIn;
}
class QAction;
class QLabel;
class QMenu;
class QMdiArea;
class QSessionManager;
class QTimer;
class QUrl;
class QToolBar;
namespace SoundDevice
{
class Manager;
}

namespace MenuCommand
{
inline constexpr std::uint32_t FileNew = 57600;
inline constexpr std::uint32_t FileOpen = 57601;
inline constexpr std::uint32_t FileClose = 57602;
inline constexpr std::uint32_t FileCloseAll = 44601;
inline constexpr std::uint32_t FileSave = 57603;
inline constexpr std::uint32_t FileSaveAs = 57604;
inline constexpr std::uint32_t AppExit = 57665;
inline constexpr std::uint32_t PlayPause = 32776;
inline constexpr std::uint32_t PlayFromStart = 32777;
inline constexpr std::uint32_t Stop = 32778;
inline constexpr std::uint32_t Pause = 32779;
inline constexpr std::uint32_t ViewOptions = 32785;
inline constexpr std::uint32_t ToggleMainToolbar = 59392;
inline constexpr std::uint32_t ToggleTree = 409;
inline constexpr std::uint32_t Help = 44602;
inline constexpr std::uint32_t OctaveUp = 32794;
inline constexpr std::uint32_t OctaveDown = 32795;
inline constexpr std::uint32_t About = 57664;
inline constexpr std::uint32_t AddSoundBank = 32844;
inline constexpr std::uint32_t ImportMidiLibrary = 32824;
inline constexpr std::uint32_t ReportBug = 354;
inline constexpr std::uint32_t Website = 32876;
inline constexpr std::uint32_t WebResources = 32877;
inline constexpr std::uint32_t ShowSettingsFolder = 44600;
inline constexpr std::uint32_t PanicStop = 44451;
inline constexpr std::uint32_t MidiRecord = 32847;
inline constexpr std::uint32_t ClipboardManager = 43228;
// The example and template lists: 50 items each, then "Browse...".
inline constexpr std::uint32_t ExampleFirst = 43004;
inline constexpr std::uint32_t TemplateFirst = 43055;
inline constexpr std::uint32_t ModuleListSize = 50;
// The recent-file items, one id per entry of the list.
inline constexpr std::uint32_t RecentFileFirst = 44611;
inline constexpr std::uint32_t RecentFileLast = 44642;
} // namespace MenuCommand

// One item of a menu table: a label and its command; a null label is a separator, and a label with a submenu
// table opens that table.
struct FrameMenuItem
{
    const char *label;
    std::uint32_t id;
    const FrameMenuItem *submenu = nullptr;
    std::size_t submenuCount = 0;
};

// The status panes, left to right after the free message pane.
namespace StatusPane
{
inline constexpr std::uint32_t Info = 43147;
inline constexpr std::uint32_t Cursor2 = 43145;
inline constexpr std::uint32_t Cursor = 43144;
inline constexpr std::uint32_t PlayTime = 43143;
} // namespace StatusPane

class CMainFrame final : public QMainWindow,
                         public IPlaybackHost,
                         public IMessageWindow,
                         public ICommandTarget,
                         public ICurrentSoundDevice
{
public:
    // What the frame uses of the application object.
    struct Services
    {
        AppSettings *settings = nullptr;
        std::function<SoundDevice::Manager *()> soundDevices;
        // Opens one file as a document; false when it could not be opened (already reported).
        std::function<bool(const zik::ustring &)> openDocument;
        // A new document of the default type.
        std::function<void()> newDocument;
        // Makes the device for an identifier in place of the device manager (tests).
        std::function<std::unique_ptr<SoundDevice::IBase>(const SoundDevice::Identifier &)> createDevice;
        // The application's recent-file list; without these the frame keeps the list in the settings itself.
        std::function<void(const zik::FilePath &)> addToRecentFiles;
        std::function<void(const zik::FilePath &)> removeFromRecentFiles;
        // The folders the example and template modules and the manual are found in.
        zik::FilePath programFolder;
        zik::FilePath configFolder;
        // An example (keeps its title) or template (a new untitled song) opened as a document; false when not.
        std::function<bool(const zik::FilePath &, bool)> openTemplate;
        // The module open dialog, starting in a folder; false on Cancel.
        std::function<bool(std::vector<zik::FilePath> &, const zik::FilePath &)> showOpenModulesDialog;
        // Loads a sound bank file; false when it is not one.
        std::function<bool(const zik::FilePath &)> addSoundBank;
        // Imports a MIDI library file (an ini file or a sound bank) into the program's library.
        std::function<void(const zik::FilePath &)> importMidiLibrary;
        // Shows a page of the manual or a web page (in place of the desktop's browser in tests).
        std::function<bool(const QUrl &)> openUrl;
        // Whether Ctrl is held (the toolbar's fine tempo steps); the keyboard's state when not given.
        std::function<bool()> ctrlHeld;
        // The MIDI input ports; the system's when not given.
        std::function<std::unique_ptr<zik::MidiIn>()> createMidiInput;
        // View > Clipboard Manager: shows the pattern clipboard's window over the frame.
        std::function<void(QWidget *)> showClipboardManager;
        // View > Plugin Manager: the plug-in chooser for the song's slot (kMaxMixPlugins or no song: the list only);
        // true when the song's slot was changed.
        std::function<bool(PluginManager &, CModDoc *, int, QWidget *)> managePlugins;
    };

    explicit CMainFrame(Services services);
    ~CMainFrame() override;

    static CMainFrame *GetMainFrame() { return s_Instance; }
    // View > Plugin Manager.
    static constexpr std::uint32_t kPluginManagerCommand = 33918;

    // Second-stage set-up once the device manager exists, before the window is shown.
    void Initialize();

    PlaybackController &GetPlayback() { return *m_Playback; }
    AppSettings &GetSettings() const { return m_Settings; }
    // The folders of the program's own files and of the user's configuration.
    const zik::FilePath &GetProgramFolder() const { return m_Services.programFolder; }
    const zik::FilePath &GetConfigFolder() const { return m_Services.configFolder; }
    // The device list the options offer; null when there is none.
    SoundDevice::Manager *GetSoundDeviceManager() const
    {
        return m_Services.soundDevices ? m_Services.soundDevices() : nullptr;
    }
    CommandRouter &GetRouter() { return *m_Router; }
    QMdiArea *GetMdiArea() const { return m_MdiArea; }
    void SetDocumentList(IDocumentList *documents) { m_Documents = documents; }
    // The input handler that gets every key of the GUI thread once the frame is initialised (null removes it).
    void SetKeyEventHandler(IKeyEventHandler *handler);
    IDocumentList *GetDocumentList() const { return m_Documents; }
    // Where the routed key commands go while these windows have the focus (null removes them).
    void SetModuleTrees(IKeyCommandTarget *first, IKeyCommandTarget *second);
    void SetNoteMapFocus(IKeyCommandTarget *noteMap) { m_NoteMapFocus = noteMap; }
    void SetOrderListFocus(IKeyCommandTarget *orderList) { m_OrderListFocus = orderList; }
    // The routes of menu commands: the active child's editor view always comes first; then the targets the child
    // side adds (pane, child frame), the document, the frame and the application.
    void SetChildRoute(std::function<std::vector<ICommandTarget *>()> route) { m_ChildRoute = std::move(route); }
    void SetApplicationTarget(ICommandTarget *target) { m_ApplicationTarget = target; }

    // What the document commands ask of the frame: the template menu after a template was saved, and the module
    // open dialog (false on Cancel).
    void RebuildTemplateMenu() { BuildModuleListMenus(); }
    bool ShowOpenModulesDialog(std::vector<zik::FilePath> &files)
    {
        return m_Services.showOpenModulesDialog && m_Services.showOpenModulesDialog(files, {});
    }

    // The recent-file items of the File menu, rebuilt from the settings' list whenever it changes.
    void RebuildRecentFilesMenu();
    void AddToRecentFiles(const zik::FilePath &path);
    void RemoveFromRecentFiles(const zik::FilePath &path);
    // The text of entry `index` (from 0): its number as the mnemonic, the path shortened to what tells it apart.
    static QString RecentFileMenuText(std::size_t index, const zik::ustring &path, const zik::ustring &songsFolder);
    QMenu *GetFileMenu() const { return m_FileMenu; }

    // The example and template modules: the files of the program's folder, then of the configuration folder when
    // that is another one, at most `limit` in all.
    static std::vector<zik::FilePath> ListModuleFolder(const zik::FilePath &programFolder,
                                                       const zik::FilePath &configFolder, const zik::ustring &subfolder,
                                                       std::size_t limit);
    const std::vector<zik::FilePath> &GetExampleFiles() const { return m_ExampleFiles; }
    const std::vector<zik::FilePath> &GetTemplateFiles() const { return m_TemplateFiles; }

    // The options; nothing while they are open already.
    void ShowSetupSheet();
    bool IsSetupSheetOpen() const { return m_SetupSheetOpen; }
    // The manual's page for what the user looks at: the setup page shown, else the active editor.
    static QString HelpTopic(bool setupSheetOpen, int setupPage, const std::string &viewClass);
    void OnHelp();

    // Status texts of the panes 43144, 43145 and 43147, and the free message pane.
    void SetInfoPaneText(std::uint32_t pane, const zik::ustring &text);
    // The message pane names the control under the pointer while it is there; an empty text, or the pointer
    // leaving `over` (when given), brings back the last status message.
    void SetHelpText(const QString &text, QWidget *over = nullptr);
    // A lasting message of the message pane: it shows whenever no control's help does.
    void SetStatusMessage(const QString &text);
    QString GetPaneText(std::uint32_t pane) const;

    // The title: the application title, then the active document's title with "*" when it is modified.
    void OnUpdateFrameTitle();
    static QString FrameTitle(const QString &appTitle, bool childActive, bool childMaximised,
                              const IFrameDocument *document, const QString &childTitle);
    // "0:01:05  [  3] 12ch": the play time, then while a song plays its pattern and mixed voices.
    static QString PlayTimeText(std::uint32_t seconds, int pattern, std::uint32_t mixedChannels);

    // Closing the program refused while documents are unsaved: the reason given, "" when allowed.
    bool OnQueryEndSession();
    const QString &GetShutdownBlockReason() const { return m_ShutdownBlockReason; }

    // The base octave of the main toolbar; -1 while unset.
    int GetBaseOctave() const;
    CMainToolBar *GetMainToolBar() const { return m_ToolBar; }
    CModTreeBar *GetTreeBar() const { return m_TreeBar; }
    // False for an octave above 8.
    bool SetBaseOctave(int octave);

    // MIDI input: opened by MIDI Record, closed again by it or when its port goes away.
    bool OpenMidiInputDevice(bool ask);
    void CloseMidiInputDevice();
    bool IsMidiInputOpen() const;
    MidiInputDevice *GetMidiInput() const { return m_Midi.get(); }
    const std::array<std::uint32_t, 64> &GetVuColours() const { return m_VuColours; }
    // The colours of the settings changed: the meter images are made again from them.
    void UpdateColours();
    // Applied from the "General" options page.
    void ApplyGeneralSettings();

    // IMessageWindow.
    std::intptr_t OnWindowMessage(const Message &message) override;
    // ICommandTarget: the frame's own commands.
    bool OnCommand(std::uint32_t id) override;
    bool OnUpdateCommandUI(std::uint32_t id, CommandUI &ui) override;
    // A song plays (not only the paused song that sounds note previews).
    bool IsSongRunning() const;
    // The playing song's flags, read under the audio mutex.
    std::uint32_t PlayingSongFlags(const CSoundFile &song) const;
    // ICurrentSoundDevice.
    SoundDevice::IBase *GetSoundDevice() const override { return m_Playback->GetSoundDevice(); }

    // Timer 1.
    void OnTimer1();
    bool IsNotificationTimerRunning() const;

    // The stored window placement is applied once, at the first showing.
    void ApplyStoredPlacement();
    // Runs the first half of shut-down; false when the user kept the program open.
    bool OnClose();
    // OnClose without asking: stops playback, gives up the device, stores bar state, placement and settings.
    // Runs once; the frame touches no settings after it.
    void Shutdown();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // IPlaybackHost.
    std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const SoundDevice::Identifier &identifier) override;
    void ShowError(const zik::ustring &text) override;
    void ShowDeviceMessage(std::int32_t level, const zik::ustring &text) override;
    std::vector<SoundDevice::Identifier> DevicesListedAfter(const SoundDevice::Identifier &identifier) override;
    zik::ustring DeviceDisplayName(const SoundDevice::Identifier &identifier) override;
    void ShowStatusText(const zik::ustring &text) override;
    void ReListDevices() override;
    void StartNotificationTimer(std::uint32_t milliseconds) override;
    void StopNotificationTimer() override;
    void PostStopCommand() override;
    IPlaybackDocument *GetActiveDocument() override;
    void SetCurrentSong(CSoundFile *song) override;
    void RedrawMasterMeter(const MasterMeter &meter, bool full) override;
    void ShowPlaybackState(IPlaybackDocument *document, const PlaybackNotification *notification) override;

    void CreateMenus();
    QMenu *AddMenu(const char *title, const FrameMenuItem *items, std::size_t count);
    void AddMenuItems(QMenu *menu, const FrameMenuItem *items, std::size_t count);
    void CreateStatusBar();
    void CreateToolBar();
    void RestoreBarState();
    void SaveBarState();
    void RefreshPlayTimePane();
    std::intptr_t OnKeyCommand(std::uint32_t command, std::uintptr_t event);
    std::intptr_t RouteKeyCommand(std::uint32_t command, std::uintptr_t event);
    void OpenRecentFile(std::size_t index);
    void BuildModuleListMenus();
    void OnExampleOrTemplate(std::uint32_t id);
    void OnAddSoundBank();
    void OnImportMidiLibrary();
    // View > Plugin Manager, for the active song's first empty slot.
    void OnPluginManager();
    // Each says where to go by hand when no browser or file manager can be started.
    void OpenWebPage(const char *address);
    void ShowSettingsFolder();
    void StorePlacement();

    Services m_Services;
    AppSettings &m_Settings;
    std::unique_ptr<PlaybackController> m_Playback;
    std::unique_ptr<CommandRouter> m_Router;
    QMdiArea *m_MdiArea = nullptr;
    std::unique_ptr<MainFrameViewsHost> m_ViewsHost;
    CMainToolBar *m_ToolBar = nullptr;
    CModTreeBar *m_TreeBar = nullptr;
    std::unique_ptr<MidiInputDevice> m_Midi;
    class MidiPorts;
    std::unique_ptr<MidiPorts> m_MidiPorts;
    class ActiveViewCommands;
    std::unique_ptr<ActiveViewCommands> m_ViewCommands;
    QMenu *m_FileMenu = nullptr;
    // The separator that ends the recent-file items.
    QAction *m_RecentFilesEnd = nullptr;
    std::vector<zik::FilePath> m_ExampleFiles;
    std::vector<zik::FilePath> m_TemplateFiles;
    bool m_SetupSheetOpen = false;
    QTimer *m_Timer1 = nullptr;
    QTimer *m_NotifyTimer = nullptr;
    QLabel *m_MessagePane = nullptr;
    void ShowMessagePane();
    QString m_StatusMessage;
    QString m_HelpText;
    // The control whose help the pane shows, watched for the pointer leaving it.
    QPointer<QWidget> m_HelpOwner;
    QMetaObject::Connection m_HelpOwnerGone;
    std::array<QLabel *, 4> m_Panes{};
    std::array<zik::ustring, 3> m_StatusTexts;
    QString m_AppTitle;
    QString m_ShutdownBlockReason;
    IDocumentList *m_Documents = nullptr;
    IKeyEventHandler *m_KeyHandler = nullptr;
    std::unique_ptr<KeyboardHook> m_KeyboardHook;
    IKeyCommandTarget *m_Trees[2] = {nullptr, nullptr};
    IKeyCommandTarget *m_NoteMapFocus = nullptr;
    IKeyCommandTarget *m_OrderListFocus = nullptr;
    std::function<std::vector<ICommandTarget *>()> m_ChildRoute;
    ICommandTarget *m_ApplicationTarget = nullptr;
    std::array<std::uint32_t, 64> m_VuColours{};
    bool m_PlacementApplied = false;
    bool m_SettingTitle = false;
    bool m_Closing = false;
    bool m_Closed = false;

    static CMainFrame *s_Instance;
};
