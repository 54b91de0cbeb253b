#pragma once

// The body every module-reader fuzz target shares: the bytes through one reader, then a few ticks of whatever
// loaded, so that the engine meets the reader's output too.
//
// Both halves are shaped for speed, because the search is only as good as the inputs it gets through:
// - A song is a megabyte. Made on the heap it is mapped, faulted in and unmapped again for every input, most of
//   the cost of an input the reader turns down at once; each target builds its songs in buffers that stay mapped.
// - The render runs at a low mix rate, so that few frames hold many ticks: the effects, envelopes and voices of
//   the rows played are what the reader's output reaches, and the frames between ticks add only mixing.
//
// The read runs under a load budget well inside the fuzz run's memory limit, as a load through the load entry
// would: a reader that allocates what its data cannot justify then shows up as a truncation rather than as an
// out-of-memory report.

#include "common/FileCursor.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

struct SongInSlot
{
    void operator()(CSoundFile *song) const { song->~CSoundFile(); }
};
using FuzzSong = std::unique_ptr<CSoundFile, SongInSlot>;

// A new song in one of two fixed buffers. The song that was in the slot must be gone first.
inline FuzzSong NewSongInSlot(int slot)
{
    alignas(CSoundFile) static std::byte storage[2][sizeof(CSoundFile)];
    return FuzzSong(new (storage[slot & 1]) CSoundFile);
}

// What every sample gets from the load entry before it can be mixed: loops within its length, padding filled. A
// reader leaves loops as its file states them.
inline void PrepareSamplesForMixing(CSoundFile &song)
{
    const SAMPLEINDEX count = std::min<SAMPLEINDEX>(song.m_NumSamples, kMaxSamples - 1);
    for (SAMPLEINDEX slot = 1; slot <= count; slot++)
        song.m_Samples[slot].PrepareLoops(song.m_CompatFlags);
}

// About ten ticks at the usual tempo (a tick is 160 frames at 125 beats per minute), as the render at full rate
// used to reach.
inline void RenderAFewTicks(CSoundFile &song)
{
    struct DiscardTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    MixerSettings settings = song.m_MixerSettings;
    settings.mixRate = 8000;
    song.ApplyMixerSettings(settings);
    song.ResetPlayState();
    DiscardTarget target;
    AudioSourceNone source;
    for (int block = 0; block < 8; block++)
    {
        if (song.Read(192, target, source) == 0)
            break;
    }
}

template <bool (CSoundFile::*Read)(zik::FileCursor &, LoadFlags)>
int FuzzReaderAndRender(const uint8_t *data, size_t size)
{
    zik::FileCursor file(data, data + size);
    FuzzSong song = NewSongInSlot(0);
    {
        LoadBudget budget(uint64_t(384) << 20, uint64_t(128) << 20);
        LoadBudget::Scope scope(budget);
        if (!((*song).*Read)(file, LoadFlags::Complete))
            return 0;
    }
    PrepareSamplesForMixing(*song);
    RenderAFewTicks(*song);
    return 0;
}
