// What opening a file costs before any of its data: creating a song, and loading a four-channel MOD of one
// pattern and one short sample through the load entry. Both run once per file the tree browser probes and once
// per input of the format fuzz targets, so a table built per song shows here first.

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
std::vector<char> MakeSmallMOD()
{
    constexpr size_t kHeader = 20 + 31 * 30 + 2 + 128 + 4;
    constexpr size_t kSampleBytes = 512;
    std::vector<char> file(kHeader + 1024 + kSampleBytes, 0);
    std::memcpy(file.data(), "bench", 5);
    char *sample = file.data() + 20;
    std::memcpy(sample, "square", 6);
    sample[22] = static_cast<char>((kSampleBytes / 2) >> 8); // length in words, big-endian
    sample[23] = static_cast<char>((kSampleBytes / 2) & 0xFF);
    sample[25] = 64; // volume
    sample[29] = 1;  // loop length of one word: no loop
    file[20 + 31 * 30] = 1; // one order
    std::memcpy(file.data() + kHeader - 4, "M.K.", 4);
    char *cells = file.data() + kHeader;
    for (int row = 0; row < 64; row += 4)
    {
        char *cell = cells + row * 16;
        cell[0] = 0x10 | 0x01; // sample 1, period 0x1AC
        cell[1] = static_cast<char>(0xAC);
        cell[2] = 0x00;
    }
    char *data = file.data() + kHeader + 1024;
    for (size_t i = 0; i < kSampleBytes; i++)
        data[i] = static_cast<char>((i / 16) % 2 ? 64 : -64);
    return file;
}
} // namespace

static void BM_CreateSong(benchmark::State &state)
{
    for (auto _ : state)
    {
        auto song = std::make_unique<CSoundFile>();
        benchmark::DoNotOptimize(song.get());
    }
}
BENCHMARK(BM_CreateSong)->Unit(benchmark::kMicrosecond);

static void BM_LoadSmallMOD(benchmark::State &state)
{
    const std::vector<char> file = MakeSmallMOD();
    bool loaded = false;
    for (auto _ : state)
    {
        auto song = std::make_unique<CSoundFile>();
        loaded = song->LoadFromFile(zik::FileCursor(file.data(), file.data() + file.size()), LoadFlags::Complete);
        benchmark::DoNotOptimize(song.get());
    }
    state.counters["loaded"] = loaded ? 1 : 0;
}
BENCHMARK(BM_LoadSmallMOD)->Unit(benchmark::kMicrosecond);
