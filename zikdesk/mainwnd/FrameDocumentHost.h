#pragma once

// Module documents and the main frame, joined: the frame's side of what a document asks of the program (play,
// pause and stop its song, the audio settings of new songs, a changed modified state), and the documents as the
// frame sees them (by serial number, for playback and for the window messages that name them). One object for
// the process, installed as the documents' host when the main frame attaches to it; documents keep a reference
// to their host, so it outlives every frame and, with no frame attached, does what the default host does.
//
// Everything here runs on the GUI thread, except the notification request each document adapter answers on the
// audio thread (two 16-bit values the document's views set).

#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/StatusNotices.h"
#include "zikdesk/framework/CommandRouter.h"
#include "zikdesk/mainwnd/FrameDocuments.h"
#include "zikdesk/mainwnd/IPlaybackDocument.h"

#include <functional>
#include <map>
#include <memory>

class CMainFrame;
class CModDoc;
class CModDocTemplate;

class FrameDocumentHost : public IDocumentHost, public IDocumentList, public IStatusNotices
{
public:
    static FrameDocumentHost &Instance();
    // The frame attaches at its creation and detaches at its destruction; attaching installs this host.
    void Attach(CMainFrame *frame);

    // The documents the frame lists, and which one is active (null: the most recently opened one).
    void SetDocumentTemplate(CModDocTemplate *documents) override { m_Template = documents; }
    void SetActiveDocumentQuery(std::function<CModDoc *()> query) { m_ActiveQuery = std::move(query); }

    // The frame's view of a document; made on first use and kept for the document's address.
    class Adapter;
    Adapter &AdapterFor(CModDoc &document);

    // The document of the active child window: the query's answer when one is set, else the active child frame's.
    CModDoc *ActiveModDoc() const;

    // What the next new document is made as, for as long as the returned scope lives; File > New otherwise makes
    // [Misc] "DefaultModType".
    class NewDocumentTypeScope
    {
    public:
        NewDocumentTypeScope(FrameDocumentHost &host, MODTYPE type) : m_Host(host), m_Previous(host.m_NewDocumentType)
        {
            host.m_NewDocumentType = type;
        }
        ~NewDocumentTypeScope() { m_Host.m_NewDocumentType = m_Previous; }
        NewDocumentTypeScope(const NewDocumentTypeScope &) = delete;
        NewDocumentTypeScope &operator=(const NewDocumentTypeScope &) = delete;

    private:
        FrameDocumentHost &m_Host;
        MODTYPE m_Previous;
    };

    // ---- IDocumentHost: the main frame's part.
    bool HasMainFrame() const override { return m_Frame != nullptr; }
    QWidget *MainWindow() const override;
    const CSoundFile *PlayingSong() const override;
    bool PlayMod(CModDoc &document) override;
    void PauseMod(CModDoc *document) override;
    void StopMod(CModDoc *document) override;
    void ApplyAudioSettingsToSong(CSoundFile &song, bool reset) override;
    void DocumentModifiedChanged(CModDoc &document) override;
    // The module tree: a document's nodes come and go with it and follow its update hints, except those the tree
    // sent itself (the hint object is then the tree).
    void RefreshTree(CModDoc &document, UpdateHint hint, const void *hintObject) override;
    void TreeAddDocument(CModDoc &document) override;
    void TreeRemoveDocument(CModDoc &document) override;
    DocumentSettings Settings() const override;
    // What new songs and new instruments get: the user's default Zxx macros and plug-in volume handling.
    MacroConfiguration DefaultMacros() const override;
    std::uint8_t DefaultPlugVolumeHandling() const override;
    // The program's plug-in manager, the one songs are loaded with (null before it exists and after shut-down).
    IPluginManager *PluginManager() const override;
    // A library opened as a file joins the plug-in manager's list; false when it is no plug-in (or there is no
    // manager), and the file goes on to the module readers.
    bool RegisterPluginLibrary(const zik::FilePath &path) override;
    // The key handler's effect letters follow the format of the song just opened or converted.
    void SetEffectLettersForFormat(MODTYPE type) override;
    void SetLoopSongSetting(bool loop) override;
    void RebuildRecentFilesMenu() override;
    void AddToRecentFiles(const zik::FilePath &path) override;
    void RemoveFromRecentFiles(const zik::FilePath &path) override;
    void BringMainWindowToFront() override;
    // The main window's status bar.
    void ShowStatusNotice(const zik::ustring &text) override;
    void ClearStatusNotice(const zik::ustring &shown) override;
    void ActivateDocumentFrame(CModDoc &document) override;
    // Shows a page of the document's window, activating that window first; only pages that exist are shown.
    void ActivateView(CModDoc &document, int view, int parameter) override;
    bool CanActivateView(const CModDoc &document, int view) const override;
    IChannelManagerView *ChannelManager() const override;
    void ChannelManagerSetDocument(CModDoc &document) override;
    void BeginInputBypass() override;
    void EndInputBypass() override;
    // The document commands' dialogs and folders.
    std::optional<zik::FilePath> AskSaveFileName(const SaveDialogRequest &request) override;
    bool AskOpenModuleFiles(std::vector<zik::FilePath> &files) override;
    void SetSongsDirectory(const zik::FilePath &folder) override;
    void SetExportDirectory(const zik::FilePath &folder) override;
    void SetSamplesDirectory(const zik::FilePath &folder) override;
    void RebuildTemplateMenu() override;
    void CloseDocument(CModDoc &document) override;
    bool IsMainWindowActive() const override;
    void ShowMissingExternalSamples(CModDoc &document) override;
    // The notice the user can switch off, unless it is switched off.
    void ShowHidableMessage(int index) override;
    bool ShowModifiedExternalSamples(CModDoc &document) override;

    // ---- IDocumentList.
    std::vector<IFrameDocument *> GetDocuments() const override;
    IFrameDocument *GetActiveDocument() const override;
    bool QueryCloseAll() override;
    bool CloseAllAskingEach() override;
    void CloseAllDocuments() override;
    // The active child frame's editor view, which takes key commands as its key command message.
    IKeyCommandTarget *GetActiveViewKeyTarget() const override;

private:
    FrameDocumentHost();
    ~FrameDocumentHost() override;
    CMainFrame *m_Frame = nullptr;
    CModDocTemplate *m_Template = nullptr;
    std::function<CModDoc *()> m_ActiveQuery;
    mutable std::map<CModDoc *, std::unique_ptr<Adapter>> m_Adapters;
    MODTYPE m_NewDocumentType = MOD_TYPE_NONE;
    std::vector<std::shared_ptr<void>> m_InputBypasses;
    class ViewKeyTarget;
    std::unique_ptr<ViewKeyTarget> m_ViewKeyTarget;
    class FileCommands;
    std::unique_ptr<FileCommands> m_FileCommands;
};

class FrameDocumentHost::Adapter final : public IFrameDocument, public IPlaybackDocument, public ICommandTarget
{
public:
    explicit Adapter(CModDoc &document) : m_Document(document) {}

    // IFrameDocument.
    std::uint32_t GetSerial() const override;
    bool IsModified() const override;
    void SetModified() override;
    zik::ustring GetTitle() const override;
    void UpdateAllViews(std::uint32_t hint) override;
    void UpdateFrameCounts() override;
    std::intptr_t OnKeyCommand(std::uint32_t command, std::uintptr_t event) override;
    IPlaybackDocument *GetPlaybackDocument() override { return this; }

    // IPlaybackDocument.
    CSoundFile &GetSoundFile() override;
    std::uint16_t GetNotificationType() const override;
    std::uint16_t GetNotificationItem() const override;
    // Sends the record to the document's follow window as message 2997.
    void OnPlaybackNotification(const PlaybackNotification &record) override;
    void Panic() override;

    // ICommandTarget: the document's menu commands.
    bool OnCommand(std::uint32_t id) override;
    bool OnUpdateCommandUI(std::uint32_t id, CommandUI &ui) override;

    CModDoc &Document() const { return m_Document; }

private:
    CModDoc &m_Document;
};
