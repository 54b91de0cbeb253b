// The play commands of the document: from where and how the song plays. Every change of play state or voices
// is made under the audio mutex; the main frame's play, pause and stop are called outside it. No plug-in is called
// under the mutex: the plug-ins' notes are stopped by the thread that renders the song, which the commands ask
// under it (CSoundFile::RequestPluginNotesOff).

#include "zikdesk/doc/ModDoc.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/doc/StatusNotices.h"

#include <cmath>

namespace
{
constexpr uint32_t kReleaseFlags = ChannelFlag::KeyOff | ChannelFlag::NoteFade;
} // namespace

// Voices above the pattern channels that play previews are released; when this song was not playing, they are
// also stopped outright. With allVoices every voice is released and silenced, loop counters included.
void CModDoc::ReleasePreviewVoices(bool stopToo, bool allVoices)
{
    CSoundFile &song = *m_SndFile;
    for (uint32_t v = allVoices ? 0 : song.GetNumChannels(); v < kMaxPlaybackChannels; v++)
    {
        PlaybackChannel &voice = song.m_PlayState.channels[v];
        if (allVoices)
        {
            voice.flags |= kReleaseFlags;
            voice.fadeOutLevel = 0;
            voice.patternLoopCount = 0;
            voice.patternLoopRow = 0;
            continue;
        }
        if (!voice.previewNote)
            continue;
        voice.flags |= kReleaseFlags;
        if (stopToo)
            voice.length = 0;
    }
}

void CModDoc::OnPlayerPlay()
{
    if (!m_Host.HasMainFrame())
        return;
    if (IDocumentFrame *frame = GetFrame(); frame && frame->ShowsPatternView())
        frame->SetLoopPattern(false);
    CSoundFile &song = *m_SndFile;
    const bool playing = IsPlaying();
    if (playing && !(song.m_SongFlags & (SongFlag::Paused | SongFlag::Step)))
    {
        OnPlayerPause();
        return;
    }
    {
        AudioCriticalSection lock;
        ReleasePreviewVoices(!playing, false);
        song.m_PlayState.positionChanged = true;
        if (playing)
            song.RequestPluginNotesOff();
        song.m_SongFlags &= ~(SongFlag::PatternLoop | SongFlag::Step | SongFlag::Paused);
    }
    m_Host.PlayMod(*this);
}

void CModDoc::OnPlayerPlayFromStart()
{
    if (!m_Host.HasMainFrame())
        return;
    if (IDocumentFrame *frame = GetFrame(); frame && frame->ShowsPatternView())
        frame->SetLoopPattern(false);
    m_Host.PauseMod(nullptr);
    {
        AudioCriticalSection lock;
        CSoundFile &song = *m_SndFile;
        song.m_SongFlags &= ~(SongFlag::PatternLoop | SongFlag::Step);
        song.ResetPlayState();
        // The play time counts from the start again.
        song.m_PlayState.renderedFrameCount = 0;
        song.m_PlayState.positionChanged = true;
    }
    m_Host.PlayMod(*this);
}

void CModDoc::OnPlayerPause()
{
    if (!IsPlaying())
    {
        m_Host.PauseMod(nullptr);
        return;
    }
    CSoundFile &song = *m_SndFile;
    PATTERNINDEX pattern = 0;
    uint32_t row = 0, nextRow = 0;
    bool looping = false;
    {
        // The song still plays: the audio thread moves these on.
        AudioCriticalSection lock;
        pattern = song.m_PlayState.pattern;
        row = song.m_PlayState.row;
        nextRow = song.m_PlayState.nextRow;
        looping = (song.m_SongFlags & SongFlag::PatternLoop) != 0;
    }
    m_Host.PauseMod(nullptr);
    if (!looping || pattern >= song.m_Patterns.Size())
        return;

    // A looped pattern resumes on an order that really holds it, even when the order list changed meanwhile.
    AudioCriticalSection lock;
    const Sequence &order = song.m_Sequences();
    ORDERINDEX resumeAt = kOrderIndexInvalid;
    const ORDERINDEX current = song.m_PlayState.order;
    if (current < order.size() && order[current] == pattern)
    {
        resumeAt = current;
    }
    else
    {
        for (ORDERINDEX ord = 0; ord < order.size() && order[ord] != kOrderStop; ord++)
        {
            if (order[ord] == pattern)
            {
                resumeAt = ord;
                break;
            }
        }
    }
    if (resumeAt == kOrderIndexInvalid)
        return;
    song.m_PlayState.order = song.m_PlayState.nextOrder = resumeAt;
    song.m_PlayState.row = row;
    song.m_PlayState.nextRow = nextRow;
}

IDocumentFrame *CModDoc::GetFrame() const
{
    if (m_Frame != nullptr)
        return m_Frame;
    return m_WindowFrame.FindChildFrame() != nullptr ? &m_WindowFrame : nullptr;
}

EditPosition CModDoc::CurrentEditPosition() const
{
    const IDocumentFrame *frame = GetFrame();
    EditPosition pos = frame ? frame->GetEditPosition() : EditPosition{};
    const CSoundFile &song = *m_SndFile;
    const Sequence &order = song.m_Sequences();
    if (order.empty())
        return {0, 0, kOrderIndexInvalid};
    if (pos.order >= order.size())
    {
        pos.order = 0;
        pos.pattern = order[0];
    }
    if (!song.m_Patterns.IsValidPat(pos.pattern))
    {
        pos.pattern = 0;
        pos.row = 0;
    }
    else if (pos.row >= song.m_Patterns[pos.pattern].GetNumRows())
    {
        pos.row = 0;
    }
    if (order[pos.order] != pos.pattern)
        pos.order = order.SearchPattern(pos.pattern, 0, true);
    return pos;
}

void CModDoc::UpdateElapsedTimeAt(ORDERINDEX order, uint32_t row, bool useSetting,
                                  const std::function<void()> &atStart, const std::function<void()> &atEnd)
{
    CSoundFile &song = *m_SndFile;
    bool paused = false;
    uint32_t tick = 0; // a paused player counts no ticks: the row starts when the hold ends as it would have
    {
        AudioCriticalSection lock;
        if (atStart)
            atStart();
        paused = (song.m_SongFlags & SongFlag::Paused) != 0;
        tick = song.m_PlayState.tickCount;
        if (order != kOrderIndexInvalid)
            song.m_SongFlags |= SongFlag::Paused;
    }
    if (order == kOrderIndexInvalid)
    {
        if (atEnd)
        {
            AudioCriticalSection lock;
            atEnd();
        }
        return;
    }
    const bool adjustSamples = useSetting && (m_Host.Settings().patternSetup & 0x80000000u);
    SongSeek seek = song.PrepareSeek(order, row, adjustSamples);
    const double time = seek.Time();
    {
        AudioCriticalSection lock;
        seek.Apply();
        if (time < 0.0)
        {
            // Behind a jump the song never reaches, or where the walk gave up: start exactly there.
            song.m_PlayState.order = song.m_PlayState.nextOrder = order;
            song.m_PlayState.row = song.m_PlayState.nextRow = row;
            song.m_PlayState.tickCount = tick;
        }
    }
    // The seek goes while the song still holds at the row: the plug-ins take the parameters the walk found, and
    // its records are freed, between the two locks.
    const bool gaveUp = seek.GaveUp();
    seek = SongSeek();
    {
        AudioCriticalSection lock;
        if (!paused)
            song.m_SongFlags &= ~SongFlag::Paused;
        if (atEnd)
            atEnd();
    }
    m_Host.SetElapsedTime(time < 0.0 ? 0.0 : std::floor(time));
    // Playback goes on without the tempo, volumes and effects the rows before would have left: the user hears why.
    if (IStatusNotices *notices = IStatusNotices::Of(m_Host))
    {
        if (gaveUp)
            notices->ShowStatusNotice(StatusNoticeText::SeekGaveUp);
        else
            notices->ClearStatusNotice(StatusNoticeText::SeekGaveUp);
    }
}

namespace
{
enum class PlayFrom
{
    PatternStart,
    PatternCursor,
    SongCursor,
};
} // namespace

static void PlayFromPosition(CModDoc &doc, PlayFrom mode, bool loop)
{
    IDocumentHost &host = doc.Host();
    IDocumentFrame *frame = doc.GetFrame();
    if (!host.HasMainFrame() || frame == nullptr)
        return;
    frame->SetLoopPattern(mode == PlayFrom::PatternCursor || (mode == PlayFrom::PatternStart && loop));
    const EditPosition pos = doc.CurrentEditPosition();
    const uint32_t startRow = (mode == PlayFrom::PatternStart) ? 0 : pos.row;
    CSoundFile &song = doc.GetSoundFile();
    const bool playing = doc.IsPlaying();
    // The new position is set under the lock that holds the player for the walk up to it; the walk's result goes in
    // under a second one, which asks for the plug-ins' notes to stop before the new position plays.
    const auto setPosition = [&]
    {
        PlaybackState &state = song.m_PlayState;
        const Sequence &order = song.m_Sequences();
        for (uint32_t v = (mode == PlayFrom::PatternStart) ? 0 : song.GetNumChannels(); v < kMaxPlaybackChannels;
             v++)
        {
            PlaybackChannel &voice = state.channels[v];
            voice.flags |= kReleaseFlags;
            if (mode == PlayFrom::PatternStart)
            {
                voice.fadeOutLevel = 0;
                voice.patternLoopCount = 0;
                voice.patternLoopRow = 0;
            }
        }
        const bool orderHoldsPattern = pos.order < order.size() && order[pos.order] == pos.pattern;
        if (mode != PlayFrom::SongCursor && orderHoldsPattern)
            state.order = state.nextOrder = pos.order;
        song.m_SongFlags &= ~(SongFlag::Step | SongFlag::Paused);

        switch (mode)
        {
        case PlayFrom::PatternStart:
            if (loop)
                song.SetSinglePatternLoop(pos.pattern);
            else
                song.m_SongFlags &= ~SongFlag::PatternLoop;
            break;
        case PlayFrom::PatternCursor:
            song.SetSinglePatternLoop(pos.pattern);
            break;
        case PlayFrom::SongCursor:
            song.JumpToOrder(pos.order == kOrderIndexInvalid ? 0 : pos.order);
            if (orderHoldsPattern)
            {
                const bool exists = song.m_Patterns.IsValidPat(pos.pattern);
                state.pattern = exists ? pos.pattern : 0;
                song.m_SongFlags &= ~SongFlag::PatternLoop;
                const uint32_t rows = exists ? song.m_Patterns[pos.pattern].GetNumRows() : 0;
                state.row = state.nextRow = (pos.row < rows) ? pos.row : 0;
                state.tickCount = state.speed;
                state.patternDelayRows = 0;
                state.fineDelayTicks = 0;
                state.orderOverride = 0xFFFF;
                state.nextPatternStartRow = 0;
            }
            else
            {
                song.SetSinglePatternLoop(pos.pattern);
            }
            break;
        }
        if (mode != PlayFrom::SongCursor)
        {
            state.pattern = pos.pattern;
            state.row = state.nextRow = startRow;
            state.tickCount = state.speed;
        }
    };
    const auto notesOff = [&]
    {
        if (playing)
            song.RequestPluginNotesOff();
    };
    doc.UpdateElapsedTimeAt(pos.order, startRow, true, setPosition, notesOff);
    if (!playing)
    {
        doc.SetNotificationType(doc.GetNotificationType() | 0x21);
        doc.SetFollowWnd(frame->ShowsPatternView() ? frame->PatternViewWindow() : nullptr);
        host.PlayMod(doc);
    }
}

void CModDoc::PlayPatternFromStart(bool loop)
{
    PlayFromPosition(*this, PlayFrom::PatternStart, loop);
}

void CModDoc::OnPlayPatternFromCursor()
{
    PlayFromPosition(*this, PlayFrom::PatternCursor, true);
}

void CModDoc::OnPlaySongFromCursor()
{
    PlayFromPosition(*this, PlayFrom::SongCursor, false);
}

void CModDoc::SetLoopSong(bool loop)
{
    m_Host.SetLoopSongSetting(loop);
    {
        // The player reads the repeat count whenever the song reaches its end.
        AudioCriticalSection lock;
        m_SndFile->m_RepeatCount = loop ? -1 : 0;
    }
    // The setting is the program's, so every open document's windows show the new state.
    const UpdateHint hint = UpdateHint::ForGeneral(UpdateHint::Options);
    const CModDocTemplate *docTemplate = GetDocTemplate();
    if (!docTemplate || !docTemplate->DocumentExists(this))
    {
        UpdateAllViews(nullptr, hint);
        return;
    }
    for (CModDoc *document : docTemplate->Documents())
        document->UpdateAllViews(nullptr, hint);
}

void CModDoc::Panic()
{
    AudioCriticalSection lock;
    m_SndFile->StopAllVoices();
    m_SndFile->RequestPluginNotesOff();
}

int CModDoc::OnCustomKeyMsg(int command)
{
    switch (command)
    {
    case 17:
        OnPlayerPlay();
        break;
    case 19:
        m_Host.StopMod(nullptr);
        break;
    case 20:
        OnPlayerPlayFromStart();
        break;
    case 21:
        OnPlaySongFromCursor();
        break;
    case 22:
        PlayPatternFromStart(false);
        break;
    case 23:
        PlayPatternFromStart(true);
        break;
    case 24:
        OnPlayPatternFromCursor();
        break;
    case 25:
        SetLoopSong(!m_Host.Settings().loopSong);
        break;
    case 26:
        Panic();
        break;
    case 42:
    case 43:
    case 44:
    case 45:
    case 46: {
        // General, patterns, samples, instruments, comments.
        static constexpr int views[] = {114, 116, 117, 118, 115};
        m_Host.ActivateView(*this, views[command - 42], command == 43 ? -1 : 0);
        break;
    }
    default:
        return OnDocumentKey(command);
    }
    return command;
}
