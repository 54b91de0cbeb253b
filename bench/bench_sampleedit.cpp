// Heavy sample-editor operations on a 10M-frame 16-bit sample: length changes, reversing, normalising,
// fades along the cheapest and a costly curve. Throughput is reported in frames per second.
#include <benchmark/benchmark.h>

#include "soundlib/edit/Autotune.h"
#include "soundlib/edit/PhaseVocoder.h"
#include "soundlib/edit/SampleEdit.h"
#include "soundlib/edit/SampleProcessing.h"
#include "soundlib/edit/SampleResample.h"
#include "soundlib/edit/SampleStretch.h"
#include "soundlib/Sndfile.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

constexpr uint32_t kFrames = 10'000'000;

struct Song
{
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    Sample &sample;

    explicit Song(bool stereo) : sample(song->m_Samples[1])
    {
        song->InitializeForType(MOD_TYPE_IT);
        song->m_NumSamples = 1;
        sample.m_Flags = SampleFlag::SixteenBit | (stereo ? SampleFlag::Stereo : 0);
        sample.m_Length = kFrames;
        sample.AllocateData();
        Fill(0);
        sample.SetLoopPoints(kFrames / 4, kFrames / 2, true, false, song->m_CompatFlags);
    }

    // A saw wave riding on a DC offset.
    void Fill(int offset)
    {
        int16_t *values = sample.GetSample16();
        const std::size_t count = std::size_t(sample.m_Length) * sample.ChannelCount();
        for (std::size_t i = 0; i < count; i++)
        {
            values[i] = int16_t(int(i % 2000) * 16 - 16000 + offset);
        }
    }
};

void Processed(benchmark::State &state, int64_t framesPerIteration)
{
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
}

void BM_SetLengthGrowAndCut(benchmark::State &state)
{
    Song s(state.range(0) != 0);
    for (auto _ : state)
    {
        SampleEdit::SetLength(s.sample, kFrames + 1, *s.song);
        SampleEdit::SetLength(s.sample, kFrames, *s.song);
    }
    Processed(state, 2 * int64_t(kFrames));
}

void BM_InsertSilenceInTheMiddle(benchmark::State &state)
{
    Song s(state.range(0) != 0);
    for (auto _ : state)
    {
        SampleEdit::InsertSilentFrames(s.sample, 1000, kFrames / 2, *s.song);
        SampleEdit::RemoveRange(s.sample, kFrames / 2, kFrames / 2 + 1000, *s.song);
    }
    Processed(state, int64_t(kFrames));
}

void BM_Reverse(benchmark::State &state)
{
    Song s(state.range(0) != 0);
    for (auto _ : state)
    {
        SampleEdit::Reverse(s.sample, 0, 0, *s.song);
    }
    Processed(state, int64_t(kFrames));
}

void BM_Normalise(benchmark::State &state)
{
    Song s(state.range(0) != 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        s.Fill(500);
        state.ResumeTiming();
        benchmark::DoNotOptimize(SampleEdit::RemoveDCOffset(s.sample, 0, 0, *s.song));
    }
    Processed(state, int64_t(kFrames));
}

void BM_Fade(benchmark::State &state)
{
    Song s(false);
    const int curve = int(state.range(0));
    for (auto _ : state)
    {
        SampleEdit::Amplify(s.sample, 0, 0, true, curve, *s.song, 0.5, 1.0);
    }
    Processed(state, int64_t(kFrames));
}

void BM_ConstantGain(benchmark::State &state)
{
    Song s(false);
    for (auto _ : state)
    {
        SampleEdit::Amplify(s.sample, 0, 0, true, 0, *s.song, 1.0, 1.0);
    }
    Processed(state, int64_t(kFrames));
}

void BM_SilenceRange(benchmark::State &state)
{
    Song s(false);
    for (auto _ : state)
    {
        SampleEdit::SilenceRange(s.sample, 1, kFrames - 1, *s.song);
    }
    Processed(state, int64_t(kFrames));
}

} // namespace

// The swap of a finished edit's buffer: the player waits for the audio mutex only while ReplaceData holds it.
// A 10-minute stereo sample at 44.1 kHz; the goal is a hold under 50 microseconds (the buffer is prepared, and the
// old one is freed, outside the lock). Timed manually: only the swap counts.
void BM_ReplaceDataHold(benchmark::State &state)
{
    constexpr uint32_t frames = 10 * 60 * 44100;
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumSamples = 1;
    Sample &sample = song->m_Samples[1];
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
    sample.m_Length = frames;
    sample.AllocateData();
    for (auto _ : state)
    {
        void *fresh = Sample::AllocateBuffer(frames, 4);
        std::memset(fresh, 1, 4096);
        const auto start = std::chrono::steady_clock::now();
        SampleEdit::ReplaceData(sample, fresh, frames, *song);
        const auto held = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(held).count());
    }
}

// Resampling a 10M-frame 16-bit sample to 1.5 times its rate: the mixer's loops (linear, sinc) and libsoxr.
void BM_Resample(benchmark::State &state)
{
    Song s(false);
    s.song->m_Resampler.BuildTables(false);
    const uint8_t mode = uint8_t(state.range(0));
    for (auto _ : state)
    {
        auto result = SampleEdit::Resample(s.sample, 0, 0, 44100, 66150, mode, s.song->m_Resampler);
        benchmark::DoNotOptimize(result);
    }
    Processed(state, int64_t(kFrames));
}

// The tuner's analysis of one second at 44.1 kHz over all candidates, on every core.
void BM_AutotuneHistogram(benchmark::State &state)
{
    Song s(false);
    s.sample.m_Length = 44100;
    s.sample.m_C5Rate = 44100;
    for (auto _ : state)
    {
        Autotune tuner(s.sample, MOD_TYPE_IT, 0, 0);
        benchmark::DoNotOptimize(tuner.Histogram(440.0, unsigned(state.range(0))));
    }
}

// Pitch Shift by +5 semitones of a stereo 16-bit sample at 44.1 kHz with the pane's defaults (FFT 4096, quality
// 32): 0 = the streaming shifter with the plain transform, one channel after the other, as the sample editor ran
// it before; 1 = the program's Pitch Shift (whole channels through FFTW on every core); 2 = the same on one
// thread. The second argument is the length in seconds: the 600-second cases (the 10-minute sample) run once,
// pick them with --benchmark_filter='BM_PitchShift/./600'.
void BM_PitchShift(benchmark::State &state)
{
    const int method = int(state.range(0));
    const uint32_t frames = uint32_t(state.range(1)) * 44100;
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumSamples = 1;
    Sample &sample = song->m_Samples[1];
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
    sample.m_Length = frames;
    sample.m_C5Rate = 44100;
    sample.AllocateData();
    int16_t *values = sample.GetSample16();
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < 2; c++)
            values[2 * i + c] = int16_t(9000.0 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * c) * i / 44100.0) +
                                        5000.0 * std::sin(2 * std::numbers::pi * 1870.0 * i / 44100.0));
    const float factor = SampleEdit::PitchShiftFactor(5);
    constexpr long frameSize = 4096, oversampling = 32;
    for (auto _ : state)
    {
        SampleEdit::SampleBufferPtr result(Sample::AllocateBuffer(frames, sample.GetBytesPerFrame()));
        if (method == 1)
        {
            benchmark::DoNotOptimize(SampleEdit::PitchShift(sample, MOD_TYPE_IT, factor, 28, 4, {}, result));
        }
        else if (method == 2)
        {
            PhaseVocoder::ChannelIo io;
            io.read = [&](unsigned c, uint32_t first, uint32_t count, float *out)
            { SampleEdit::ChannelToFloat(sample, c, first, count, out); };
            io.write = [&](unsigned c, uint32_t first, uint32_t count, const float *in)
            { SampleEdit::ChannelFromFloat(result.get(), true, 2, c, first, count, in); };
            benchmark::DoNotOptimize(
                PhaseVocoder::ShiftChannels(factor, frameSize, oversampling, 44100.0f, 2, frames, io, 1));
        }
        else
        {
            std::vector<float> channel(frames);
            for (unsigned c = 0; c < 2; c++)
            {
                SampleEdit::ChannelToFloat(sample, c, 0, frames, channel.data());
                PhaseVocoder::ShiftChannelReference(factor, frameSize, oversampling, 44100.0f, channel.data(), frames,
                                                    channel.data());
                SampleEdit::ChannelFromFloat(result.get(), true, 2, c, 0, frames, channel.data());
            }
        }
        benchmark::DoNotOptimize(result.get());
    }
    Processed(state, int64_t(frames));
}

BENCHMARK(BM_ReplaceDataHold)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample)->Arg(1)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutotuneHistogram)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetLengthGrowAndCut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertSilenceInTheMiddle)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reverse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Normalise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fade)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantGain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SilenceRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitchShift)->ArgsProduct({{0, 1, 2}, {5}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PitchShift)->ArgsProduct({{0, 1, 2}, {600}})->Iterations(1)->Unit(benchmark::kSecond);
