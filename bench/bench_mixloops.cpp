// One voice through each of the 96 inner mixing loops in each form (plain, SSE2 and, where the processor has it,
// AVX2): 512-frame runs at increments 0.37, 1.0, 1.3 and 2.0, reported as time per output frame ("per_frame").
// Targets: cubic under 4 ns, the 8-tap modes under 8 ns.

#include "soundlib/engine/PlayState.h"
#include "soundlib/mixer/MixLoops.h"
#include "soundlib/mixer/Resampler.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

// Registers one benchmark for each combination of kernel form, table index and increment during
// static initialisation; MixLoop later times a single table entry per benchmark. The runs share
// one Fixture, built on first use, so the resampler tables and the pseudo-random samples are made
// once. MixLoop takes the sample width and channel count from bits of the index and Name spells
// the same bits out in the label, so both depend on the layout of the function tables.
constexpr uint32_t kRun = 512;
constexpr uint32_t kFrames = 4096;

struct Fixture
{
    std::unique_ptr<Resampler> resampler = std::make_unique<Resampler>();
    std::vector<int8_t> data8;
    std::vector<int16_t> data16;

    Fixture()
    {
        resampler->BuildTables(true);
        // The fixed seed gives the same sample data in every run, so timings can be compared.
        std::mt19937 rng(42);
        data8.resize((kFrames + 64) * 2);
        data16.resize((kFrames + 64) * 2);
        for (size_t i = 0; i < data8.size(); i++)
        {
            data8[i] = static_cast<int8_t>(rng());
            data16[i] = static_cast<int16_t>(rng());
        }
    }
};

Fixture &GetFixture()
{
    static Fixture fixture;
    return fixture;
}

void MixLoop(benchmark::State &state, const std::array<MixFunction, MixIndex::Count> *table, uint32_t index,
             double increment)
{
    Fixture &f = GetFixture();
    const int channels = (index & MixIndex::Stereo) ? 2 : 1;
    PlaybackChannel chn;
    // Frame 0 lies 16 frames into the buffer, so that taps reaching back before the position still
    // read filled data. The offset counts values, hence 32 for stereo.
    chn.sampleData = (index & MixIndex::SixteenBit) ? static_cast<const void *>(f.data16.data() + 16 * channels)
                                                    : static_cast<const void *>(f.data8.data() + 16 * channels);
    // 32.32 fixed point: 1.3 becomes 5583457484, the fraction of the product being cut off.
    chn.increment = static_cast<int64_t>(increment * 4294967296.0);
    chn.volumeLeft = 3000;
    chn.volumeRight = 2000;
    chn.rampStepLeft = 3;
    chn.rampStepRight = -3;
    chn.filterA0 = 1 << 22;
    chn.filterB0 = 1 << 23;
    chn.filterB1 = -(1 << 21);
    alignas(16) static int32_t output[kRun * 2];
    const MixFunction function = (*table)[index];
    for (auto _ : state)
    {
        // Each run starts again at frame 8. At increment 2.0 it spans 1024 source frames, well
        // within the 4096 available.
        chn.position = int64_t(8) << 32;
        chn.rampAccumLeft = chn.rampAccumRight = 2000 << 12;
        function(chn, *f.resampler, output, kRun);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(double(state.iterations()) * kRun,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::string Name(const char *form, uint32_t index, double increment)
{
    static const char *const modes[] = {"nearest", "linear", "cubic", "sinc_lowpass", "sinc_fir", "amiga"};
    // Each mode owns sixteen consecutive indices, the low four bits being flags: index 37 gives 37
    // / 16 = 2, cubic.
    std::string name = std::string("MixLoop/") + form + "/" + modes[index / 16];
    name += (index & MixIndex::SixteenBit) ? "/16bit" : "/8bit";
    name += (index & MixIndex::Stereo) ? "/stereo" : "/mono";
    if (index & MixIndex::Ramp)
    {
        name += "/ramp";
    }
    if (index & MixIndex::Filter)
    {
        name += "/filter";
    }
    char step[32];
    std::snprintf(step, sizeof(step), "/inc:%.2f", increment);
    return name + step;
}

const bool g_Registered = []
{
    struct Form
    {
        const char *name;
        const std::array<MixFunction, MixIndex::Count> *table;
    };
    std::vector<Form> forms = {{"plain", &MixFunctionTablePlain}, {"sse2", &MixFunctionTable}};
    if (__builtin_cpu_supports("avx2"))
    {
        forms.push_back({"avx2", &MixFunctionTableAVX2});
    }
    for (const Form &form : forms)
    {
        for (uint32_t index = 0; index < MixIndex::Count; index++)
        {
            for (double increment : {0.37, 1.0, 1.3, 2.0})
            {
                benchmark::RegisterBenchmark(Name(form.name, index, increment).c_str(), MixLoop, form.table, index,
                                             increment);
            }
        }
    }
    return true;
}();

} // namespace
