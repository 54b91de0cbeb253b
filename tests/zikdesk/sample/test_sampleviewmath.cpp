#include "zikdesk/sample/SampleViewMath.h"

#include <gtest/gtest.h>

#include <random>

using namespace SampleViewMath;

TEST(SampleViewMath, EmptySampleMapsEverythingToZero)
{
    for (int zoom : {0, 1, 4, -3})
    {
        const Geometry g{zoom, 7, 500, 0};
        EXPECT_EQ(g.SampleToScreen(1234), 0) << zoom;
        EXPECT_EQ(g.ScreenToSample(300), 0u) << zoom;
    }
}

TEST(SampleViewMath, CoordinatesPerZoom)
{
    // Auto: the whole sample across the client.
    Geometry a{0, 0, 1000, 2000};
    EXPECT_EQ(a.TotalWidth(), 1000);
    EXPECT_EQ(a.SampleToScreen(1000), 500);
    EXPECT_EQ(a.ScreenToSample(500), 1000u);
    EXPECT_EQ(a.ScreenToSample(-5), 0u);
    EXPECT_EQ(a.ScreenToSample(5000), 2000u); // limited to the length
    // 8 frames per pixel, scrolled 10 pixels.
    Geometry z{4, 10, 500, 100000};
    EXPECT_EQ(z.TotalWidth(), 12500);
    EXPECT_EQ(z.FirstVisibleFrame(), 80u);
    EXPECT_EQ(z.SampleToScreen(800), 90);
    EXPECT_EQ(z.ScreenToSample(90), 800u);
    // 4 pixels per frame; the position counts frames.
    Geometry n{-3, 50, 400, 1000};
    EXPECT_EQ(n.TotalWidth(), 1000 + 400 - 100);
    EXPECT_EQ(n.ScrollLimit(), 1000 - 100);
    EXPECT_EQ(n.FirstVisibleFrame(), 50u);
    EXPECT_EQ(n.SampleToScreen(60), 40);
    EXPECT_EQ(n.ScreenToSample(43), 60u);
    EXPECT_EQ(n.ScreenToSample(-400), 0u);
}

TEST(SampleViewMath, ZoomForFramesAndSteps)
{
    EXPECT_EQ(ZoomForFrames(1000, 1000), 2);
    EXPECT_EQ(ZoomForFrames(4000, 1000), 4);
    EXPECT_EQ(ZoomForFrames(500, 1000), -3);
    EXPECT_EQ(ZoomForFrames(0, 1000), 11);
    EXPECT_EQ(ZoomForFrames(10, 0), 11);

    // Without a sample the list ends in auto.
    EXPECT_EQ(ZoomStep(-6, +1, 0, 0), std::nullopt);
    EXPECT_EQ(ZoomStep(0, -1, 0, 0), std::nullopt);
    EXPECT_EQ(ZoomStep(0, +1, 0, 0), 10);
    EXPECT_EQ(ZoomStep(1, -1, 0, 0), 2);
    EXPECT_EQ(ZoomStep(1, 0, 0, 0), std::nullopt);
    // A sample four client widths long fits at 4: auto sits between 3 and 4.
    EXPECT_EQ(ZoomStep(0, +1, 4000, 1000), 3);
    EXPECT_EQ(ZoomStep(0, -1, 4000, 1000), 4);
    EXPECT_EQ(ZoomStep(3, -1, 4000, 1000), 0);
    EXPECT_EQ(ZoomStep(10, -1, 4000, 1000), std::nullopt); // the last entry now
    EXPECT_EQ(ZoomStep(-6, +1, 4000, 1000), std::nullopt);
}

TEST(SampleViewMath, ScrollAfterZoom)
{
    const Geometry oldG{4, 100, 1000, 1000000};
    // Centred on frame 80000 at 2 frames per pixel.
    Geometry newG{2, 0, 1000, 1000000};
    EXPECT_EQ(ScrollForZoom(oldG, newG, 80000), 40000 - 500);
    EXPECT_EQ(ScrollForZoom(oldG, newG, 10), 0); // clamped
    // Without a centre the first frame keeps its share: 800 / 1e6 of the limit.
    EXPECT_EQ(ScrollForZoom(oldG, newG, -1), int(float(500000 - 1000) * (800.0f / 1000000.0f)));
    // Negative zoom centres in frames.
    Geometry fine{-3, 0, 1000, 1000000};
    EXPECT_EQ(ScrollForZoom(oldG, fine, 5000), 5000 - 125);
}

TEST(SampleViewMath, GridSnapAndLines)
{
    EXPECT_EQ(SnapToGrid(130, 4, 1000), 250u);
    EXPECT_EQ(SnapToGrid(380, 4, 1000), 500u);
    EXPECT_EQ(SnapToGrid(370, 4, 1000), 250u);
    EXPECT_EQ(SnapToGrid(370, 0, 1000), 370u);
    EXPECT_EQ(SnapToGrid(3, 1000, 1000), 3u); // no grid when it is as fine as the sample
    EXPECT_EQ(GridFrames(0, 1000, 4, 1000), (std::vector<std::uint32_t>{250, 500, 750, 1000}));
    EXPECT_TRUE(GridFrames(0, 1000, 1000, 1000).empty());
    EXPECT_EQ(GridFrames(300, 600, 4, 1000), (std::vector<std::uint32_t>{250, 500}));
}

TEST(SampleViewMath, DrawValueSpansEachBand)
{
    // Stereo in 0..200: left band 0..100, right band 100..200.
    EXPECT_EQ(DrawValueFromY16(0, 0, 200, 0, 2), 32767);
    EXPECT_EQ(DrawValueFromY16(100, 0, 200, 0, 2), -32768);
    EXPECT_EQ(DrawValueFromY16(100, 0, 200, 1, 2), 32767);
    EXPECT_EQ(DrawValueFromY16(150, 0, 200, 1, 2), (-50 * 65535) / 100 + 32767);
    EXPECT_EQ(DrawValueFromY8(0, 0, 100, 0, 1), 127);
    EXPECT_EQ(DrawValueFromY8(100, 0, 100, 0, 1), -128);
    EXPECT_EQ(DrawValueFromY8(300, 0, 100, 0, 1), -128);
    EXPECT_EQ(DrawValueFromY16(0, 0, 1, 0, 2), 0); // a band below one pixel gives nothing
}

TEST(SampleViewMath, VectorMinMaxMatchesScalar)
{
    std::mt19937 rng(7);
    std::vector<std::int16_t> d16(1037 * 2);
    std::vector<std::int8_t> d8(1037 * 2);
    for (auto &v : d16)
        v = std::int16_t(rng());
    for (auto &v : d8)
        v = std::int8_t(rng());
    for (unsigned stride : {1u, 2u})
        for (unsigned ch = 0; ch < stride; ch++)
            for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(33),
                                  std::size_t(1036)})
            {
                const auto a = FindMinMax16(d16.data() + ch, n, stride), b = FindMinMax16Scalar(d16.data() + ch, n, stride);
                EXPECT_EQ(a.min, b.min);
                EXPECT_EQ(a.max, b.max);
                const auto c = FindMinMax8(d8.data() + ch, n, stride), d = FindMinMax8Scalar(d8.data() + ch, n, stride);
                EXPECT_EQ(c.min, d.min) << stride << " " << ch << " " << n;
                EXPECT_EQ(c.max, d.max);
            }
    // The extremes survive the sign flip of the byte path.
    std::vector<std::int8_t> ext(64, 0);
    ext[5] = -128;
    ext[40] = 127;
    const auto e = FindMinMax8(ext.data(), 64, 1);
    EXPECT_EQ(e.min, -128);
    EXPECT_EQ(e.max, 127);
}

// The pyramid gives exactly the per-column scan, at every zoom and scroll position, for both formats.
TEST(SampleViewMath, CacheColumnsEqualTheScan)
{
    std::mt19937 rng(11);
    const std::uint32_t length = 300001;
    std::vector<std::int16_t> d16(length * 2);
    std::vector<std::int8_t> d8(length);
    for (auto &v : d16)
        v = std::int16_t(rng());
    for (auto &v : d8)
        v = std::int8_t(rng());
    WaveformCache c16, c8;
    c16.Build(d16.data(), length, 2, true);
    c8.Build(d8.data(), length, 1, false);
    std::vector<MinMax> got, want;
    for (int zoom = 0; zoom <= MaxZoom; zoom++)
    {
        if (zoom == 1)
            continue;
        for (std::uint32_t first : {0u, 1u, 12345u, 299000u})
            for (int width : {1, 333, 1920})
            {
                const std::uint32_t count = zoom == 0 ? length : length - first;
                const std::uint32_t from = zoom == 0 ? 0 : first;
                for (unsigned ch = 0; ch < 2; ch++)
                {
                    c16.Columns(ch, zoom, from, count, width, got);
                    ColumnsByScan(d16.data() + std::size_t(from) * 2, true, 2, ch, zoom, count, width, want);
                    ASSERT_EQ(got.size(), want.size());
                    for (std::size_t i = 0; i < got.size(); i++)
                        ASSERT_TRUE(got[i].min == want[i].min && got[i].max == want[i].max)
                            << "zoom " << zoom << " first " << first << " width " << width << " column " << i;
                }
                c8.Columns(0, zoom, from, count, width, got);
                ColumnsByScan(d8.data() + from, false, 1, 0, zoom, count, width, want);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < got.size(); i++)
                    ASSERT_TRUE(got[i].min == want[i].min && got[i].max == want[i].max) << zoom << " " << i;
            }
    }
}

TEST(SampleViewMath, TheMarkerUnderThePointer)
{
    // 100 frames per pixel: loop 1000..1050 lies on pixel 10, sustain 3000..6000 on 30 and 60.
    const Geometry g{0, 0, 1000, 100000};
    const LoopMarkers markers{{1000, 1050, 3000, 6000}};
    EXPECT_EQ(MarkerAt(g, markers, 32, 3), 2);
    EXPECT_EQ(MarkerAt(g, markers, 57, 3), 3);
    EXPECT_EQ(MarkerAt(g, markers, 26, 3), std::nullopt);
    // Start and end on one pixel: the pointer's side chooses.
    EXPECT_EQ(MarkerAt(g, markers, 9, 3), 0);
    EXPECT_EQ(MarkerAt(g, markers, 10, 3), 0);
    EXPECT_EQ(MarkerAt(g, markers, 11, 3), 1);
    // An empty loop draws no markers and gives none to take; nor does one scrolled out of the view.
    EXPECT_EQ(MarkerAt(g, LoopMarkers{{1000, 1000, 0, 0}}, 10, 3), std::nullopt);
    const Geometry scrolled{1, 2500, 1000, 100000};
    EXPECT_EQ(MarkerAt(scrolled, markers, 0, 3), std::nullopt);
    EXPECT_EQ(MarkerAt(scrolled, markers, 501, 3), 2);
}
