#pragma once

// How long a song plays, asked of the player itself: rendered offline, as an export renders it, or live, where the
// audio thread ends the song by the plan made ahead of it instead of by a search.

#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/Sndfile.h"

#include <cstdint>

// Playback from the start of `order`: the first tick reads its first row. As a live player does before it plays,
// where the song ends is known ahead of the audio thread.
inline void StartPlayback(CSoundFile &song, ORDERINDEX order = 0)
{
    song.ResetPlayState();
    PlaybackState &state = song.m_PlayState;
    state.order = state.nextOrder = order;
    state.row = state.nextRow = 0;
    state.tickCount = 0xFFFFFFFE;
    song.m_SongFlags &= ~(SongFlag::Paused | SongFlag::Step | SongFlag::BreakToNextRow);
    song.m_VisitedRows.Reset(true);
    // Tests edit their songs directly: the plan is made of the song as it stands, as after the document's edits.
    song.InvalidateSongEndPlan();
    song.PrepareSongEndPlan();
}

// Seconds rendered from the start of `order` until the song ends, played once (a live player then fades the voices
// out, which is not counted); a negative value when it has not ended after `limit` seconds.
inline double PlayedSeconds(CSoundFile &song, ORDERINDEX order, bool offline, double limit = 60.0)
{
    struct FrameCounter final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    song.m_RenderingOffline = offline;
    song.m_RepeatCount = 0;
    StartPlayback(song, order);
    FrameCounter target;
    AudioSourceNone source;
    const uint32_t rate = song.m_MixerSettings.mixRate;
    uint64_t frames = 0;
    while (frames < uint64_t(limit * rate))
    {
        const uint32_t got = song.Read(64, target, source);
        frames += got;
        if (got < 64 || (song.m_SongFlags & (SongFlag::Fading | SongFlag::EndReached)))
        {
            return double(frames) / rate;
        }
    }
    return -1.0;
}
