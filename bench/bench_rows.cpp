// Cost of one tick of the row engine: position advance, row reading and the channel pass over 256 voices, with
// every pattern channel playing a looped sample and notes retriggering on every row.

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
std::unique_ptr<CSoundFile> MakeBusySong(CHANNELINDEX channels)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = channels;
    Sample &sample = song->m_Samples[1];
    sample.m_Length = 10000;
    sample.AllocateData();
    sample.SetLoopPoints(0, 10000, true, false, song->m_CompatFlags);
    song->m_NumSamples = 1;
    song->m_Patterns.CreateAt(0, 64);
    song->m_Sequences().assign({0});
    for (uint32_t row = 0; row < 64; row++)
    {
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            PatternCell &cell = song->m_Patterns[0].GetCell(row, c);
            cell.note = static_cast<uint8_t>(40 + (row + c) % 40);
            cell.instr = 1;
        }
    }
    song->m_RepeatCount = -1;
    song->ResetPlayState();
    song->m_PlayState.tickCount = 0xFFFFFFFE;
    return song;
}

void BM_PrepareTick(benchmark::State &state)
{
    auto song = MakeBusySong(static_cast<CHANNELINDEX>(state.range(0)));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(song->PrepareTick());
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_PrepareTick)->Arg(4)->Arg(32)->Arg(127);
