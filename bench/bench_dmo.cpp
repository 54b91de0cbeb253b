// Speed of the built-in media-object effects per stereo frame: each effect at 44.1, 48 and 96 kHz with default and
// extreme parameters, in 512-frame and odd blocks (1, 37, 511), with a parameter change every block, and over a
// decaying tail of silence. Goals at 48 kHz: echo and gargle under 8 ns per frame; chorus, flanger and
// distortion under 25 ns; compressor under 40 ns; parametric equaliser under 10 ns; waves reverb under 30 ns;
// I3DL2 reverb in "HQ" under 200 ns; tail blocks within 1.5 times the steady cost. The media-object wrapper's own
// conversions (interleave and back, float and 16-bit) under 3 ns per frame.

#include "plugins/dmo/Chorus.h"
#include "plugins/dmo/Compressor.h"
#include "plugins/dmo/Distortion.h"
#include "plugins/dmo/Echo.h"
#include "plugins/dmo/DMOPlugin.h"
#include "plugins/dmo/Gargle.h"
#include "plugins/dmo/I3DL2Reverb.h"
#include "plugins/dmo/ParamEq.h"
#include "plugins/dmo/WavesReverb.h"
#include "soundlib/Sndfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{

enum class Mode
{
    Default,
    Extreme,
    Automated, // a parameter change every block
    Tail,      // silence after a loud burst
};

template <typename T>
void RunEffect(benchmark::State &state)
{
    const auto rate = static_cast<uint32_t>(state.range(0));
    const auto block = static_cast<uint32_t>(state.range(1));
    const auto mode = static_cast<Mode>(state.range(2));
    PluginLibraryInfo library(&T::Create, true, {}, u"Effect");
    auto song = std::make_unique<CSoundFile>();
    song->m_MixerSettings.mixRate = rate;
    IMixPlugin *effect = T::Create(library, *song, song->m_MixPlugins[0]);
    if (mode == Mode::Extreme)
    {
        for (uint32_t i = 0; i < effect->GetNumParameters(); i++)
            effect->SetParameter(i, (i & 1) ? 0.0f : 1.0f);
    }
    effect->Resume();

    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    float *inLeft = effect->FloatInput(0), *inRight = effect->FloatInput(1);
    auto fill = [&](float level)
    {
        for (uint32_t i = 0; i < kPluginBufferFrames; i++)
        {
            inLeft[i] = value(random) * level;
            inRight[i] = value(random) * level;
        }
    };
    fill(mode == Mode::Tail ? 1000.0f : 0.5f);
    alignas(16) float outLeft[kPluginBufferFrames] = {}, outRight[kPluginBufferFrames] = {};
    if (mode == Mode::Tail)
    {
        effect->Process(outLeft, outRight, kPluginBufferFrames);
        fill(0.0f);
        // Let the burst decay well into the range where denormal numbers would appear.
        for (uint32_t i = 0; i < 2000; i++)
            effect->Process(outLeft, outRight, kPluginBufferFrames);
    }
    uint32_t blocks = 0;
    for (auto _ : state)
    {
        if (mode == Mode::Automated)
            effect->SetParameter(blocks % effect->GetNumParameters(), float(blocks % 7) / 6.0f);
        effect->Process(outLeft, outRight, block);
        benchmark::DoNotOptimize(outLeft);
        blocks++;
    }
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * block,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
    song.reset();
}

void Arguments(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"rate", "block", "mode"});
    for (const int64_t rate : {44100, 48000, 96000})
        for (const int64_t mode : {0, 1, 2, 3})
            b->Args({rate, 512, mode});
    for (const int64_t block : {1, 37, 511})
        b->Args({48000, block, 0});
}

// The reverb in each quality at 48 kHz: "LQ", "LQ+", "HQ", "HQ+".
void RunI3DL2(benchmark::State &state)
{
    PluginLibraryInfo library(&DMO::I3DL2Reverb::Create, true, {}, u"Effect");
    auto song = std::make_unique<CSoundFile>();
    song->m_MixerSettings.mixRate = 48000;
    IMixPlugin *effect = DMO::I3DL2Reverb::Create(library, *song, song->m_MixPlugins[0]);
    effect->SetParameter(DMO::I3DL2Reverb::Quality, static_cast<float>(state.range(0)) / 3.0f);
    effect->Resume();
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    for (uint32_t i = 0; i < kPluginBufferFrames; i++)
    {
        effect->FloatInput(0)[i] = value(random);
        effect->FloatInput(1)[i] = value(random);
    }
    alignas(16) float outLeft[kPluginBufferFrames] = {}, outRight[kPluginBufferFrames] = {};
    for (auto _ : state)
    {
        effect->Process(outLeft, outRight, kPluginBufferFrames);
        benchmark::DoNotOptimize(outLeft);
    }
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * kPluginBufferFrames,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
    song.reset();
}

// The wrapper's round trip through its work buffer, without the object: arg 0 float, 1 16-bit; arg 1 plain loops.
void RunWrapperConversions(benchmark::State &state)
{
    const bool int16 = state.range(0) != 0, plain = state.range(1) != 0;
    alignas(16) float left[kPluginBufferFrames], right[kPluginBufferFrames];
    alignas(16) float outLeft[kPluginBufferFrames] = {}, outRight[kPluginBufferFrames] = {};
    alignas(16) float work[2 * kPluginBufferFrames];
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (uint32_t i = 0; i < kPluginBufferFrames; i++)
    {
        left[i] = value(random);
        right[i] = value(random);
    }
    auto *samples = reinterpret_cast<int16_t *>(work);
    for (auto _ : state)
    {
        if (!int16)
        {
            (plain ? DMOKernels::InterleaveFloatScalar : DMOKernels::InterleaveFloatVector)(left, right, work,
                                                                                           kPluginBufferFrames);
            (plain ? DMOKernels::DeinterleaveFloatScalar : DMOKernels::DeinterleaveFloatVector)(
                work, outLeft, outRight, kPluginBufferFrames);
        }
        else
        {
            (plain ? DMOKernels::InterleaveInt16Scalar : DMOKernels::InterleaveInt16Vector)(left, right, samples,
                                                                                           kPluginBufferFrames);
            (plain ? DMOKernels::AddInt16Scalar : DMOKernels::AddInt16Vector)(samples, outLeft, outRight,
                                                                             kPluginBufferFrames);
        }
        benchmark::DoNotOptimize(outLeft);
        benchmark::ClobberMemory();
    }
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * kPluginBufferFrames,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}

} // namespace

BENCHMARK(RunI3DL2)->ArgName("quality")->DenseRange(0, 3);
BENCHMARK(RunEffect<DMO::ParamEq>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::WavesReverb>)->Apply(Arguments);
BENCHMARK(RunWrapperConversions)->ArgNames({"int16", "plain"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(RunEffect<DMO::Chorus>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Flanger>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Compressor>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Distortion>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Echo>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Gargle>)->Apply(Arguments);
