// The channel mix with 64, 128 and 256 looping voices at 48 kHz, in cubic and both 8-tap modes, reported as a
// multiple of real time ("x_realtime": seconds of audio mixed per second). Target: 256 voices with 8-tap
// interpolation comfortably faster than real time on one core.

#include "soundlib/Sndfile.h"
#include "soundlib/mixer/ChannelMix.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace
{

// Times MixChannels, and nothing else, over a synthetic IT song built in memory. MakeSong fills
// eight looping samples with noise, points each voice at one of them and lists it as active;
// ChannelMix builds one such song per argument pair, outside the timed loop, and passes it to
// every iteration without resetting it. Both the noise and the pitches come from one generator
// with a fixed seed, so repeated runs mix the same material.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kChunk = 512;
constexpr SAMPLEINDEX kSamples = 8;

std::unique_ptr<CSoundFile> MakeSong(uint32_t voices, uint8_t mode)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_MixerSettings.mixRate = kRate;
    std::mt19937 rng(7);
    for (SAMPLEINDEX s = 1; s <= kSamples; s++)
    {
        Sample &sample = song->m_Samples[s];
        // Lengths run from 21000 to 28000 frames, so voices on different samples do not all wrap
        // together. The length has to be set before AllocateData.
        sample.m_Length = 20000 + 1000 * s;
        // Odd slots are 16-bit and even slots 8-bit. The fill loop repeats the same test, because
        // it decides which typed pointer matches the data.
        sample.m_Flags = (s & 1) ? SampleFlag::SixteenBit : 0;
        sample.AllocateData();
        for (uint32_t i = 0; i < sample.m_Length; i++)
        {
            if (s & 1)
            {
                sample.GetSample16()[i] = static_cast<int16_t>(rng());
            }
            else
            {
                sample.GetSample8()[i] = static_cast<int8_t>(rng());
            }
        }
        // The loop covers the last two thirds: slot 1 has 21000 frames and loops from 7000 to
        // 21000. Only slots 4 and 8 pass true as the fourth argument.
        sample.SetLoopPoints(sample.m_Length / 3, sample.m_Length, true, (s % 4) == 0, song->m_CompatFlags);
    }
    song->m_NumSamples = kSamples;
    std::uniform_real_distribution<double> pitch(0.3, 2.5);
    for (uint32_t v = 0; v < voices; v++)
    {
        const Sample &sample = song->m_Samples[1 + v % kSamples];
        PlaybackChannel &chn = song->m_PlayState.channels[v];
        chn.sample = &sample;
        // The channel borrows pointers into the song's own samples, so the song must stay alive as
        // long as its channels are mixed.
        chn.sampleData = sample.GetData();
        chn.flags = sample.m_Flags & 0xFF;
        chn.length = chn.loopEnd = sample.m_LoopEnd;
        chn.loopStart = sample.m_LoopStart;
        // The step is 32.32 fixed point, so a ratio of 1.5 becomes 6442450944.
        chn.increment = static_cast<int64_t>(pitch(rng) * 4294967296.0);
        // Current and target volumes start out equal, so no ramp is pending. At the last of 256
        // voices the left is 355 and the right 173, so the unsigned subtraction cannot wrap.
        chn.volumeLeft = chn.targetVolumeLeft = 100 + v;
        chn.volumeRight = chn.targetVolumeRight = 300 - v / 2;
        chn.resamplingMode = mode;
        song->m_PlayState.activeVoices[v] = static_cast<uint16_t>(v);
    }
    song->m_ActiveVoices = static_cast<uint16_t>(voices);
    return song;
}

void ChannelMix(benchmark::State &state)
{
    const auto voices = static_cast<uint32_t>(state.range(0));
    const auto mode = static_cast<uint8_t>(state.range(1));
    auto song = MakeSong(voices, mode);
    const Resampler &resampler = song->m_Resampler;
    for (auto _ : state)
    {
        MixChannels(*song, resampler, kChunk);
        benchmark::DoNotOptimize(song->m_Render.dryBuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kChunk / kRate, benchmark::Counter::kIsRate);
}

BENCHMARK(ChannelMix)
    ->ArgNames({"voices", "mode"})
    ->ArgsProduct({{64, 128, 256}, {ResamplingMode::Cubic, ResamplingMode::SincLowPass, ResamplingMode::Sinc}});

} // namespace
