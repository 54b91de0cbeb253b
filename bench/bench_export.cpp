// Audio export of one minute of the 16-channel XM of bench/BenchSongs.h (cubic interpolation, 48 kHz stereo) into
// memory, through each uncompressed writer: WAV 16-bit, WAV float, AU 16-bit and raw 16-bit; each plain and
// normalised (the render into the scratch file, then the scaled second pass). "xRealtime" is the minute of audio
// over the time it took. Goals on one core: every writer at least 100 times real time, normalising at most 1.3
// times the plain time.
//
// The compressed writers (FLAC 24-bit level 5, Vorbis quality 0.5, Opus VBR 128 kbit/s, MP3 quality 0.8,
// Compatible MP3 CBR 256 kbit/s) run the same render (BM_Export) and, in BM_Encode, on the rendered minute alone.
// Goals of render and encoding on one core: FLAC 80, Opus 40, Vorbis 25 and MP3 20 times real time.
//
// BM_MidiExport writes the same song's first minute (8 orders) as a Standard MIDI file, every instrument on
// "any" channel: the render with its audio discarded and the tracks recorded. Goal on one core: 100 times real
// time.
//
//   taskset -c 7 build/release/bench/bench_export --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "bench/BenchSongs.h"
#include "tests/settings/MemoryBackend.h"
#include "zikdesk/export/AudioExportSettings.h"
#include "zikdesk/export/ExportRender.h"
#include "common/ComponentManager.h"
#include "zikdesk/export/FLACEncoder.h"
#include "zikdesk/export/MP3Encoder.h"
#include "zikdesk/export/MidiExport.h"
#include "zikdesk/export/OggEncoders.h"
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
    FLAC24,
    Vorbis,
    Opus,
    MP3,
    CompatibleMP3,
};

// Every encoder of the benchmark, over one settings container.
struct Encoders
{
    // The MP3 factories find LAME through the component manager.
    struct ManagerScope
    {
        explicit ManagerScope(zik::ComponentManagerSettingsMemory &settings) { zik::ComponentManager::Init(settings); }
        ~ManagerScope() { zik::ComponentManager::Release(); }
    };

    const EncoderFactoryBase &Get(Writer writer) const
    {
        switch (writer)
        {
        case AU16: return au;
        case Raw16: return raw;
        case FLAC24: return flac;
        case Vorbis: return vorbis;
        case Opus: return opus;
        case MP3: return *mp3;
        case CompatibleMP3: return *compatibleMP3;
        default: return wave;
        }
    }
    SampleFormat Format(Writer writer) const
    {
        return writer == FLAC24 ? SampleFormat::Int24 : writer == Wave16 || writer == AU16 || writer == Raw16 ? SampleFormat::Int16 : SampleFormat::Float32;
    }
    // The writer's choices as the dialog would store them.
    void Choose(Writer writer, EncoderFormatSettings &settings) const
    {
        settings.Samplerate = static_cast<std::int32_t>(BenchSongs::kRate);
        settings.Channels = 2;
        settings.Dither = 1;
        settings.Tags = false;
        const auto &formats = Get(writer).GetDescription().formats;
        for (std::size_t i = 0; i < formats.size(); i++)
            if (formats[i].channels == 2 && formats[i].sampleFormat == Format(writer))
                settings.Format = static_cast<std::int32_t>(i);
        if (writer == Vorbis)
        {
            settings.Mode = Encoder::ModeQuality;
            settings.Quality = 0.5f;
        }
        else if (writer == Opus)
        {
            settings.Mode = Encoder::ModeVBR;
            settings.Bitrate = 128;
        }
        else if (writer == MP3)
        {
            settings.Mode = Encoder::ModeQuality;
            settings.Quality = 0.8f;
        }
        else if (writer == CompatibleMP3)
        {
            settings.Mode = Encoder::ModeCBR;
            settings.Bitrate = 256;
        }
    }

    zik::ComponentManagerSettingsMemory components;
    ManagerScope scope{components};
    zik::test::MemoryBackend backend;
    SettingsContainer conf{&backend};
    const EncoderSettings options{conf, u"Export"};
    const std::vector<std::uint32_t> rates = {BenchSongs::kRate};
    const WAVEncoder wave{rates};
    const AUEncoder au{rates, options};
    const RAWEncoder raw{rates};
    const FLACEncoder flac{rates, options};
    const VorbisEncoder vorbis;
    const OggOpusEncoder opus{options};
    const std::unique_ptr<MP3Encoder> mp3 = std::make_unique<MP3Encoder>(0, options);
    const std::unique_ptr<MP3Encoder> compatibleMP3 = std::make_unique<MP3Encoder>(1, options);
};

// One export of the minute; the rendered frames.
std::uint64_t RenderOnce(CSoundFile &song, const Encoders &encoders, Writer writer, bool normalize, std::ostream &out)
{
    const EncoderFactoryBase &factory = encoders.Get(writer);
    AudioExportSettings record(const_cast<SettingsContainer &>(encoders.conf), {&factory});
    encoders.Choose(writer, record.FormatSettings());
    record.sampleFormat = encoders.Format(writer);
    record.normalize = normalize;
    ExportEnvironment environment;
    environment.resampler.mode = ResamplingMode::Cubic;
    ExportRender render(song, out, u"bench", record, environment);
    render.lengthLimitSeconds = 60;
    NoProgress progress;
    render.Run(progress);
    return render.GetRenderedFrames();
}

void BM_Export(benchmark::State &state)
{
    const auto writer = static_cast<Writer>(state.range(0));
    const bool normalize = state.range(1) != 0;
    const Encoders encoders;
    if (!encoders.Get(writer).IsAvailable())
    {
        state.SkipWithError("the encoder library is missing");
        return;
    }
    auto song = BenchSongs::MakeXm16();
    std::uint64_t frames = 0;
    for (auto _ : state)
    {
        std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
        frames = RenderOnce(*song, encoders, writer, normalize, out);
        benchmark::DoNotOptimize(out.tellp());
    }
    state.counters["xRealtime"] = benchmark::Counter(double(frames) / BenchSongs::kRate * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

// The compressed writers alone, on the minute rendered once beforehand in their sample format.
void BM_Encode(benchmark::State &state)
{
    const auto writer = static_cast<Writer>(state.range(0));
    const Encoders encoders;
    const EncoderFactoryBase &factory = encoders.Get(writer);
    if (!factory.IsAvailable())
    {
        state.SkipWithError("the encoder library is missing");
        return;
    }
    const Writer rawWriter = Raw16;
    const SampleFormat format = encoders.Format(writer);
    // Raw PCM of the writer's format is exactly the samples the render hands the writer.
    std::stringstream rendered(std::ios::in | std::ios::out | std::ios::binary);
    {
        auto song = BenchSongs::MakeXm16();
        const EncoderFactoryBase &raw = encoders.Get(rawWriter);
        AudioExportSettings record(const_cast<SettingsContainer &>(encoders.conf), {&raw});
        encoders.Choose(rawWriter, record.FormatSettings());
        const auto &formats = raw.GetDescription().formats;
        for (std::size_t i = 0; i < formats.size(); i++)
            if (formats[i].channels == 2 && formats[i].sampleFormat == format)
                record.FormatSettings().Format = static_cast<std::int32_t>(i);
        record.sampleFormat = format;
        ExportEnvironment environment;
        environment.resampler.mode = ResamplingMode::Cubic;
        ExportRender render(*song, rendered, u"bench", record, environment);
        render.lengthLimitSeconds = 60;
        NoProgress progress;
        render.Run(progress);
    }
    const std::string samples = rendered.str();
    const std::size_t frameBytes = 2 * GetBytesPerSample(format);
    const std::size_t frames = samples.size() / frameBytes;
    EncoderFormatSettings settings(const_cast<SettingsContainer &>(encoders.conf), factory.GetDescription());
    encoders.Choose(writer, settings);
    for (auto _ : state)
    {
        std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
        {
            auto encoder = factory.ConstructStreamEncoder(out, settings, {}, frames);
            for (std::size_t done = 0; done < frames; done += 512)
            {
                const std::size_t n = std::min<std::size_t>(512, frames - done);
                const auto *block = reinterpret_cast<const std::byte *>(samples.data() + done * frameBytes);
                if (format == SampleFormat::Float32)
                    encoder->WriteInterleaved(n, reinterpret_cast<const float *>(block));
                else
                    encoder->WriteInterleavedConverted(n, block);
            }
        }
        benchmark::DoNotOptimize(out.tellp());
    }
    state.counters["xRealtime"] = benchmark::Counter(double(frames) / BenchSongs::kRate * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_MidiExport(benchmark::State &state)
{
    auto song = BenchSongs::MakeXm16();
    song->m_MixerSettings.mixRate = BenchSongs::kRate;
    const std::vector<PATTERNINDEX> orders{0, 1, 2, 3, 0, 1, 2, 3};
    song->m_Sequences().assign(orders.begin(), orders.end());
    const MidiInstrumentMapping mapping = MidiExport::InitialMapping(*song);
    double seconds = 0.0;
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
        NoProgress progress;
        MidiExport::WriteSong(*song, mapping, out, false, progress, {});
        seconds = double(song->m_PlayState.renderedFrameCount) / BenchSongs::kRate;
        bytes = static_cast<std::size_t>(out.tellp());
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["xRealtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["fileBytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_MidiExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)
    ->ArgNames({"writer", "normalize"})
    ->ArgsProduct({{Wave16, WaveFloat, AU16, Raw16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Export)
    ->ArgNames({"writer", "normalize"})
    ->ArgsProduct({{FLAC24, Vorbis, Opus, MP3, CompatibleMP3}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Encode)
    ->ArgNames({"writer"})
    ->Arg(FLAC24)->Arg(Vorbis)->Arg(Opus)->Arg(MP3)->Arg(CompatibleMP3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
