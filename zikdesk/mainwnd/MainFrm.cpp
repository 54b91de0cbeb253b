#include "zikdesk/mainwnd/MainFrm.h"

#include "common/Version.h"
#include "sounddev/SoundDeviceManager.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/app/AppSettings.h"
#include "zikdesk/mainwnd/FrameDocumentHost.h"
#include "zikdesk/mainwnd/IPlaybackDocument.h"
#include "zikdesk/dialogs/MessageReport.h"
#include "zikdesk/mainwnd/VuColours.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/views/MainFrameViews.h"

#include <QApplication>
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
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cstring>

CMainFrame *CMainFrame::s_Instance = nullptr;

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
constexpr std::uint32_t PatternSetupNoModernCloseDialog = 0x200000;

// Widths of the status panes: what the widest text of each looks like.
constexpr const char *PaneTemplates[4] = {
    "Chn:999; Vol:FF; Mac:F; Cut:FF; Res:FF; Pan:FF-S",
    "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
    "Row 000, Col 000",
    "00:00:00 [999] 999ch",
};
constexpr std::uint32_t PaneIds[4] = {StatusPane::Info, StatusPane::Cursor2, StatusPane::Cursor,
                                      StatusPane::PlayTime};

} // namespace

CMainFrame::CMainFrame(Services services)
    : m_Services(std::move(services)), m_Settings(*m_Services.settings),
      m_Playback(std::make_unique<PlaybackController>(*this, *m_Services.settings))
{
    s_Instance = this;
    setObjectName(QStringLiteral("MainFrame"));
    m_AppTitle = QString::fromLatin1("Quaviro");
    setWindowTitle(m_AppTitle);
    resize(1024, 700);
    setAcceptDrops(true);

    m_Router = std::make_unique<CommandRouter>([this] {
        std::vector<ICommandTarget *> route;
        if (m_ChildRoute)
            route = m_ChildRoute();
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
    QObject::connect(m_MdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *) { OnUpdateFrameTitle(); });

    CreateMenus();
    CreateToolBar();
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
}

CMainFrame::~CMainFrame()
{
    if (FrameDocumentHost::Instance().MainWindow() == this)
        FrameDocumentHost::Instance().Attach(nullptr);
    SetCurrentSoundDeviceSource(nullptr);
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
    m_AppTitle = QString::fromLatin1("Quaviro ") + ToQString(zik::VersionNumber::ToText(zik::VersionNumber::Current()));
    OnUpdateFrameTitle();
    // A configured device that is gone (another machine, another sound server) gives way to the best match.
    if (m_Services.soundDevices)
    {
        if (SoundDevice::Manager *manager = m_Services.soundDevices())
        {
            const SoundDevice::Identifier configured = m_Settings.m_Device.Get();
            if (!manager->FindDeviceInfo(configured).IsValid())
                m_Settings.m_Device = manager->FindDeviceInfoBestMatch(configured).GetIdentifier();
        }
    }
    SetInfoPaneText(StatusPane::Cursor, u"");
    RebuildRecentFilesMenu();
    m_Timer1->start();
    m_KeyboardHook = std::make_unique<KeyboardHook>();
    m_KeyboardHook->SetHandler(m_KeyHandler);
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
    {"Open &Template", 43055},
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
    {"Edit &History", 44452},
};

constexpr FrameMenuItem HelpMenu[] = {
    {"&Help", MenuCommand::Help},
    {"&Example Modules", 43004},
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

void CMainFrame::CreateToolBar()
{
    m_ToolBar = addToolBar(QStringLiteral("Main"));
    m_ToolBar->setObjectName(QStringLiteral("MainToolBar"));
    m_ToolBar->addAction(m_Router->AddAction(nullptr, QStringLiteral("Play"), MenuCommand::PlayFromStart));
    m_ToolBar->addAction(m_Router->AddAction(nullptr, QStringLiteral("Pause"), MenuCommand::PlayPause));
    m_ToolBar->addAction(m_Router->AddAction(nullptr, QStringLiteral("Stop"), MenuCommand::Stop));
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    m_MessagePane = new QLabel(bar);
    m_MessagePane->setMinimumWidth(256);
    bar->addWidget(m_MessagePane, 1);
    const QFontMetrics metrics(bar->font());
    for (std::size_t i = 0; i < m_Panes.size(); i++)
    {
        m_Panes[i] = new QLabel(bar);
        m_Panes[i]->setObjectName(QString::number(PaneIds[i]));
        m_Panes[i]->setMinimumWidth(metrics.horizontalAdvance(QString::fromLatin1(PaneTemplates[i])) + 8);
        bar->addPermanentWidget(m_Panes[i]);
    }
}

void CMainFrame::RestoreBarState()
{
    const SettingValue stored =
        m_Settings.GetContainer().Read(SettingPath(u"Toolbars", u"State"), SettingValue(SettingValue::Bytes{}, "QtState"));
    if (stored.GetType() != SettingType::Binary)
        return;
    const SettingValue::Bytes &bytes = stored.AsBinary();
    if (!bytes.empty())
        restoreState(QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

void CMainFrame::SaveBarState()
{
    const QByteArray state = saveState();
    SettingValue::Bytes bytes(state.begin(), state.end());
    m_Settings.GetContainer().Write(SettingPath(u"Toolbars", u"State"), SettingValue(std::move(bytes), "QtState"));
}

void CMainFrame::SetInfoPaneText(std::uint32_t pane, const zik::ustring &text)
{
    for (std::size_t i = 0; i < 3; i++)
    {
        if (PaneIds[i] == pane)
        {
            // The panes hold at most 511 characters, as the fixed buffers they stand for did.
            m_StatusTexts[i] = text.substr(0, 511);
            m_Panes[i]->setText(ToQString(m_StatusTexts[i]));
        }
    }
}

void CMainFrame::SetHelpText(const QString &text)
{
    m_MessagePane->setText(text);
}

QString CMainFrame::GetPaneText(std::uint32_t pane) const
{
    for (std::size_t i = 0; i < m_Panes.size(); i++)
    {
        if (PaneIds[i] == pane)
            return m_Panes[i]->text();
    }
    return m_MessagePane->text();
}

// ---- Title and status ----------------------------------------------------------------------------------------

QString CMainFrame::FrameTitle(const QString &appTitle, bool childActive, bool childMaximised,
                               const IFrameDocument *document, const QString &childTitle)
{
    if (childActive && !childMaximised && document)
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
    setWindowTitle(FrameTitle(m_AppTitle, child != nullptr, child && child->isMaximized(), document,
                              child ? child->windowTitle() : QString()));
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
    if (song && song != &m_Playback->GetPreviewSong() && !(song->m_SongFlags & (SongFlag::Paused | SongFlag::Step)))
    {
        if (song->m_PlayState.pattern < song->m_Patterns.Size())
            pattern = song->m_PlayState.pattern;
    }
    m_Panes[3]->setText(PlayTimeText(m_Playback->m_PlayTimeSeconds, pattern, m_Playback->m_MixedChannelsShown));
}

void CMainFrame::OnTimer1()
{
    m_Playback->IdleHandlerSounddevice();
    if (const CSoundFile *song = m_Playback->GetSoundFilePlaying())
    {
        const std::uint32_t rate = song->m_MixerSettings.mixRate;
        if (rate != 0)
        {
            const std::uint32_t seconds = song->m_PlayState.renderedFrameCount / rate;
            if (seconds != m_Playback->m_PlayTimeSeconds)
            {
                m_Playback->m_PlayTimeSeconds = seconds;
                m_Playback->m_MixedChannelsShown = m_Playback->GetMixedChannelsReported();
                RefreshPlayTimePane();
            }
        }
    }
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
    case 29: return command; // the MIDI input device comes with MIDI input
    case 48: OnCommand(MenuCommand::ToggleMainToolbar); return command;
    case 49: OnCommand(MenuCommand::ToggleTree); return command;
    case 50: m_Router->Execute(MenuCommand::ViewOptions); return command;
    case 52: m_Router->Execute(33918); return command;
    case 59: m_Router->Execute(MenuCommand::Help); return command;
    case 62: OnCommand(MenuCommand::OctaveDown); return command;
    case 63: OnCommand(MenuCommand::OctaveUp); return command;
    default: break;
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
    switch (id)
    {
    case MenuCommand::FileNew: return static_cast<bool>(m_Services.newDocument);
    case MenuCommand::AppExit:
    case MenuCommand::OctaveUp:
    case MenuCommand::OctaveDown:
        return true;
    case MenuCommand::ToggleMainToolbar: ui.checked = m_ToolBar->isVisible(); return true;
    case MenuCommand::Stop:
    case MenuCommand::Pause: ui.enabled = m_Playback->IsPlaying(); return true;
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
    // New, Open and Close All belong to the application, which comes after the frame on the route.
    switch (id)
    {
    case MenuCommand::FileNew:
        if (!m_Services.newDocument)
            return false;
        m_Services.newDocument();
        return true;
    case MenuCommand::AppExit: close(); return true;
    case MenuCommand::ToggleMainToolbar: m_ToolBar->setVisible(!m_ToolBar->isVisible()); return true;
    case MenuCommand::OctaveUp:
    case MenuCommand::OctaveDown:
    {
        const int octave = m_BaseOctave < 0 ? 4 : m_BaseOctave;
        if (id == MenuCommand::OctaveUp && octave < 8)
            m_BaseOctave = octave + 1;
        else if (id == MenuCommand::OctaveDown && octave > 0)
            m_BaseOctave = octave - 1;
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
    const SettingValue stored = m_Settings.GetContainer().Read(SettingPath(u"Display", u"WindowPlacement"),
                                                               SettingValue(SettingValue::Bytes{}, "WINDOWPLACEMENT"));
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
        setGeometry(normal);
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
    }
    QMainWindow::showEvent(event);
}

bool CMainFrame::OnClose()
{
    if (m_Closed)
        return true;
    if (!(m_Settings.m_PatternSetup.Get() & PatternSetupNoModernCloseDialog) && m_Documents &&
        !m_Documents->QueryCloseAll())
        return false;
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
