// The sample view on the longest everyday sample: ten minutes of 44.1 kHz stereo 16-bit, drawn as an overview at
// 1920 x 400 offscreen. Goals: a repaint with the cache warm under 8 ms, the min/max cache rebuilt after a data
// change under 60 ms, and an update of 256 play marks under 1 ms.

#include "soundlib/Sndfile.h"
#include "zikdesk/mainwnd/PlaybackNotification.h"
#include "zikdesk/sample/SampleViewMath.h"
#include "zikdesk/sample/ViewSample.h"
#include "zikdesk/views/ViewDocument.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <random>

namespace
{
// Creates the one QApplication on the first call. QApplication keeps references to argc and argv,
// so these are static too and outlive the call.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_sampleview";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = []
    {
        // The platform plugin is chosen while QApplication is constructed, so the variable must be
        // set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// 26,460,000 frames; in 16-bit stereo that is about 106 MB of sample data.
constexpr std::uint32_t kFrames = 44100u * 600u;

class BenchDocument final : public IViewDocument
{
public:
    BenchDocument()
    {
        song.InitializeForType(MOD_TYPE_IT);
        Sample &sample = song.m_Samples[1];
        sample.ResetToDefaults(MOD_TYPE_IT);
        sample.m_Flags |= SampleFlag::SixteenBit | SampleFlag::Stereo;
        sample.m_Length = kFrames;
        sample.AllocateData();
        std::mt19937 rng(5);
        std::int16_t *data = sample.GetSample16();
        // The conversion keeps the low 16 bits of each number, so the sample is full-range noise
        // with the same content in every run.
        for (std::size_t i = 0; i < std::size_t(kFrames) * 2; i++)
            data[i] = std::int16_t(rng());
        sample.PrepareLoops(song.m_CompatFlags);
        song.m_NumSamples = 1;
    }
    CSoundFile &GetSoundFile() override { return song; }
    zik::ustring GetTitle() const override { return u"bench"; }
    bool IsModified() const override { return false; }
    INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX) const override { return 0; }

    CSoundFile song;
};

// Members are built in the order declared and destroyed in reverse: the application exists before
// the view, and the view goes before the document it points to.
struct Setup
{
    QApplication &app = App(); // before any widget
    BenchDocument doc;
    CViewSample view;
    Setup()
    {
        view.SetDocument(&doc);
        // The toolbar's height is added on top, leaving 400 pixels for the waveform.
        view.resize(1920, 400 + CViewSample::ToolbarHeight);
        view.show();
        QApplication::processEvents();
        view.SetCurrentSample(1);
        // Renders once ahead of any timing, so the warm repaint does not pay for the first one.
        view.RenderNow();
    }
};

// Built once, because the library may call a benchmark function several times while settling on an
// iteration count. The view's state therefore carries over between benchmarks.
Setup &Shared()
{
    static Setup setup;
    return setup;
}

void BM_OverviewRepaintWarm(benchmark::State &state)
{
    Setup &s = Shared();
    for (auto _ : state)
    {
        s.view.RenderNow();
        // constBits reads the image without detaching it; bits could add a deep copy to the
        // timing.
        benchmark::DoNotOptimize(s.view.RenderedImage().constBits());
    }
}
BENCHMARK(BM_OverviewRepaintWarm)->Unit(benchmark::kMillisecond);

void BM_CacheBuildAfterDataChange(benchmark::State &state)
{
    Setup &s = Shared();
    const Sample &sample = s.doc.song.m_Samples[1];
    // A cache separate from the view's own, reused by every iteration, so from the second on Build
    // replaces existing content.
    SampleViewMath::WaveformCache cache;
    for (auto _ : state)
    {
        cache.Build(sample.GetData(), sample.m_Length, 2, true);
        benchmark::DoNotOptimize(cache.Length());
    }
}
BENCHMARK(BM_CacheBuildAfterDataChange)->Unit(benchmark::kMillisecond);

void BM_PlayMarks256(benchmark::State &state)
{
    Setup &s = Shared();
    PlaybackNotification n;
    n.type = PlaybackNotification::Sample;
    n.item = 1;
    std::uint32_t step = 0;
    for (auto _ : state)
    {
        step++;
        // Marks lie 100003 frames apart and move on by 4410 frames, a tenth of a second, per
        // update: in step 1, mark 2 is at 204416. The remainder keeps them inside the sample.
        for (std::size_t i = 0; i < n.pos.size(); i++)
            n.pos[i] = std::int32_t((i * 100003u + step * 4410u) % kFrames);
        s.view.OnPlaybackNotify(&n);
        benchmark::DoNotOptimize(s.view.RenderedImage().constBits());
    }
}
BENCHMARK(BM_PlayMarks256)->Unit(benchmark::kMicrosecond);
} // namespace
