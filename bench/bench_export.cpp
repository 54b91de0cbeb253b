// Audio export of one minute of the 16-channel XM of bench/BenchSongs.h (cubic interpolation, 48 kHz stereo) into
// memory, through each uncompressed writer: WAV 16-bit, WAV float, AU 16-bit and raw 16-bit; each plain and
// normalised (the render into the scratch file, then the scaled second pass). "xRealtime" is the minute of audio
// over the time it took. Goals on one core: every writer at least 100 times real time, normalising at most 1.3
// times the plain time.
//
//   taskset -c 7 build/release/bench/bench_export --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "bench/BenchSongs.h"
#include "tests/settings/MemoryBackend.h"
#include "zikdesk/export/AudioExportSettings.h"
#include "zikdesk/export/ExportRender.h"
#include "zikdesk/export/UncompressedEncoders.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace
{

struct NoProgress final : IExportProgress
{
    void SetRange(std::uint64_t) override {}
    void SetProgress(std::uint64_t) override {}
    void SetText(const zik::ustring &) override {}
    bool IsAborted() const override { return false; }
    void ClearAbort() override {}
    void DispatchPending() override {}
};

enum Writer : int64_t
{
    Wave16,
    WaveFloat,
    AU16,
    Raw16,
};

void BM_Export(benchmark::State &state)
{
    const auto writer = static_cast<Writer>(state.range(0));
    const bool normalize = state.range(1) != 0;
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    const EncoderSettings options(conf, u"Export");
    const std::vector<std::uint32_t> rates = {BenchSongs::kRate};
    const WAVEncoder wave(rates);
    const AUEncoder au(rates, options);
    const RAWEncoder raw(rates);
    const EncoderFactoryBase *factory = writer == AU16 ? static_cast<const EncoderFactoryBase *>(&au)
                                        : writer == Raw16 ? static_cast<const EncoderFactoryBase *>(&raw)
                                                          : &wave;
    const SampleFormat format = writer == WaveFloat ? SampleFormat::Float32 : SampleFormat::Int16;

    auto song = BenchSongs::MakeXm16();
    ExportEnvironment environment;
    environment.resampler.mode = ResamplingMode::Cubic;
    std::uint64_t frames = 0;
    for (auto _ : state)
    {
        AudioExportSettings record(conf, {factory});
        EncoderFormatSettings &settings = record.FormatSettings();
        settings.Samplerate = static_cast<std::int32_t>(BenchSongs::kRate);
        settings.Channels = 2;
        settings.Dither = 1;
        settings.Tags = false;
        const auto &formats = factory->GetDescription().formats;
        for (std::size_t i = 0; i < formats.size(); i++)
            if (formats[i].channels == 2 && formats[i].sampleFormat == format)
                settings.Format = static_cast<std::int32_t>(i);
        record.sampleFormat = format;
        record.normalize = normalize;
        std::ostringstream out;
        ExportRender render(*song, out, u"bench", record, environment);
        render.lengthLimitSeconds = 60;
        NoProgress progress;
        render.Run(progress);
        frames = render.GetRenderedFrames();
        benchmark::DoNotOptimize(out.tellp());
    }
    state.counters["xRealtime"] = benchmark::Counter(double(frames) / BenchSongs::kRate * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Export)
    ->ArgNames({"writer", "normalize"})
    ->ArgsProduct({{Wave16, WaveFloat, AU16, Raw16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
