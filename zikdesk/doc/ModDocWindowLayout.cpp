#include "zikdesk/doc/ModDoc.h"

#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/doc/WindowLayout.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <functional>

namespace
{

const zik::ustring kSection = u"WindowSettings";

QMdiArea *MdiArea(const IDocumentHost &host)
{
    auto *window = qobject_cast<QMainWindow *>(host.MainWindow());
    return window ? qobject_cast<QMdiArea *>(window->centralWidget()) : nullptr;
}

QSize ClientSize(const QMdiArea &area)
{
    return area.viewport() ? area.viewport()->size() : area.size();
}

// The virtual screen (all monitors together), or an empty size where it is not known.
QSize VirtualScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() : QSize();
}

// The full path, or in portable mode the path relative to the program's folder, so that a layout moves with it.
zik::FilePath LayoutKey(const zik::FilePath &path, const SongSettingsStore &store)
{
    if (store.portable && !store.programFolder.empty())
        return path.MakeRelativeTo(store.programFolder);
    return path;
}

std::string ReadBlob(SettingsContainer &settings, const zik::FilePath &key)
{
    const zik::ustring text = settings.Read<zik::ustring>(kSection, key.ToWide(), zik::ustring());
    std::string ascii;
    ascii.reserve(text.size());
    for (const char16_t c : text)
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
    return ascii;
}

// Pages of the pane host and the views that show them.
int ViewForPage(std::uint32_t page)
{
    switch (page)
    {
    case WindowLayout::PageGeneral: return IDD_CONTROL_GLOBALS;
    case WindowLayout::PagePatterns: return IDD_CONTROL_PATTERNS;
    case WindowLayout::PageSamples: return IDD_CONTROL_SAMPLES;
    case WindowLayout::PageInstruments: return IDD_CONTROL_INSTRUMENTS;
    case WindowLayout::PageComments: return IDD_CONTROL_COMMENTS;
    default: return 0;
    }
}

// The pane's current item for the editor views that have one: the order of the pattern pane (request 9), the
// sample or instrument of their panes (request 18).
std::optional<std::uint16_t> CurrentItem(CChildFrame &frame, CModControlView &panes)
{
    const std::string &view = frame.GetViewClassName();
    std::uint32_t code = 0;
    if (view == ViewClass::Pattern)
        code = 9;
    else if (view == ViewClass::Sample || view == ViewClass::Instrument)
        code = 18;
    else
        return std::nullopt;
    return static_cast<std::uint16_t>(SendPrivateMessage(&panes, ViewMsg::CtrlMsg, code, 0));
}

WindowLayout::FrameRecord FrameRecordOf(CChildFrame &frame, QSize client)
{
    WindowLayout::FrameRecord record;
    // The area shows one frame maximised at a time; the others behind it are maximised as well for the user.
    record.state = frame.isMinimized() ? 2 : (frame.IsShownMaximized() ? 1 : 0);
    // Not the rectangle a maximised or minimised frame has now (the whole area, or its icon): the one it comes
    // back to. A frame never shown in its normal size comes back at the size its panes need.
    QRect normal = frame.NormalRect();
    if (!normal.isValid())
        normal = QRect(QPoint(0, 0), frame.NeededSize().boundedTo(client));
    record.left = WindowLayout::ToStored(normal.left(), client.width());
    record.top = WindowLayout::ToStored(normal.top(), client.height());
    record.width = WindowLayout::ToStored(normal.width(), client.width());
    record.height = WindowLayout::ToStored(normal.height(), client.height());
    if (CModControlView *panes = frame.GetPaneHost(); panes && panes->GetActivePage() >= 0)
    {
        record.page = static_cast<std::uint32_t>(panes->GetActivePage());
        record.item = CurrentItem(frame, *panes);
    }
    return record;
}

// Whether the main window shows on screen, its document area at the size the user sees. Until then the area has
// whatever size the window was made with: the window system places and sizes the window as it maps it.
bool IsOnScreen(const QWidget &window)
{
    return window.isVisible() && window.windowHandle() != nullptr && window.windowHandle()->isExposed();
}

// Runs a task once the main window shows on screen; a child of the frame the task is for, so that it goes with it.
class ScreenWaiter : public QObject
{
public:
    // What a frame's waiter is found by (a class without a meta-object of its own cannot be told by its type).
    static inline const QString kName = QStringLiteral("zikLayoutWaiter");

    ScreenWaiter(QWidget &window, QObject &owner, std::function<void()> task)
        : QObject(&owner), m_Window(&window), m_Task(std::move(task))
    {
        setObjectName(kName);
        window.installEventFilter(this);
        Watch();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_Window && event->type() == QEvent::Show)
            Watch();
        else if (watched == m_Handle && event->type() == QEvent::Expose && m_Window && IsOnScreen(*m_Window))
        {
            // After the expose itself: the window's size from the window system has been handed out by then.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const std::function<void()> task = std::move(m_Task);
                    deleteLater();
                    if (task)
                        task();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Watch()
    {
        if (m_Window && m_Window->windowHandle() && m_Handle != m_Window->windowHandle())
        {
            m_Handle = m_Window->windowHandle();
            m_Handle->installEventFilter(this);
        }
    }

    QPointer<QWidget> m_Window;
    QPointer<QWindow> m_Handle;
    std::function<void()> m_Task;
};

// Set while the layouts of the songs opened before the main window showed are applied, one song after another.
bool g_ApplyingWaited = false;
// The window such a layout showed maximised: the songs that follow it come back in their own states behind it, and
// it stays in front, as the area shows only the window in front maximised.
QPointer<CChildFrame> g_WaitedMaximized;

void BringMaximizedForward(QMdiArea &area, CChildFrame &frame)
{
    if (frame.isMaximized() && area.activeSubWindow() == &frame)
        return;
    frame.showMaximized();
    area.setActiveSubWindow(&frame);
}

} // namespace

void CModDoc::SaveWindowLayout()
{
    const SongSettingsStore store = m_Host.LayoutStore();
    if (store.settings == nullptr || GetPathName().empty())
        return;
    const zik::FilePath key = LayoutKey(GetPathName(), store);

    WindowLayout::Layout layout;
    if (QMdiArea *area = MdiArea(m_Host))
    {
        const QSize client = ClientSize(*area);
        for (CChildFrame *frame : CChildFrame::FramesOf(m_ViewDocument))
        {
            if (client.isEmpty())
                break;
            if (frame->GetPaneHost() != nullptr)
                layout.frames.push_back(FrameRecordOf(*frame, client));
        }
    }
    if (const QSize screen = VirtualScreenSize(); !screen.isEmpty())
    {
        for (std::uint32_t slot = 0; slot < WindowLayout::kMaxPluginSlots && slot < m_SndFile->m_MixPlugins.size(); slot++)
        {
            const MixPluginSlot &plugin = m_SndFile->m_MixPlugins[slot];
            if (!plugin.IsUsed() || plugin.editorX == WindowLayout::kUnsetPosition ||
                plugin.editorY == WindowLayout::kUnsetPosition)
                continue;
            layout.plugins.push_back({slot, WindowLayout::ToStored(plugin.editorX, screen.width()),
                                      WindowLayout::ToStored(plugin.editorY, screen.height())});
        }
    }

    const std::string hex = WindowLayout::ToHex(WindowLayout::Encode(layout));
    store.settings->Write<zik::FilePath>(kSection, GetPathName().NamePart().ToWide(), key);
    store.settings->Write<zik::ustring>(kSection, key.ToWide(), zik::ustring(hex.begin(), hex.end()));
}

void CModDoc::RestoreWindowLayout()
{
    const SongSettingsStore store = m_Host.LayoutStore();
    if (store.settings == nullptr || GetPathName().empty())
        return;
    std::string hex = ReadBlob(*store.settings, GetPathName());
    if (hex.size() < 2 && !store.programFolder.empty())
        hex = ReadBlob(*store.settings, GetPathName().MakeRelativeTo(store.programFolder));
    if (hex.size() < 2)
    {
        // A portable program moved with its songs finds the layout through the file's name. Only a key relative to
        // the program's folder moves so: an absolute one belongs to another song of the same name elsewhere.
        const zik::FilePath key =
            store.settings->Read<zik::FilePath>(kSection, GetPathName().NamePart().ToWide(), zik::FilePath());
        if (store.portable && !key.empty() && !key.IsAbsolute())
            hex = ReadBlob(*store.settings, key);
    }
    if (hex.size() < 2)
        return;
    m_PendingWindowLayout = WindowLayout::FromHex(hex);
    if (!CChildFrame::FramesOf(m_ViewDocument).empty())
        ApplyPendingWindowLayout();
}

void CModDoc::ApplyPendingWindowLayout()
{
    if (m_PendingWindowLayout.empty())
        return;
    QMdiArea *area = MdiArea(m_Host);
    std::vector<CChildFrame *> existing = CChildFrame::FramesOf(m_ViewDocument);
    // Positions are fractions of the document area: read against the size it has before the main window is on
    // screen (the songs on the command line open first), they would come back anywhere.
    if (area != nullptr && !existing.empty() && !IsOnScreen(*area->window()))
    {
        if (existing.front()->findChild<QObject *>(ScreenWaiter::kName, Qt::FindDirectChildrenOnly) == nullptr)
            new ScreenWaiter(*area->window(), *existing.front(), [this] {
                g_ApplyingWaited = true;
                ApplyPendingWindowLayout();
                g_ApplyingWaited = false;
            });
        return;
    }
    const WindowLayout::Layout layout = WindowLayout::Decode(m_PendingWindowLayout);
    m_PendingWindowLayout.clear();

    if (const QSize screen = VirtualScreenSize(); !screen.isEmpty())
    {
        for (const WindowLayout::PluginRecord &plugin : layout.plugins)
        {
            if (plugin.slot >= m_SndFile->m_MixPlugins.size())
                continue;
            MixPluginSlot &slot = m_SndFile->m_MixPlugins[plugin.slot];
            slot.editorX = WindowLayout::FromStored(plugin.x, screen.width());
            slot.editorY = WindowLayout::FromStored(plugin.y, screen.height());
        }
    }

    if (area == nullptr)
        return;
    const QSize client = ClientSize(*area);
    bool anyMaximized = false;
    for (std::size_t i = 0; i < layout.frames.size(); i++)
    {
        const WindowLayout::FrameRecord &record = layout.frames[i];
        CChildFrame *frame = (i == 0 && !existing.empty()) ? existing.front() : CChildFrame::Create(*area, m_ViewDocument);
        if (frame == nullptr)
            continue;

        const QRect rect(WindowLayout::FromStored(record.left, client.width()),
                         WindowLayout::FromStored(record.top, client.height()),
                         WindowLayout::FromStored(record.width, client.width()),
                         WindowLayout::FromStored(record.height, client.height()));
        // A rectangle wholly outside the client area was saved for another one; the frame keeps its place.
        // So is one of no width or height, which no window the user left had: either opens as one without a
        // layout does.
        const qint64 right = qint64(rect.left()) + rect.width(), bottom = qint64(rect.top()) + rect.height();
        const bool usable = rect.width() > 0 && rect.height() > 0 && rect.left() < client.width() && right > 0 &&
                            rect.top() < client.height() && bottom > 0;
        if (usable)
        {
            // No window comes back too low to show its panes, and none reaches out of the area once grown.
            // The rectangle is the frame's normal one whatever state it shows in.
            frame->SetNormalRect(frame->FittedInArea(rect));
        }
        anyMaximized = anyMaximized || record.state == 1;
        if (anyMaximized)
        {
            // In front: the area shows no window maximised behind another.
            BringMaximizedForward(*area, *frame);
            if (g_ApplyingWaited)
                g_WaitedMaximized = frame;
        }
        else if (record.state == 2)
        {
            // Minimising activates the window, and the area shows the window it activates maximised when the
            // one in front is: it would come back maximised in front of the song that was.
            const bool keepOthers = area->testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
            area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
            frame->showMinimized();
            area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, keepOthers);
        }
        else if (!g_ApplyingWaited && frame->isMaximized() && area->activeSubWindow() == frame)
        {
            // A song opened over maximised ones comes forward maximised as they are; its own place is for when
            // the area shows its windows in their normal size again.
        }
        else
        {
            frame->setAttribute(Qt::WA_ShowWithoutActivating);
            frame->showNormal();
            if (!usable)
                frame->FitToPanes();
        }
        if (!anyMaximized && g_ApplyingWaited && g_WaitedMaximized && g_WaitedMaximized != frame)
            BringMaximizedForward(*area, *g_WaitedMaximized);

        if (!record.page)
            continue;
        const int view = ViewForPage(*record.page);
        if (view == 0)
            continue;
        ChildFrameViewState &state = frame->GetViewState();
        const std::uint16_t item = record.item.value_or(0);
        if (*record.page == WindowLayout::PagePatterns)
            state.pendingOrder = record.item.value_or(0xFFFF);
        else if (*record.page == WindowLayout::PageSamples)
            state.pendingSample = item;
        else if (*record.page == WindowLayout::PageInstruments)
            state.pendingInstrument = item;
        if (CModControlView *panes = frame->GetPaneHost())
            PostPrivateMessage(panes, ViewMsg::ActivateView, view, -1);
    }
}
