/*
 * Runs synthetic sines through the equalizer and checks the filtered samples, the band setup and
 * the filter state. The parameterised tests send the same input through either the scalar or the
 * SIMD path by way of one helper that cuts it into blocks, so the filter state has to carry over
 * from call to call. Another test compares the two paths with each other, within a tolerance
 * rather than bit for bit. Bands are set before the first block is filtered, and an equalizer
 * reused for unrelated input is reset in between.
 */
#include "soundlib/dsp/Equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>
#include <xmmintrin.h>

namespace
{

constexpr int32_t kFullScale = 1 << 27;
constexpr uint32_t kRate = 48000;

// Interleaved samples with channel 1 inverted, so the two sides differ and a filter that mixes
// them up gives wrong output. The level is a fraction of kFullScale: 0.5 peaks at about 67
// million, far inside the int32_t range.
std::vector<int32_t> Sine(uint32_t frames, double freq, double level, uint32_t channels = 2)
{
    std::vector<int32_t> buffer(frames * channels);
    for (uint32_t i = 0; i < frames; i++)
    {
        const double v = level * kFullScale * std::sin(2.0 * std::numbers::pi * freq * i / kRate);
        for (uint32_t c = 0; c < channels; c++)
            buffer[i * channels + c] = static_cast<int32_t>(c == 1 ? -v : v);
    }
    return buffer;
}

enum class Path
{
    Scalar,
    SIMD
};

void Filter(Equalizer &eq, Path path, std::vector<int32_t> &front, std::vector<int32_t> *rear, uint32_t channels)
{
    // Four channels are two stereo pairs in separate buffers, so the front buffer holds two
    // samples per frame there as well.
    const uint32_t perFrame = channels == 1 ? 1 : 2;
    const uint32_t frames = static_cast<uint32_t>(front.size() / perFrame);
    for (uint32_t pos = 0; pos < frames; pos += 512)
    {
        // The last block may be short: 1500 frames run as 512, 512 and 476.
        const uint32_t n = std::min(512u, frames - pos);
        int32_t *r = rear ? rear->data() + 2 * pos : nullptr;
        if (path == Path::Scalar)
            eq.ProcessScalar(front.data() + perFrame * pos, r, n, channels);
        else
            eq.ProcessSIMD(front.data() + perFrame * pos, r, n, channels);
    }
}

// `from` counts samples, not frames. Callers pass half the buffer size to leave out the filter's
// settling time.
double Peak(const std::vector<int32_t> &buffer, size_t from)
{
    double peak = 0;
    for (size_t i = from; i < buffer.size(); i++)
        peak = std::max(peak, std::fabs(double(buffer[i])));
    return peak;
}

class EqualizerPaths : public testing::TestWithParam<Path>
{
};

} // namespace

TEST(Equalizer, GainTable)
{
    // Up to index 16 the gain is 16 + 3 * index (15 gives 61), above it 64 + 12 * (index - 16) (17
    // gives 76). 64 is unity, and indexes past 32 stay at 256.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 16},  {1, 19},   {15, 61}, {16, 64},
                                                   {17, 76}, {32, 256}, {99, 256}};
    for (auto [index, gain] : cases)
        EXPECT_EQ(Equalizer::GainFromIndex(index), gain) << index;
}

TEST(Equalizer, BandsAtOrBelow20HzAndBandsNearHalfTheRateAreBypassed)
{
    Equalizer eq;
    const uint32_t gains[6] = {32, 32, 32, 32, 32, 0};
    // The values sit on both sides of the limits: 20 is still off and 21 is on, while 0.45 * 48000
    // = 21600 puts 21601 just over the top.
    const uint32_t freqs[6] = {0, 20, 21, 1000, 21601, 30000};
    eq.SetBands(gains, freqs, true, kRate);
    EXPECT_FALSE(eq.GetBand(0, 0).enabled);
    EXPECT_FALSE(eq.GetBand(0, 1).enabled);
    EXPECT_TRUE(eq.GetBand(0, 2).enabled);
    // Gain index 32 is 256 in the table, and 256 / 64 = 4.
    EXPECT_FLOAT_EQ(eq.GetBand(3, 3).gain, 4.0f);
    // 21601 Hz is above 0.45 of 48000 Hz: switched to unity and skipped.
    EXPECT_FLOAT_EQ(eq.GetBand(1, 4).gain, 1.0f);
    EXPECT_TRUE(eq.GetBand(1, 4).IsBypassed());
    EXPECT_TRUE(eq.GetBand(1, 5).IsBypassed());
    EXPECT_EQ(eq.GetBand(0, 1).b0, 0.0f);

    Equalizer none;
    none.SetBands(gains, nullptr, true, kRate);
    for (size_t b = 0; b < 6; b++)
        EXPECT_FALSE(none.GetBand(2, b).enabled);
}

TEST_P(EqualizerPaths, UnityAndLowBandsLeaveTheSignalUnchanged)
{
    const uint32_t unity[6] = {16, 16, 16, 16, 16, 16};
    const uint32_t flat[6] = {125, 300, 600, 1250, 4000, 8000};
    const uint32_t boost[6] = {32, 0, 32, 0, 32, 0};
    const uint32_t low[6] = {0, 5, 10, 15, 20, 20};
    struct Case
    {
        const uint32_t *gains, *freqs;
    };
    // Three ways to have nothing to filter: unity gains, frequencies of at most 20 Hz despite
    // strong gains, and no frequency table at all.
    for (const Case &c : {Case{unity, flat}, Case{boost, low}, Case{boost, nullptr}})
    {
        for (uint32_t channels : {1u, 2u, 4u})
        {
            Equalizer eq;
            eq.SetBands(c.gains, c.freqs, true, kRate);
            std::vector<int32_t> front = Sine(1500, 440, 0.5, channels == 1 ? 1 : 2), rear = front;
            const std::vector<int32_t> input = front;
            Filter(eq, GetParam(), front, channels == 4 ? &rear : nullptr, channels);
            // Exact equality matters: samples near 2^26 do not fit a float's 24-bit mantissa, so
            // even a plain round trip through float would show up here.
            EXPECT_EQ(front, input) << channels;
            EXPECT_EQ(rear, input) << channels;
        }
    }
}

TEST_P(EqualizerPaths, BoostAndCutAtTheBandCentre)
{
    struct Case
    {
        uint32_t gainIndex;
        double minGain, maxGain;
    };
    // The design's peak gain is near the band gain; only the direction and the rough size matter here.
    for (const Case &c : {Case{32, 2.5, 4.5}, Case{0, 0.2, 0.6}, Case{24, 1.5, 2.7}})
    {
        Equalizer eq;
        const uint32_t gains[6] = {16, 16, 16, c.gainIndex, 16, 16};
        const uint32_t freqs[6] = {125, 300, 600, 1000, 4000, 8000};
        eq.SetBands(gains, freqs, true, kRate);
        for (uint32_t channels : {1u, 2u, 4u})
        {
            std::vector<int32_t> front = Sine(9600, 1000, 0.1, channels == 1 ? 1 : 2), rear = front;
            Filter(eq, GetParam(), front, channels == 4 ? &rear : nullptr, channels);
            // Measured over the second half only, from frame 4800 on, when the start-up transient
            // has died down.
            const double gain = Peak(front, front.size() / 2) / (0.1 * kFullScale);
            EXPECT_GT(gain, c.minGain) << c.gainIndex << " " << channels;
            EXPECT_LT(gain, c.maxGain) << c.gainIndex << " " << channels;
            if (channels == 4)
            {
                // Rear had the same input as front, so its own filter state must lead to the same
                // level.
                EXPECT_NEAR(Peak(rear, rear.size() / 2), Peak(front, front.size() / 2), 0.01 * kFullScale);
            }
            // The equalizer is shared by the channel layouts; without this reset the next one
            // would start with the ringing of the last.
            eq.Initialize(true, kRate);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EqualizerPaths, testing::Values(Path::Scalar, Path::SIMD),
                         [](const testing::TestParamInfo<Path> &info)
                         { return info.param == Path::Scalar ? "Scalar" : "SIMD"; });

TEST(Equalizer, PathsAgreeAndTheControlWordIsRestored)
{
    const uint32_t gains[6] = {30, 4, 20, 10, 28, 2};
    const uint32_t freqs[6] = {100, 300, 700, 2000, 6000, 12000};
    Equalizer scalar, simd;
    scalar.SetBands(gains, freqs, true, kRate);
    simd.SetBands(gains, freqs, true, kRate);
    std::vector<int32_t> a = Sine(4800, 330, 0.2), b = a;
    // Adds the same pseudo-random offset, from -1000000 to 999999, to both buffers, so the paths
    // are compared on more than a pure tone.
    for (size_t i = 0; i < a.size(); i++)
        a[i] = b[i] = a[i] + static_cast<int32_t>((i * 2654435761u) % 2000000) - 1000000;

    // MXCSR holds the SSE rounding and denormal modes for the whole thread. A mode left changed
    // would alter later float arithmetic elsewhere.
    const unsigned before = _mm_getcsr();
    Filter(scalar, Path::Scalar, a, nullptr, 2);
    Filter(simd, Path::SIMD, b, nullptr, 2);
    EXPECT_EQ(_mm_getcsr(), before);
    // The SIMD pass rounds toward zero; with strong low bands (poles close to 1) that bias grows to a few parts in
    // 10^4 of the level, far below anything audible.
    double peak = 0, worst = 0;
    for (size_t i = 0; i < a.size(); i++)
    {
        peak = std::max(peak, std::fabs(double(a[i])));
        worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    }
    // The error limit is relative to the peak, so the output must first be shown to be loud.
    EXPECT_GT(peak, 0.2 * kFullScale);
    EXPECT_LT(worst, peak * 1e-3);
}

TEST(Equalizer, StateIsClearedOnlyWhenABandChangesOrOnReset)
{
    Equalizer eq;
    // Only band 0 is away from unity, and the 1000 Hz sine sits on its centre, so this band is the
    // one that gathers state.
    const uint32_t gains[6] = {32, 16, 16, 16, 16, 16};
    const uint32_t freqs[6] = {1000, 300, 600, 1250, 4000, 8000};
    eq.SetBands(gains, freqs, true, kRate);
    std::vector<int32_t> buffer = Sine(512, 1000, 0.5);
    eq.ProcessScalar(buffer.data(), nullptr, 512, 2);
    // The checks below mean something only if there is state to keep or to clear.
    ASSERT_NE(eq.GetBand(0, 0).y1, 0.0f);

    eq.Initialize(false, kRate); // same coefficients: the filter keeps ringing
    EXPECT_NE(eq.GetBand(0, 0).y1, 0.0f);
    eq.Initialize(true, kRate);
    EXPECT_EQ(eq.GetBand(0, 0).y1, 0.0f);

    // Fills the state again, since the reset above emptied it.
    eq.ProcessScalar(buffer.data(), nullptr, 512, 2);
    eq.Initialize(false, 44100); // new coefficients
    EXPECT_EQ(eq.GetBand(1, 0).y1, 0.0f);
}
