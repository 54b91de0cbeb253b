// One processing call through the plug-in bridge: the host copies the inputs into the process memory, signals the
// bridge, serves nothing meanwhile and reads the outputs, and the bridge runs the test plug-in between. 64 and 512
// frames, 2 and 8 channels in and out. Goal: median under 50 us, 99th percentile under 200 us.

#include "plugins/bridge/BridgeWrapper.h"
#include "plugins/vst/VstLibraryLoader.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/Sndfile.h"
#include "tests/plugins/TestVstControl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

void RunProcess(benchmark::State &state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    const auto channels = static_cast<int32_t>(state.range(1));
    TestVst::Setup setup;
    setup.numInputs = channels;
    setup.numOutputs = channels;
    std::string text;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&setup);
    for (std::size_t i = 0; i < sizeof(setup); i++)
    {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    ::setenv("QUAVIRO_TEST_VST_SETUP", text.c_str(), 1);
    const std::string folder = std::filesystem::path(ZIK_BRIDGE_AMD64).parent_path().string() + "/";
    PluginBridge::ComponentPluginBridge::SetFolders(folder, folder);

    const std::string path = ZIK_TEST_VST;
    PluginLibraryInfo library(nullptr, false, zik::ustring(path.begin(), path.end()), u"TestPlugin");
    library.useBridge = true;
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_MixerSettings.mixRate = 48000;
    VstLibraryLoader loader;
    VstLibraryFacts facts;
    auto *plugin =
        static_cast<CVstPlugin *>(loader.CreateInstance(library, *song, song->m_MixPlugins[0], true, facts));
    if (plugin == nullptr)
    {
        state.SkipWithError("the bridge did not start");
        return;
    }
    plugin->Resume();
    Vst::AEffect &effect = plugin->GetEffect();
    std::vector<std::vector<float>> in(channels, std::vector<float>(frames, 0.25f)), out(channels);
    std::vector<float *> inPointers, outPointers(channels);
    for (auto &c : in)
        inPointers.push_back(c.data());
    std::vector<double> times;
    times.reserve(1 << 16);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        effect.processReplacing(&effect, inPointers.data(), outPointers.data(), frames);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(outPointers[0][0]);
    }
    if (!times.empty())
    {
        std::sort(times.begin(), times.end());
        state.counters["median_us"] = times[times.size() / 2];
        state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
    song->m_MixPlugins[0].ReleaseInstance();
}

} // namespace

BENCHMARK(RunProcess)->Args({64, 2})->Args({512, 2})->Args({64, 8})->Args({512, 8})->Unit(benchmark::kMicrosecond);
