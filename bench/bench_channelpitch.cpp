// Cost of the pitch side of the channel pass for one tick: every voice runs vibrato and the sample's
// auto-vibrato, with IT's linear slides or with plain periods.

#include "soundlib/Sndfile.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Times ProcessChannelPitch over 64 channels that all have vibrato on and share one sample with
// auto-vibrato. MakeVibratoSong settles the slide mode first and then fills the channels;
// BM_ChannelPitch runs the pass over all of them in each iteration, on the same play state
// throughout. One item is one channel, so the reported rate is channel passes per second.
std::unique_ptr<CSoundFile> MakeVibratoSong(bool linear)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = 64;
    if (linear)
    {
        song->m_SongFlags |= SongFlag::LinearSlides;
    }
    Sample &sample = song->m_Samples[1];
    sample.m_Length = 10000;
    sample.AllocateData();
    sample.m_VibratoDepth = 16;
    sample.m_VibratoRate = 5;
    sample.m_VibratoSweep = 10;
    song->m_NumSamples = 1;
    // The channels are filled after the reset, so the values written below are the ones the
    // benchmark starts from.
    song->ResetPlayState();
    for (CHANNELINDEX c = 0; c < song->m_NumChannels; c++)
    {
        PlaybackChannel &chn = song->m_PlayState.channels[c];
        chn.sample = &sample;
        chn.length = sample.m_Length;
        chn.c5Rate = 8363;
        // Notes run from 40 to 79 and then start over: channel 39 gets 79, channel 40 gets 40
        // again.
        chn.note = static_cast<uint8_t>(40 + c % 40);
        chn.period = static_cast<int32_t>(song->NoteToPeriod(chn.note, 0, 8363));
        chn.flags |= ChannelFlag::Vibrato;
        chn.vibratoDepth = 32;
        chn.vibratoSpeed = 6;
        chn.vibratoType = static_cast<uint8_t>(c & 3);
    }
    // The benchmark loop does not advance the tick itself, so it measures a tick other than the
    // first of a row.
    song->m_PlayState.tickCount = 1;
    return song;
}

void BM_ChannelPitch(benchmark::State &state)
{
    auto song = MakeVibratoSong(state.range(0) != 0);
    for (auto _ : state)
    {
        for (CHANNELINDEX c = 0; c < song->m_NumChannels; c++)
        {
            song->ProcessChannelPitch(c);
        }
        benchmark::DoNotOptimize(song->m_PlayState.channels[0].increment);
    }
    state.SetItemsProcessed(state.iterations() * song->m_NumChannels);
}
} // namespace

BENCHMARK(BM_ChannelPitch)->Arg(0)->Arg(1);
