// How fast readers get their bytes: integer and record reads over memory (the
// path every loader takes), chunk creation, and reads through the block cache of
// a seekable stream.

#include "common/FileCursor.h"
#include "common/FileDataSeekable.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

namespace
{

// Times cursor reads over a fixed, repeatable byte pattern held in memory and behind a string
// stream. The data and any stream container are built before the timed loop, so only cursor work
// is measured. The whole-buffer passes make a new cursor each iteration, because reading moves the
// cursor to its end. Sums and records go through DoNotOptimize so the compiler can't drop the
// reads.
std::vector<std::byte> MakeData(std::size_t n)
{
    std::vector<std::byte> data(n);
    for (std::size_t i = 0; i < n; i++)
        data[i] = static_cast<std::byte>(i * 31 + 7);
    return data;
}

void BM_ReadUint32LE_Memory(benchmark::State &state)
{
    const auto data = MakeData(1 << 20);
    for (auto _ : state)
    {
        zik::FileCursor f(data.data(), data.data() + data.size());
        std::uint32_t sum = 0;
        // The buffer length is a multiple of four, so one pass makes 262144 reads and leaves no
        // tail.
        while (f.HasBytes(4))
            sum += f.ReadUint32LE();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ReadUint32LE_Memory);

void BM_ReadStruct80_Window(benchmark::State &state)
{
    const auto data = MakeData(1 << 20);
    zik::FileCursor file(data.data(), data.data() + data.size());
    struct Header
    {
        char bytes[80];
    } header;
    for (auto _ : state)
    {
        // The window holds 1048544 bytes: 13106 whole records of 80 bytes, with 64 bytes left over
        // when the loop ends.
        zik::FileCursor f = file.GetChunkAt(16, data.size() - 32);
        while (f.ReadStruct80(header))
            benchmark::DoNotOptimize(header);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ReadStruct80_Window);

void BM_GetChunkAt(benchmark::State &state)
{
    const auto data = MakeData(1 << 16);
    zik::FileCursor f(data.data(), data.data() + data.size());
    std::size_t pos = 0;
    for (auto _ : state)
    {
        zik::FileCursor chunk = f.GetChunkAt(pos, 256);
        benchmark::DoNotOptimize(chunk.ReadUint8());
        // 4099 is odd and the size is a power of two, so every start offset comes up before one
        // repeats.
        pos = (pos + 4099) % data.size();
    }
}
BENCHMARK(BM_GetChunkAt);

void BM_ReadUint32LE_SeekableStream(benchmark::State &state)
{
    const auto data = MakeData(1 << 20);
    std::istringstream stream(std::string(reinterpret_cast<const char *>(data.data()), data.size()));
    auto container = std::make_shared<zik::FileDataContainerStdStreamSeekable>(stream);
    for (auto _ : state)
    {
        // The container outlives the iterations, so a later pass starts with whatever state the
        // previous one left in it.
        zik::FileCursor f(container);
        std::uint32_t sum = 0;
        while (f.HasBytes(4))
            sum += f.ReadUint32LE();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ReadUint32LE_SeekableStream);

} // namespace
