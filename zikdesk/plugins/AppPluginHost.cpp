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
#include <QThread>
#include <QWidget>

#include <QPointer>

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
}

AppPluginHost::~AppPluginHost() = default;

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

void AppPluginHost::WithDocument(CSoundFile &song, std::function<void(CModDoc &)> task)
{
    // The song is alive while its plug-in reports, and so is the document that owns it; only its serial number
    // goes to the GUI thread, which finds the document again if it is still open.
    auto *document = dynamic_cast<CModDoc *>(song.m_Document);
    if (document == nullptr)
        return;
    const std::uint32_t serial = document->GetSerial();
    OnGuiThread(
        [this, serial, task = std::move(task)] {
            if (CModDoc *found = m_Hooks.findDocument ? m_Hooks.findDocument(serial) : nullptr)
                task(*found);
        },
        false);
}

void AppPluginHost::PostMidiToReceiver(uint32_t message, IMixPlugin &plugin)
{
    // The plug-in goes along as a name only: an editor compares it with its own to ignore its own output.
    const auto sender = reinterpret_cast<MsgParam>(&plugin);
    OnGuiThread(
        [this, message, sender] {
            if (QWidget *receiver = m_Hooks.midiReceiver ? m_Hooks.midiReceiver() : nullptr)
                SendPrivateMessage(receiver, ViewMsg::MidiMsg, static_cast<MsgParam>(message), sender);
        },
        true);
}

void AppPluginHost::PostToFollowWindow(CSoundFile &song, uint32_t slot, uint32_t parameter)
{
    WithDocument(song, [slot, parameter](CModDoc &document) {
        if (QWidget *follow = document.FollowWidget())
            SendPrivateMessage(follow, WindowMessage::RecordPluginParameter, static_cast<MsgParam>(slot),
                               static_cast<MsgParam>(parameter));
    });
}

void AppPluginHost::PostToViews(CSoundFile &song, uint32_t slot, uint32_t parameter)
{
    WithDocument(song, [slot, parameter](CModDoc &document) {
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
            for (QWidget *widget : {static_cast<QWidget *>(frame->GetPaneHost()),
                                    static_cast<QWidget *>(frame->GetEditorView())})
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
    });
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
    // The plug-in goes along as a name only: its window is looked up on the GUI thread, nothing is touched here.
    const IMixPlugin *key = &plugin;
    OnGuiThread(
        [key, slot, parameter] {
            const auto found = RedrawWindows().find(key);
            if (found != RedrawWindows().end() && found->second)
                SendPrivateMessage(found->second.data(), ParameterRedrawMsg, static_cast<MsgParam>(slot),
                                   static_cast<MsgParam>(parameter));
        },
        true);
}

void AppPluginHost::SetDocumentModified(CSoundFile &song)
{
    WithDocument(song, [](CModDoc &document) { document.SetModified(true); });
}

void AppPluginHost::PostMidiMappingRequest(uint32_t slot, uint32_t parameter)
{
    if (slot >= kMaxMixPlugins)
        return;
    OnGuiThread(
        [this, slot, parameter] {
            // Shift held while a parameter moves asks again and again: one dialog at a time.
            CModDoc *document = m_Hooks.activeDocument ? m_Hooks.activeDocument() : nullptr;
            if (document == nullptr || m_MappingDialogOpen)
                return;
            m_MappingDialogOpen = true;
            document->ShowMidiMappingDialog(static_cast<std::uint8_t>(slot), parameter);
            m_MappingDialogOpen = false;
        },
        true);
}

bool AppPluginHost::MidiMappingInEditor()
{
    return m_Hooks.midiMappingInEditor && m_Hooks.midiMappingInEditor();
}

bool AppPluginHost::LearnMacro(CSoundFile &song, uint32_t macro, uint32_t, uint32_t parameter)
{
    if (dynamic_cast<CModDoc *>(song.m_Document) == nullptr)
        return false;
    WithDocument(song, [macro, parameter](CModDoc &document) { document.LearnMacroForParameter(macro, parameter); });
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
    OnGuiThread(
        [this] {
            m_IdleQueued = false;
            if (m_Hooks.idle)
                m_Hooks.idle();
        },
        true);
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
