#include "zikdesk/plugins/AppPluginHost.h"

#include "plugins/PluginManager.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/LoadEnvironment.h"
#include "zikdesk/DisplayNames.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/export/HostAudioState.h"
#include "zikdesk/framework/WindowMessages.h"
#include "zikdesk/mainwnd/FrameDocumentHost.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewMessages.h"
#include "zikdesk/views/ViewsHost.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

#include <QPointer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace
{
std::unique_ptr<AppPluginHost> g_Installed;

// Only the GUI thread reads or changes it. An editor leaves it before it ends, so a redraw queued for an editor
// that is gone finds nothing.
std::map<const IMixPlugin *, QPointer<QWidget>> &RedrawWindows()
{
    static std::map<const IMixPlugin *, QPointer<QWidget>> windows;
    return windows;
}
} // namespace

AppPluginHost::Hooks AppPluginHost::ProgramHooks()
{
    Hooks hooks;
    hooks.midiReceiver = []() -> QWidget * {
        IViewsMainFrame *frame = ViewsHost::MainFrame();
        return frame ? frame->GetMidiRecordWnd() : nullptr;
    };
    hooks.findDocument = [](std::uint32_t serial) -> CModDoc * {
        return DocumentSystem::IsStarted() ? DocumentSystem::Template().DocumentBySerial(serial) : nullptr;
    };
    hooks.activeDocument = [] { return FrameDocumentHost::Instance().ActiveModDoc(); };
    hooks.settings = []() -> SettingsContainer * {
        AppSettings *settings = ViewsHost::Settings();
        return settings ? &settings->GetContainer() : nullptr;
    };
    hooks.idle = [] {
        if (auto *manager = dynamic_cast<PluginManager *>(GetLoadEnvironment().pluginManager))
            manager->OnIdle();
    };
    hooks.midiMappingInEditor = []
    {
        AppSettings *settings = ViewsHost::Settings();
        return settings && settings->m_MidiMappingInPluginEditor.Get();
    };
    return hooks;
}

AppPluginHost::AppPluginHost(QObject &gui, Hooks hooks)
    : m_Gui(gui), m_Hooks(std::move(hooks)), m_Life(std::make_shared<AppPluginHost *>(this))
{
    m_WakeDescriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_WakeDescriptor < 0)
        return;
    m_WakeNotifier = std::make_unique<QSocketNotifier>(m_WakeDescriptor, QSocketNotifier::Read);
    if (m_WakeNotifier->thread() != m_Gui.thread())
        m_WakeNotifier->moveToThread(m_Gui.thread());
    QObject::connect(m_WakeNotifier.get(), &QSocketNotifier::activated, m_WakeNotifier.get(),
                     [this] { DeliverQueued(); });
}

AppPluginHost::~AppPluginHost()
{
    m_WakeNotifier.reset();
    if (m_WakeDescriptor >= 0)
        ::close(m_WakeDescriptor);
}

void AppPluginHost::OnGuiThread(std::function<void()> task, bool queueAlways)
{
    if (!queueAlways && QThread::currentThread() == m_Gui.thread())
    {
        task();
        return;
    }
    std::weak_ptr<AppPluginHost *> life = m_Life;
    QMetaObject::invokeMethod(
        &m_Gui,
        [life, task = std::move(task)] {
            if (life.lock())
                task();
        },
        Qt::QueuedConnection);
}

bool AppPluginHost::Send(const Report &report, bool queueAlways)
{
    if (!queueAlways && IsGuiThread())
    {
        Deliver(report);
        return true;
    }
    // From here on nothing allocates or waits: this may be the rendering thread.
    if (!m_Reports.TryPush(report))
    {
        m_DroppedReports.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Wake();
    return true;
}

void AppPluginHost::Wake()
{
    if (m_WakePending.exchange(true))
        return;
    if (m_WakeDescriptor >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_WakeDescriptor, &one, sizeof(one));
    }
    else
    {
        // Without an event descriptor (the system refused one) the GUI thread is woken the way that allocates.
        OnGuiThread([this] { DeliverQueued(); }, true);
    }
}

void AppPluginHost::SendForDocument(CSoundFile &song, Report report, bool queueAlways)
{
    // The song is alive while its plug-in reports, and so is the document that owns it; only its serial number
    // goes to the GUI thread, which finds the document again if it is still open.
    auto *document = dynamic_cast<CModDoc *>(song.m_Document);
    if (document == nullptr)
        return;
    report.document = document->GetSerial();
    Send(report, queueAlways);
}

void AppPluginHost::DeliverQueued()
{
    // Cleared first: a report queued while this runs wakes the GUI thread again rather than wait unseen.
    m_WakePending.store(false);
    std::uint64_t count = 0;
    if (m_WakeDescriptor >= 0 && ::read(m_WakeDescriptor, &count, sizeof(count)) < 0)
        count = 0; // nothing was signalled: the queue is looked at all the same
    // A receiver may run the event loop (a dialog): that loop takes the reports after this one, each in its turn,
    // as it would take queued calls, so the wake-up is armed again before each delivery.
    Report report;
    const std::weak_ptr<AppPluginHost *> life = m_Life;
    while (m_Reports.TryPop(report))
    {
        Wake();
        Deliver(report);
        if (life.expired())
            return;
    }
}

void AppPluginHost::Deliver(const Report &report)
{
    const MsgParam first = static_cast<MsgParam>(report.first), second = static_cast<MsgParam>(report.second);
    CModDoc *document = nullptr;
    switch (report.kind)
    {
    case ReportKind::FollowWindow:
    case ReportKind::Views:
    case ReportKind::Modified:
    case ReportKind::LearnMacro:
        document = m_Hooks.findDocument ? m_Hooks.findDocument(report.document) : nullptr;
        if (document == nullptr)
            return;
        break;
    default: break;
    }
    switch (report.kind)
    {
    case ReportKind::MidiToReceiver:
        // The plug-in goes along as a name only: an editor compares it with its own to ignore its own output.
        if (QWidget *receiver = m_Hooks.midiReceiver ? m_Hooks.midiReceiver() : nullptr)
            SendPrivateMessage(receiver, ViewMsg::MidiMsg, first, reinterpret_cast<MsgParam>(report.plugin));
        return;
    case ReportKind::FollowWindow:
        if (QWidget *follow = document->FollowWidget())
            SendPrivateMessage(follow, WindowMessage::RecordPluginParameter, first, second);
        return;
    case ReportKind::Views: DeliverToViews(*document, report.first, report.second); return;
    case ReportKind::Modified: document->SetModified(true); return;
    case ReportKind::LearnMacro: document->LearnMacroForParameter(report.first, report.second); return;
    case ReportKind::ParameterRedraw:
    {
        // The plug-in's window is looked up here, by the plug-in as a name.
        const auto found = RedrawWindows().find(report.plugin);
        if (found != RedrawWindows().end() && found->second)
            SendPrivateMessage(found->second.data(), ParameterRedrawMsg, first, second);
        return;
    }
    case ReportKind::MidiMapping:
    {
        // Shift held while a parameter moves asks again and again: one dialog at a time.
        CModDoc *active = m_Hooks.activeDocument ? m_Hooks.activeDocument() : nullptr;
        if (active == nullptr || m_MappingDialogOpen)
            return;
        m_MappingDialogOpen = true;
        active->ShowMidiMappingDialog(static_cast<std::uint8_t>(report.first), report.second);
        m_MappingDialogOpen = false;
        return;
    }
    case ReportKind::Idle:
        m_IdleQueued = false;
        if (m_Hooks.idle)
            m_Hooks.idle();
        return;
    }
}

void AppPluginHost::PostMidiToReceiver(uint32_t message, IMixPlugin &plugin)
{
    Send({ReportKind::MidiToReceiver, 0, message, 0, &plugin}, true);
}

void AppPluginHost::PostToFollowWindow(CSoundFile &song, uint32_t slot, uint32_t parameter)
{
    SendForDocument(song, {ReportKind::FollowWindow, 0, slot, parameter, nullptr}, false);
}

void AppPluginHost::DeliverToViews(CModDoc &document, std::uint32_t slot, std::uint32_t parameter)
{
    const auto send = [slot, parameter](QWidget *widget) {
        SendPrivateMessage(widget, WindowMessage::PluginParameterChanged, static_cast<MsgParam>(slot),
                           static_cast<MsgParam>(parameter));
    };
    // A copy: a view that reacts may open or close views of the document.
    const std::vector<IDocumentView *> views = document.Views();
    for (IDocumentView *view : views)
    {
        const auto &current = document.Views();
        if (std::find(current.begin(), current.end(), view) == current.end())
            continue;
        if (auto *widget = dynamic_cast<QWidget *>(view))
            send(widget);
    }
    // The windows of the document's frames, its pages and editor views, which the frames keep rather than
    // the document; guarded, for the same reason.
    std::vector<QPointer<QWidget>> windows;
    for (CChildFrame *frame : CChildFrame::FramesOf(document.ViewDocument()))
    {
        for (QWidget *widget :
             {static_cast<QWidget *>(frame->GetPaneHost()), static_cast<QWidget *>(frame->GetEditorView())})
        {
            const bool told = std::any_of(views.begin(), views.end(), [widget](IDocumentView *view) {
                return dynamic_cast<QWidget *>(view) == widget;
            });
            if (widget != nullptr && !told)
                windows.emplace_back(widget);
        }
    }
    for (const QPointer<QWidget> &widget : windows)
    {
        if (widget)
            send(widget);
    }
}

void AppPluginHost::PostToViews(CSoundFile &song, uint32_t slot, uint32_t parameter)
{
    SendForDocument(song, {ReportKind::Views, 0, slot, parameter, nullptr}, false);
}

void AppPluginHost::AddRedrawWindow(const IMixPlugin &plugin, QWidget &window)
{
    RedrawWindows()[&plugin] = &window;
}

void AppPluginHost::RemoveRedrawWindow(const IMixPlugin &plugin, const QWidget *window)
{
    const auto found = RedrawWindows().find(&plugin);
    if (found != RedrawWindows().end() && (found->second == window || !found->second))
        RedrawWindows().erase(found);
}

void AppPluginHost::PostParameterRedraw(const IMixPlugin &plugin, uint32_t slot, uint32_t parameter)
{
    Send({ReportKind::ParameterRedraw, 0, slot, parameter, &plugin}, true);
}

void AppPluginHost::SetDocumentModified(CSoundFile &song)
{
    SendForDocument(song, {ReportKind::Modified, 0, 0, 0, nullptr}, false);
}

void AppPluginHost::PostMidiMappingRequest(uint32_t slot, uint32_t parameter)
{
    if (slot >= kMaxMixPlugins)
        return;
    Send({ReportKind::MidiMapping, 0, slot, parameter, nullptr}, true);
}

bool AppPluginHost::MidiMappingInEditor()
{
    return m_Hooks.midiMappingInEditor && m_Hooks.midiMappingInEditor();
}

bool AppPluginHost::LearnMacro(CSoundFile &song, uint32_t macro, uint32_t, uint32_t parameter)
{
    if (dynamic_cast<CModDoc *>(song.m_Document) == nullptr)
        return false;
    SendForDocument(song, {ReportKind::LearnMacro, 0, macro, parameter, nullptr}, false);
    return true;
}

bool AppPluginHost::IsGuiThread() const
{
    return QThread::currentThread() == m_Gui.thread();
}

namespace
{

QWidget *EditorWindow(IPluginEditor *editor)
{
    if (auto *widget = dynamic_cast<QWidget *>(editor))
        return widget;
    return nullptr;
}

} // namespace

void AppPluginHost::ShowNotification(const zik::ustring &text)
{
    OnGuiThread([text] { MessageReport::Notification(text); }, false);
}

void AppPluginHost::PostNotification(const zik::ustring &text)
{
    // From the rendering thread: the box must not hold it, so it always waits for the GUI thread's next turn.
    OnGuiThread([text] { MessageReport::Notification(text); }, true);
}

void AppPluginHost::RequestIdle()
{
    if (m_IdleQueued.exchange(true))
        return;
    // A request that found no room asks again next time.
    if (!Send({ReportKind::Idle, 0, 0, 0, nullptr}, true))
        m_IdleQueued = false;
}

void AppPluginHost::ShowError(const zik::ustring &text, IPluginEditor *parent)
{
    if (IsGuiThread())
    {
        MessageReport::Error(text, EditorWindow(parent));
        return;
    }
    // The editor may be gone when the GUI thread gets to it.
    OnGuiThread([text] { MessageReport::Error(text); }, true);
}

void AppPluginHost::ShowCaptionedError(const zik::ustring &caption, const zik::ustring &text)
{
    OnGuiThread([caption, text] { MessageReport::ErrorWithCaption(text, caption); }, false);
}

bool AppPluginHost::AskYesNo(const zik::ustring &caption, const zik::ustring &text)
{
    if (!IsGuiThread())
        return false;
    return MessageReport::ConfirmWithCaption(text, caption) == 0;
}

zik::ustring AppPluginHost::DocumentPath(CSoundFile &song)
{
    const auto *document = dynamic_cast<const CModDoc *>(song.m_Document);
    return document != nullptr ? document->GetPathName().ToWide() : zik::ustring();
}

std::optional<std::vector<zik::ustring>> AppPluginHost::BrowseForFiles(PluginFileDialog kind,
                                                                       const zik::ustring &filter,
                                                                       const zik::ustring &initialPath,
                                                                       const zik::ustring &title,
                                                                       const zik::ustring &extraPlace,
                                                                       IPluginEditor *owner)
{
    if (!IsGuiThread())
        return std::nullopt;
    QWidget *window = EditorWindow(owner);
    if (kind == PluginFileDialog::Folder)
    {
        FolderDialogBuilder dialog;
        dialog.DefaultFolder(initialPath).Title(title);
        if (!dialog.Show(window))
            return std::nullopt;
        return std::vector<zik::ustring>{dialog.GetDirectory()};
    }
    FileDialogBuilder dialog;
    dialog.ExtensionFilter(filter).WorkingDirectory(initialPath);
    if (!extraPlace.empty())
        dialog.AddPlace(extraPlace);
    if (kind == PluginFileDialog::Save)
        dialog.Save();
    else
        dialog.Load();
    if (kind == PluginFileDialog::OpenMultiple)
        dialog.AllowMultiSelect();
    if (!dialog.Show(window))
        return std::nullopt;
    return dialog.GetFilenames();
}

bool AppPluginHost::IsRenderingToFile()
{
    return HostAudioState::IsRenderingToFile();
}

double AppPluginHost::OutputLatencySeconds()
{
    return HostAudioState::OutputLatency();
}

uint32_t AppPluginHost::MixerSettingsRate()
{
    return HostAudioState::MixerRate();
}

zik::ustring AppPluginHost::MidiPortDisplayName(const zik::ustring &name, bool isInput, bool withDevice)
{
    SettingsContainer *settings = IsGuiThread() && m_Hooks.settings ? m_Hooks.settings() : nullptr;
    return settings ? ::MidiPortDisplayName(*settings, name, isInput, withDevice) : name;
}

void AppPluginHost::Install()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr || g_Installed)
        return;
    g_Installed = std::make_unique<AppPluginHost>(*application, ProgramHooks());
    SetPluginHost(g_Installed.get());
}

void AppPluginHost::Withdraw()
{
    if (!g_Installed)
        return;
    if (&PluginHost() == g_Installed.get())
        SetPluginHost(nullptr);
    g_Installed.reset();
}
