#include "zikdesk/doc/ModDoc.h"

#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/doc/WindowLayout.h"
#include "zikdesk/settings/SettingsContainer.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>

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
    QRect normal = frame.normalGeometry();
    if (!frame.isMaximized() || !normal.isValid())
        normal = frame.geometry();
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
        // A portable program moved with its songs finds the layout through the file's name.
        const zik::FilePath key =
            store.settings->Read<zik::FilePath>(kSection, GetPathName().NamePart().ToWide(), zik::FilePath());
        if (!key.empty())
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

    QMdiArea *area = MdiArea(m_Host);
    if (area == nullptr)
        return;
    const QSize client = ClientSize(*area);
    const std::vector<CChildFrame *> existing = CChildFrame::FramesOf(m_ViewDocument);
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
        // A rectangle wholly outside the client area would leave the frame where nobody can reach it.
        const qint64 right = qint64(rect.left()) + rect.width(), bottom = qint64(rect.top()) + rect.height();
        if (rect.left() < client.width() && right > 0 && rect.top() < client.height() && bottom > 0)
        {
            // A layout saved from a window the area never showed in its normal size holds that size: no
            // window comes back smaller than its panes need.
            QSize size = rect.size().expandedTo(frame->NeededSize());
            if (!client.isEmpty())
                size = size.boundedTo(client);
            frame->setGeometry(QRect(rect.topLeft(), size));
        }
        anyMaximized = anyMaximized || record.state == 1;
        if (anyMaximized)
            frame->showMaximized();
        else if (record.state == 2)
            frame->showMinimized();
        else
        {
            frame->setAttribute(Qt::WA_ShowWithoutActivating);
            frame->showNormal();
            frame->EnsureNeededSize();
        }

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
