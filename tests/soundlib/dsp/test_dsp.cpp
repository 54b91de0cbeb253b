/*
 * Runs the playback effects on short buffers of 32-bit mix samples and checks their output, their
 * limits and their state. Process works in place, so the tests keep a copy of the input when they
 * need to compare. Front channels are interleaved in one buffer, and four-channel runs pass a
 * second buffer for the rear pair. Surround, BassExpansion and AutoGain are initialised with a
 * sample rate first and carry state from one block to the next, so tests that need a clean start
 * make a new object.
 */
#include "soundlib/dsp/AutoGain.h"
#include "soundlib/dsp/BassExpansion.h"
#include "soundlib/dsp/BitCrush.h"
#include "soundlib/dsp/DSPSettings.h"
#include "soundlib/dsp/PlayerDSP.h"
#include "soundlib/dsp/ShelfFilter.h"
#include "soundlib/dsp/Surround.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{

// 2^27 leaves headroom in an int32_t, so signals above full scale can be represented without
// wrapping.
constexpr int32_t kFullScale = 1 << 27;

// Interleaved stereo sine at a share of full scale.
std::vector<int32_t> Sine(uint32_t frames, double freq, double rate, double level, uint32_t channels = 2)
{
    std::vector<int32_t> buffer(frames * channels);
    for (uint32_t i = 0; i < frames; i++)
    {
        const double v = level * kFullScale * std::sin(2.0 * std::numbers::pi * freq * i / rate);
        for (uint32_t c = 0; c < channels; c++)
            buffer[i * channels + c] = static_cast<int32_t>(v);
    }
    return buffer;
}

// Largest magnitude from index `from` on, counted in samples and not frames. A start past the
// beginning leaves out the time a filter needs to settle.
double Peak(const std::vector<int32_t> &buffer, size_t from, size_t step = 1)
{
    double peak = 0;
    for (size_t i = from; i < buffer.size(); i += step)
        peak = std::max(peak, std::fabs(double(buffer[i])));
    return peak;
}

} // namespace

TEST(DSPSettings, DefaultsOfTheEffectsSection)
{
    const DSPSettings s;
    EXPECT_EQ(s.surround.depth, 12u);
    EXPECT_EQ(s.surround.delayMs, 20u);
    EXPECT_EQ(s.bass.depth, 6u);
    EXPECT_EQ(s.bass.range, 14u);
    EXPECT_EQ(s.reverb.depth, 8u);
    EXPECT_EQ(s.reverb.type, 0u);
    EXPECT_EQ(s.bitCrush.bits, 8u);
    // The names are compared as C strings, so the arrays must hold a terminating zero.
    EXPECT_STREQ(s.eq.name.data(), "Flat");
    EXPECT_EQ(s.eq.freqs, (std::array<uint32_t, 6>{125, 300, 600, 1250, 4000, 8000}));
    EXPECT_STREQ(s.eqUserPresets[0].name.data(), "Flat");
    EXPECT_STREQ(s.eqUserPresets[3].name.data(), "User 3");
    EXPECT_EQ(s.eqUserPresets[2].freqs, (std::array<uint32_t, 6>{200, 400, 800, 1750, 5000, 9000}));
    for (const EQPreset &p : s.eqUserPresets)
        EXPECT_EQ(p.gains, (std::array<uint32_t, 6>{16, 16, 16, 16, 16, 16}));
}

TEST(ShelfFilter, DesignMeetsTheGainsAtDCAndHalfTheRate)
{
    struct Case
    {
        float fc, gainDC, gainFc, gainNyquist;
    };
    const Case cases[] = {{200, 0.0f, 0.5f, 1.0f}, {7000, 1.0f, 0.75f, 0.0f}, {370, 1.75f, 1.0f, 0.0000001f}};
    for (const Case &c : cases)
    {
        const ShelfCoefficients s = ShelfFilterCoefficients(c.fc, 48000.0f, c.gainDC, c.gainFc, c.gainNyquist);
        // y = (b0 x + b1 x1 + a1 y1) / 1024: DC gain (b0 + b1) / (1024 - a1), Nyquist (b0 - b1) / (1024 + a1).
        EXPECT_NEAR(double(s.b0 + s.b1) / (1024 - s.a1), c.gainDC, 0.02) << c.fc;
        // At half the rate the signal changes sign every frame, so x1 = -x and y1 = -y, which
        // turns the sums of the DC formula into differences. The gain at fc goes into the design
        // but isn't checked here.
        EXPECT_NEAR(double(s.b0 - s.b1) / (1024 + s.a1), c.gainNyquist, 0.02) << c.fc;
    }
}

TEST(Surround, SetupLimitsDelayAndDepth)
{
    struct Case
    {
        uint32_t depth, delayMs, rate;
        uint32_t wantDepth, wantDelayFrames;
    };
    // The delay in frames is delayMs * rate / 1000, rounded down: 5 ms at 44100 is 220.5, so 220.
    // It is capped at 2048, which cuts the 4800 frames of 100 ms. A delay of 0 gives the same 960
    // frames as 20 ms. Depth is held within 1 to 16.
    const Case cases[] = {
        {12, 20, 48000, 12, 960},
        {12, 100, 48000, 12, 2048},
        {0, 0, 48000, 1, 960},
        {40, 5, 44100, 16, 220},
    };
    for (const Case &c : cases)
    {
        Surround s;
        s.Initialize({c.depth, c.delayMs}, c.rate);
        EXPECT_EQ(s.GetDepth(), c.wantDepth);
        EXPECT_EQ(s.GetDelayFrames(), c.wantDelayFrames);
    }
}

TEST(Surround, StereoEchoArrivesAfterTheDelayInOppositePhase)
{
    Surround s;
    s.Initialize({16, 10}, 48000); // 480 frames
    std::vector<int32_t> buffer(2 * 2048, 0);
    // A single loud frame followed by silence, so whatever appears later in the buffer is echo.
    buffer[0] = buffer[1] = kFullScale / 2;
    const std::vector<int32_t> input = buffer;
    s.Process(buffer.data(), nullptr, 2048, 2);
    for (uint32_t i = 0; i < 480; i++)
    {
        ASSERT_EQ(buffer[2 * i], input[2 * i]) << i;
        ASSERT_EQ(buffer[2 * i + 1], input[2 * i + 1]) << i;
    }
    // Silence would also pass the opposite-phase check, since 0 equals -0, so the test needs proof
    // that an echo came at all.
    bool echo = false;
    for (uint32_t i = 480; i < 2048; i++)
    {
        EXPECT_EQ(buffer[2 * i], -buffer[2 * i + 1]);
        echo |= buffer[2 * i] != 0;
    }
    EXPECT_TRUE(echo);
}

TEST(Surround, MonoIsLeftAloneAndQuadFeedsTheRear)
{
    Surround s;
    s.Initialize({12, 20}, 48000);
    std::vector<int32_t> mono = Sine(1024, 440, 48000, 0.5, 1);
    const std::vector<int32_t> monoIn = mono;
    s.Process(mono.data(), nullptr, 1024, 1);
    EXPECT_EQ(mono, monoIn);

    // Mono touched nothing: a stereo run afterwards matches one from a fresh setup.
    Surround fresh;
    fresh.Initialize({12, 20}, 48000);
    std::vector<int32_t> a = Sine(2048, 440, 48000, 0.5), b = a;
    s.Process(a.data(), nullptr, 2048, 2);
    fresh.Process(b.data(), nullptr, 2048, 2);
    EXPECT_EQ(a, b);

    Surround quad;
    quad.Initialize({12, 20}, 48000);
    std::vector<int32_t> front = Sine(64, 440, 48000, 0.5);
    std::vector<int32_t> rear(128, 1000);
    const std::vector<int32_t> frontIn = front;
    // 64 frames are far fewer than the 960 of the delay, so no echo can come out yet.
    quad.Process(front.data(), rear.data(), 64, 4);
    EXPECT_EQ(front, frontIn);
    // Within the delay the echo is still silent: the rear pair keeps its own mix plus half the front.
    for (size_t i = 0; i < rear.size(); i++)
        EXPECT_EQ(rear[i], 1000 + (frontIn[i] >> 1)) << i;
}

TEST(BassExpansion, SetupFromRangeAndDepth)
{
    struct Case
    {
        uint32_t depth, range;
        uint32_t wantDepth, wantCutoff;
    };
    // The cutoff is 90 + 20 * range, capped at 600: range 14 gives 370, 25 gives 590, and 26 would
    // give 610 but stops at 600. Depth is held within 2 to 8.
    const Case cases[] = {{6, 14, 6, 370}, {0, 0, 2, 90}, {20, 25, 8, 590}, {4, 26, 4, 600}, {4, 1000, 4, 600}};
    for (const Case &c : cases)
    {
        BassExpansion b;
        b.Initialize({c.depth, c.range}, 48000, true);
        EXPECT_EQ(b.GetDepth(), c.wantDepth);
        EXPECT_EQ(b.GetCutoff(), c.wantCutoff);
    }
}

TEST(BassExpansion, BoostsLowsAgainstHighsAndRemovesDC)
{
    auto gainAt = [](double freq)
    {
        // A new object for each frequency, so that no filter state from one measurement leaks into
        // the next.
        BassExpansion b;
        b.Initialize({}, 48000, true);
        std::vector<int32_t> buffer = Sine(48000, freq, 48000, 0.25);
        // Feeds one second in blocks of 512 frames, the last one 384 long, so the filter state
        // also has to carry across blocks.
        for (uint32_t pos = 0; pos < 48000; pos += 512)
            b.Process(buffer.data() + 2 * pos, nullptr, std::min(512u, 48000 - pos), 2);
        // Measures the second half of the signal, after the filters have settled, against the
        // input's peak.
        return Peak(buffer, 2 * 24000) / (0.25 * kFullScale);
    };
    const double low = gainAt(60), high = gainAt(5000);
    EXPECT_GT(low, 1.3 * high);
    EXPECT_NEAR(high, 1.0, 0.1);

    BassExpansion b;
    b.Initialize({}, 48000, true);
    std::vector<int32_t> dc(2 * 20000, kFullScale / 4);
    b.Process(dc.data(), nullptr, 20000, 2);
    // Checked at the last frame, because a DC filter needs time to remove the offset. A quarter of
    // full scale must have fallen by a factor of about 250.
    EXPECT_LT(std::abs(dc[2 * 19999]), kFullScale / 1000);
}

TEST(BassExpansion, QuadAddsTheSameBassToAllChannels)
{
    BassExpansion b;
    b.Initialize({}, 48000, true);
    std::vector<int32_t> front = Sine(512, 80, 48000, 0.25), rear = front;
    b.Process(front.data(), rear.data(), 512, 4);
    EXPECT_EQ(front, rear);
    // Equal buffers alone would also pass if nothing had been processed, so the output must differ
    // from the input too.
    EXPECT_NE(front, Sine(512, 80, 48000, 0.25));
}

TEST(AutoGain, FallsOneStepPerFrameWhileHotThenRecoversSlowly)
{
    AutoGain agc;
    agc.Initialize(true, 48000);
    EXPECT_EQ(agc.GetPeriod(), 6000u);
    const int32_t hot = static_cast<int32_t>(kFullScale * std::pow(10.0, 1.0 / 20.0)); // 1 dB over full scale
    // The highest whole gain, in units of 1/1024, at which the hot signal stays within the limit.
    const uint32_t settled = static_cast<uint32_t>(1024.0 * AutoGain::kLimit / hot);

    std::vector<int32_t> block(2 * 512);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = i % 4 < 2 ? hot : -hot;
    std::vector<int32_t> first = block;
    // The static form takes a gain and returns the new one, so `agc` still stands at its initial
    // gain afterwards. 50 hot frames lower it by 50 steps.
    const uint32_t gain = AutoGain::Process(first.data(), nullptr, 50, 2, 1024);
    EXPECT_EQ(gain, 1024u - 50u);

    for (int chunk = 0; chunk < 4; chunk++)
    {
        std::vector<int32_t> b = block;
        agc.Run(b.data(), nullptr, 512, 2);
        // The gain is still falling during the first chunk, so the limit is checked from the
        // second one on.
        if (chunk == 0)
            continue;
        for (int32_t s : b)
            EXPECT_LE(std::abs(s), AutoGain::kLimit);
    }
    EXPECT_EQ(agc.GetGain(), settled);

    // Silence: one step back per eighth of a second (the counter has already run during the settled chunks, so
    // only the steps after the first are a full period apart), never above unity.
    std::vector<int32_t> quiet(2 * 500, 0);
    uint32_t frames = 0, steps = 0, lastStep = 0;
    // The frame limit ends the loop if the gain stops rising.
    while (agc.GetGain() < 1024 && frames < 48000 * 1000)
    {
        const uint32_t before = agc.GetGain();
        agc.Run(quiet.data(), nullptr, 500, 2);
        frames += 500;
        if (agc.GetGain() != before)
        {
            EXPECT_EQ(agc.GetGain(), before + 1);
            if (steps++ > 0)
            {
                // Blocks of 500 frames divide the period of 6000 evenly, so the distance between
                // two steps can be measured exactly.
                EXPECT_EQ(frames - lastStep, 6000u);
            }
            lastStep = frames;
        }
    }
    EXPECT_EQ(agc.GetGain(), 1024u);
    EXPECT_EQ(steps, 1024 - settled);
    // 50000 more silent frames are over eight periods, enough to show a gain that climbs past
    // 1024.
    for (int i = 0; i < 100; i++)
        agc.Run(quiet.data(), nullptr, 500, 2);
    EXPECT_EQ(agc.GetGain(), 1024u);
}

TEST(AutoGain, LowerPreAmpLetsTheGainRise)
{
    AutoGain agc;
    agc.Initialize(true, 48000);
    agc.SetGain(600);
    agc.AdjustForPreAmp(128, 256); // higher: unchanged
    EXPECT_EQ(agc.GetGain(), 600u);
    agc.AdjustForPreAmp(128, 100);
    // The gain grows by the ratio of old to new pre-amp: 600 * 128 / 100 = 768.
    EXPECT_EQ(agc.GetGain(), 768u);
    agc.AdjustForPreAmp(128, 0); // counts as 1
    // 768 * 128 is far above unity, so the gain stops at 1024.
    EXPECT_EQ(agc.GetGain(), 1024u);
}

TEST(BitCrush, KeepsTheTopBits)
{
    struct Case
    {
        uint32_t bits;
        int32_t in, out;
    };
    // Samples count as 28 bits wide, so keeping 8 clears the low 20: 0x7FFFFFF becomes 0x7F00000.
    // Clearing bits rounds down, which takes -1 to -0x100000. The values 0 and 29 lie outside the
    // range and leave the samples unchanged.
    const Case cases[] = {
        {28, 0x7FFFFFF, 0x7FFFFFF}, {28, -12345, -12345}, {8, 0x7FFFFFF, 0x7F00000}, {8, -1, -0x100000},
        {1, 0x7FFFFFF, 0},          {0, 12345, 12345},    {29, 12345, 12345},
    };
    for (const Case &c : cases)
    {
        int32_t front[2] = {c.in, c.in}, rear[2] = {c.in, c.in};
        BitCrush::Process(front, rear, 1, 4, c.bits);
        EXPECT_EQ(front[1], c.out) << c.bits;
        EXPECT_EQ(rear[1], c.out) << c.bits;
    }
    int32_t mono[2] = {0x7FFFFFF, 0x7FFFFFF};
    BitCrush::Process(mono, nullptr, 1, 1, 8);
    EXPECT_EQ(mono[0], 0x7F00000);
    EXPECT_EQ(mono[1], 0x7FFFFFF); // beyond the one mono frame
}

TEST(PlayerDSP, RunsOnlyTheStagesOfTheMask)
{
    PlayerDSP dsp;
    dsp.Initialize(48000, true);
    std::vector<int32_t> buffer = Sine(512, 440, 48000, 0.5);
    const std::vector<int32_t> input = buffer;
    dsp.Process(0, buffer.data(), nullptr, 512, 2);
    EXPECT_EQ(buffer, input);
    dsp.Process(DSPFlag::Reverb, buffer.data(), nullptr, 512, 2); // not a stage of this chain
    EXPECT_EQ(buffer, input);

    dsp.Process(DSPFlag::BitCrush, buffer.data(), nullptr, 512, 2);
    std::vector<int32_t> crushed = input;
    // The 8 is the default bit count of the settings, which the chain uses because the test sets
    // none.
    BitCrush::Process(crushed.data(), nullptr, 512, 2, 8);
    EXPECT_EQ(buffer, crushed);
}
