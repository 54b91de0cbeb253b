/*
 * Runs the life of an open song document: creating or loading it, filling in defaults, tracking
 * edits, gathering messages, and asking about unsaved changes before it goes. A new song is
 * cleared, loaded from an empty cursor, given its format and then completed by InitializeMod,
 * while an opened file goes through the song's loader and is converted if its format cannot be
 * written. Both ways end with SetModified(false), which undoes whatever the setup steps marked.
 * The document owns the song, and the song points back to it for as long as the document lives.
 * Changes fan out from UpdateAllViews to views, frames, tree, channel manager and plug-in editors.
 */
#include "zikdesk/doc/ModDoc.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "common/Version.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/SongDocumentNames.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ChannelManagerWindow.h"
#include "zikdesk/doc/WaitCursor.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <optional>

// OnOpenDocument converts a song of a type that fails this test right after loading, so a type
// added here must also have a writer and an entry in FileFilterForType.
bool CModDoc::IsSavableType(MODTYPE type)
{
    return type == MOD_TYPE_MOD || type == MOD_TYPE_S3M || type == MOD_TYPE_XM || type == MOD_TYPE_IT ||
           type == MOD_TYPE_NATIVE;
}

namespace
{
// Atomic, so two documents can't draw the same number; counting starts at 1, which leaves 0 unused
// by the first documents.
std::atomic<std::uint32_t> g_NextSerial{1};

// The lookup is handed the song's document interface, which need not be a CModDoc; the checked
// cast answers "no names" for another kind.
std::optional<SongDocumentNames> NamesOf(const ISongDocument &document)
{
    const auto *modDoc = dynamic_cast<const CModDoc *>(&document);
    if (modDoc == nullptr)
        return std::nullopt;
    return SongDocumentNames{modDoc->GetPathName().NamePart().ToWide(), modDoc->GetTitle()};
}
} // namespace

CModDoc::CModDoc(IDocumentHost &host) : m_Host(host), m_Serial(g_NextSerial++), m_SndFile(std::make_unique<CSoundFile>())
{
    m_SndFile->m_Document = this;
    m_OpenTime = std::time(nullptr);
    m_NoteChannel.fill(0xFFFF);
    m_Host.ApplyAudioSettingsToSong(*m_SndFile, true);
    // The highlights of a song without a time signature of its own: the Display page's, 0 standing for the
    // default.
    if (const AppSettings *settings = ViewsHost::Settings())
    {
        const std::uint32_t beat = settings->m_RowSpacing2.Get(), measure = settings->m_RowSpacing.Get();
        m_SndFile->m_DefaultRowsPerBeat = beat != 0 ? beat : 4;
        // A measure shorter than a beat is replaced by four beats. Settings of 0 and 0 give 4 and
        // 16; a beat of 6 with a measure of 4 gives 6 and 24; a beat of 4 with a measure of 12 is
        // kept.
        m_SndFile->m_DefaultRowsPerMeasure = measure >= m_SndFile->m_DefaultRowsPerBeat
                                                 ? measure
                                                 : 4 * m_SndFile->m_DefaultRowsPerBeat;
    }
    // A copy of this song's samples or instruments into another is named after this document.
    SetSongDocumentNamesLookup(&NamesOf);
}

CModDoc::~CModDoc()
{
    // Whatever way the document goes, the channel manager must not keep it.
    if (IChannelManagerWindow *manager = IChannelManagerWindow::Existing())
        manager->ForgetDocument(*this);
    // The song is a member and is destroyed after this body has run, so its back pointer is cut
    // first: nothing in its teardown can then call a document that is already half gone.
    m_SndFile->m_Document = nullptr;
}

void CModDoc::SetModified(bool modified)
{
    // Stored on each call, not only when the state flips: an edit to an already modified song must
    // still count for the next autosave, and a reset to false clears it too.
    m_ModifiedSinceAutosave.store(modified);
    // An edit may change where the song loops; the player makes a new plan of its end off the audio thread.
    // It may also have lengthened the sequence or a pattern: the record of played rows grows here, not on the
    // audio thread at the next loop point.
    if (modified && m_SndFile)
    {
        m_SndFile->InvalidateSongEndPlan();
        m_SndFile->PrepareVisitedRows();
    }
    // Read before the base class changes the flag; afterwards a flip could no longer be told from
    // a repeated call, and host and titles would be updated for every edit.
    const bool was = IsModified();
    CDocument::SetModifiedFlag(modified);
    if (was != modified)
    {
        m_Host.DocumentModifiedChanged(*this);
        CChildFrame::UpdateFrameTitles(m_ViewDocument);
    }
}

void CModDoc::SetPathName(const zik::FilePath &path)
{
    CDocument::SetPathName(path);
    CChildFrame::UpdateFrameTitles(m_ViewDocument);
}

void CModDoc::SetTitle(const zik::ustring &title)
{
    CDocument::SetTitle(title);
    CChildFrame::UpdateFrameTitles(m_ViewDocument);
}

void CModDoc::DeleteContents()
{
    // Playback stops before the data is cleared, so that the player is not left running on
    // patterns and samples that vanish.
    m_Host.StopMod(this);
    m_SndFile->ClearSongData();
    for (auto &group : m_RecordGroups)
        group.reset();
}

bool CModDoc::OnNewDocument()
{
    DeleteContents();
    m_SndFile->m_Document = this;
    m_SndFile->LoadFromFile(zik::FileCursor(), LoadFlags::Complete, this);
    // The type must be set before InitializeMod, which picks channel count, sample slots and flags
    // by it.
    m_SndFile->ChangeModuleType(m_Host.Settings().defaultDocType);
    m_SndFile->m_MidiCfg = m_Host.DefaultMacros();
    const uint32_t supported = m_SndFile->GetModSpecifications().songFlags;
    // The mask lets through only those of the two flags that the format supports.
    m_SndFile->m_SongFlags |= supported & (SongFlag::LinearSlides | SongFlag::AmigaEra);
    for (auto &group : m_RecordGroups)
        group.reset();
    InitializeMod();
    SetModified(false);
    return true;
}

// Completes a song without overwriting what it has: the first block runs only when there are no
// channels, the second only when there are no sample slots. The play state reset and the default
// artist at the end apply in either case.
void CModDoc::InitializeMod()
{
    CSoundFile &song = *m_SndFile;
    const MODTYPE type = song.GetType();
    if (song.m_NumChannels == 0)
    {
        song.m_NumChannels = (type == MOD_TYPE_MOD) ? 4 : (type == MOD_TYPE_S3M) ? 16 : 32;
        if (type == MOD_TYPE_NATIVE)
        {
            song.m_SongFlags |= SongFlag::ExtendedFilterRange;
            song.m_TempoMode = TempoMode::Modern;
        }
        song.ApplyDefaultCompatFlags(type);
        song.m_MixLevels = song.GetModSpecifications().defaultMixLevels;
        song.m_Render.mixLevelProfile.Initialize(song.m_MixLevels);
        song.m_Render.mixLevelProfileMode = song.m_MixLevels;
        song.UpdatePluginGains();
        song.m_Sequences().Initialize();
        // The order list needs a pattern to point at, but an existing pattern 0 keeps its cells.
        if (!song.m_Patterns.IsValidPat(0))
            song.m_Patterns.CreateAt(0, 64);
        for (auto &name : song.m_SampleNames)
            name.fill('\0');
        song.m_DefaultTempo = 1250000;
        song.m_PlayState.tempo = 1250000;
        song.m_DefaultSpeed = 6;
        song.m_DefaultGlobalVolume = 256;
        song.m_SamplePreAmp = 48;
        song.m_PluginPreAmp = 48;
        for (auto &settings : song.m_ChannelSettings)
        {
            settings.flags = 0;
            settings.panning = 128;
            settings.volume = 64;
        }
        // Covers all possible pattern channels, not just the current count, so channels added
        // later start with the same volume.
        for (CHANNELINDEX voice = 0; voice < kMaxPatternChannels; voice++)
            song.m_PlayState.channels[voice].channelVolume = 64;
        if (type == MOD_TYPE_MOD)
            song.SetAmigaChannelPanning(false);
    }
    if (song.m_NumSamples == 0)
    {
        song.m_NumSamples = (type == MOD_TYPE_MOD) ? 31 : 1;
        SampleEdit::ResetSampleSettings(song, 1, 1, song.m_NumSamples);
        song.m_Samples[1].ResetToDefaults(type);
        // An XM song gets a first instrument along with its sample, but only if it has none and
        // slot 1 is free, so no existing instrument is overwritten and leaked.
        if (type == MOD_TYPE_XM && song.m_NumInstruments == 0 && song.m_Instruments[1] == nullptr)
        {
            auto instrument = std::make_unique<Instrument>(1);
            instrument->m_PluginVolumeHandling = m_Host.DefaultPlugVolumeHandling();
            // The slot is a raw pointer: release() hands ownership to the song.
            song.m_Instruments[1] = instrument.release();
            song.m_NumInstruments = 1;
        }
        if (type == MOD_TYPE_IT || type == MOD_TYPE_XM || type == MOD_TYPE_NATIVE)
            song.m_SongFlags |= SongFlag::LinearSlides;
    }
    song.ResetPlayState();
    song.m_Artist = m_Host.Settings().defaultArtist;
}

bool CModDoc::OnOpenDocument(const zik::FilePath &path)
{
    ScopedLogCapture capture(*this);
    if (path.empty())
        return OnNewDocument();

    {
        // The inner block ends the wait cursor and closes the file before any message box below
        // can open.
        WaitCursor wait;
        zik::FileSource file(path, m_Host.Settings().cacheCompleteFileBeforeLoading);
        // With an unreadable file nothing is loaded; the check of type and channel count further
        // down then decides the result.
        if (file.IsValid())
        {
            CDocument::SetPathName(path);
            m_SndFile->LoadFromFile(zik::MakeFileCursor(file), LoadFlags::Complete, this);
        }
    }

    // If an outer capture is gathering, the messages stay in the log for it. Otherwise they are
    // shown now and cleared, so they don't appear a second time. This comes before the failure
    // check below so that the loader's reasons are seen even when opening fails.
    if (!capture.OuterCaptureGathers())
    {
        const zik::ustring preamble = zik::FormatPlaceholders(
            u"File: %1\nLast saved with: %2, you are using Quaviro %3\n\n", path.ToWide(),
            m_SndFile->m_FormatDetails.madeWithTracker, zik::VersionNumber::ToText(zik::VersionNumber::Current()));
        ShowLog(preamble, {}, nullptr);
        m_Log.clear();
    }

    CSoundFile &song = *m_SndFile;
    if (song.GetType() == MOD_TYPE_NONE || song.GetNumChannels() == 0)
        return false;

    if (!IsSavableType(song.GetType()))
    {
        song.ChangeModuleType(song.ChooseSaveFormat());
        // The path still names the file in its old format, so the next save must ask for a name
        // rather than write the converted song over it.
        m_AskForFileName = true;
    }
    if (song.m_ContainerType != 0)
        m_AskForFileName = true;

    for (auto &group : m_RecordGroups)
        group.reset();
    const DocumentSettings settings = m_Host.Settings();
    if (settings.rememberSongWindows)
        m_Host.RestoreWindowLayout(*this);
    m_Host.SetEffectLettersForFormat(song.GetType());
    m_Host.ChannelManagerSetDocument(*this);

    const uint32_t current = zik::VersionNumber::Current().GetRawVersion();
    // The lowest byte of the saved version is ignored. With a current version of 0x01020344, a
    // song from 0x01020345 compares as 0x01020300 and passes silently, while one from 0x01020400
    // brings the warning.
    if ((song.m_LastSavedWithVersion & ~0xFFu) > current)
    {
        ShowLevelMessage(3,
                         zik::FormatPlaceholders(u"Warning: this song was last saved with a more recent version of "
                                                 u"Quaviro.\r\nSong saved with: v%1. Current version: v%2.\r\n",
                                                 zik::VersionNumber::ToText(zik::VersionNumber(song.m_LastSavedWithVersion)),
                                                 zik::VersionNumber::ToText(zik::VersionNumber::Current())),
                         {}, m_Host.MainWindow());
    }

    SetModified(false);
    m_HasValidPath = true;

    // Sample slots count from 1. The host's window takes the whole document, so the first external
    // sample without data is enough to open it, once.
    for (SAMPLEINDEX smp = 1; smp <= song.GetNumSamples(); smp++)
    {
        const Sample &sample = song.m_Samples[smp];
        if ((sample.m_Flags & SampleFlag::External) && !sample.HasData())
        {
            m_Host.ShowMissingExternalSamples(*this);
            break;
        }
    }
    return true;
}

void CModDoc::OnCloseDocument()
{
    if (IsPlaying())
        m_Host.PauseMod(nullptr);
    // Told before the frames close: their deactivation reaches the manager only through a queued call.
    if (IChannelManagerWindow *manager = IChannelManagerWindow::Existing())
        manager->ForgetDocument(*this);
    m_Host.TreeRemoveDocument(*this);
}

// True means the caller may go on closing. External samples of a native song are asked about
// first, even when the song itself is unmodified, and refusing there stops the close.
bool CModDoc::SaveModified()
{
    if (m_SndFile->GetType() == MOD_TYPE_NATIVE && !SaveAllSamples())
        return false;
    if (!IsModified())
        return true;
    const zik::ustring name = GetPathName().empty() ? GetTitle() : GetPathName().ToWide();
    switch (MessageReport::CustomMessageBox(u"Save changes to " + name + u"?", u"Quaviro",
                                            MessageBoxFlags::YesNoCancel | MessageBoxFlags::IconQuestion,
                                            m_Host.MainWindow()))
    {
    case MessageBoxResult::Yes:
        // Passes on the result of the save, so a cancelled or failed one keeps the document open.
        return DoSave(GetPathName());
    case MessageBoxResult::No:
        return true;
    default:
        return false;
    }
}

zik::ustring CModDoc::FileFilterForType(const CSoundFile &song)
{
    switch (song.GetType())
    {
    case MOD_TYPE_MOD:
        return u"ProTracker Modules (*.mod)|*.mod||";
    case MOD_TYPE_S3M:
        return u"ScreamTracker Modules (*.s3m)|*.s3m||";
    case MOD_TYPE_XM:
        return u"FastTracker Modules (*.xm)|*.xm||";
    case MOD_TYPE_IT:
        return u"Impulse Tracker Modules (*.it)|*.it||";
    case MOD_TYPE_NATIVE:
        return u"Quaviro Modules (*.zikm)|*.zikm||";
    default:
        return {};
    }
}

// In mode 1 messages are collected for ShowLog; otherwise each opens its own box at once, and
// levels outside 1 to 4 are dropped.
void CModDoc::LogMessage(int level, const zik::ustring &text)
{
    if (m_LogMode == 1)
    {
        m_Log.push_back({level, text});
        return;
    }
    if (level >= 1 && level <= 4)
        ShowLevelMessage(level, text, {}, nullptr);
}

// Shows the collected entries in one box but leaves them in the log; clearing is up to the caller.
// An empty log shows nothing, not even the preamble.
void CModDoc::ShowLog(const zik::ustring &preamble, const zik::ustring &caption, QWidget *parent)
{
    if (m_Log.empty())
        return;
    int level = 4;
    zik::ustring text = preamble;
    for (const LogEntry &entry : m_Log)
    {
        // The lowest number wins: entries of levels 4, 2 and 3 give a box of level 2.
        level = std::min(level, entry.level);
        text += entry.text + u"\r\n";
    }
    ShowLevelMessage(level, text, caption.empty() ? MessageReport::ProductTitle() : caption,
                     parent ? parent : m_Host.MainWindow());
}

void CModDoc::RemoveFromRecordGroups(uint16_t channel)
{
    // The bound is the size of the bitsets, whose reset() throws for a position beyond it.
    if (channel < 128)
    {
        m_RecordGroups[0].reset(channel);
        m_RecordGroups[1].reset(channel);
    }
}

void CModDoc::UpdateAllViews(QWidget *sender, UpdateHint hint, const void *hintObject)
{
    // Casting to void dynamically gives the address of the complete object, so the sender compares
    // equal whichever base class pointer it came through.
    UpdateViews(sender ? dynamic_cast<const void *>(sender) : nullptr, hint, hintObject);
    CChildFrame::UpdateAllViews(m_ViewDocument, sender, hint, hintObject);
    if (m_Host.HasMainFrame())
        m_Host.RefreshTree(*this, hint, hintObject);
    if (hint.HasAnyType(UpdateHint::ModType | 0x20))
    {
        IChannelManagerView *manager = m_Host.ChannelManager();
        if (manager && manager != hintObject && manager->ShownDocument() == this && manager->IsVisibleWindow())
            manager->RebuildChannelData();
    }
    if (hint.HasAnyType(0x10 | 0x20))
    {
        for (const MixPluginSlot &slot : m_SndFile->m_MixPlugins)
        {
            if (slot.instance == nullptr || slot.instance->m_EditorWindow == nullptr)
                continue;
            // The window is stored under another type; an editor that does not implement the hint
            // interface is skipped.
            if (auto *editor = dynamic_cast<IPluginEditorHints *>(slot.instance->m_EditorWindow))
                editor->UpdateView(hint);
        }
    }
}

// The stored pointer may outlive its window, so it is only compared with the live widgets and
// never dereferenced. SetFollowWnd must therefore be given the address of the QWidget itself, as
// another base's address would not match.
QWidget *CModDoc::FollowWidget() const
{
    if (m_FollowWnd == nullptr)
        return nullptr;
    for (QWidget *widget : QApplication::allWidgets())
    {
        if (static_cast<void *>(widget) == m_FollowWnd)
            return widget;
    }
    return nullptr;
}
