// Output conversion speed: samples per second for each device format and dither mode, from fixed-point and
// from float mix blocks of one render chunk (512 stereo frames).

#include "soundlib/engine/Dither.h"
#include "soundlib/engine/SampleFormatConverters.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// Times ConvertFixedToDevice and ConvertFloatToDevice over one block of random stereo samples. The
// fixed-point block is generated once and the float block is derived from it, so both converters
// see the same signal. BM_Convert picks the converter at compile time, and FormatsAndModes gives
// each one 21 pairs of format and dither mode.
constexpr std::size_t Frames = 512, Channels = 2;

const std::vector<int32_t> &FixedBlock()
{
    // Built on the first call and then returned by reference, so later calls cost no fill or copy.
    static const std::vector<int32_t> block = []
    {
        std::mt19937 rng(1);
        std::uniform_int_distribution<int32_t> dist(-(1 << 27), 1 << 27);
        std::vector<int32_t> b(Frames * Channels);
        for (auto &x : b)
        {
            x = dist(rng);
        }
        return b;
    }();
    return block;
}

const std::vector<float> &FloatBlock()
{
    static const std::vector<float> block = []
    {
        std::vector<float> b;
        for (int32_t x : FixedBlock())
        {
            // Dividing by the fixed-point full scale of 2^27 maps the block to -1 to 1: 67108864
            // becomes 0.5.
            b.push_back(float(x) / (1 << 27));
        }
        return b;
    }();
    return block;
}

template <bool FromFloat>
void BM_Convert(benchmark::State &state)
{
    const auto format = static_cast<SampleFormat>(state.range(0));
    // One dither object serves all iterations, so any state it keeps carries on from block to
    // block; the fixed seed makes each run start alike.
    Dither dither = Dither::FromSeed(1);
    dither.SetMode(static_cast<uint32_t>(state.range(1)));
    // The buffer depends on the format: 1024 samples times the bytes that format needs.
    std::vector<uint8_t> device(Frames * Channels * GetBytesPerSample(format));
    for (auto _ : state)
    {
        if constexpr (FromFloat)
        {
            ConvertFloatToDevice(device.data(), 0, {FloatBlock().data(), Channels}, Frames, Channels, dither, format,
                                 true);
        }
        else
        {
            ConvertFixedToDevice(device.data(), 0, {FixedBlock().data(), Channels}, Frames, Channels, dither, format,
                                 true);
        }
        benchmark::DoNotOptimize(device.data());
        benchmark::ClobberMemory();
    }
    // Items are single samples, not frames: 1024 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * Frames * Channels);
}

void FormatsAndModes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"format", "dither"});
    // These are raw SampleFormat values, cast back in BM_Convert, so they must stay in step with
    // that enumeration.
    for (int format : {8, 9, 16, 24, 32, 0xA0, 0xC0})
    {
        for (int mode : {0, 1, 3})
        {
            b->Args({format, mode});
        }
    }
}

} // namespace

BENCHMARK(BM_Convert<false>)->Name("FixedToDevice")->Apply(FormatsAndModes);
BENCHMARK(BM_Convert<true>)->Name("FloatToDevice")->Apply(FormatsAndModes);
