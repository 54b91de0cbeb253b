// The ASIO driver layer's hot paths: converting one buffer half between every driver sample type and the
// device formats (goal: 200 million samples per second or more per core), and handing a buffer switch from the
// driver's thread to the dispatcher thread (goal: median under 50 microseconds).

#include "asio/ASIODispatcher.h"
#include "asio/ASIOSampleConvert.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace
{

using namespace ASIO::Modern::v2_3_3;
namespace ST = ASIO::Core::v2_3_3::SampleType;

constexpr std::size_t Frames = 1024, Channels = 2;

template <typename App>
void FromDriver(benchmark::State &state)
{
    const auto type = static_cast<ASIOSampleType>(state.range(0));
    std::vector<std::byte> channel(Frames * 8, std::byte{0x5A});
    std::vector<App> app(Frames * Channels);
    for (auto _ : state)
    {
        ConvertFromASIO<App>(type, channel.data(), app.data(), Frames, Channels);
        benchmark::DoNotOptimize(app.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Frames));
}

template <typename App>
void ToDriver(benchmark::State &state)
{
    const auto type = static_cast<ASIOSampleType>(state.range(0));
    std::vector<App> app(Frames * Channels);
    for (std::size_t i = 0; i < app.size(); i++)
        app[i] = static_cast<App>(std::is_floating_point_v<App> ? 0.001 * static_cast<double>(i % 1000) - 0.5
                                                                : static_cast<double>(i * 977 % 30000));
    std::vector<std::byte> channel(Frames * 8);
    for (auto _ : state)
    {
        ConvertToASIO<App>(type, app.data(), Channels, channel.data(), Frames);
        benchmark::DoNotOptimize(channel.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Frames));
}

void AllTypes(benchmark::internal::Benchmark *b)
{
    for (ASIOSampleType type : {ST::Int16MSB, ST::Int24MSB, ST::Int32MSB, ST::Float32MSB, ST::Float64MSB,
                                ST::Int32MSB24, ST::Int16LSB, ST::Int24LSB, ST::Int32LSB, ST::Float32LSB,
                                ST::Float64LSB, ST::Int32LSB16, ST::Int32LSB18, ST::Int32LSB20, ST::Int32LSB24})
        b->Arg(type);
}

BENCHMARK_TEMPLATE(FromDriver, std::int16_t)->Apply(AllTypes);
BENCHMARK_TEMPLATE(FromDriver, std::int32_t)->Apply(AllTypes);
BENCHMARK_TEMPLATE(FromDriver, float)->Apply(AllTypes);
BENCHMARK_TEMPLATE(FromDriver, double)->Apply(AllTypes);
BENCHMARK_TEMPLATE(ToDriver, std::int16_t)->Apply(AllTypes);
BENCHMARK_TEMPLATE(ToDriver, std::int32_t)->Apply(AllTypes);
BENCHMARK_TEMPLATE(ToDriver, float)->Apply(AllTypes);
BENCHMARK_TEMPLATE(ToDriver, double)->Apply(AllTypes);

// From RequestBufferSwitch on this thread to ProcessBufferSwitch running on the dispatcher's.
void DispatcherHandOff(benchmark::State &state)
{
    std::atomic<std::int64_t> processedAt{0};
    std::atomic<int> processed{0};
    auto dispatcher = ASIO::Windows::v2_3_3::Unicode::MakeBufferSwitchDispatcher(
        [&](std::int32_t)
        {
            processedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            processed++;
        });
    int half = 0;
    for (auto _ : state)
    {
        const int before = processed;
        const auto start = std::chrono::steady_clock::now();
        dispatcher->RequestBufferSwitch(half ^= 1);
        while (processed == before)
        {
        }
        const auto elapsed = std::chrono::nanoseconds(processedAt.load() - start.time_since_epoch().count());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(DispatcherHandOff)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
