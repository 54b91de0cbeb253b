/*
 * Feeds the same data to the plain and the optimised loops over the mix buffer and requires
 * identical results, except where converting floats to integers rounds differently. Buffers hold
 * interleaved left and right values, with 1 << 27 standing for 1.0. The decay of channel offsets
 * and the merging of front and rear channels are checked against fixed numbers.
 */
#include "soundlib/engine/PlayState.h"
#include "soundlib/mixer/MixBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

TEST(MixBuffer, DecayStep)
{
    struct Case
    {
        int32_t in, out;
    };
    // The step is the value divided by 256, rounded away from zero: -257 loses 2 and becomes -255.
    // Even 1 loses a whole unit, so the decay reaches 0 instead of sticking just beside it.
    for (const Case &c : {Case{1, 0}, Case{-1, 0}, Case{256, 255}, Case{-257, -255}, Case{0, 0}, Case{512, 510}})
    {
        EXPECT_EQ(DecayOffset(c.in), c.out) << c.in;
    }
    int32_t x = 1 << 27;
    int frames = 0;
    // The frame limit ends the loop if the decay ever gets stuck on a value other than 0.
    while (x != 0 && frames < 100000)
    {
        x = DecayOffset(x);
        frames++;
    }
    EXPECT_EQ(x, 0);
    EXPECT_LT(frames, 100000);
    EXPECT_EQ(DecayOffset(x), 0);
}

TEST(MixBuffer, FillsAgreeInBothForms)
{
    for (int32_t start : {0, 1, -300, 1 << 27, -(1 << 20)})
    {
        std::vector<int32_t> plain(2 * 512, 77), fast(2 * 512, 77);
        // The fills take the offsets by reference and leave the decayed values in them, so each
        // form needs its own pair, compared afterwards.
        int32_t pl = start, pr = -start / 3, fl = start, fr = -start / 3;
        mixbuffer::plain::StereoFill(plain.data(), 512, pl, pr);
        mixbuffer::fast::StereoFill(fast.data(), 512, fl, fr);
        EXPECT_EQ(plain, fast) << start;
        EXPECT_EQ(pl, fl);
        EXPECT_EQ(pr, fr);
        if (start != 0)
        {
            EXPECT_EQ(plain[0], DecayOffset(start)) << "decay first, then write";
        }

        PlaybackChannel a, b;
        a.leftOffset = b.leftOffset = start;
        a.rightOffset = b.rightOffset = 5;
        std::vector<int32_t> ea(2 * 512, 3), eb(2 * 512, 3);
        mixbuffer::plain::EndChannelOffsets(a, ea.data(), 512);
        mixbuffer::fast::EndChannelOffsets(b, eb.data(), 512);
        EXPECT_EQ(ea, eb);
        EXPECT_EQ(a.leftOffset, b.leftOffset);
        // The offset is added to what the buffer holds, not written over it: 5 decays to 4, and 3
        // + 4 = 7 in the first right sample.
        EXPECT_EQ(ea[1], 3 + DecayOffset(5));
    }
}

TEST(MixBuffer, FloatConversionsAgreeExceptInRounding)
{
    std::mt19937 rng(3);
    std::vector<int32_t> mix(2 * 512);
    for (auto &v : mix)
    {
        v = std::uniform_int_distribution<int32_t>(-(1 << 27), 1 << 27)(rng);
    }
    std::vector<float> pl(512), pr(512), sl(512), sr(512);
    // 509 is not a multiple of four, so a form that works on groups of four must also handle the
    // frame left over.
    mixbuffer::plain::MixToFloat(mix.data(), pl.data(), pr.data(), 509, 1.0f / (1 << 27));
    mixbuffer::sse2::MixToFloat(mix.data(), sl.data(), sr.data(), 509, 1.0f / (1 << 27));
    EXPECT_TRUE(std::equal(pl.begin(), pl.begin() + 509, sl.begin()));
    EXPECT_TRUE(std::equal(pr.begin(), pr.begin() + 509, sr.begin()));

    // Whole numbers convert back exactly in both forms.
    std::vector<int32_t> back(2 * 512), backSSE(2 * 512);
    // A float has 24 significant bits, so large values were already rounded when they became
    // floats. Scaled back they are whole numbers, which leaves truncation and rounding nothing to
    // disagree on. The last three frames are zeros.
    mixbuffer::plain::FloatToMix(pl.data(), pr.data(), back.data(), 512, float(1 << 27));
    mixbuffer::sse2::FloatToMix(pl.data(), pr.data(), backSSE.data(), 512, float(1 << 27));
    EXPECT_EQ(back, backSSE);

    // Halves: ties to even with SSE2, truncation without.
    std::array<float, 4> left{0.5f, 1.5f, -1.5f, 2.5f}, right{-0.5f, 3.7f, -3.7f, 0.0f};
    std::array<int32_t, 8> truncated{}, rounded{};
    mixbuffer::plain::FloatToMix(left.data(), right.data(), truncated.data(), 4, 1.0f);
    mixbuffer::sse2::FloatToMix(left.data(), right.data(), rounded.data(), 4, 1.0f);
    // Output pairs are left, then right: 1.5 and 3.7 give 1 and 3 here, but 2 and 4 when rounded.
    // 2.5 gives 2 both ways, 2 being the even neighbour.
    EXPECT_EQ(truncated, (std::array<int32_t, 8>{0, 0, 1, 3, -1, -3, 2, 0}));
    EXPECT_EQ(rounded, (std::array<int32_t, 8>{0, 0, 2, 4, -2, -4, 2, 0}));

    // Out of range saturates in the plain form instead of being undefined.
    float huge = 1e20f, tiny = -1e20f;
    int32_t out[2];
    mixbuffer::plain::FloatToMix(&huge, &tiny, out, 1, 1.0f);
    EXPECT_EQ(out[0], INT32_MAX);
    EXPECT_EQ(out[1], INT32_MIN);
}

TEST(MixBuffer, FixedAndFloat)
{
    const int32_t fixed[5] = {1 << 27, -(1 << 26), 0, 3, -(1 << 27)};
    float f[5];
    mixbuffer::plain::FixedToFloat(fixed, f, 5);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], -0.5f);
    EXPECT_EQ(f[4], -1.0f);
    // 1.5 and -2.5 units after scaling: truncated, and rounded to even with the optimised form.
    const float halves[5] = {1.5f / (1 << 27), -2.5f / (1 << 27), 0.25f, 7.5f / (1 << 27), -1.0f};
    int32_t plain[5], fast[5];
    mixbuffer::plain::FloatToFixed(halves, plain, 5);
    mixbuffer::fast::FloatToFixed(halves, fast, 5);
    // 0.25 of full scale is exactly 1 << 25 in both forms; only the values with a half differ,
    // such as 7.5 giving 7 here and 8 below.
    EXPECT_EQ((std::array<int32_t, 5>{plain[0], plain[1], plain[2], plain[3], plain[4]}),
              (std::array<int32_t, 5>{1, -2, 1 << 25, 7, -(1 << 27)}));
    EXPECT_EQ((std::array<int32_t, 5>{fast[0], fast[1], fast[2], fast[3], fast[4]}),
              (std::array<int32_t, 5>{2, -2, 1 << 25, 8, -(1 << 27)}));
}

TEST(MixBuffer, InterleaveFrontRearInPlace)
{
    // Room for four values per frame, though only the first six are filled with front pairs.
    std::vector<int32_t> front(4 * 3);
    const int32_t rear[6] = {-1, -2, -3, -4, -5, -6};
    for (int i = 0; i < 6; i++)
    {
        front[i] = i + 1;
    }
    // The front pairs spread out inside their own buffer. Going forward, the rear pair of frame 0
    // would land on 3 and 4 before they had moved, so the order of the moves matters.
    InterleaveFrontRear(front.data(), rear, 3);
    EXPECT_EQ(front, (std::vector<int32_t>{1, 2, -1, -2, 3, 4, -3, -4, 5, 6, -5, -6}));
}
