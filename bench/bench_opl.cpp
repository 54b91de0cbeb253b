// Speed of the OPL3 FM chip with 16 voices sounding, rendered in 512-frame chunks at 48 kHz and at the chip's own
// rate: frames per second, and as a multiple of real time.

#include "soundlib/opl/OPL.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

constexpr uint32_t kFrames = 512;

void BM_OPL16Voices(benchmark::State &state)
{
    const uint32_t rate = static_cast<uint32_t>(state.range(0));
    OPL opl(rate);
    // Percussive FM patches with feedback, some additive, on varied waveforms: every operator does real work.
    for (uint16_t c = 0; c < 16; c++)
    {
        const OPLPatch patch = {0x21, 0x01, 0x10, 0x00, 0xF3, 0xF4, 0x24, 0x35, uint8_t(c & 3), uint8_t((c >> 2) & 7),
                                uint8_t(0x30 | 0x0C | (c & 1)), 0x00};
        opl.AssignVoice(c, patch);
        opl.SetFrequency(c, 110000u + c * 27500u, false, true);
    }
    std::vector<int32_t> buffer(2 * kFrames);
    for (auto _ : state)
    {
        opl.Mix(buffer.data(), kFrames, 6169);
        benchmark::DoNotOptimize(buffer.data());
    }
    const double frames = double(state.iterations()) * kFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["xRealtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OPL16Voices)->Arg(48000)->Arg(49716)->Arg(96000);

} // namespace
