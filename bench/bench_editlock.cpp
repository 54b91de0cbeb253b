// Edits of a 10-minute stereo 16-bit sample (44.1 kHz, about 100 MB) while the song plays it: the render thread
// takes the audio lock for every block, and the longest time it waited for the lock during the edit is what the
// musician hears as a drop-out (goal: under 1 ms, where a device period is a few ms). The edit itself (copying,
// processing, freeing) runs beside the song and is not what counts; each benchmark reports the render thread's
// longest wait in microseconds as `wait_us` (the command) and `undo_wait_us` (its undo, where it has one).

#include "plugins/BuiltInPlugins.h"
#include "plugins/PluginLibraryInfo.h"
#include "soundlib/Sndfile.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/edit/SampleProcessing.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/DocumentHost.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/SampleUndo.h"
#include "zikdesk/plugins/PluginSelection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace
{

constexpr std::uint32_t kFrames = 10 * 60 * 44100;

class Host final : public IDocumentHost
{
};

// A song whose every row strikes the long sample, and a thread that renders it block by block under the lock.
class PlayingSong
{
public:
    PlayingSong()
    {
        m_Doc.OnNewDocument();
        CSoundFile &song = Song();
        Sample &sample = song.m_Samples[1];
        sample.ResetToDefaults(song.GetType());
        sample.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop;
        sample.m_Length = kFrames;
        sample.m_C5Rate = 44100;
        sample.AllocateData();
        for (std::size_t i = 0; i < std::size_t(kFrames) * 2; i++)
            sample.GetSample16()[i] = std::int16_t(int(i * 37 % 20000) - 5000);
        sample.m_LoopStart = kFrames / 4;
        sample.m_LoopEnd = kFrames / 4 * 3;
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = 1;
        if (!song.m_Patterns.IsValidPat(0))
            song.m_Patterns.CreateAt(0, 16);
        for (std::uint32_t row = 0; row < song.m_Patterns[0].GetNumRows(); row++)
        {
            song.m_Patterns[0].GetCell(row, 0).note = 61;
            song.m_Patterns[0].GetCell(row, 0).instr = 1;
        }
        song.m_Sequences().assign({0});
        song.m_DefaultSpeed = 1;
        song.m_RepeatCount = -1;
        AudioLockTiming::Enable(true);
        m_Thread = std::thread([this] { Render(); });
        WaitForBlocks(20);
    }
    ~PlayingSong()
    {
        m_Stop = true;
        m_Thread.join();
        AudioLockTiming::Enable(false);
    }
    CSoundFile &Song() { return m_Doc.GetSoundFile(); }
    CModDoc &Doc() { return m_Doc; }
    Sample &Slot() { return Song().m_Samples[1]; }
    // The editing thread's longest hold of the lock in the last benchmark, in microseconds.
    double longestHold = 0;

    // The render thread's longest wait for the lock while `action` runs, in microseconds.
    double Wait(const std::function<void()> &action)
    {
        WaitForBlocks(4);
        AudioLockTiming::Reset();
        action();
        WaitForBlocks(4);
        longestHold = std::max(longestHold, double(AudioLockTiming::LongestHold()) / 1000.0);
        return double(AudioLockTiming::LongestWait()) / 1000.0;
    }

private:
    struct NullTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    void Render()
    {
        AudioLockTiming::MarkRenderThread();
        NullTarget target;
        AudioSourceNone source;
        while (!m_Stop)
        {
            {
                AudioCriticalSection lock;
                Song().Read(64, target, source);
            }
            m_Blocks++;
        }
    }
    void WaitForBlocks(std::size_t blocks) const
    {
        const std::size_t until = m_Blocks.load() + blocks;
        while (m_Blocks.load() < until)
            std::this_thread::yield();
    }

    Host m_Host;
    CModDoc m_Doc{m_Host};
    std::atomic<bool> m_Stop{false};
    std::atomic<std::size_t> m_Blocks{0};
    std::thread m_Thread;
};

PlayingSong &Playing()
{
    static PlayingSong song;
    return song;
}

// Runs the command (with its undo step) and then its undo, reporting the longest waits of both.
void Measure(benchmark::State &state, SampleUndoType type, std::uint32_t first, std::uint32_t end,
             const std::function<void(Sample &, CSoundFile &)> &command)
{
    PlayingSong &playing = Playing();
    double wait = 0, undoWait = 0;
    for (auto _ : state)
    {
        wait = std::max(wait, playing.Wait(
                                  [&]
                                  {
                                      playing.Doc().GetSampleUndo().PrepareUndo(1, type, "bench", first, end);
                                      command(playing.Slot(), playing.Song());
                                  }));
        undoWait = std::max(undoWait, playing.Wait([&] { playing.Doc().GetSampleUndo().Undo(1); }));
    }
    playing.Doc().GetSampleUndo().ClearUndo(1);
    state.counters["wait_us"] = wait;
    state.counters["undo_wait_us"] = undoWait;
    state.counters["hold_us"] = std::exchange(playing.longestHold, 0.0);
}

void BM_Normalize(benchmark::State &state)
{
    Measure(state, SampleUndoType::Update, 0, kFrames,
            [](Sample &sample, CSoundFile &song) { SampleEdit::Normalize(sample, 0, kFrames, song); });
}
void BM_Reverse(benchmark::State &state)
{
    Measure(state, SampleUndoType::Reverse, 0, kFrames,
            [](Sample &sample, CSoundFile &song) { SampleEdit::Reverse(sample, 0, kFrames, song); });
}
void BM_DeleteSelection(benchmark::State &state)
{
    Measure(state, SampleUndoType::Delete, kFrames / 10, kFrames / 2,
            [](Sample &sample, CSoundFile &song) { SampleEdit::RemoveRange(sample, kFrames / 10, kFrames / 2, song); });
}
void BM_Amplify(benchmark::State &state)
{
    Measure(state, SampleUndoType::Update, 0, kFrames,
            [](Sample &sample, CSoundFile &song)
            { SampleEdit::Amplify(sample, 0, kFrames, true, 0, song, 0.5, 0.5); });
}

// The module tree's Duplicate: a whole copy of the sample into a new slot, then the slot dropped again.
void BM_TreeDuplicate(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    double wait = 0, dropWait = 0;
    for (auto _ : state)
    {
        wait = std::max(wait, playing.Wait([&] { playing.Doc().RearrangeSamples({1, 1}); }));
        dropWait = std::max(dropWait, playing.Wait([&] { playing.Doc().RearrangeSamples({1}); }));
    }
    state.counters["wait_us"] = wait;
    state.counters["undo_wait_us"] = dropWait;
    state.counters["hold_us"] = std::exchange(playing.longestHold, 0.0);
}

// The program's echo put into a slot and taken out of it again.
void BM_PluginRemoval(benchmark::State &state)
{
    PlayingSong &playing = Playing();
    CSoundFile &song = playing.Song();
    const BuiltInPlugin *echo = nullptr;
    for (const BuiltInPlugin &row : BuiltInPlugins())
    {
        if (row.factory && std::strcmp(row.name, "Echo") == 0)
            echo = &row;
    }
    if (echo == nullptr)
    {
        state.SkipWithError("no echo");
        return;
    }
    PluginLibraryInfo library(echo->factory, true, u"", u"Echo");
    library.pluginId1 = echo->pluginId1;
    library.pluginId2 = echo->pluginId2;
    song.m_ChannelSettings[0].mixPlugin = 1;
    MixPluginSlot &slot = song.m_MixPlugins[0];
    double wait = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        slot.info.pluginId1 = echo->pluginId1;
        slot.info.pluginId2 = echo->pluginId2;
        echo->factory(library, song, slot);
        state.ResumeTiming();
        wait = std::max(wait, playing.Wait([&] { PluginSelection::PutIntoSlot(slot, nullptr, &song, nullptr); }));
    }
    song.m_ChannelSettings[0].mixPlugin = 0;
    state.counters["wait_us"] = wait;
    state.counters["hold_us"] = std::exchange(playing.longestHold, 0.0);
}

BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reverse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteSelection)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Amplify)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TreeDuplicate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PluginRemoval)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
