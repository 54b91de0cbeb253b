// Speed of the player DSP stages and the reverb over 512-frame stereo chunks at 48 kHz: frames per second, and as a
// multiple of real time.

#include "common/ProcessorInfo.h"
#include "soundlib/dsp/BitCrush.h"
#include "soundlib/dsp/PlayerDSP.h"
#include "soundlib/dsp/Reverb.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{

// Times single player DSP stages, the reverb and the whole chain on one synthetic stereo chunk.
// Each benchmark hands RunStage a callback; RunStage restores the front and rear buffers, calls it
// and reports the speed. The stages live in one PlayerDSP shared by all benchmarks through Dsp(),
// so their internal state carries over from one to the next, while each reverb benchmark makes its
// own Reverb.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 512;

std::vector<int32_t> Music()
{
    std::vector<int32_t> buffer(2 * kFrames);
    for (uint32_t i = 0; i < kFrames; i++)
    {
        const double t = double(i) / kRate;
        // The left channel sums two sines of amplitude 2^25, so it peaks at no more than 2^26 and
        // stays well inside 32 bits. The right channel has a single sine at half that limit.
        buffer[2 * i] =
            static_cast<int32_t>((1 << 25) * (std::sin(2 * 3.14159 * 110 * t) + std::sin(2 * 3.14159 * 3300 * t)));
        buffer[2 * i + 1] = static_cast<int32_t>((1 << 25) * std::sin(2 * 3.14159 * 440 * t));
    }
    return buffer;
}

void Report(benchmark::State &state)
{
    const double frames = double(state.iterations()) * kFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // The rate flag divides by the elapsed time: 1000 iterations are 512000 frames or about 10.67
    // seconds of audio, so a run of 0.1 seconds reports about 107.
    state.counters["xRealtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

// Declared ahead because RunStage needs it before its definition.
PlayerDSP &Dsp();

// Runs one stage over a fresh copy of the same chunk each time.
void RunStage(benchmark::State &state, const std::function<void(int32_t *, int32_t *)> &stage)
{
    // Makes the shared object now, so that its one-time setup does not fall inside the timed loop.
    Dsp();
    const std::vector<int32_t> music = Music();
    std::vector<int32_t> front(music.size()), rear(music.size());
    for (auto _ : state)
    {
        // Stages write into their buffers, so both are restored each time; otherwise a stage would
        // be fed its own output again and the signal would drift. The two copies are timed too and
        // add the same cost to every benchmark here.
        std::copy(music.begin(), music.end(), front.begin());
        std::copy(music.begin(), music.end(), rear.begin());
        stage(front.data(), rear.data());
        benchmark::DoNotOptimize(front.data());
    }
    Report(state);
}

PlayerDSP &Dsp()
{
    // The lambda runs on the first call only; later calls return the same object with whatever
    // state the stages have built up.
    static PlayerDSP dsp = []
    {
        // The stages choose their SIMD forms from the detected features, as in the program.
        zik::ProcessorInfo::Detect();
        PlayerDSP d;
        DSPSettings settings;
        settings.eq.gains = {24, 10, 20, 14, 26, 8};
        d.SetSettings(settings);
        d.SetEQBands(settings.eq, true, kRate);
        d.Initialize(kRate, true);
        return d;
    }();
    return dsp;
}

void BM_Surround(benchmark::State &state)
{
    RunStage(state, [](int32_t *f, int32_t *r) { Dsp().m_Surround.Process(f, r, kFrames, 2); });
}
BENCHMARK(BM_Surround);

void BM_BassExpansion(benchmark::State &state)
{
    RunStage(state, [](int32_t *f, int32_t *r) { Dsp().m_Bass.Process(f, r, kFrames, 2); });
}
BENCHMARK(BM_BassExpansion);

void BM_EqualizerScalar(benchmark::State &state)
{
    // Calls the scalar form by name, so it can be compared with the SIMD form below on the same
    // bands and input.
    RunStage(state, [](int32_t *f, int32_t *r) { Dsp().m_Equalizer.ProcessScalar(f, r, kFrames, 2); });
}
BENCHMARK(BM_EqualizerScalar);

void BM_EqualizerSIMD(benchmark::State &state)
{
    RunStage(state, [](int32_t *f, int32_t *r) { Dsp().m_Equalizer.ProcessSIMD(f, r, kFrames, 2); });
}
BENCHMARK(BM_EqualizerSIMD);

void BM_EqualizerSIMDQuad(benchmark::State &state)
{
    // With four channels the rear buffer is in play as well, yet Report still counts 512 frames,
    // so compare this with the stereo case per frame and not per sample.
    RunStage(state, [](int32_t *f, int32_t *r) { Dsp().m_Equalizer.ProcessSIMD(f, r, kFrames, 4); });
}
BENCHMARK(BM_EqualizerSIMDQuad);

void BM_AutoGain(benchmark::State &state)
{
    RunStage(state, [](int32_t *f, int32_t *r) { Dsp().m_AutoGain.Run(f, r, kFrames, 2); });
}
BENCHMARK(BM_AutoGain);

void BM_BitCrush(benchmark::State &state)
{
    // This stage is a plain function that takes its setting as an argument, so it does not touch
    // the shared object.
    RunStage(state, [](int32_t *f, int32_t *r) { BitCrush::Process(f, r, kFrames, 2, 8); });
}
BENCHMARK(BM_BitCrush);

// The reverb with a channel sending in every chunk (arg 1: SIMD stages).
void BM_Reverb(benchmark::State &state)
{
    auto reverb = std::make_unique<Reverb>();
    reverb->SetSettings({8, 13});
    reverb->Initialize(true, kRate);
    const bool simd = state.range(0) != 0;
    const std::vector<int32_t> music = Music();
    // The callback captures locals by reference, which holds because RunStage finishes before this
    // function returns.
    RunStage(state,
             [&](int32_t *f, int32_t *)
             {
                 // The send buffer is requested and filled anew for every chunk before the reverb
                 // runs, so this copy is part of the measured time.
                 int32_t *send = reverb->GetReverbSendBuffer(kFrames);
                 std::copy(music.begin(), music.end(), send);
                 if (simd)
                     reverb->ProcessSIMD(f, kFrames);
                 else
                     reverb->ProcessScalar(f, kFrames);
             });
}
BENCHMARK(BM_Reverb)->Arg(0)->Arg(1);

// The reverb once nothing sends any more and its tail has run out.
void BM_ReverbIdle(benchmark::State &state)
{
    auto reverb = std::make_unique<Reverb>();
    reverb->Initialize(true, kRate);
    // Nothing here ever asks for the send buffer, so the reverb has no input from the first
    // iteration on.
    RunStage(state, [&](int32_t *f, int32_t *) { reverb->Process(f, kFrames); });
}
BENCHMARK(BM_ReverbIdle);

// The whole chain with every stage and the reverb (arg 1) against none of them (arg 0).
void BM_WholeChain(benchmark::State &state)
{
    const bool on = state.range(0) != 0;
    auto reverb = std::make_unique<Reverb>();
    reverb->Initialize(true, kRate);
    // The mask includes the reverb flag, but the reverb's own processing comes from the separate
    // object in the callback.
    const uint32_t mask = DSPFlag::Surround | DSPFlag::BassExpansion | DSPFlag::Equalizer | DSPFlag::AutoGain |
                          DSPFlag::BitCrush | DSPFlag::Reverb;
    const std::vector<int32_t> music = Music();
    RunStage(state,
             [&](int32_t *f, int32_t *r)
             {
                 // The reverb works on the front buffer first, so the stages that follow process
                 // the music with the reverb already in it.
                 if (on)
                 {
                     std::copy(music.begin(), music.end(), reverb->GetReverbSendBuffer(kFrames));
                     reverb->Process(f, kFrames);
                 }
                 // With argument 0 the chain is still called, with an empty mask, so that case
                 // gives the base cost of the copies and the call to subtract from the full one.
                 Dsp().Process(on ? mask : 0, f, r, kFrames, 2);
             });
}
BENCHMARK(BM_WholeChain)->Arg(0)->Arg(1);

} // namespace
