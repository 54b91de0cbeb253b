// Painting the pattern view offscreen: a full frame of 64 channels x 64 rows (header, row numbers, all columns,
// the large built-in font), the two-row repaint of one following step, and the repaint of a smooth-scroll tick
// (the strip of rows that came into view). A frame should take well under 4 ms and a tick 2 ms so that following
// keeps up with the screen. The frame is painted into a plain 32-bit image, as the window's backing store is, where
// rows are built in place; the same frame through a clipped painter of the caller's takes the row buffer, as a
// scaled or other-format target does. The frame is also painted with glyphs copied four pixels at a time, as on a
// processor without AVX2.
//
// Measured on one core (taskset) of a 15-core AMD EPYC (Zen 3) virtual machine that other builds kept at a load of
// 10 to 15, medians of 18 runs in six alternating rounds: a full frame 2.39 ms before the glyph copies went straight
// from the row with no clipping, the separators in one store a line and no lines asked for ahead, 1.84 ms after; four
// pixels at a time 3.12 ms, then 2.22 ms; through the row buffer 3.14 ms, then 2.94 ms; a following step 0.075 ms,
// then 0.059 ms; a smooth-scroll tick 0.032 ms, then 0.028 ms. The profile showed the frame bound by instructions
// around the copies rather than by writing memory: per glyph line the copy is a few instructions, and what was
// taken out was clipping, calls and prefetches around it.

#include "common/ProcessorInfo.h"
#include "soundlib/Sndfile.h"
#include "tests/soundlib/SongBuilder.h"
#include "zikdesk/pattern/ViewPattern.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

QApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_patterndraw";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

class Document : public IPatternDocument
{
public:
    explicit Document(CSoundFile &song) : m_Song(song) {}
    CSoundFile &GetSoundFile() override { return m_Song; }
    void SetModified() override {}
    void UpdateAllViews(const void *, std::uint32_t) override {}
    bool IsPlaying() const override { return true; }
    const void *GetFollowWnd() const override { return m_Follow; }
    void SetFollowWnd(const void *view, std::uint32_t) override { m_Follow = view; }
    void StartPlayback() override {}
    bool IsChannelMuted(std::uint32_t) const override { return false; }
    void MuteChannel(std::uint32_t, bool) override {}
    bool IsChannelSolo(std::uint32_t) const override { return false; }
    void SoloChannel(std::uint32_t, bool) override {}
    std::uint32_t GetChannelRecordGroup(std::uint32_t) const override { return 0; }
    void SetChannelRecordGroup(std::uint32_t, std::uint32_t) override {}
    bool PrepareUndo(std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const char *,
                     bool) override
    {
        return false;
    }
    void ClearRedo() override {}
    std::uint16_t Undo() override { return 0xFFFF; }
    std::uint16_t Redo() override { return 0xFFFF; }

    CSoundFile &m_Song;
    const void *m_Follow = nullptr;
};

struct Scene
{
    explicit Scene(std::uint32_t setup)
    {
        for (std::uint32_t row = 0; row < 64; ++row)
            for (CHANNELINDEX ch = 0; ch < 64; ++ch)
            {
                PatternCell &c = song.Cell(0, row, ch);
                c.note = static_cast<std::uint8_t>(1 + (row * 7 + ch) % 96);
                c.instr = static_cast<std::uint8_t>(1 + (row + ch) % 99);
                c.volcmd = VolumeCommand::Volume;
                c.vol = static_cast<std::uint8_t>((row + ch) % 65);
                c.command = static_cast<EffectCommand>(1 + (row + ch) % 30);
                c.param = static_cast<std::uint8_t>(row * 4 + ch);
            }
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(32 + 64 * 92, 32 + 64 * 13);
        QResizeEvent resize(view.size(), QSize());
        QCoreApplication::sendEvent(&view, &resize);
        PatternViewOptions options = PatternViewOptions::Defaults();
        options.patternSetup = setup;
        options.font = FontSetting{u"@2", 0, 0};
        view.SetOptions(options);
        view.SetPatternDocument(&document);
        view.OnModViewMsg(8, 1);
        image = QImage(view.size(), QImage::Format_RGB32);
    }

    QApplication &app = App();
    SongBuilder song = []
    {
        SongBuilder b(MOD_TYPE_IT, 64);
        b.Pattern(0, 64);
        b.Orders({0});
        return b;
    }();
    Document document{song.Song()};
    CViewPattern view;
    QImage image;
};

PatternPlayPosition At(std::uint32_t row, std::uint32_t tick)
{
    PatternPlayPosition n;
    n.type = PatternPlayPosition::Position;
    n.row = row;
    n.tick = tick;
    n.ticksOnRow = 6;
    return n;
}

void BM_PatternFullFrame(benchmark::State &state)
{
    Scene scene(PatternViewOptions::PrimaryHighlight | PatternViewOptions::SecondaryHighlight |
                PatternViewOptions::EffectHighlight);
    for (auto _ : state)
    {
        scene.view.viewport()->render(&scene.image);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PatternFullFrame)->Unit(benchmark::kMillisecond);

// The same frame with the processor's wider glyph copies switched off ("noAssembly"): four pixels at a time.
void BM_PatternFullFrameFourWide(benchmark::State &state)
{
    zik::ProcessorInfo::DisableProcessorSpecificCode();
    Scene scene(PatternViewOptions::PrimaryHighlight | PatternViewOptions::SecondaryHighlight |
                PatternViewOptions::EffectHighlight);
    for (auto _ : state)
    {
        scene.view.viewport()->render(&scene.image);
        benchmark::ClobberMemory();
    }
    zik::ProcessorInfo::Detect();
}
BENCHMARK(BM_PatternFullFrameFourWide)->Unit(benchmark::kMillisecond);

void BM_PatternFullFrameThroughRowBuffer(benchmark::State &state)
{
    Scene scene(PatternViewOptions::PrimaryHighlight | PatternViewOptions::SecondaryHighlight |
                PatternViewOptions::EffectHighlight);
    for (auto _ : state)
    {
        QPainter painter(&scene.image);
        painter.setClipRect(scene.image.rect());
        scene.view.viewport()->render(&painter);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PatternFullFrameThroughRowBuffer)->Unit(benchmark::kMillisecond);

void BM_PatternFollowingStep(benchmark::State &state)
{
    Scene scene(PatternViewOptions::PrimaryHighlight | PatternViewOptions::EffectHighlight);
    std::uint32_t row = 0;
    std::vector<QRect> invalidated;
    scene.view.m_InvalidateRecorder = &invalidated;
    for (auto _ : state)
    {
        invalidated.clear();
        row = (row + 1) % 48;
        scene.view.OnPlaybackNotify(At(row, 0));
        QRegion region;
        for (const QRect &r : invalidated)
            region += r;
        scene.view.viewport()->render(&scene.image, QPoint(), region);
        benchmark::ClobberMemory();
    }
    scene.view.m_InvalidateRecorder = nullptr;
}
BENCHMARK(BM_PatternFollowingStep)->Unit(benchmark::kMillisecond);

void BM_PatternSmoothScrollTick(benchmark::State &state)
{
    Scene scene(PatternViewOptions::SmoothScroll | PatternViewOptions::CentreRow | PatternViewOptions::EffectHighlight);
    std::uint32_t tick = 0;
    std::vector<QRect> invalidated;
    scene.view.m_InvalidateRecorder = &invalidated;
    for (auto _ : state)
    {
        invalidated.clear();
        tick = (tick + 1) % 6;
        scene.view.OnPlaybackNotify(At(20, tick));
        // The drawn rows move by the tick's offset; what a tick paints is the strip that came into view.
        QRegion region;
        for (const QRect &r : invalidated)
            region += r;
        scene.view.viewport()->render(&scene.image, QPoint(), region);
        benchmark::ClobberMemory();
    }
    scene.view.m_InvalidateRecorder = nullptr;
}
BENCHMARK(BM_PatternSmoothScrollTick)->Unit(benchmark::kMillisecond);

} // namespace
