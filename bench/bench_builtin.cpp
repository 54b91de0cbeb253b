// The program's own plug-ins on the rendering thread: the DigiBooster echo's Process at 48 kHz stereo in
// 512-frame blocks (goal: under 10 ns per frame) and the LFO's once-per-block update.

#include "plugins/builtin/DigiBoosterEcho.h"
#include "plugins/builtin/LFOPlugin.h"
#include "soundlib/Sndfile.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace
{

template <typename T>
void RunPlugin(benchmark::State &state)
{
    PluginLibraryInfo library(&T::Create, true, {}, u"Built-in");
    auto song = std::make_unique<CSoundFile>();
    song->m_MixerSettings.mixRate = 48000;
    IMixPlugin *plugin = T::Create(library, *song, song->m_MixPlugins[0]);
    plugin->Resume();
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    for (uint32_t i = 0; i < kPluginBufferFrames; i++)
    {
        plugin->FloatInput(0)[i] = value(random);
        plugin->FloatInput(1)[i] = value(random);
    }
    alignas(16) float left[kPluginBufferFrames] = {}, right[kPluginBufferFrames] = {};
    for (auto _ : state)
    {
        plugin->Process(left, right, kPluginBufferFrames);
        benchmark::DoNotOptimize(left);
    }
    state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * kPluginBufferFrames,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
    song.reset();
}

} // namespace

BENCHMARK(RunPlugin<DigiBoosterEcho>);
BENCHMARK(RunPlugin<LFOPlugin>);
