#include "zikdesk/mainwnd/FrameDocumentHost.h"

#include "zikdesk/app/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ViewMessages.h"

#include <QApplication>
#include <QWidget>

FrameDocumentHost &FrameDocumentHost::Instance()
{
    static FrameDocumentHost host;
    return host;
}

void FrameDocumentHost::Attach(CMainFrame *frame)
{
    m_Frame = frame;
    if (frame)
        IDocumentHost::Install(this);
    else if (&IDocumentHost::Current() == this)
        IDocumentHost::Install(nullptr);
}

FrameDocumentHost::Adapter &FrameDocumentHost::AdapterFor(CModDoc &document)
{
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
    return m_Frame && m_Frame->GetPlayback().PlayMod(&AdapterFor(document));
}

void FrameDocumentHost::PauseMod(CModDoc *document)
{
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

DocumentSettings FrameDocumentHost::Settings() const
{
    DocumentSettings settings;
    if (!m_Frame)
        return settings;
    const AppSettings &app = m_Frame->GetSettings();
    settings.cacheCompleteFileBeforeLoading = app.m_CacheCompleteFileBeforeLoading.Get();
    settings.loopSong = app.m_LoopSong.Get();
    settings.patternSetup = app.m_PatternSetup.Get();
    settings.rememberSongWindows = app.m_RememberSongWindows.Get();
    settings.undoBufferPercent = app.m_SampleUndoBufferSize.Get().percent;
    return settings;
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
        for (CModDoc *document : m_Template->Documents())
            documents.push_back(&const_cast<FrameDocumentHost *>(this)->AdapterFor(*document));
    }
    return documents;
}

IFrameDocument *FrameDocumentHost::GetActiveDocument() const
{
    CModDoc *active = m_ActiveQuery ? m_ActiveQuery() : nullptr;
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
    return !m_Template || m_Template->CloseAllDocuments(true);
}

void FrameDocumentHost::CloseAllDocuments()
{
    if (m_Template)
        m_Template->CloseAllDocuments(true);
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

zik::ustring FrameDocumentHost::Adapter::GetTitle() const
{
    return m_Document.GetTitle();
}

void FrameDocumentHost::Adapter::UpdateAllViews(std::uint32_t hint)
{
    m_Document.UpdateAllViews(hint);
}

std::intptr_t FrameDocumentHost::Adapter::OnKeyCommand(std::uint32_t command, std::uintptr_t)
{
    const int result = m_Document.OnCustomKeyMsg(static_cast<int>(command));
    return result == -1 ? 0 : result;
}

CSoundFile &FrameDocumentHost::Adapter::GetSoundFile()
{
    return m_Document.GetSoundFile();
}

std::uint16_t FrameDocumentHost::Adapter::GetNotificationType() const
{
    return m_Document.GetNotificationType();
}

std::uint16_t FrameDocumentHost::Adapter::GetNotificationItem() const
{
    return m_Document.GetNotificationItem();
}

void FrameDocumentHost::Adapter::OnPlaybackNotification(const PlaybackNotification &record)
{
    // The follow window is the pattern view that shows this document. It is kept untyped, so it is used only once
    // it is found among the live widgets: a window that is gone, or anything else, is never called.
    void *follow = m_Document.GetFollowWnd();
    if (!follow)
        return;
    for (QWidget *widget : QApplication::allWidgets())
    {
        if (static_cast<void *>(widget) == follow)
        {
            SendPrivateMessage(widget, ViewMsg::UpdatePosition, 0, reinterpret_cast<MsgParam>(&record));
            return;
        }
    }
}
