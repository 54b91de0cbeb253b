// Speed of the built-in media-object effects per stereo frame: each effect at 44.1, 48 and 96 kHz with default and
// extreme parameters, in 512-frame and odd blocks (1, 37, 511), with a parameter change every block, and over a
// decaying tail of silence. Goals at 48 kHz: echo and gargle under 8 ns per frame; chorus, flanger and
// distortion under 25 ns; compressor under 40 ns; tail blocks within 1.5 times the steady cost.

#include "plugins/dmo/Chorus.h"
#include "plugins/dmo/Compressor.h"
#include "plugins/dmo/Distortion.h"
#include "plugins/dmo/Echo.h"
#include "plugins/dmo/Gargle.h"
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

} // namespace

BENCHMARK(RunEffect<DMO::Chorus>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Flanger>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Compressor>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Distortion>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Echo>)->Apply(Arguments);
BENCHMARK(RunEffect<DMO::Gargle>)->Apply(Arguments);
