// Cost of the volume side of the channel pass for one tick: 64 voices with looping volume and panning
// envelopes, tremolo and gains with ramps, in the classic envelope model and in IT's.

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Times the volume and gain passes over 64 channels that share one sample and one instrument with
// looping envelopes. MakeEnvelopeSong prepares the song and play state, with the benchmark
// argument choosing the envelope model through a compatibility bit; BM_ChannelVolume computes the
// master volume once and then runs both passes for each channel in every iteration.
constexpr std::size_t kITEnvelopes = 31;

Envelope LoopingEnvelope(uint8_t low, uint8_t high)
{
    Envelope env;
    env.assign({{0, high}, {10, low}, {30, high}, {50, low}});
    env.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Loop;
    // As point indices, 1 and 3 loop from tick 10 to tick 50. Both points hold the low value, so
    // the envelope does not jump when it wraps.
    env.m_LoopStart = 1;
    env.m_LoopEnd = 3;
    return env;
}

std::unique_ptr<CSoundFile> MakeEnvelopeSong(bool itEnvelopes)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = 64;
    // The bit is written after InitializeForType, and in both cases, so the argument decides the
    // model whatever the type set up.
    song->m_CompatFlags.Set(kITEnvelopes, itEnvelopes);
    song->m_SamplePreAmp = 48;
    song->m_Render.mixLevelProfile.Initialize(4);
    Sample &sample = song->m_Samples[1];
    sample.m_Length = 10000;
    sample.AllocateData();
    song->m_NumSamples = 1;
    Instrument &ins = *song->CreateInstrumentSlot(1, 1);
    song->m_NumInstruments = 1;
    ins.m_VolumeEnvelope = LoopingEnvelope(16, 64);
    ins.m_PanningEnvelope = LoopingEnvelope(0, 64);
    song->ResetPlayState();
    song->m_PlayState.tickFramesLeft = song->m_PlayState.framesPerTick = 960;
    for (CHANNELINDEX c = 0; c < song->m_NumChannels; c++)
    {
        PlaybackChannel &chn = song->m_PlayState.channels[c];
        chn.sample = &sample;
        chn.sampleData = sample.GetData();
        chn.instrument = &ins;
        chn.length = sample.m_Length;
        chn.increment = int64_t(1) << 31;
        chn.volume = 256;
        chn.instrumentVolume = 64;
        chn.volumeEnvelope.flags = chn.panningEnvelope.flags = EnvelopeFlag::On;
        // Starting positions are spread over 0 to 49, inside the envelope's 50 ticks, so the
        // channels sit in different segments; channel 50 starts at 0 again.
        chn.volumeEnvelope.position = chn.panningEnvelope.position = c % 50;
        chn.flags |= ChannelFlag::Tremolo;
        chn.tremoloDepth = 16;
        chn.tremoloSpeed = 5;
        chn.tremoloType = static_cast<uint8_t>(c & 3);
    }
    return song;
}

void BM_ChannelVolume(benchmark::State &state)
{
    auto song = MakeEnvelopeSong(state.range(0) != 0);
    song->ComputeMasterVolume();
    for (auto _ : state)
    {
        for (CHANNELINDEX c = 0; c < song->m_NumChannels; c++)
        {
            song->ProcessChannelVolume(c);
            // Gains follow the volume pass of the same channel, so one item in the count below
            // stands for both calls.
            song->ProcessChannelGains(c);
        }
        benchmark::DoNotOptimize(song->m_PlayState.channels[0].targetVolumeLeft);
    }
    state.SetItemsProcessed(state.iterations() * song->m_NumChannels);
}
} // namespace

BENCHMARK(BM_ChannelVolume)->Arg(0)->Arg(1);
