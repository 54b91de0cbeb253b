// Peak memory of a load: a generated song of many 16-bit samples and full patterns goes
// through the load entry with a reader of its own, in a child process, and the growth of
// the child's peak resident size is compared with the size of the decoded song.
// Reported as the counter "peakPerDecoded": about 1 means the load keeps no second copy.

#include "common/FileCursor.h"
#include "soundlib/load/LoadUnpackers.h"
#include "soundlib/load/ModuleReaders.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{
constexpr SAMPLEINDEX kSamples = 64;
constexpr uint32_t kFramesPerSample = 1 << 20; // 2 MiB of 16-bit data each
constexpr uint16_t kPatterns = 200;
constexpr uint32_t kRows = 256;
constexpr uint16_t kChannels = 64;

// The file: the sample data, then one byte per pattern cell.
std::vector<char> MakeFile()
{
    const size_t sampleBytes = size_t(kSamples) * kFramesPerSample * 2;
    std::vector<char> file(sampleBytes + size_t(kPatterns) * kRows * kChannels);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = static_cast<char>(i * 2654435761u >> 24);
    return file;
}

bool GeneratedSongReader(CSoundFile &song, zik::FileCursor &file, LoadFlags flags)
{
    if (flags == LoadFlags::ProbeOnly)
        return true;
    song.InitializeForType(MOD_TYPE_NATIVE);
    song.m_NumChannels = kChannels;
    const SampleCodec codec(16, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
    for (SAMPLEINDEX smp = 1; smp <= kSamples; smp++)
    {
        song.m_Samples[smp].m_Length = kFramesPerSample;
        codec.ReadSample(song.m_Samples[smp], file);
    }
    song.m_NumSamples = kSamples;
    for (uint16_t pat = 0; pat < kPatterns; pat++)
    {
        if (!song.m_Patterns.CreateAt(pat, kRows))
            return false;
        for (auto &cell : song.m_Patterns[pat].Cells())
            cell.note = static_cast<uint8_t>(file.ReadUint8() % 120 + 1);
    }
    return true;
}

const std::array<ModuleReaderEntry, 1> kReaders{{{"GEN", &GeneratedSongReader}}};

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs one load in a child so that the peak resident size starts fresh.
double MeasurePeakRatio()
{
    int channel[2];
    if (pipe(channel) != 0)
        return -1.0;
    const pid_t child = fork();
    if (child == 0)
    {
        close(channel[0]);
        const std::vector<char> file = MakeFile();
        auto song = std::make_unique<CSoundFile>();
        const long before = PeakResidentKiB();
        ModuleLoadTables tables;
        tables.readers = kReaders;
        const bool loaded = song->LoadFromFile(zik::FileCursor(file.data(), file.data() + file.size()),
                                               LoadFlags::Complete, nullptr, tables);
        const long after = PeakResidentKiB();
        const double decoded =
            double(kSamples) * kFramesPerSample * 2 + double(kPatterns) * kRows * kChannels * sizeof(PatternCell);
        const double ratio = loaded ? (after - before) * 1024.0 / decoded : -1.0;
        [[maybe_unused]] const auto written = write(channel[1], &ratio, sizeof(ratio));
        _exit(0);
    }
    close(channel[1]);
    double ratio = -1.0;
    if (read(channel[0], &ratio, sizeof(ratio)) != sizeof(ratio))
        ratio = -1.0;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return ratio;
}
} // namespace

static void BM_LoadPeakMemory(benchmark::State &state)
{
    double ratio = 0;
    for (auto _ : state)
        ratio = MeasurePeakRatio();
    state.counters["peakPerDecoded"] = ratio;
}
BENCHMARK(BM_LoadPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
