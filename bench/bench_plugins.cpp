// Speed of the plug-ins' common output stage over 512-frame stereo blocks: each mix mode with and without
// expand, vector and scalar kernels. Goal: under 1 ns per stereo frame on the vector path.

#include "soundlib/plugins/PluginMixOutput.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

// Times one output kernel on a fixed set of six float blocks, with mode, expand and kernel choice
// taken from the benchmark arguments. The factors are computed once before the loop, so only the
// mixing itself is measured.
constexpr uint32_t kFrames = 512;

struct Blocks
{
    std::vector<float> dl, dr, wl, wr, xl, xr;
    // Sizing the vectors here zeroes them; dl and dr stay zero until the first mix, while the
    // other four get slow waves between -1 and 1.
    Blocks() : dl(kFrames), dr(kFrames), wl(kFrames), wr(kFrames), xl(kFrames), xr(kFrames)
    {
        for (uint32_t i = 0; i < kFrames; i++)
        {
            wl[i] = std::sin(0.01f * i);
            wr[i] = std::cos(0.013f * i);
            xl[i] = std::sin(0.002f * i);
            xr[i] = std::cos(0.003f * i);
        }
    }
    PluginMixOutput::Buffers Get() { return {dl.data(), dr.data(), wl.data(), wr.data(), xl.data(), xr.data()}; }
};

void MixOutput(benchmark::State &state)
{
    const auto mode = static_cast<uint8_t>(state.range(0));
    const bool expand = state.range(1) != 0;
    const bool vector = state.range(2) != 0;
    Blocks blocks;
    const auto factors = PluginMixOutput::ComputeFactors(false, mode, 0.3f, 0.9f, expand, false);
    for (auto _ : state)
    {
        if (vector)
            PluginMixOutput::MixVector(blocks.Get(), factors, kFrames);
        else
            PluginMixOutput::MixScalar(blocks.Get(), factors, 0, kFrames);
        benchmark::DoNotOptimize(blocks.dl.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    // Inverting the rate gives seconds per frame: 512 frames in 256 ns yield 0.5e-9, shown with a
    // nano prefix.
    state.counters["ns/frame"] =
        benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

} // namespace

// The product makes 6 x 2 x 2 = 24 runs.
BENCHMARK(MixOutput)->ArgNames({"mode", "expand", "vector"})->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}, {1, 0}});
