/*
 * Joins the documents to the main frame in both directions. Requests from documents go on to the
 * attached frame, and those that need one do nothing or return a neutral or default value without
 * it. The frame in turn gets the documents as adapters, made on demand and keyed by the document's
 * address. Attach installs the host and puts the file commands on the frame's command route, while
 * the document template, set separately, decides which documents exist. A close that a document
 * asks for is queued and finds the document again by its serial number.
 */
#include "zikdesk/mainwnd/FrameDocumentHost.h"

#include "plugins/PluginManager.h"
#include "soundlib/load/LoadEnvironment.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/dialogs/ExternalSampleDialogs.h"
#include "zikdesk/dialogs/FileDialog.h"
#include "zikdesk/dialogs/MsgBoxHidable.h"
#include "zikdesk/doc/ChannelManagerWindow.h"
#include "zikdesk/doc/CloseMainDialog.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/doc/WaitingPluginSlots.h"
#include "zikdesk/tree/ModTree.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewMessages.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QWidget>

// Key commands for the active document window go to its editor view as the view's key command message, so that
// every editor answers them in its own message handler.
class FrameDocumentHost::ViewKeyTarget final : public IKeyCommandTarget
{
public:
    // The view is looked up at each call and not stored, so one target object serves every window
    // and holds no pointer to a closed one.
    static QWidget *ActiveView()
    {
        CChildFrame *frame = CChildFrame::GetActiveFrame();
        return frame ? frame->GetEditorView() : nullptr;
    }
    bool HasKeyboardFocus() const override { return ActiveView() != nullptr; }
    std::intptr_t OnKeyCommand(std::uint32_t command, std::uintptr_t event) override
    {
        QWidget *view = ActiveView();
        if (!view)
            return 0;
        // The view's reply to the message becomes the result of the key command; without a view
        // the result is 0.
        return SendPrivateMessage(view, ViewMsg::KeyCommand, static_cast<MsgParam>(command),
                                  static_cast<MsgParam>(event));
    }
};

// The file commands of the active document window: what the framework's document answers (Save, Save As,
// Close). They stand on the frame's route between the editor view and the module document's own commands.
class FrameDocumentHost::FileCommands final : public ICommandTarget
{
public:
    explicit FileCommands(FrameDocumentHost &host) : m_Host(host) {}
    bool OnCommand(std::uint32_t id) override
    {
        CModDoc *document = Document(id);
        if (!document)
            return false;
        switch (id)
        {
        // Saving counts as handled even when it fails or is cancelled, because the results of both
        // save calls are dropped here.
        case MenuCommand::FileSave: document->DoSave(document->GetPathName()); return true;
        case MenuCommand::FileSaveAs: document->DoSaveFile({}, true); return true;
        // When SaveModified returns false the document stays open, but the command is still
        // handled and goes no further along the route.
        case MenuCommand::FileClose:
            // The menu's own command: nothing of the document's windows is on the call stack, so it may go now.
            if (document->SaveModified() && m_Host.m_Template)
                m_Host.m_Template->CloseDocument(document);
            return true;
        default: return false;
        }
    }
    bool OnUpdateCommandUI(std::uint32_t id, CommandUI &ui) override
    {
        // An active document is enough to enable all three commands, whether or not it is
        // modified. Otherwise the UI state is left untouched and the next target can answer.
        if (!Document(id))
            return false;
        ui.enabled = true;
        return true;
    }

private:
    // Null means "not ours" for two reasons, a different command or no active document, and both
    // callers turn it into false. The id is tested first, so other commands cost no document
    // lookup.
    CModDoc *Document(std::uint32_t id) const
    {
        if (id != MenuCommand::FileSave && id != MenuCommand::FileSaveAs && id != MenuCommand::FileClose)
            return nullptr;
        return m_Host.ActiveModDoc();
    }

    // The host owns this object, so the reference stays valid for the object's whole life.
    FrameDocumentHost &m_Host;
};

// FileCommands gets the host while it is still being constructed, so its constructor may only
// store the reference and not call through it.
FrameDocumentHost::FrameDocumentHost()
    : m_ViewKeyTarget(std::make_unique<ViewKeyTarget>()), m_FileCommands(std::make_unique<FileCommands>(*this))
{
}

FrameDocumentHost::~FrameDocumentHost() = default;

FrameDocumentHost &FrameDocumentHost::Instance()
{
    // Made at the first call and destroyed with the process's other static objects.
    static FrameDocumentHost host;
    return host;
}

IPluginManager *FrameDocumentHost::PluginManager() const
{
    // Read anew at each call and not kept, because the manager can appear and go away while this
    // host lives on.
    return GetLoadEnvironment().pluginManager;
}

bool FrameDocumentHost::RegisterPluginLibrary(const zik::FilePath &path)
{
    // The leading "::" is needed because the plain name means the member function here. The cast
    // gives null both for a missing manager and for a different implementation of the interface.
    auto *manager = dynamic_cast<::PluginManager *>(PluginManager());
    PluginLibraryInfo *library = manager != nullptr ? manager->RegisterLibrary(path, {}, true) : nullptr;
    if (library == nullptr)
        return false;
    // The manager cannot be null here, since the library came from it.
    manager->ListChanged();
    // Open songs may have slots that wait for this library, as after "New Plugin..." in the Plugin Manager.
    FillWaitingPluginSlots(*manager, {library});
    return true;
}

void FrameDocumentHost::SetEffectLettersForFormat(MODTYPE type)
{
    // The same as the main window's, which the document windows reach.
    if (IViewsMainFrame *frame = ViewsHost::MainFrame())
        frame->SetEffectLettersForFormat(type);
}

CModDoc *FrameDocumentHost::ActiveModDoc() const
{
    // The query's answer is returned unchecked, unlike the child frame's below; GetActiveDocument
    // does its own check against the template.
    if (m_ActiveQuery)
        return m_ActiveQuery();
    CChildFrame *frame = CChildFrame::GetActiveFrame();
    CModDoc *document = frame ? frame->GetDocument().GetModDoc() : nullptr;
    // A window may still point at a document that the template no longer lists, so such a document
    // counts as none. Without a template the answer is null too.
    return document && m_Template && m_Template->DocumentExists(document) ? document : nullptr;
}

void FrameDocumentHost::Attach(CMainFrame *frame)
{
    // On detaching, the installed host is cleared only when it is still this one, so that a host
    // installed by someone else in the meantime stays in place.
    m_Frame = frame;
    if (frame)
    {
        IDocumentHost::Install(this);
        // The route captures this host, which has to outlive the frame for that reason. The list
        // is built each time the route is asked for.
        frame->SetChildRoute([this] { return std::vector<ICommandTarget *>{m_FileCommands.get()}; });
    }
    else if (&IDocumentHost::Current() == this)
        IDocumentHost::Install(nullptr);
}

// Returns the same adapter for the same document each time, so playback and the frame can compare
// and keep its address. The map holds pointers, and adding other documents does not move an
// existing adapter. No entry is removed here.
FrameDocumentHost::Adapter &FrameDocumentHost::AdapterFor(CModDoc &document)
{
    // Indexing adds an empty slot for an unknown document, which the test below then fills.
    auto &slot = m_Adapters[&document];
    if (!slot)
        slot = std::make_unique<Adapter>(document);
    return *slot;
}

QWidget *FrameDocumentHost::MainWindow() const
{
    return m_Frame;
}

const CSoundFile *FrameDocumentHost::PlayingSong() const
{
    return m_Frame ? m_Frame->GetPlayback().GetSoundFilePlaying() : nullptr;
}

bool FrameDocumentHost::PlayMod(CModDoc &document)
{
    // Without a frame this is false, and no adapter is made.
    return m_Frame && m_Frame->GetPlayback().PlayMod(&AdapterFor(document));
}

void FrameDocumentHost::PauseMod(CModDoc *document)
{
    // A null document is passed on as a null adapter; it has to be tested here because AdapterFor
    // takes a reference.
    if (m_Frame)
        m_Frame->GetPlayback().PauseMod(document ? &AdapterFor(*document) : nullptr);
}

void FrameDocumentHost::StopMod(CModDoc *document)
{
    if (m_Frame)
        m_Frame->GetPlayback().StopMod(document ? &AdapterFor(*document) : nullptr);
}

void FrameDocumentHost::ApplyAudioSettingsToSong(CSoundFile &song, bool reset)
{
    if (m_Frame)
        m_Frame->GetPlayback().ApplyAudioSettingsToSong(song, reset);
}

void FrameDocumentHost::DocumentModifiedChanged(CModDoc &document)
{
    // As message 3015: by serial, so that it may come from any thread and finds nothing once the document is gone.
    if (m_Frame)
        Messages::Notify(m_Frame, Message{WindowMessage::UpdateFrameTitle, document.GetSerial(), 0, {}});
}

namespace
{
// Null when there is no frame, when the frame has no tree bar, or when the bar gives no tree, so
// callers need one test only.
CModTree *ModuleTreeOf(CMainFrame *frame)
{
    return frame && frame->GetTreeBar() ? frame->GetTreeBar()->ModuleTree() : nullptr;
}
} // namespace

void FrameDocumentHost::RefreshTree(CModDoc &document, UpdateHint hint, const void *hintObject)
{
    CModTree *tree = ModuleTreeOf(m_Frame);
    // Addresses are compared here, so the tree has to pass itself as a CModTree pointer for its
    // own updates to be recognised and left out.
    if (tree != nullptr && hintObject != tree)
        tree->UpdateDocument(document, hint);
}

void FrameDocumentHost::TreeAddDocument(CModDoc &document)
{
    if (CModTree *tree = ModuleTreeOf(m_Frame))
        tree->OnDocumentCreated(document);
}

void FrameDocumentHost::TreeRemoveDocument(CModDoc &document)
{
    if (CModTree *tree = ModuleTreeOf(m_Frame))
        tree->OnDocumentClosed(document);
}

DocumentSettings FrameDocumentHost::Settings() const
{
    // The caller gets a copy of the values as they are now; later changes to the settings do not
    // reach it. Without a frame it gets the struct's initial values.
    DocumentSettings settings;
    if (!m_Frame)
        return settings;
    const AppSettings &app = m_Frame->GetSettings();
    settings.createBackupFiles = app.m_CreateBackupFiles.Get();
    settings.saveChannelMuteStatus = app.m_SaveChannelMuteStatus.Get();
    settings.cacheCompleteFileBeforeLoading = app.m_CacheCompleteFileBeforeLoading.Get();
    settings.loopSong = app.m_LoopSong.Get();
    settings.patternSetup = app.m_PatternSetup.Get();
    settings.rememberSongWindows = app.m_RememberSongWindows.Get();
    settings.undoBufferPercent = app.m_SampleUndoBufferSize.Get().percent;
    settings.defaultArtist = app.m_DefaultArtist.Get();
    // This is the working folder that SetSongsDirectory changes, so the next dialog can start
    // where the last one ended. The export and samples folders below work the same way.
    settings.songsDirectory = app.m_SongsFolder.GetWorking();
    // A type set by NewDocumentTypeScope goes before the user's default, and IT is used when both
    // are MOD_TYPE_NONE. With a default of XM and a scope of S3M, the result is S3M until the
    // scope ends.
    MODTYPE type = m_NewDocumentType != MOD_TYPE_NONE ? m_NewDocumentType : app.m_DefaultModType.Get().type;
    settings.defaultDocType = type == MOD_TYPE_NONE ? MOD_TYPE_IT : type;
    // Unlike the three working folders, this one is the configured default and has no setter in
    // this class.
    settings.userTemplateFolder = app.m_TemplateModulesFolder.GetDefault();
    settings.exportDirectory = app.m_ExportFolder.GetWorking();
    settings.samplesDirectory = app.m_SamplesFolder.GetWorking();
    settings.previewInFileDialogs = app.m_PreviewInFileDialogs.Get();
    settings.flushFileBuffersOnSave = app.m_FlushFileBuffersOnSave.Get();
    return settings;
}

MacroConfiguration FrameDocumentHost::DefaultMacros() const
{
    return m_Frame ? m_Frame->GetSettings().DefaultMacros() : IDocumentHost::DefaultMacros();
}

std::uint8_t FrameDocumentHost::DefaultPlugVolumeHandling() const
{
    return m_Frame ? static_cast<std::uint8_t>(m_Frame->GetSettings().m_DefaultPlugVolumeHandling.Get())
                   : IDocumentHost::DefaultPlugVolumeHandling();
}

std::optional<zik::FilePath> FrameDocumentHost::AskSaveFileName(const SaveDialogRequest &request)
{
    FileDialogBuilder dialog;
    // A leading dot is cut from the extension: ".it" becomes "it", while "it" and an empty
    // extension go through unchanged.
    dialog.Save()
        .DefaultExtension(request.defaultExtension.starts_with(u".") ? request.defaultExtension.substr(1)
                                                                     : request.defaultExtension)
        .DefaultFilename(request.defaultFileName.ToWide())
        .ExtensionFilter(request.filter)
        .WorkingDirectory(request.startFolder.ToWide());
    // A cancelled dialog gives no value, which the caller can tell apart from a chosen name.
    if (!dialog.Show(MainWindow()))
        return std::nullopt;
    return zik::FilePath(dialog.GetFirstFile());
}

bool FrameDocumentHost::AskOpenModuleFiles(std::vector<zik::FilePath> &files)
{
    return m_Frame && m_Frame->ShowOpenModulesDialog(files);
}

void FrameDocumentHost::SetSongsDirectory(const zik::FilePath &folder)
{
    if (m_Frame)
        m_Frame->GetSettings().m_SongsFolder.SetWorking(folder, false);
}

void FrameDocumentHost::SetExportDirectory(const zik::FilePath &folder)
{
    if (m_Frame)
        m_Frame->GetSettings().m_ExportFolder.SetWorking(folder, false);
}

void FrameDocumentHost::SetSamplesDirectory(const zik::FilePath &folder)
{
    if (m_Frame)
        m_Frame->GetSettings().m_SamplesFolder.SetWorking(folder, false);
}

void FrameDocumentHost::RebuildTemplateMenu()
{
    if (m_Frame)
        m_Frame->RebuildTemplateMenu();
}

void FrameDocumentHost::CloseDocument(CModDoc &document)
{
    if (!m_Frame || !m_Template)
        return;
    // Later, from the event loop: the key command that asked is still running inside the document.
    const std::uint32_t serial = document.GetSerial();
    // The frame is the receiver, so Qt drops the queued call if the frame is destroyed first.
    QMetaObject::invokeMethod(
        m_Frame,
        [this, serial] {
            // The document may have been closed, or the template replaced, since the request was
            // queued. The serial then finds nothing and the call ends quietly, where a captured
            // pointer would dangle. SaveModified also runs only now, and false from it keeps the
            // document open.
            CModDoc *doc = m_Template ? m_Template->DocumentBySerial(serial) : nullptr;
            if (doc && doc->SaveModified())
                m_Template->CloseDocument(doc);
        },
        Qt::QueuedConnection);
}

bool FrameDocumentHost::IsMainWindowActive() const
{
    return m_Frame && m_Frame->isActiveWindow();
}

void FrameDocumentHost::ShowMissingExternalSamples(CModDoc &document)
{
    if (m_Frame)
        MissingExternalSamplesDlg(document, MainWindow()).Run();
}

void FrameDocumentHost::ShowHidableMessage(int index)
{
    if (m_Frame)
        ShowHidableMessageBox(m_Frame->GetSettings().GetContainer(), index);
}

bool FrameDocumentHost::ShowModifiedExternalSamples(CModDoc &document)
{
    // Without a frame no dialog is shown and the answer is true, the same as an accepted dialog.
    return !m_Frame || ModifiedExternalSamplesDlg(document, MainWindow()).Run() == QDialog::Accepted;
}

void FrameDocumentHost::RebuildRecentFilesMenu()
{
    if (m_Frame)
        m_Frame->RebuildRecentFilesMenu();
}

void FrameDocumentHost::AddToRecentFiles(const zik::FilePath &path)
{
    if (m_Frame)
        m_Frame->AddToRecentFiles(path);
}

void FrameDocumentHost::RemoveFromRecentFiles(const zik::FilePath &path)
{
    if (m_Frame)
        m_Frame->RemoveFromRecentFiles(path);
}

void FrameDocumentHost::BringMainWindowToFront()
{
    if (!m_Frame)
        return;
    // Only a minimized window is restored this way, because showNormal would also take a maximized
    // window out of that state.
    if (m_Frame->isMinimized())
        m_Frame->showNormal();
    m_Frame->raise();
    m_Frame->activateWindow();
}

void FrameDocumentHost::ShowStatusNotice(const zik::ustring &text)
{
    if (m_Frame)
        m_Frame->SetStatusMessage(QString::fromStdU16String(text));
}

// Clears the notice only while the pane still shows exactly that text. If "A" was replaced by "B",
// clearing "A" leaves "B" standing.
void FrameDocumentHost::ClearStatusNotice(const zik::ustring &shown)
{
    // The message pane shows the status message unless a control's help covers it for the moment.
    if (m_Frame && m_Frame->GetPaneText(0) == QString::fromStdU16String(shown))
        m_Frame->SetStatusMessage(QString());
}

void FrameDocumentHost::ActivateDocumentFrame(CModDoc &document)
{
    // Takes the document's first window even when another of its windows is active, unlike
    // FrameShowing below. A document without a window is left alone.
    const auto frames = CChildFrame::FramesOf(document.ViewDocument());
    if (!frames.empty())
        frames.front()->ActivateFrame();
}

namespace
{
// The window that shows the document: the active one when it does, else its first.
CChildFrame *FrameShowing(const CModDoc &document)
{
    CChildFrame *active = CChildFrame::GetActiveFrame();
    if (active && active->GetDocument().GetModDoc() == &document)
        return active;
    // The const is cast away because the lookup wants a modifiable document, while CanActivateView
    // has only a const one.
    const auto frames = CChildFrame::FramesOf(const_cast<CModDoc &>(document).ViewDocument());
    return frames.empty() ? nullptr : frames.front();
}
} // namespace

void FrameDocumentHost::ActivateView(CModDoc &document, int view, int parameter)
{
    // Tested here again, so a caller that did not ask CanActivateView first cannot open a page
    // that has no real pane.
    CChildFrame *frame = FrameShowing(document);
    if (!frame || !CanActivateView(document, view))
        return;
    // The window comes to the front before the page message is sent; one that is already active is
    // not activated a second time.
    if (frame != CChildFrame::GetActiveFrame())
        frame->ActivateFrame();
    SendPrivateMessage(frame, ViewMsg::ActivateView, static_cast<MsgParam>(view), static_cast<MsgParam>(parameter));
}

bool FrameDocumentHost::CanActivateView(const CModDoc &document, int view) const
{
    // A page still to be built shows only a placeholder: its command stays disabled rather than silent.
    return m_Frame && ViewFactory::HasRealPane(view) && FrameShowing(document) != nullptr;
}

void FrameDocumentHost::BeginInputBypass()
{
    // Each call stacks one token, so bypasses can be nested, and every BeginInputBypass needs its
    // own EndInputBypass.
    m_InputBypasses.push_back(UserInteraction::EnterInputBypass());
}

void FrameDocumentHost::EndInputBypass()
{
    // Dropping the newest token gives up this host's hold on that bypass. The test is needed
    // because pop_back on an empty vector is undefined.
    if (!m_InputBypasses.empty())
        m_InputBypasses.pop_back();
}

void FrameDocumentHost::SetLoopSongSetting(bool loop)
{
    if (m_Frame)
        m_Frame->GetSettings().m_LoopSong = loop;
}

std::vector<IFrameDocument *> FrameDocumentHost::GetDocuments() const
{
    std::vector<IFrameDocument *> documents;
    if (m_Template)
    {
        // Listing may have to make adapters, and AdapterFor is not const, hence the cast. The
        // order is that of the template's list.
        for (CModDoc *document : m_Template->Documents())
            documents.push_back(&const_cast<FrameDocumentHost *>(this)->AdapterFor(*document));
    }
    return documents;
}

IFrameDocument *FrameDocumentHost::GetActiveDocument() const
{
    CModDoc *active = ActiveModDoc();
    // With no active document the last one in the template's list stands in, so the result is null
    // only when nothing is open or the check below fails.
    if (!active && m_Template)
    {
        const auto documents = m_Template->Documents();
        active = documents.empty() ? nullptr : documents.back();
    }
    if (!active || !m_Template || !m_Template->DocumentExists(active))
        return nullptr;
    return &const_cast<FrameDocumentHost *>(this)->AdapterFor(*active);
}

bool FrameDocumentHost::QueryCloseAll()
{
    // Nothing to close counts as success, so the caller can go on.
    if (!m_Template)
        return true;
    // One dialog about every modified song; it saves the chosen ones and lets the others go unsaved, so the
    // documents close without a question each.
    CloseMainDialog dialog(m_Template->Documents(), IDocumentHost::Current(), QApplication::activeWindow());
    // Cancelling closes no document at all, since the template is asked to close only after the
    // dialog was accepted.
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    return m_Template->CloseAllDocuments(true);
}

bool FrameDocumentHost::CloseAllAskingEach()
{
    // The same closing call as at the end of QueryCloseAll, but without the joint dialog before
    // it, so modified songs have not been dealt with yet.
    return !m_Template || m_Template->CloseAllDocuments(true);
}

void FrameDocumentHost::CloseAllDocuments()
{
    // The result is dropped, so callers that must know whether every document closed need one of
    // the two functions above.
    if (m_Template)
        m_Template->CloseAllDocuments(true);
}

IKeyCommandTarget *FrameDocumentHost::GetActiveViewKeyTarget() const
{
    // The view is only tested for here; the target looks it up again for each command, so a change
    // of window in between is followed.
    return ViewKeyTarget::ActiveView() ? m_ViewKeyTarget.get() : nullptr;
}

// ---- The adapter ---------------------------------------------------------------------------------------------

std::uint32_t FrameDocumentHost::Adapter::GetSerial() const
{
    return m_Document.GetSerial();
}

bool FrameDocumentHost::Adapter::IsModified() const
{
    return m_Document.IsModified();
}

void FrameDocumentHost::Adapter::SetModified()
{
    m_Document.SetModified();
}

zik::ustring FrameDocumentHost::Adapter::GetTitle() const
{
    return m_Document.GetTitle();
}

void FrameDocumentHost::Adapter::UpdateFrameCounts()
{
    // The titles belong to the windows, so this goes through the view document and reaches each
    // window that shows it.
    CChildFrame::UpdateFrameTitles(m_Document.ViewDocument());
}

void FrameDocumentHost::Adapter::UpdateAllViews(std::uint32_t hint)
{
    m_Document.UpdateAllViews(hint);
}

bool FrameDocumentHost::Adapter::OnCommand(std::uint32_t id)
{
    return m_Document.OnDocumentCommand(id);
}

bool FrameDocumentHost::Adapter::OnUpdateCommandUI(std::uint32_t id, CommandUI &ui)
{
    return m_Document.OnUpdateDocumentCommand(id, ui);
}

std::intptr_t FrameDocumentHost::Adapter::OnKeyCommand(std::uint32_t command, std::uintptr_t)
{
    // The document's -1 is turned into 0 for callers of this interface, and other results pass
    // unchanged. The event value is not used.
    const int result = m_Document.OnCustomKeyMsg(static_cast<int>(command));
    return result == -1 ? 0 : result;
}

CSoundFile &FrameDocumentHost::Adapter::GetSoundFile()
{
    return m_Document.GetSoundFile();
}

std::uint16_t FrameDocumentHost::Adapter::GetNotificationType() const
{
    // The notification type and item are asked for on the audio thread, so both getters have to
    // stay plain reads that touch no widgets.
    return m_Document.GetNotificationType();
}

std::uint16_t FrameDocumentHost::Adapter::GetNotificationItem() const
{
    return m_Document.GetNotificationItem();
}

void FrameDocumentHost::Adapter::Panic()
{
    m_Document.Panic();
}

// Does nothing when the document has no follow window. Only the record's address travels in the
// message, so the view has to read it during the call and must not keep the pointer.
void FrameDocumentHost::Adapter::OnPlaybackNotification(const PlaybackNotification &record)
{
    // The follow window is the pattern view that shows this document.
    if (QWidget *follow = m_Document.FollowWidget())
        SendPrivateMessage(follow, ViewMsg::UpdatePosition, 0, reinterpret_cast<MsgParam>(&record));
}

IChannelManagerView *FrameDocumentHost::ChannelManager() const
{
    return IChannelManagerWindow::Existing();
}

void FrameDocumentHost::ChannelManagerSetDocument(CModDoc &document)
{
    // Without a channel manager window there is nothing to update, and the call has no effect.
    if (IChannelManagerWindow *manager = IChannelManagerWindow::Existing())
        manager->SetDocument(&document);
}
