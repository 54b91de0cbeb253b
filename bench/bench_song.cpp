// Whole songs through CSoundFile::Read at 48 kHz stereo and on into 16-bit device frames without dither, as a
// sound device or the export takes them: a 4-channel MOD, a 16-channel XM and a 32-channel IT (bench/BenchSongs.h),
// each with linear and with the default 8-tap sinc interpolation. Reported per output frame ("ns_per_frame") and as
// a multiple of real time ("xRealtime"); "voices" is the mean over the reads of the most voices mixed in a chunk.
//
// BM_MasterStages leaves out the row engine and the mix: what remains is the master stages and the conversion.
//
// BM_VoicesForm runs the voices through the plain, SSE2 and AVX2 loops in turn.
//
// BM_Voices renders N voices that all sound for the whole song, so the difference between two counts divided by
// the voices added is the cost of one more voice; N = 0 leaves the fixed cost of a frame (master stages, the row
// engine's ticks and the conversion).
//
// On a shared machine pin the run and take medians:
//   taskset -c 7 build/release/bench/bench_song --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goal: the 4-channel MOD at linear interpolation in at most 4 ns per output frame. On the 15-core AMD EPYC
// build machine, shared (load 9 to 20), one core, medians of 5 runs, before and after the tick's background walk
// stopped calling for idle channels and the mix stopped dividing for slow voices: MOD 4 linear 3.7-5.9 ns before,
// 3.5-3.8 ns after; the others within the noise (MOD 4 sinc 8.5-9.4 ns, XM 16 linear 13.9-15.0 ns, IT 32 linear
// 63-71 ns). Counted instructions per frame (callgrind) fall by 3 % for the MOD and 1 to 2 % for the rest, with the
// same output bit for bit. A song that has looped (every voice marked as fading) no longer pays for 252 calls a tick.

#include "bench/BenchSongs.h"
#include "common/ProcessorInfo.h"
#include "soundlib/engine/SampleFormatConverters.h"
#include "soundlib/mixer/Resampler.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{

constexpr uint32_t kReadFrames = 4096;

// The program identifies the processor at start-up; the mixer chooses its code paths from what it found.
const bool g_Detected = []
{
    zik::ProcessorInfo::Detect();
    return true;
}();

// The code paths of one form: 0 plain, 1 SSE2 (the processor's answers without AVX2), 2 everything it has.
void SelectForm(int64_t form)
{
    if (form == 0)
    {
        zik::ProcessorInfo::DisableProcessorSpecificCode();
        return;
    }
    zik::ProcessorInfo::Detect(
        [form](uint32_t leaf, uint32_t subLeaf)
        {
            zik::CpuidRegisters r = zik::QueryCpuid(leaf, subLeaf);
            if (form == 1 && leaf == 7)
                r.m_EBX &= ~(1u << 5);
            return r;
        });
}

struct Int16Target final : IAudioReadTarget
{
    std::array<int16_t, 2 * 512> device{};
    Dither dither = Dither::FromSeed(1);
    int64_t sum = 0;
    Int16Target() { dither.SetMode(DitherNone); }
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        ConvertFixedToDevice(device.data(), 0, AudioBlockView<int32_t>(buffer, channels), frames, 2, dither,
                             SampleFormat::Int16, false);
        sum += device[0] + device[2 * frames - 1];
    }
};

void Render(benchmark::State &state, CSoundFile &song, uint8_t mode, bool mustSound)
{
    BenchSongs::Start(song, mode);
    Int16Target target;
    AudioSourceNone source;
    // Two seconds first, so that the voices and their background notes are under way; a song that should sound
    // but renders silence would make the figure meaningless.
    song.Read(2 * BenchSongs::kRate, target, source);
    if (mustSound && target.sum == 0 && song.m_Render.mixStat == 0)
    {
        state.SkipWithError("the song renders silence");
        return;
    }
    uint64_t frames = 0, voices = 0;
    for (auto _ : state)
    {
        song.m_Render.mixStat = 0;
        const uint32_t got = song.Read(kReadFrames, target, source);
        voices += song.m_Render.mixStat;
        frames += got;
        if (got < kReadFrames)
            song.ResetPlayState();
    }
    benchmark::DoNotOptimize(target.sum);
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["xRealtime"] = benchmark::Counter(double(frames) / BenchSongs::kRate, benchmark::Counter::kIsRate);
    state.counters["voices"] = double(voices) / double(std::max<uint64_t>(state.iterations(), 1));
}

void BM_Song(benchmark::State &state)
{
    std::unique_ptr<CSoundFile> song;
    switch (state.range(0))
    {
    case 4:
        song = BenchSongs::MakeMod4();
        break;
    case 16:
        song = BenchSongs::MakeXm16();
        break;
    default:
        song = BenchSongs::MakeIt32();
    }
    Render(state, *song, static_cast<uint8_t>(state.range(1)), true);
}
// channels 4 = MOD, 16 = XM, 32 = IT; mode 1 = linear, 3 = sinc with low-pass (the default)
BENCHMARK(BM_Song)
    ->ArgNames({"channels", "mode"})
    ->ArgsProduct({{4, 16, 32}, {ResamplingMode::Linear, ResamplingMode::SincLowPass}})
    ->Unit(benchmark::kMillisecond);

void BM_Voices(benchmark::State &state)
{
    auto song = BenchSongs::MakeVoices(static_cast<CHANNELINDEX>(state.range(0)));
    Render(state, *song, static_cast<uint8_t>(state.range(1)), state.range(0) > 0);
}
BENCHMARK(BM_Voices)
    ->ArgNames({"voices", "mode"})
    ->ArgsProduct({{0, 8, 16, 32}, {ResamplingMode::Linear, ResamplingMode::SincLowPass}})
    ->Unit(benchmark::kMillisecond);

// The same voices through each form of the inner loops: plain, SSE2 and AVX2 (where the processor has it).
void BM_VoicesForm(benchmark::State &state)
{
    SelectForm(state.range(2));
    BM_Voices(state);
    zik::ProcessorInfo::Detect();
}
BENCHMARK(BM_VoicesForm)
    ->ArgNames({"voices", "mode", "form"})
    ->ArgsProduct({{8, 32}, {ResamplingMode::Linear, ResamplingMode::SincLowPass}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The fixed cost of a frame as the render loop spends it after the mix: the master stages (global volume below
// full, so that it has work) and the conversion to 16-bit without dither. The row engine and the mix are stubbed
// out: every tick is 960 frames of whatever the buffers hold.
struct SteadyTicks final : ITickStep
{
    bool PrepareTick(CSoundFile &song) override
    {
        song.m_PlayState.framesPerTick = song.m_PlayState.tickFramesLeft = 960;
        return true;
    }
};
struct NoMix final : IRenderStage
{
    void Process(CSoundFile &, uint32_t) override {}
};

void BM_MasterStages(benchmark::State &state)
{
    auto song = BenchSongs::MakeVoices(0); // at global volume 192
    SteadyTicks ticks;
    NoMix mix;
    song->m_Render.stages.tickStep = &ticks;
    song->m_Render.stages.channelMix = &mix;
    Render(state, *song, ResamplingMode::Linear, false);
}
BENCHMARK(BM_MasterStages)->Unit(benchmark::kMillisecond);

} // namespace
