// Speed of the Amiga output model: 8 voices of 8-bit samples through the A500 step table at 48 kHz, in 512-frame
// chunks, as frames per second and as a multiple of real time. The sample is a noisy waveform so that nearly every
// model step changes the level, the costly case.
//
// With the steps ageing by the model's clock and the unchanged steps' cycles handed over in one call, the run went
// from about 10 to about 70 times real time (A500 table; 7.5 to 72 with the LED filter) on the shared AMD EPYC
// build machine, one core, medians of 3.

#include "soundlib/amiga/AmigaMix.h"
#include "soundlib/amiga/AmigaStepTables.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 512;
constexpr int kVoices = 8;

void BM_Amiga8Voices(benchmark::State &state)
{
    const int32_t *table = AmigaStepTables::Get().Select(1, state.range(0) != 0);
    std::vector<int8_t> sample(1 << 16);
    std::mt19937 rng(1);
    for (auto &s : sample)
    {
        s = static_cast<int8_t>(rng());
    }
    std::array<AmigaState, kVoices> voices;
    std::array<int64_t, kVoices> positions{}, increments{};
    for (int v = 0; v < kVoices; v++)
    {
        voices[v].Init(kRate);
        voices[v].Reset();
        // 8363 Hz up to about four times that: ProTracker's usual range.
        increments[v] = static_cast<int64_t>((8363.0 * (1 + v * 0.4) / kRate) * 4294967296.0);
    }
    std::vector<int32_t> mix(2 * kFrames);
    for (auto _ : state)
    {
        std::fill(mix.begin(), mix.end(), 0);
        for (int v = 0; v < kVoices; v++)
        {
            const int64_t sub = AmigaSubIncrement(voices[v], increments[v]);
            for (uint32_t f = 0; f < kFrames; f++)
            {
                const int32_t out = AmigaRenderFrame<int8_t, 1>(voices[v], table, sample.data(), positions[v], sub);
                mix[2 * f] += out * 64;
                mix[2 * f + 1] += out * 64;
                positions[v] += increments[v];
                if ((positions[v] >> 32) >= int64_t(sample.size() - 64))
                {
                    positions[v] &= 0xFFFFFFFF;
                }
            }
        }
        benchmark::DoNotOptimize(mix.data());
    }
    const double frames = double(state.iterations()) * kFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["xRealtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Amiga8Voices)->Arg(0)->Arg(1);

} // namespace
