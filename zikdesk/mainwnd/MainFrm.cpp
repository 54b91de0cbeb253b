#include "zikdesk/mainwnd/MainFrm.h"

#include "common/Version.h"
#include "platform/MidiIn.h"
#include "plugins/PluginManager.h"
#include "sounddev/SoundDeviceManager.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/ShellHelpers.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/framework/LabelMnemonics.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/mainwnd/FrameDocumentHost.h"
#include "zikdesk/mainwnd/IPlaybackDocument.h"
#include "zikdesk/mainwnd/MainToolBar.h"
#include "zikdesk/mainwnd/MidiInputDevice.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/mainwnd/RenderFaults.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/mainwnd/VuColours.h"
#include "zikdesk/midi/MidiInputPorts.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/MainFrameViews.h"
#include "zikdesk/views/PaneFramework.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QGuiApplication>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <filesystem>

CMainFrame *CMainFrame::s_Instance = nullptr;

// Menu commands for the editor view of the active document window.
class CMainFrame::ActiveViewCommands final : public ICommandTarget
{
public:
    static CModScrollView *View()
    {
        CChildFrame *frame = CChildFrame::GetActiveFrame();
        return frame ? frame->GetEditorView() : nullptr;
    }
    bool OnCommand(std::uint32_t id) override
    {
        CModScrollView *view = View();
        return view && view->OnCommand(id);
    }
    bool OnUpdateCommandUI(std::uint32_t id, CommandUI &ui) override
    {
        CModScrollView *view = View();
        return view && view->OnUpdateCommandUI(id, ui);
    }
};

// The settings find the configured MIDI port by name in the frame's list.
class CMainFrame::MidiPorts final : public IMidiInputPorts
{
public:
    explicit MidiPorts(MidiInputDevice &device) : m_Device(device) {}
    std::uint32_t GetNumDevs() const override { return static_cast<std::uint32_t>(m_Device.Ports().size()); }
    std::optional<zik::ustring> GetDevName(std::uint32_t device) const override
    {
        const std::vector<std::string> ports = m_Device.Ports();
        if (device >= ports.size())
            return std::nullopt;
        return QString::fromStdString(ports[device]).toStdU16String();
    }

private:
    MidiInputDevice &m_Device;
};

namespace
{

QString ToQString(const zik::ustring &text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

zik::ustring FromQString(const QString &text)
{
    return text.toStdU16String();
}

constexpr std::uint32_t PatternSetupNoLoudPreview = 0x1000;

// The maker's pages. The program has no site of its own yet: the reserved example domain stands in until it does.
constexpr const char *WebsiteAddress = "https://quaviro.example/";
constexpr const char *BugTrackerAddress = "https://quaviro.example/bugs/";
constexpr const char *WebResourcesAddress = "https://quaviro.example/top_picks";

// The manual: HTML pages in a folder beside the program, one page per topic.
constexpr const char16_t *ManualFolder = u"Quaviro Manual/";
constexpr std::uint32_t PatternSetupNoModernCloseDialog = 0x200000;

// Widths of the status panes: what the widest text of each looks like (a channel's volume and panning reach
// 100h, its filter shows its mode).
constexpr const char *PaneTemplates[4] = {
    "Chn:127; Vol:100; Mac:F; Cut:7F-Hi; Res:7F; Pan:100-S",
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
    "Row 000, Col 000",
    "00:00:00 [999] 999ch",
};
constexpr std::uint32_t PaneIds[4] = {StatusPane::Info, StatusPane::Cursor2, StatusPane::Cursor,
                                      StatusPane::PlayTime};

// A status field as wide as the longest text it has shown. That width is its minimum as well as its size hint, so
// the bar never squeezes a field below its text; in a window too narrow for every field the last ones are clipped
// at the window's edge.
class StatusField final : public QLabel
{
public:
    explicit StatusField(QWidget *parent) : QLabel(parent) {}
    int Reserved() const { return m_Reserved; }
    // Only ever grows, so that the fields do not jump about as the texts change.
    void Reserve(int width)
    {
        if (width <= m_Reserved)
            return;
        m_Reserved = width;
        updateGeometry();
    }
    QSize sizeHint() const override { return {m_Reserved, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {m_Reserved, QLabel::minimumSizeHint().height()}; }

private:
    int m_Reserved = 0;
};

void Reserve(QLabel *pane, const QString &text)
{
    static_cast<StatusField *>(pane)->Reserve(pane->fontMetrics().horizontalAdvance(text) + 8);
}


// A place saved on a screen that is gone (a monitor unplugged, a smaller display) would open the window where
// nobody can reach its title bar. Such a window moves onto the screen it overlaps most, else the primary one, and
// shrinks to fit it; a window whose top lies on a screen keeps its place.
QRect OnExistingScreen(const QRect &normal)
{
    const int band = std::min(normal.height(), 32);
    const QRect top(normal.left(), normal.top(), normal.width(), band);
    const QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen *screen : QGuiApplication::screens())
    {
        const QRect available = screen->availableGeometry();
        const QRect onTop = available.intersected(top);
        if (onTop.width() >= std::min(normal.width(), 64) && onTop.height() >= std::min(band, 16))
            return normal;
        const QRect common = available.intersected(normal);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea)
        {
            best = screen;
            bestArea = area;
        }
    }
    if (best == nullptr)
        best = QGuiApplication::primaryScreen();
    if (best == nullptr)
        return normal;
    const QRect available = best->availableGeometry();
    const QSize size = normal.size().boundedTo(available.size());
    return QRect(QPoint(std::clamp(normal.left(), available.left(), available.left() + available.width() - size.width()),
                        std::clamp(normal.top(), available.top(), available.top() + available.height() - size.height())),
                 size);
}

} // namespace

CMainFrame::CMainFrame(Services services)
    : m_Services(std::move(services)), m_Settings(*m_Services.settings),
      m_Playback(std::make_unique<PlaybackController>(*this, *m_Services.settings))
{
    s_Instance = this;
    setObjectName(QStringLiteral("MainFrame"));
    m_AppTitle = QString::fromLatin1("Quaviro ") + ToQString(zik::VersionNumber::ToText(zik::VersionNumber::Current()));
    setWindowTitle(m_AppTitle);
    resize(1024, 700);
    setAcceptDrops(true);

    m_ViewCommands = std::make_unique<ActiveViewCommands>();
    m_Router = std::make_unique<CommandRouter>([this] {
        // The active document window's editor first, then what the child side adds.
        std::vector<ICommandTarget *> route{m_ViewCommands.get()};
        if (m_ChildRoute)
        {
            for (ICommandTarget *target : m_ChildRoute())
                route.push_back(target);
        }
        if (m_Documents)
        {
            if (IFrameDocument *active = m_Documents->GetActiveDocument())
                route.push_back(dynamic_cast<ICommandTarget *>(active));
        }
        route.push_back(this);
        route.push_back(m_ApplicationTarget);
        return route;
    });

    m_MdiArea = new QMdiArea(this);
    m_MdiArea->setViewMode(QMdiArea::SubWindowView);
    setCentralWidget(m_MdiArea);
    // The document windows reach the frame's services (settings, MIDI input target, status texts) through this.
    m_ViewsHost = std::make_unique<MainFrameViewsHost>(*this, m_Services.settings);

    MidiInputDevice::Hooks midi;
    // A focused tree of the bar previews with the keyboard's notes and takes its controllers; otherwise the window
    // that claimed MIDI input gets them.
    midi.receiver = [this]() -> QWidget *
    {
        if (auto *tree = dynamic_cast<CModTree *>(QApplication::focusWidget()))
        {
            if (m_TreeBar && (tree == m_TreeBar->ModuleTree() || tree == m_TreeBar->LibraryTree()))
                return tree;
        }
        return m_ViewsHost->GetMidiRecordWnd();
    };
    midi.deliver = [](QWidget *receiver, std::uint32_t message, std::uint32_t time)
    {
        if (auto *tree = dynamic_cast<CModTree *>(receiver))
            tree->OnMidiMessage(message);
        else
            SendPrivateMessage(receiver, ViewMsg::MidiMsg, static_cast<MsgParam>(message), static_cast<MsgParam>(time));
    };
    midi.unclaimedController = [](std::uint8_t controller) {
        // Controllers bound to key commands work while no editor claims MIDI input.
        if (InputHandler *handler = InputHandler::Instance())
            handler->HandleMidiController(InputTargetContext(0), controller);
    };
    midi.postToggleCommand = [this] {
        QMetaObject::invokeMethod(this, [this] { m_Router->Execute(MenuCommand::MidiRecord); }, Qt::QueuedConnection);
    };
    midi.showMidiSetup = [this] {
        SetupPage::SetLastActive(SetupPage::MIDI);
        ShowSetupSheet();
    };
    m_Midi = std::make_unique<MidiInputDevice>(
        *this, m_Settings, m_Services.createMidiInput ? m_Services.createMidiInput() : zik::MidiIn::CreateSystem(),
        std::move(midi));
    m_MidiPorts = std::make_unique<MidiPorts>(*m_Midi);
    SetMidiInputPorts(m_MidiPorts.get());
    QObject::connect(m_MdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        OnUpdateFrameTitle();
        if (m_ToolBar && m_Playback && !IsSongRunning())
            SetCurrentSong(nullptr);
        // With the last document window gone, nothing is left for the cursor and info panes to describe.
        if (!window && CChildFrame::GetFrameCount() == 0)
        {
            for (std::uint32_t pane : {StatusPane::Cursor, StatusPane::Cursor2, StatusPane::Info})
                SetInfoPaneText(pane, {});
        }
    });

    CreateMenus();
    CreateToolBar();
    m_TreeBar = new CModTreeBar(m_Settings, this);
    addDockWidget(Qt::LeftDockWidgetArea, m_TreeBar);
    SetModuleTrees(m_TreeBar->ModuleTree(), m_TreeBar->LibraryTree());
    CreateStatusBar();
    RestoreBarState();

    const auto &colours = m_Settings.m_Colors;
    m_VuColours = BuildVuColourTable(colours[17], colours[18], colours[19]);

    m_Timer1 = new QTimer(this);
    m_Timer1->setInterval(200);
    QObject::connect(m_Timer1, &QTimer::timeout, this, [this] { OnTimer1(); });
    m_NotifyTimer = new QTimer(this);
    m_NotifyTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_NotifyTimer, &QTimer::timeout, this, [this] { m_Playback->OnTimerNotify(); });

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    {
        QObject::connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
            if (!OnQueryEndSession())
                manager.cancel();
        });
    }
    m_Router->UpdateOnIdle();
    SetCurrentSoundDeviceSource(this);
    // The program's documents play through this frame and are listed by it.
    FrameDocumentHost::Instance().Attach(this);
    m_Documents = &FrameDocumentHost::Instance();
    // The file dialogs that preview audio play the file under the pointer through the preview song.
    FileDialogBuilder::SetPreviewHooks(
        {[this](const zik::ustring &file) { return m_Playback->PreviewFile(zik::FilePath(file), 61, -1); },
         [this] { m_Playback->StopSoundFile(&m_Playback->GetPreviewSong()); }});
}

CMainFrame::~CMainFrame()
{
    if (FrameDocumentHost::Instance().MainWindow() == this)
        FrameDocumentHost::Instance().Attach(nullptr);
    if (s_Instance == this)
        FileDialogBuilder::SetPreviewHooks({});
    SetCurrentSoundDeviceSource(nullptr);
    m_Midi->Close();
    if (&MidiInputPorts() == m_MidiPorts.get())
        SetMidiInputPorts(nullptr);
    m_ViewsHost.reset();
    if (m_Timer1)
        m_Timer1->stop();
    m_NotifyTimer->stop();
    m_Playback.reset();
    if (s_Instance == this)
        s_Instance = nullptr;
}

void CMainFrame::Initialize()
{
    OnUpdateFrameTitle();
    // The banks and the MIDI library were loaded after the trees were made.
    m_TreeBar->ModuleTree()->RefreshMidiLibrary();
    m_TreeBar->ModuleTree()->RefreshSoundBanks();
    // A fresh settings file's device, and every start's device the program chose itself, give way to the best match: a better one may be there now.
    // A device the user chose stays chosen when it is not there at this start (a USB card unplugged, a sound
    // server not running): Play falls back for this run only and says so, and it plays again where it is present.
    if (m_Services.soundDevices)
    {
        if (SoundDevice::Manager *manager = m_Services.soundDevices())
        {
            if (m_Settings.m_DeviceChosenByProgram.Get() || m_Settings.m_Device.Get().empty())
            {
                m_Settings.m_Device = manager->FindDeviceInfoBestMatch(SoundDevice::Identifier()).GetIdentifier();
                m_Settings.m_DeviceChosenByProgram = true;
            }
        }
    }
    SetInfoPaneText(StatusPane::Cursor, u"");
    BuildModuleListMenus();
    RebuildRecentFilesMenu();
    m_Midi->SetBaseOctave(GetBaseOctave());
    // [MIDI Settings] "MidiSetup" 0x200: MIDI recording from the start, without asking when it cannot.
    if (m_Settings.m_MidiSetup.Get() & 0x200)
        OpenMidiInputDevice(false);
    m_Timer1->start();
    m_KeyboardHook = std::make_unique<KeyboardHook>();
    m_KeyboardHook->SetHandler(m_KeyHandler);
    // Labels of every window show their "&" only as a mnemonic; it lives as long as the window.
    new LabelMnemonics(this);
}

void CMainFrame::SetKeyEventHandler(IKeyEventHandler *handler)
{
    m_KeyHandler = handler;
    if (m_KeyboardHook)
        m_KeyboardHook->SetHandler(handler);
}

void CMainFrame::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_KeyHandler)
        m_KeyHandler->ResetModifierState();
    QMainWindow::changeEvent(event);
    // A maximised document window writes " - [its title]" into the main title when it is maximised, restored or
    // renamed; the frame's own shape wins.
    if (event->type() == QEvent::WindowTitleChange && !m_SettingTitle && m_MdiArea)
        OnUpdateFrameTitle();
}

// ---- Window parts --------------------------------------------------------------------------------------------

namespace
{

// One table per menu; a null label is a separator.
constexpr FrameMenuItem NewMenu[] = {
    {"&IT", 32774}, {"&XM", 32772}, {"&S3M", 32773}, {"M&OD", 32771}, {"&ZIKM", 43152},
};

constexpr FrameMenuItem FileMenu[] = {
    {"&New", MenuCommand::FileNew, NewMenu, std::size(NewMenu)},
    {"&Open...", MenuCommand::FileOpen},
    {"Open &Template", MenuCommand::TemplateFirst},
    {"&Close", MenuCommand::FileClose},
    {"C&lose All", MenuCommand::FileCloseAll},
    {nullptr, 0},
    {"Appen&d Module...", 44643},
    {"&Save", MenuCommand::FileSave},
    {"Save &As...", MenuCommand::FileSaveAs},
    {"Save Cop&y...", 43238},
    {"Sa&ve as Template", 44460},
    {nullptr, 0},
    {"Stream Export (&WAV, FLAC, MP3, etc.)...", 32775},
    {"Export as M&IDI...", 32881},
    {"Compatibility &Export...", 43146},
    {nullptr, 0},
    {"Import &MIDI Library...", 32824},
    {"Add Sound &Bank...", 32844},
    {nullptr, 0},
    {"Recent File", MenuCommand::RecentFileFirst},
    {nullptr, 0},
    {"E&xit", MenuCommand::AppExit},
};

constexpr FrameMenuItem EditMenu[] = {
    {"&Undo", 57643}, {"&Redo", 57644}, {nullptr, 0}, {"Cu&t", 57635}, {"&Copy", 57634}, {"&Paste", 57637},
    {"&Mix Paste", 57639}, {"M&ix Paste (IT Style)", 44455}, {"Paste Fl&ood", 43230},
    {"&Push Forward Paste (Insert)", 43234}, {"Select &All", 57642}, {nullptr, 0}, {"&Find / Replace", 57636},
    {"Find &Next", 32798}, {"&Goto", 43217}, {"Split &Keyboard Settings", 43235}, {"C&leanup", 43225},
    {"Auto&matic Sample Trimmer", 36017},
};

constexpr FrameMenuItem PlayMenu[] = {
    {"Pause / &Resume", MenuCommand::PlayPause},
    {"&Play from Start", MenuCommand::PlayFromStart},
    {"&Stop", MenuCommand::Stop},
    {"P&ause", MenuCommand::Pause},
    {"&MIDI Record", 32847},
    {nullptr, 0},
    {"&Estimate Song Length", 32899},
    {"Approximate Real &BPM", 36007},
};

constexpr FrameMenuItem ViewMenu[] = {
    {"&General", 32781}, {"&Patterns", 32782}, {"&Samples", 32783}, {"&Instruments", 32784},
    {"&Comments", 32839}, {nullptr, 0}, {"S&etup", MenuCommand::ViewOptions},
    {"&Main", MenuCommand::ToggleMainToolbar}, {"&Tree", MenuCommand::ToggleTree}, {nullptr, 0},
    {"Pl&ugin Manager", 33918}, {"Ch&annel Manager", 33905}, {"C&lipboard Manager", 43228},
    {"Song P&roperties", 38002}, {"&Zxx Macro Configuration", 32854}, {"&MIDI Mapping", 43156},
    {"Edit &History", 44452}, {"&Find ZIK Hacks in Song", 44456},
};

constexpr FrameMenuItem HelpMenu[] = {
    {"&Help...", MenuCommand::Help},
    {"&Example Modules", MenuCommand::ExampleFirst},
    {nullptr, 0},
    {"&Report a Bug", MenuCommand::ReportBug},
    {"Quaviro &Website", MenuCommand::Website},
    {"&Web Resources", MenuCommand::WebResources},
    {nullptr, 0},
    {"Check for &Updates", 44458},
    {"Show Settings Folder", MenuCommand::ShowSettingsFolder},
    {nullptr, 0},
    {"&About Quaviro", MenuCommand::About},
};

} // namespace

void CMainFrame::AddMenuItems(QMenu *menu, const FrameMenuItem *items, std::size_t count)
{
    for (std::size_t i = 0; i < count; i++)
    {
        const FrameMenuItem &item = items[i];
        if (item.label == nullptr)
            menu->addSeparator();
        else if (item.submenu != nullptr)
        {
            QMenu *submenu = menu->addMenu(QString::fromUtf8(item.label));
            submenu->menuAction()->setData(item.id);
            AddMenuItems(submenu, item.submenu, item.submenuCount);
            m_Router->WatchMenu(submenu);
        }
        else
            m_Router->AddAction(menu, QString::fromUtf8(item.label), item.id);
    }
}

QMenu *CMainFrame::AddMenu(const char *title, const FrameMenuItem *items, std::size_t count)
{
    QMenu *menu = menuBar()->addMenu(QString::fromLatin1(title));
    AddMenuItems(menu, items, count);
    m_Router->WatchMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, this, [this] {
        if (m_KeyHandler)
            m_KeyHandler->ResetModifierState();
    });
    return menu;
}

void CMainFrame::CreateMenus()
{
    m_FileMenu = AddMenu("&File", FileMenu, std::size(FileMenu));
    AddMenu("&Edit", EditMenu, std::size(EditMenu));
    AddMenu("&Play", PlayMenu, std::size(PlayMenu));
    AddMenu("&View", ViewMenu, std::size(ViewMenu));
    AddMenu("&Help", HelpMenu, std::size(HelpMenu));

    // The recent-file items stand between their separators; the one after them stays as the end mark.
    const QList<QAction *> actions = m_FileMenu->actions();
    for (qsizetype i = 0; i + 1 < actions.size(); i++)
    {
        if (actions[i]->data().toUInt() == MenuCommand::RecentFileFirst)
            m_RecentFilesEnd = actions[i + 1];
    }
}

QString CMainFrame::RecentFileMenuText(std::size_t index, const zik::ustring &path, const zik::ustring &songsFolder)
{
    QString prefix;
    if (index < 9)
        prefix = QStringLiteral("&%1 ").arg(index + 1);
    else if (index == 9)
        prefix = QStringLiteral("1&0 ");
    else
        prefix = QStringLiteral("%1 ").arg(index + 1);

    QString shown = ToQString(path);
    const QString folder = ToQString(songsFolder);
    if (!folder.isEmpty() && shown.startsWith(folder, Qt::CaseInsensitive))
        shown = shown.mid(folder.size());
    else if (shown.size() > 30)
    {
        // Keep the first two folders and the file: the rest is what a long path has in common with others.
        std::vector<qsizetype> separators;
        for (qsizetype i = 0; i < shown.size(); i++)
        {
            if (shown[i] == QLatin1Char('/') || shown[i] == QLatin1Char('\\'))
                separators.push_back(i);
        }
        if (separators.size() >= 3 && separators[1] < separators.back())
            shown = shown.left(separators[1] + 1) + QStringLiteral("...") + shown.mid(separators.back());
    }
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return prefix + shown;
}

void CMainFrame::RebuildRecentFilesMenu()
{
    if (!m_FileMenu || !m_RecentFilesEnd)
        return;
    for (QAction *action : m_FileMenu->actions())
    {
        const std::uint32_t id = action->data().toUInt();
        if (id >= MenuCommand::RecentFileFirst && id <= MenuCommand::RecentFileLast)
            delete action;
    }
    const std::vector<zik::FilePath> &list = m_Settings.m_RecentFiles;
    auto insert = [this](const QString &text, std::uint32_t id) {
        QAction *action = m_Router->AddAction(nullptr, text, id);
        action->setParent(m_FileMenu);
        m_FileMenu->insertAction(m_RecentFilesEnd, action);
    };
    if (list.empty())
    {
        insert(QStringLiteral("Recent File"), MenuCommand::RecentFileFirst);
        return;
    }
    const zik::ustring songs = m_Settings.m_SongsFolder.GetWorking().ToWide();
    const std::size_t count = std::min<std::size_t>(list.size(), MenuCommand::RecentFileLast - MenuCommand::RecentFileFirst + 1);
    for (std::size_t i = 0; i < count; i++)
        insert(RecentFileMenuText(i, list[i].ToWide(), songs), MenuCommand::RecentFileFirst + static_cast<std::uint32_t>(i));
}

void CMainFrame::AddToRecentFiles(const zik::FilePath &path)
{
    if (m_Services.addToRecentFiles)
    {
        m_Services.addToRecentFiles(path);
        return;
    }
    std::vector<zik::FilePath> &list = m_Settings.m_RecentFiles;
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int32_t>(0, m_Settings.m_MRUListLength.Get()));
    if (list.size() > limit)
        list.resize(limit);
    RebuildRecentFilesMenu();
}

void CMainFrame::RemoveFromRecentFiles(const zik::FilePath &path)
{
    if (m_Services.removeFromRecentFiles)
    {
        m_Services.removeFromRecentFiles(path);
        return;
    }
    std::vector<zik::FilePath> &list = m_Settings.m_RecentFiles;
    const auto it = std::find(list.begin(), list.end(), path);
    if (it != list.end())
        list.erase(it);
}

void CMainFrame::OpenRecentFile(std::size_t index)
{
    const std::vector<zik::FilePath> &list = m_Settings.m_RecentFiles;
    if (index >= list.size() || !m_Services.openDocument)
        return;
    // A copy: opening rearranges the list.
    const zik::FilePath path = list[index];
    m_Services.openDocument(path.ToWide());
}

std::vector<zik::FilePath> CMainFrame::ListModuleFolder(const zik::FilePath &programFolder,
                                                      const zik::FilePath &configFolder, const zik::ustring &subfolder,
                                                      std::size_t limit)
{
    std::vector<zik::FilePath> folders;
    if (!programFolder.empty())
        folders.push_back(programFolder + zik::FilePath(subfolder));
    // One folder is listed once; on Linux two names that differ in case are two folders.
    if (!configFolder.empty() && configFolder != programFolder)
        folders.push_back(configFolder + zik::FilePath(subfolder));
    std::vector<zik::FilePath> files;
    for (const zik::FilePath &folder : folders)
    {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder.ToStdPath(), ec))
            continue;
        for (std::filesystem::directory_iterator it(folder.ToStdPath(), ec), end; !ec && it != end; it.increment(ec))
        {
            if (files.size() >= limit)
                return files;
            std::error_code typeError;
            if (it->is_regular_file(typeError))
                files.push_back(zik::FilePath::FromStdPath(it->path()));
        }
    }
    return files;
}

void CMainFrame::BuildModuleListMenus()
{
    struct List
    {
        std::vector<zik::FilePath> &files;
        std::uint32_t base;
        const char16_t *subfolder;
        QMenu *parent;
    };
    QMenu *help = nullptr;
    for (QAction *top : menuBar()->actions())
    {
        if (top->menu() && top->menu()->title() == QStringLiteral("&Help"))
            help = top->menu();
    }
    const List lists[] = {{m_ExampleFiles, MenuCommand::ExampleFirst, u"ExampleSongs/", help},
                          {m_TemplateFiles, MenuCommand::TemplateFirst, u"TemplateModules/", m_FileMenu}};
    for (const List &list : lists)
    {
        if (!list.parent)
            continue;
        list.files = ListModuleFolder(m_Services.programFolder, m_Services.configFolder, list.subfolder,
                                      MenuCommand::ModuleListSize);
        // The item that stands for the list becomes its popup, in the same place and with the same label.
        QAction *item = nullptr;
        for (QAction *action : list.parent->actions())
        {
            if (action->data().toUInt() == list.base || (action->menu() && action->menu()->property("listBase").toUInt() == list.base))
                item = action;
        }
        if (!item)
            continue;
        auto *popup = new QMenu(item->text(), list.parent);
        popup->setProperty("listBase", list.base);
        list.parent->insertMenu(item, popup);
        if (item->menu())
            delete item->menu();
        else
            delete item;
        for (std::size_t i = 0; i < list.files.size(); i++)
        {
            QString name = ToQString(list.files[i].NamePart().ToWide());
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            m_Router->AddAction(popup, name, list.base + static_cast<std::uint32_t>(i));
        }
        if (list.files.empty())
            m_Router->AddAction(popup, QStringLiteral("No items found"), list.base);
        else
        {
            popup->addSeparator();
            m_Router->AddAction(popup, QStringLiteral("Browse..."), list.base + MenuCommand::ModuleListSize);
        }
        m_Router->WatchMenu(popup);
    }
}

void CMainFrame::OnExampleOrTemplate(std::uint32_t id)
{
    const bool isExample = id < MenuCommand::TemplateFirst;
    const std::uint32_t index = id - (isExample ? MenuCommand::ExampleFirst : MenuCommand::TemplateFirst);
    const std::vector<zik::FilePath> &files = isExample ? m_ExampleFiles : m_TemplateFiles;
    // A listed file and a browsed one alike become a song of their own without a file name: saving it never
    // writes over the example or template it came from.
    const auto openFrom = [this, isExample](const zik::FilePath &path)
    {
        std::error_code ec;
        const bool exists = std::filesystem::exists(path.ToStdPath(), ec);
        if (exists && !std::filesystem::is_directory(path.ToStdPath(), ec) && m_Services.openTemplate &&
            m_Services.openTemplate(path, isExample))
            return;
        MessageReport::Notification(u"The file '" + path.ToWide() + u"' " +
                                    (exists ? u"exists but can't be read." : u"does not exist."));
    };
    if (index < files.size())
    {
        openFrom(files[index]);
        return;
    }
    if (!m_Services.showOpenModulesDialog)
        return;
    const zik::FilePath start = isExample ? m_Services.programFolder + zik::FilePath(u"ExampleSongs")
                                          : m_Services.configFolder + zik::FilePath(u"TemplateModules");
    std::vector<zik::FilePath> chosen;
    if (!m_Services.showOpenModulesDialog(chosen, start))
        return;
    for (const zik::FilePath &file : chosen)
        openFrom(file);
}

void CMainFrame::ShowSetupSheet()
{
    if (m_SetupSheetOpen)
        return;
    m_SetupSheetOpen = true;
    {
        CSetupSheet sheet(this);
        const auto bypass = UserInteraction::EnterInputBypass();
        // What the user confirmed is in the settings file at once, not only once the program ends.
        if (sheet.exec() == QDialog::Accepted)
        {
            m_Settings.SaveSettings();
            m_Settings.GetContainer().Flush();
        }
        // Also after Cancel: edits on the Advanced page stand either way.
        m_Settings.PublishLibrarySettings();
    }
    m_SetupSheetOpen = false;
}

QString CMainFrame::HelpTopic(bool setupSheetOpen, int setupPage, const std::string &viewClass)
{
    if (setupSheetOpen)
    {
        static const char *const pages[] = {"Setup_General", "Setup_Soundcard",   "Setup_Mixer",  "Setup_DSP",
                                            "Setup_Samples", "Setup_Keyboard",    "Setup_Display", "Setup_MIDI",
                                            "Setup_Paths_Auto_Save", "Setup_Update", "Setup_Advanced", "Setup_Wine"};
        if (setupPage >= 0 && setupPage < static_cast<int>(std::size(pages)))
            return QString::fromLatin1(pages[setupPage]) + QStringLiteral(".html");
        return {};
    }
    static const std::pair<const char *, const char *> views[] = {
        {ViewClass::Globals, "General"},         {ViewClass::Pattern, "Patterns"}, {ViewClass::Sample, "Samples"},
        {ViewClass::Instrument, "Instruments"}, {ViewClass::Comments, "Comments"}, {"CModControlView", "Comments"}};
    for (const auto &[name, page] : views)
    {
        if (viewClass == name)
            return QString::fromLatin1(page) + QStringLiteral(".html");
    }
    return {};
}

void CMainFrame::OnHelp()
{
    const CChildFrame *child = CChildFrame::GetActiveFrame();
    const QString topic =
        HelpTopic(m_SetupSheetOpen, SetupPage::LastActive(), child ? child->GetViewClassName() : std::string());
    const QString manual = ToQString((m_Services.programFolder + zik::FilePath(ManualFolder)).ToWide());
    const QString page = manual + (topic.isEmpty() ? QStringLiteral("index.html") : topic);
    std::error_code ec;
    const bool found = std::filesystem::is_regular_file(std::filesystem::path(page.toStdString()), ec);
    const QUrl url = QUrl::fromLocalFile(page);
    const bool shown = found && (m_Services.openUrl ? m_Services.openUrl(url) : QDesktopServices::openUrl(url));
    if (!shown)
        MessageReport::Error(u"Could not find help file:\n" + FromQString(QDir::toNativeSeparators(manual)), this);
}

void CMainFrame::OnPluginManager()
{
    auto *manager = dynamic_cast<PluginManager *>(IDocumentHost::Current().PluginManager());
    if (manager == nullptr)
        return;
    CModDoc *document = FrameDocumentHost::Instance().ActiveModDoc();
    // The first empty slot of the active song is offered; without a song the dialog only manages the list.
    int slot = kMaxMixPlugins;
    if (document != nullptr)
    {
        const auto &mixSlots = document->GetSoundFile().m_MixPlugins;
        for (int i = 0; i < kMaxMixPlugins; i++)
        {
            if (!mixSlots[i].IsUsed() && mixSlots[i].instance == nullptr)
            {
                slot = i;
                break;
            }
        }
    }
    if (!m_Services.managePlugins)
        return;
    if (m_Services.managePlugins(*manager, document, slot, this) && document != nullptr &&
        FrameDocumentHost::Instance().ActiveModDoc() == document)
    {
        document->SetModified();
        document->UpdateAllViews(nullptr, UpdateHint(0x2B1), nullptr);
    }
}

void CMainFrame::OnAddSoundBank()
{
    FileDialogBuilder dialog;
    dialog.Load().AllowMultiSelect().ExtensionFilter(
        u"All Sound Banks|*.dls;*.sbk;*.sf2;*.mss|Downloadable Sounds Banks (*.dls)|*.dls;*.mss|"
        u"SoundFont 2.0 Banks (*.sf2)|*.sbk;*.sf2|All Files (*.*)|*.*||");
    if (!dialog.Show(this) || !m_Services.addSoundBank)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool allLoaded = true;
    for (const zik::ustring &file : dialog.GetFilenames())
        allLoaded = m_Services.addSoundBank(zik::FilePath(file)) && allLoaded;
    QApplication::restoreOverrideCursor();
    m_TreeBar->ModuleTree()->RefreshSoundBanks();
    if (!allLoaded)
        MessageReport::Error(u"At least one selected file was not a valid sound bank.", this);
}

void CMainFrame::OnImportMidiLibrary()
{
    FileDialogBuilder dialog;
    dialog.Load().ExtensionFilter(
        u"Text and INI files (*.txt,*.ini)|*.txt;*.ini;*.dls;*.sf2;*.sbk|Downloadable Sound Banks (*.dls)|*.dls;*.mss|"
        u"SoundFont 2.0 banks (*.sf2)|*.sbk;*.sf2|Gravis UltraSound (ultrasnd.ini)|ultrasnd.ini|All Files (*.*)|*.*||");
    if (!dialog.Show(this) || dialog.GetFirstFile().empty() || !m_Services.importMidiLibrary)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_Services.importMidiLibrary(zik::FilePath(dialog.GetFirstFile()));
    m_TreeBar->ModuleTree()->RefreshMidiLibrary();
    QApplication::restoreOverrideCursor();
}

void CMainFrame::ShowPlaybackState(IPlaybackDocument *document, const PlaybackNotification *notification)
{
    if (auto *adapter = dynamic_cast<FrameDocumentHost::Adapter *>(document))
        m_TreeBar->ModuleTree()->ShowPlaybackState(adapter->Document(), notification);
}

void CMainFrame::OpenWebPage(const char *address)
{
    const QUrl url(QString::fromLatin1(address));
    const bool opened = m_Services.openUrl ? m_Services.openUrl(url) : ShellOpenPath(FromQString(url.toString()));
    // Without a browser the user can still copy the address.
    if (!opened)
        MessageReport::Information(u"No web browser could be started. The address is:\n" + FromQString(url.toString()),
                                   this);
}

void CMainFrame::ShowSettingsFolder()
{
    const zik::ustring folder = m_Services.configFolder.ToWide();
    const bool opened = m_Services.openUrl ? m_Services.openUrl(QUrl::fromLocalFile(ToQString(folder)))
                                           : ShellOpenPath(folder);
    if (!opened)
        MessageReport::Information(u"No file manager could be started to show the settings folder. Its path is:\n" +
                                       FromQString(QDir::toNativeSeparators(ToQString(folder))),
                                   this);
}

void CMainFrame::CreateToolBar()
{
    CMainToolBar::Hooks hooks;
    hooks.playingSong = [this]() -> CSoundFile * {
        CSoundFile *song = m_Playback->GetSoundFilePlaying();
        return song == &m_Playback->GetPreviewSong() ? nullptr : song;
    };
    hooks.activeSong = [this]() -> const CSoundFile * {
        IPlaybackDocument *active = GetActiveDocument();
        return active ? &active->GetSoundFile() : nullptr;
    };
    hooks.setInitialTempo = [this](std::uint32_t tempo) {
        IFrameDocument *document = m_Documents ? m_Documents->GetActiveDocument() : nullptr;
        IPlaybackDocument *playback = document ? document->GetPlaybackDocument() : nullptr;
        if (!playback)
            return;
        CSoundFile &song = playback->GetSoundFile();
        {
            // As the General page stores it: the player reads both, the play state on every tick.
            AudioCriticalSection lock;
            song.m_DefaultTempo = tempo;
            song.m_PlayState.tempo = tempo;
        }
        document->SetModified();
        document->UpdateAllViews(UpdateHint::ForGeneral(UpdateHint::General).Raw());
    };
    hooks.ctrlHeld = [this] {
        if (m_Services.ctrlHeld)
            return m_Services.ctrlHeld();
        return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    };
    hooks.speedShown = [this](CSoundFile &song) {
        // The instrument envelopes show ticks: the document that plays redraws them.
        if (!m_Documents)
            return;
        for (IFrameDocument *document : m_Documents->GetDocuments())
        {
            IPlaybackDocument *playback = document ? document->GetPlaybackDocument() : nullptr;
            if (playback && &playback->GetSoundFile() == &song)
                Messages::Notify(this, Message{WindowMessage::UpdateViews, document->GetSerial(), 0x1A0, {}});
        }
    };
    hooks.optionsChanged = [this] { Messages::Post(this, Message{WindowMessage::SettingsChanged, 2, 0, {}}); };
    hooks.midiDevices = [this] {
        std::vector<QString> names;
        for (const std::string &port : m_Midi->Ports())
            names.push_back(QString::fromStdString(port));
        return names;
    };
    hooks.configuredMidiDevice = [this] { return m_Settings.GetMidiInputDevice(); };
    hooks.chooseMidiDevice = [this](std::uint32_t device) {
        CloseMidiInputDevice();
        m_Settings.SetMidiInputDevice(device);
        OpenMidiInputDevice(true);
    };
    hooks.baseOctaveChanged = [this](int octave) { m_Midi->SetBaseOctave(octave); };
    hooks.clearClips = [this] {
        m_Playback->GetInputVU().ResetClip();
        m_Playback->GetOutputVU().ResetClip();
    };
    QMenu *newMenu = m_FileMenu && !m_FileMenu->actions().isEmpty() ? m_FileMenu->actions().front()->menu() : nullptr;
    m_ToolBar = new CMainToolBar(*m_Router, newMenu, std::move(hooks), this);
    m_ToolBar->GetVU()->SetColours(&m_VuColours);
    m_ToolBar->SetFlatButtons((m_Settings.m_PatternSetup.Get() & 0x100) != 0);
    addToolBar(m_ToolBar);
}

void CMainFrame::UpdateColours()
{
    const auto &colours = m_Settings.m_Colors;
    m_VuColours = BuildVuColourTable(colours[17], colours[18], colours[19]);
    if (m_ToolBar && m_ToolBar->GetVU())
        m_ToolBar->GetVU()->update();
}

int CMainFrame::GetBaseOctave() const
{
    return m_ToolBar->GetShownOctave();
}

bool CMainFrame::SetBaseOctave(int octave)
{
    if (!m_ToolBar->SetBaseOctave(octave))
        return false;
    m_Midi->SetBaseOctave(octave);
    return true;
}

bool CMainFrame::OpenMidiInputDevice(bool ask)
{
    return m_Midi->Open(ask);
}

void CMainFrame::CloseMidiInputDevice()
{
    m_Midi->Close();
}

bool CMainFrame::IsMidiInputOpen() const
{
    return m_Midi->IsOpen();
}

std::uint32_t CMainFrame::PlayingSongFlags(const CSoundFile &song) const
{
    // The audio thread rewrites the song's flags as it renders (a step ends paused, a break, the end).
    AudioCriticalSection lock(m_Playback->AudioMutex());
    return song.m_SongFlags;
}

bool CMainFrame::IsSongRunning() const
{
    const CSoundFile *song = m_Playback->GetSoundFilePlaying();
    return song && !(PlayingSongFlags(*song) & SongFlag::Paused);
}

void CMainFrame::SetCurrentSong(CSoundFile *song)
{
    // The preview song, and a song started paused to sound the notes typed while stopped, leave the toolbar
    // stopped; the meter still shows what they sound.
    if (song == &m_Playback->GetPreviewSong() || (song && (PlayingSongFlags(*song) & SongFlag::Paused)))
        song = nullptr;
    m_ToolBar->SetCurrentSong(song);
    m_ToolBar->GetVU()->SetPlaying(m_Playback->IsPlaying());
}

void CMainFrame::RedrawMasterMeter(const MasterMeter &meter, bool)
{
    CStereoVU *vu = m_ToolBar->GetVU();
    vu->SetValues(meter.GetValues(), meter.GetCount(), meter.HasMoreThanTwoChannels());
    vu->SetPlaying(m_Playback->IsPlaying());
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // The messages take what the fields leave; a long one is shortened in the middle (its start says what
    // happened, its end how it ended), and its whole text is the pane's tool tip and accessible name.
    m_MessagePane = new QLabel(bar);
    m_MessagePane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_MessagePane->installEventFilter(this);
    bar->addWidget(m_MessagePane, 1);
    for (std::size_t i = 0; i < m_Panes.size(); i++)
    {
        m_Panes[i] = new StatusField(bar);
        m_Panes[i]->setObjectName(QString::number(PaneIds[i]));
        Reserve(m_Panes[i], QString::fromLatin1(PaneTemplates[i]));
        bar->addPermanentWidget(m_Panes[i]);
    }
}

void CMainFrame::RestoreBarState()
{
    // Kept as hex text: its length varies, and a binary record is read only at a length known beforehand.
    const SettingValue stored =
        m_Settings.GetContainer().Read(SettingPath(u"Toolbars", u"QtState"), SettingValue(zik::ustring{}, "QtState"));
    if (stored.GetType() != SettingType::String || stored.AsString().empty())
        return;
    const QByteArray state = QByteArray::fromHex(QString::fromStdU16String(stored.AsString()).toLatin1());
    if (!state.isEmpty())
        restoreState(state);
}

void CMainFrame::SaveBarState()
{
    const QByteArray state = saveState().toHex();
    m_Settings.GetContainer().Write(SettingPath(u"Toolbars", u"QtState"),
                                    SettingValue(QString::fromLatin1(state).toStdU16String(), "QtState"));
}

void CMainFrame::SetInfoPaneText(std::uint32_t pane, const zik::ustring &text)
{
    for (std::size_t i = 0; i < 3; i++)
    {
        if (PaneIds[i] == pane)
        {
            // The panes hold at most 511 characters, as the fixed buffers they stand for did. Views refresh them
            // on every cursor move: an unchanged text leaves the label alone, so that it does not flicker.
            zik::ustring clipped = text.substr(0, 511);
            if (clipped == m_StatusTexts[i])
                return;
            m_StatusTexts[i] = std::move(clipped);
            const QString shown = ToQString(m_StatusTexts[i]);
            m_Panes[i]->setText(shown);
            // A field grows to hold its text rather than running into the next one; it never shrinks below
            // its template, so that the fields do not jump about as the cursor moves.
            Reserve(m_Panes[i], shown);
        }
    }
}

void CMainFrame::SetHelpText(const QString &text, QWidget *over)
{
    if (m_HelpOwner)
        m_HelpOwner->removeEventFilter(this);
    disconnect(m_HelpOwnerGone);
    m_HelpText = text;
    m_HelpOwner = text.isEmpty() ? nullptr : over;
    if (m_HelpOwner)
    {
        // A control that goes while the pointer is over it sends no leave; its help goes with it.
        m_HelpOwner->installEventFilter(this);
        m_HelpOwnerGone = connect(m_HelpOwner, &QObject::destroyed, this, [this] { SetHelpText(QString()); });
    }
    ShowMessagePane();
}

void CMainFrame::SetStatusMessage(const QString &text)
{
    m_StatusMessage = text;
    ShowMessagePane();
}

void CMainFrame::ShowMessagePane()
{
    const QString &shown = m_HelpText.isEmpty() ? m_StatusMessage : m_HelpText;
    // A pane without room for even the ellipsis (not laid out yet) keeps the whole text, cut at its edge.
    const int room = m_MessagePane->contentsRect().width();
    const QString fitted = room > 0 ? m_MessagePane->fontMetrics().elidedText(shown, Qt::ElideMiddle, room) : shown;
    m_MessagePane->setText(fitted.isEmpty() ? shown : fitted);
    m_MessagePane->setToolTip(shown);
    m_MessagePane->setAccessibleName(shown);
}

bool CMainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::WindowTitleChange && m_SettingTitle)
        return true;
    if (watched == m_MessagePane && event->type() == QEvent::Resize)
        ShowMessagePane();
    if (watched == m_HelpOwner && (event->type() == QEvent::Leave || event->type() == QEvent::Hide ||
                                   event->type() == QEvent::EnabledChange))
        SetHelpText(QString());
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::event(QEvent *event)
{
    // The controls' own status tips share the message pane with the views' help; Qt sends an empty tip when the
    // pointer leaves such a control, which brings back the status message too.
    if (event->type() == QEvent::StatusTip)
    {
        SetHelpText(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

QString CMainFrame::GetPaneText(std::uint32_t pane) const
{
    for (std::size_t i = 0; i < m_Panes.size(); i++)
    {
        if (PaneIds[i] == pane)
            return m_Panes[i]->text();
    }
    // The whole message, however much of it the pane has room for.
    return m_MessagePane->toolTip();
}

// ---- Title and status ----------------------------------------------------------------------------------------

QString CMainFrame::FrameTitle(const QString &appTitle, bool childActive, bool /*childMaximised*/,
                               const IFrameDocument *document, const QString &childTitle)
{
    // One shape, maximised or not: the document's own title, which follows a save under another name.
    if (childActive && document)
        return appTitle + QStringLiteral(" - ") + ToQString(document->GetTitle()) +
               (document->IsModified() ? QStringLiteral("*") : QString());
    if (childActive && !childTitle.isEmpty())
        return appTitle + QStringLiteral(" - ") + childTitle;
    return appTitle;
}

void CMainFrame::OnUpdateFrameTitle()
{
    QMdiSubWindow *child = m_MdiArea->activeSubWindow();
    IFrameDocument *document = m_Documents ? m_Documents->GetActiveDocument() : nullptr;
    const QString title = FrameTitle(m_AppTitle, child != nullptr, child && child->isMaximized(), document,
                                     child ? child->windowTitle() : QString());
    if (title == windowTitle())
        return;
    m_SettingTitle = true;
    // A maximised song window watches this window's title and answers every change of it by appending
    // " - [its own title]", which named the song twice. This window's own filter goes in front of it (installing
    // again moves it there) and keeps the change from it: the title is the one built here, in every state.
    installEventFilter(this);
    setWindowTitle(title);
    m_SettingTitle = false;
}

QString CMainFrame::PlayTimeText(std::uint32_t seconds, int pattern, std::uint32_t mixedChannels)
{
    QString text = QString::asprintf("%u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    if (pattern >= 0)
    {
        const char *pad = pattern < 10 ? "  " : pattern < 100 ? " " : "";
        text += QString::asprintf(" [%s%d]", pad, pattern);
        text += QString::asprintf(" %uch", mixedChannels);
    }
    return text;
}

void CMainFrame::RefreshPlayTimePane()
{
    int pattern = -1;
    const CSoundFile *song = m_Playback->GetSoundFilePlaying();
    if (song && song != &m_Playback->GetPreviewSong())
    {
        AudioCriticalSection lock(m_Playback->AudioMutex());
        if (!(song->m_SongFlags & (SongFlag::Paused | SongFlag::Step)) &&
            song->m_PlayState.pattern < song->m_Patterns.Size())
            pattern = song->m_PlayState.pattern;
    }
    const QString text = PlayTimeText(m_Playback->m_PlayTimeSeconds, pattern, m_Playback->m_MixedChannelsShown);
    if (m_Panes[3]->text() == text)
        return;
    m_Panes[3]->setText(text);
    Reserve(m_Panes[3], text);
}

void CMainFrame::OnTimer1()
{
    RenderFaults::ReportPending();
    m_Playback->IdleHandlerSounddevice();
    m_Midi->CheckPorts();
    // A song that only sounds note previews (started paused) does not count as playing time.
    const CSoundFile *song = m_Playback->GetSoundFilePlaying();
    if (song && !(PlayingSongFlags(*song) & SongFlag::Paused))
    {
        m_Playback->PrepareSongEnd();
        std::uint32_t rate = 0, frames = 0;
        {
            // The audio thread advances the count while it renders.
            AudioCriticalSection lock(m_Playback->AudioMutex());
            rate = song->m_MixerSettings.mixRate;
            frames = song->m_PlayState.renderedFrameCount;
        }
        if (rate != 0)
        {
            const std::uint32_t seconds = frames / rate;
            if (seconds != m_Playback->m_PlayTimeSeconds)
            {
                m_Playback->m_PlayTimeSeconds = seconds;
                m_Playback->m_MixedChannelsShown = m_Playback->GetMixedChannelsReported();
            }
        }
    }
    // Also after Stop and Play from Start, which put the shown time back to zero.
    RefreshPlayTimePane();
    // While nothing plays the toolbar follows the active song and its edits.
    if (!IsSongRunning())
        SetCurrentSong(nullptr);
}

bool CMainFrame::IsNotificationTimerRunning() const
{
    return m_NotifyTimer->isActive();
}

bool CMainFrame::OnQueryEndSession()
{
    std::size_t modified = 0;
    if (m_Documents)
    {
        for (const IFrameDocument *document : m_Documents->GetDocuments())
            modified += (document && document->IsModified()) ? 1 : 0;
    }
    m_ShutdownBlockReason.clear();
    if (modified == 0)
        return true;
    m_ShutdownBlockReason = QString::fromLatin1("There %1 %2 unsaved file%3.")
                                .arg(modified == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                                .arg(modified)
                                .arg(modified == 1 ? QString() : QStringLiteral("s"));
    return false;
}

void CMainFrame::ApplyGeneralSettings()
{
    m_Playback->ApplyAudioSettingsToPlayingSong();
    // The tree's click behaviour, playing marks and row numbers, and the toolbar's button style, without a restart.
    if (m_TreeBar)
        m_TreeBar->OnOptionsChanged();
    if (m_ToolBar)
        m_ToolBar->SetFlatButtons((m_Settings.m_PatternSetup.Get() & 0x100) != 0);
    if (m_Documents)
    {
        for (IFrameDocument *document : m_Documents->GetDocuments())
            document->UpdateAllViews(2);
    }
}

// ---- The playback host ---------------------------------------------------------------------------------------

std::unique_ptr<SoundDevice::IBase> CMainFrame::CreateSoundDevice(const SoundDevice::Identifier &identifier)
{
    if (m_Services.createDevice)
        return m_Services.createDevice(identifier);
    SoundDevice::Manager *manager = m_Services.soundDevices ? m_Services.soundDevices() : nullptr;
    return manager ? manager->CreateSoundDevice(identifier) : nullptr;
}

void CMainFrame::ShowError(const zik::ustring &text)
{
    MessageReport::Error(text);
}

void CMainFrame::ShowDeviceMessage(std::int32_t level, const zik::ustring &text)
{
    // The device's levels are the box kinds: 1 error, 2 warning, 4 information.
    const MessageKind kind = level == SoundDevice::MessageLevelError     ? MessageKind::Error
                             : level == SoundDevice::MessageLevelWarning ? MessageKind::Warning
                                                                         : MessageKind::Information;
    MessageReport::Message(kind, text);
}

std::vector<SoundDevice::Identifier> CMainFrame::DevicesListedAfter(const SoundDevice::Identifier &identifier)
{
    std::vector<SoundDevice::Identifier> after;
    SoundDevice::Manager *manager = m_Services.soundDevices ? m_Services.soundDevices() : nullptr;
    if (!manager)
        return after;
    const std::vector<SoundDevice::DeviceInfo> &devices = manager->GetDeviceInfos();
    const std::int32_t at = manager->FindDeviceIndex(identifier);
    for (std::size_t i = at < 0 ? 0 : static_cast<std::size_t>(at) + 1; i < devices.size(); i++)
    {
        const SoundDevice::Identifier candidate = devices[i].GetIdentifier();
        if (candidate != identifier && !manager->IsMarkedUnavailable(candidate))
            after.push_back(candidate);
    }
    return after;
}

zik::ustring CMainFrame::DeviceDisplayName(const SoundDevice::Identifier &identifier)
{
    SoundDevice::Manager *manager = m_Services.soundDevices ? m_Services.soundDevices() : nullptr;
    return manager ? manager->GetDisplayName(identifier) : identifier;
}

void CMainFrame::ReListDevices()
{
    if (SoundDevice::Manager *manager = m_Services.soundDevices ? m_Services.soundDevices() : nullptr)
        manager->ReEnumerate();
}

void CMainFrame::ShowStatusText(const zik::ustring &text)
{
    SetStatusMessage(ToQString(text));
}

void CMainFrame::StartNotificationTimer(std::uint32_t milliseconds)
{
    if (!m_NotifyTimer->isActive())
        m_NotifyTimer->start(static_cast<int>(milliseconds));
}

void CMainFrame::StopNotificationTimer()
{
    m_NotifyTimer->stop();
}

void CMainFrame::PostStopCommand()
{
    // Routed like the menu command, to the active document first.
    QMetaObject::invokeMethod(this, [this] { m_Router->Execute(MenuCommand::Stop); }, Qt::QueuedConnection);
}

IPlaybackDocument *CMainFrame::GetActiveDocument()
{
    IFrameDocument *active = m_Documents ? m_Documents->GetActiveDocument() : nullptr;
    return active ? active->GetPlaybackDocument() : nullptr;
}

// ---- Messages ------------------------------------------------------------------------------------------------

std::intptr_t CMainFrame::OnWindowMessage(const Message &message)
{
    switch (message.id)
    {
    case WindowMessage::UpdatePosition:
        if (const auto *record = std::any_cast<PlaybackNotification>(&message.payload))
            m_Playback->OnUpdatePosition(*record);
        return 0;
    case WindowMessage::SettingsChanged:
        if (m_Documents)
        {
            for (IFrameDocument *document : m_Documents->GetDocuments())
                document->UpdateAllViews(2);
        }
        return 0;
    case WindowMessage::KeyCommand:
        return OnKeyCommand(static_cast<std::uint32_t>(message.wParam), static_cast<std::uintptr_t>(message.lParam));
    case WindowMessage::UpdateViews:
    case WindowMessage::UpdateFrameTitle:
    {
        // By serial number: a document closed in the meantime is simply not found.
        IFrameDocument *document =
            m_Documents ? m_Documents->FindDocument(static_cast<std::uint32_t>(message.wParam)) : nullptr;
        if (!document)
            return 0;
        if (message.id == WindowMessage::UpdateViews)
            document->UpdateAllViews(static_cast<std::uint32_t>(message.lParam));
        else
        {
            document->UpdateFrameCounts();
            OnUpdateFrameTitle();
        }
        return 1;
    }
    default:
        return 0;
    }
}

void CMainFrame::SetModuleTrees(IKeyCommandTarget *first, IKeyCommandTarget *second)
{
    m_Trees[0] = first;
    m_Trees[1] = second;
}

std::intptr_t CMainFrame::RouteKeyCommand(std::uint32_t command, std::uintptr_t event)
{
    const bool treeFocus = (m_Trees[0] && m_Trees[0]->HasKeyboardFocus()) || (m_Trees[1] && m_Trees[1]->HasKeyboardFocus());
    if (treeFocus)
    {
        for (IKeyCommandTarget *tree : m_Trees)
        {
            if (tree && tree->HasKeyboardFocus())
                return tree->OnKeyCommand(command, event);
        }
        return 0;
    }
    if (m_NoteMapFocus)
        return m_NoteMapFocus->OnKeyCommand(command, event);
    if (m_OrderListFocus)
        return m_OrderListFocus->OnKeyCommand(command, event);
    if (IKeyCommandTarget *view = m_Documents ? m_Documents->GetActiveViewKeyTarget() : nullptr)
        return view->OnKeyCommand(command, event);
    return -1;
}

std::intptr_t CMainFrame::OnKeyCommand(std::uint32_t command, std::uintptr_t event)
{
    switch (command)
    {
    case 0: m_Router->Execute(MenuCommand::FileNew); return command;
    case 1: m_Router->Execute(MenuCommand::FileOpen); return command;
    case 4: m_Router->Execute(MenuCommand::FileCloseAll); return command;
    case 13: m_MdiArea->activatePreviousSubWindow(); return command;
    case 14: m_MdiArea->activateNextSubWindow(); return command;
    case 15: m_Router->Execute(32824); return command;
    case 16: m_Router->Execute(32844); return command;
    case 18: m_Router->Execute(MenuCommand::Pause); return command;
    case 29: m_Router->Execute(MenuCommand::MidiRecord); return command;
    case 48: OnCommand(MenuCommand::ToggleMainToolbar); return command;
    case 49: OnCommand(MenuCommand::ToggleTree); return command;
    case 50: m_Router->Execute(MenuCommand::ViewOptions); return command;
    case 52: m_Router->Execute(33918); return command;
    case 59: m_Router->Execute(MenuCommand::Help); return command;
    case 62: OnCommand(MenuCommand::OctaveDown); return command;
    case 63: OnCommand(MenuCommand::OctaveUp); return command;
    default: break;
    }
    if (command >= kcSetBaseOctave0 && command <= kcSetBaseOctave8)
    {
        SetBaseOctave(static_cast<int>(command) - kcSetBaseOctave0);
        return command;
    }
    const bool routed = command == 2 || command == 8 || command == 10 || (command >= 30 && command <= 41) ||
                        command == 55 || command == 60 || command == 61 || command >= 64;
    if (routed)
        return RouteKeyCommand(command, event);
    if (command == 58)
    {
        // Tree bar and editors take the focus in turn; both come with their windows.
        return command;
    }
    if (IFrameDocument *active = m_Documents ? m_Documents->GetActiveDocument() : nullptr)
        return active->OnKeyCommand(command, event);
    if (command == 17 || command == 19)
    {
        m_Playback->StopSoundFile(&m_Playback->GetPreviewSong());
        return command;
    }
    return 0;
}

// ---- Commands ------------------------------------------------------------------------------------------------

bool CMainFrame::OnUpdateCommandUI(std::uint32_t id, CommandUI &ui)
{
    if (id >= MenuCommand::RecentFileFirst && id <= MenuCommand::RecentFileLast)
    {
        ui.enabled = !m_Settings.m_RecentFiles.empty();
        return true;
    }
    if (id >= MenuCommand::ExampleFirst && id <= MenuCommand::TemplateFirst + MenuCommand::ModuleListSize)
    {
        // "No items found" stands greyed on the first id of an empty list.
        const bool isExample = id < MenuCommand::TemplateFirst;
        ui.enabled = !(isExample ? m_ExampleFiles : m_TemplateFiles).empty();
        return true;
    }
    switch (id)
    {
    case MenuCommand::FileNew: return static_cast<bool>(m_Services.newDocument);
    case MenuCommand::AppExit:
    case MenuCommand::OctaveUp:
    case MenuCommand::OctaveDown:
    case MenuCommand::ViewOptions:
    case MenuCommand::Help:
    case MenuCommand::ReportBug:
    case MenuCommand::Website:
    case MenuCommand::WebResources:
    case MenuCommand::ShowSettingsFolder:
        return true;
    case MenuCommand::AddSoundBank: return static_cast<bool>(m_Services.addSoundBank);
    case MenuCommand::ImportMidiLibrary: return static_cast<bool>(m_Services.importMidiLibrary);
    case MenuCommand::ClipboardManager: return true;
    case kPluginManagerCommand: return true;
    case MenuCommand::MidiRecord: ui.checked = m_Midi->IsOpen(); return true;
    case MenuCommand::PanicStop: ui.enabled = m_Playback->IsPlaying(); return true;
    case MenuCommand::ToggleMainToolbar: ui.checked = !m_ToolBar->isHidden(); return true;
    case MenuCommand::ToggleTree: ui.checked = !m_TreeBar->isHidden(); return true;
    case MenuCommand::Stop:
    case MenuCommand::Pause: ui.enabled = IsSongRunning(); return true;
    case MenuCommand::PlayPause:
    case MenuCommand::PlayFromStart: ui.enabled = m_Playback->IsPlaying() || GetActiveDocument() != nullptr; return true;
    default: return false;
    }
}

bool CMainFrame::OnCommand(std::uint32_t id)
{
    if (id >= MenuCommand::RecentFileFirst && id <= MenuCommand::RecentFileLast)
    {
        OpenRecentFile(id - MenuCommand::RecentFileFirst);
        return true;
    }
    if (id >= MenuCommand::ExampleFirst && id <= MenuCommand::TemplateFirst + MenuCommand::ModuleListSize)
    {
        OnExampleOrTemplate(id);
        return true;
    }
    // New, Open and Close All belong to the application, which comes after the frame on the route.
    switch (id)
    {
    case MenuCommand::FileNew:
        if (!m_Services.newDocument)
            return false;
        m_Services.newDocument();
        return true;
    case MenuCommand::AppExit: close(); return true;
    case MenuCommand::ViewOptions: ShowSetupSheet(); return true;
    case MenuCommand::MidiRecord:
        if (m_Midi->IsOpen())
            CloseMidiInputDevice();
        else
            OpenMidiInputDevice(true);
        return true;
    case MenuCommand::Help: OnHelp(); return true;
    case MenuCommand::AddSoundBank: OnAddSoundBank(); return true;
    case MenuCommand::ImportMidiLibrary: OnImportMidiLibrary(); return true;
    case MenuCommand::ClipboardManager:
        if (m_Services.showClipboardManager)
            m_Services.showClipboardManager(this);
        return true;
    case kPluginManagerCommand: OnPluginManager(); return true;
    case MenuCommand::ReportBug: OpenWebPage(BugTrackerAddress); return true;
    case MenuCommand::Website: OpenWebPage(WebsiteAddress); return true;
    case MenuCommand::WebResources: OpenWebPage(WebResourcesAddress); return true;
    case MenuCommand::ShowSettingsFolder: ShowSettingsFolder(); return true;
    case MenuCommand::PanicStop:
        // Silences whatever plays: the playing document's voices, and the preview.
        if (IPlaybackDocument *playing = m_Playback->GetModPlaying())
            playing->Panic();
        return true;
    // Hidden or not, whether or not the window shows yet.
    case MenuCommand::ToggleMainToolbar: m_ToolBar->setVisible(m_ToolBar->isHidden()); return true;
    case MenuCommand::ToggleTree: m_TreeBar->setVisible(m_TreeBar->isHidden()); return true;
    case MenuCommand::OctaveUp:
    case MenuCommand::OctaveDown:
    {
        const int octave = GetBaseOctave() < 0 ? 4 : GetBaseOctave();
        if (id == MenuCommand::OctaveUp && octave < 8)
            SetBaseOctave(octave + 1);
        else if (id == MenuCommand::OctaveDown && octave > 0)
            SetBaseOctave(octave - 1);
        return true;
    }
    // Playback when no document on the route took the command: what plays stops or pauses, and the active
    // document plays.
    case MenuCommand::Stop: m_Playback->StopMod(nullptr); return true;
    case MenuCommand::Pause: m_Playback->PauseMod(nullptr); return true;
    case MenuCommand::PlayPause:
    case MenuCommand::PlayFromStart:
    {
        IPlaybackDocument *document = GetActiveDocument();
        if (id == MenuCommand::PlayPause && m_Playback->IsPlaying())
        {
            m_Playback->PauseMod(nullptr);
            return true;
        }
        if (!document)
            return true;
        if (id == MenuCommand::PlayFromStart || m_Playback->GetModPlaying() != document)
        {
            m_Playback->StopMod(nullptr);
            AudioCriticalSection lock;
            document->GetSoundFile().ResetPlayState();
            document->GetSoundFile().m_PlayState.renderedFrameCount = 0;
        }
        m_Playback->PlayMod(document);
        return true;
    }
    default: return false;
    }
}

// ---- Window events -------------------------------------------------------------------------------------------

void CMainFrame::ApplyStoredPlacement()
{
    // Our own fixed 44-byte record: length, flags, show state, minimised and maximised positions, normal rectangle.
    // A shorter or foreign record says nothing usable, and the window keeps its place.
    // The default's length is the length read: an empty default would read nothing at all.
    const SettingValue stored = m_Settings.GetContainer().Read(
        SettingPath(u"Display", u"WindowPlacement"),
        SettingValue(SettingValue::Bytes(AppSettings::WindowPlacementSize, 0), "WINDOWPLACEMENT"));
    if (stored.GetType() != SettingType::Binary)
        return;
    const SettingValue::Bytes &bytes = stored.AsBinary();
    if (bytes.size() < AppSettings::WindowPlacementSize)
        return;
    std::int32_t fields[11];
    std::memcpy(fields, bytes.data(), sizeof(fields));
    if (fields[0] != static_cast<std::int32_t>(AppSettings::WindowPlacementSize))
        return;
    const QRect normal(QPoint(fields[7], fields[8]), QPoint(fields[9] - 1, fields[10] - 1));
    if (normal.width() >= 100 && normal.height() >= 100 && normal.width() <= 32767 && normal.height() <= 32767)
        setGeometry(OnExistingScreen(normal));
    if (fields[2] == 3)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void CMainFrame::StorePlacement()
{
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const std::int32_t fields[11] = {static_cast<std::int32_t>(AppSettings::WindowPlacementSize),
                                     0,
                                     isMaximized() ? 3 : 1,
                                     -1,
                                     -1,
                                     -1,
                                     -1,
                                     normal.left(),
                                     normal.top(),
                                     normal.right() + 1,
                                     normal.bottom() + 1};
    std::memcpy(m_Settings.m_WindowPlacement.data(), fields, sizeof(fields));
}

void CMainFrame::showEvent(QShowEvent *event)
{
    if (!m_PlacementApplied)
    {
        m_PlacementApplied = true;
        ApplyStoredPlacement();
        // A dock's width belongs to the window's layout: set it there, as the tree bar's own size is ignored.
        const int stored = m_Settings.m_MDITreeWidth.Get();
        if (stored > 0)
        {
            const int dpi = m_TreeBar->logicalDpiX() > 0 ? m_TreeBar->logicalDpiX() : 96;
            resizeDocks({m_TreeBar}, {stored * dpi / 96 + CModTreeBar::SplitterWidth}, Qt::Horizontal);
        }
    }
    QMainWindow::showEvent(event);
}

bool CMainFrame::OnClose()
{
    if (m_Closed)
        return true;
    if (m_Documents)
    {
        // Without the dialog about every modified song, each one asks in turn; either way none closes unsaved
        // without the user's word.
        const bool oneDialog = !(m_Settings.m_PatternSetup.Get() & PatternSetupNoModernCloseDialog);
        if (!(oneDialog ? m_Documents->QueryCloseAll() : m_Documents->CloseAllAskingEach()))
            return false;
    }
    Shutdown();
    return true;
}

void CMainFrame::Shutdown()
{
    if (m_Closed)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_Playback->IsPlaying())
        m_Playback->PauseMod(nullptr);
    m_Playback->DeleteDevice();
    m_Midi->Close();
    SaveBarState();
    StorePlacement();
    m_Settings.SaveSettings();
    QApplication::restoreOverrideCursor();
    m_Timer1->stop();
    m_KeyboardHook.reset();
    m_Closed = true;
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (OnClose())
        event->accept();
    else
        event->ignore();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    activateWindow();
    raise();
    for (const QUrl &url : event->mimeData()->urls())
    {
        if (url.isLocalFile() && m_Services.openDocument)
            m_Services.openDocument(FromQString(url.toLocalFile()));
    }
    event->acceptProposedAction();
}
