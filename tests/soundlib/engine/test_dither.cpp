/*
 * Checks the noise source and the dither modes by converting known blocks and looking at the
 * device samples. The conversions take the Dither by reference and advance it, so the tests that
 * compare two runs give each run its own object with the same seed and mode and feed both in the
 * same order. Some tests look for exact equality, such as one block against the same block in two
 * parts; others check the range or balance that the noise may produce.
 */
#include "soundlib/engine/Dither.h"
#include "soundlib/engine/SampleFormatConverters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace
{

constexpr int32_t One = 1 << 27;

// The values reach a quarter beyond full scale on both sides, so some samples have to be clipped
// when clipping is on. The same seed gives the same block.
std::vector<int32_t> RandomBlock(std::size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> dist(-One - One / 4, One + One / 4);
    std::vector<int32_t> block(count);
    for (auto &x : block)
    {
        x = dist(rng);
    }
    return block;
}

// Converts the whole block with clipping on and returns the raw device bytes. The dither keeps its
// new state, so a second call with the same object continues the noise and does not repeat it.
std::vector<uint8_t> Convert(Dither &dither, const std::vector<int32_t> &block, std::size_t channels,
                             SampleFormat format)
{
    std::vector<uint8_t> out(block.size() * GetBytesPerSample(format));
    ConvertFixedToDevice(out.data(), 0, {block.data(), channels}, block.size() / channels, channels, dither, format,
                         true);
    return out;
}

std::vector<int8_t> ConvertTo8(Dither &dither, const std::vector<int32_t> &block, std::size_t channels)
{
    const auto bytes = Convert(dither, block, channels, SampleFormat::Int8);
    return std::vector<int8_t>(bytes.begin(), bytes.end());
}

} // namespace

TEST(Dither, ModeNamesAndSeed)
{
    EXPECT_EQ(Dither::GetModeName(0), u"no");
    EXPECT_EQ(Dither::GetModeName(1), u"default");
    EXPECT_EQ(Dither::GetModeName(2), u"0.5 bit");
    EXPECT_EQ(Dither::GetModeName(3), u"1 bit");
    EXPECT_EQ(Dither::GetModeName(4), u"");
    const Dither seeded = Dither::FromSeed(1);
    // The seed is run through one generator step, seed * 214013 + 2531011, and not stored as it
    // is.
    EXPECT_EQ(seeded.m_LcgState, 214013u + 2531011u);
    EXPECT_EQ(seeded.GetMode(), uint32_t(DitherDefault));
    EXPECT_EQ(seeded.m_NoiseState1, 0u);
    // Four channels are prepared before any conversion has taken place.
    EXPECT_EQ(seeded.GetPreparedChannels(), 4u);
}

TEST(Dither, RotatingGeneratorFirstSteps)
{
    Dither dither = Dither::FromSeed(0);
    // s1 = 0x10204080 + 0x78649E7D; state2 = rotl(s1, 16) * 5.
    EXPECT_EQ(uint32_t(dither.NextRotatingNoise()), 0xDEFD8884u * 5u);
    // The state keeps the plain sum, 0x8884DEFD. The returned value is that sum with its 16-bit
    // halves swapped and multiplied by 5, wrapping at 32 bits.
    EXPECT_EQ(dither.m_NoiseState1, 0x8884DEFDu);
}

TEST(Dither, SplitBlockEqualsWholeBlockInEveryModeAndFormat)
{
    const auto fixed = RandomBlock(3 * 301, 11);
    std::vector<float> floats(fixed.size());
    for (std::size_t i = 0; i < fixed.size(); i++)
    {
        floats[i] = float(fixed[i]) / One;
    }
    // The first part is 137 frames of three channels, or 411 samples. That is not a multiple of
    // four, so the cut falls inside a group of four samples.
    const std::size_t frames = fixed.size() / 3, firstHalf = 137;
    for (SampleFormat format : {SampleFormat::Int8, SampleFormat::Unsigned8, SampleFormat::Int16, SampleFormat::Int24,
                                SampleFormat::Int32, SampleFormat::Float32, SampleFormat::Float64})
    {
        for (uint32_t mode = 0; mode < 5; mode++)
        {
            const std::size_t bytes = fixed.size() * GetBytesPerSample(format);
            std::vector<uint8_t> whole(bytes), split(bytes), wholeF(bytes), splitF(bytes);
            // Both objects convert the fixed block first and the float block second. The noise
            // runs on from one to the other, so changing that order for just one of them would
            // make the float results differ.
            Dither a = Dither::FromSeed(42), b = Dither::FromSeed(42);
            a.SetMode(mode);
            b.SetMode(mode);
            ConvertFixedToDevice(whole.data(), 0, {fixed.data(), 3}, frames, 3, a, format, false);
            ConvertFloatToDevice(wholeF.data(), 0, {floats.data(), 3}, frames, 3, a, format, false);
            ConvertFixedToDevice(split.data(), 0, {fixed.data(), 3}, firstHalf, 3, b, format, false);
            // The output offset is passed as a frame count, while the input pointer is moved by
            // hand, three samples for each frame.
            ConvertFixedToDevice(split.data(), firstHalf, {fixed.data() + 3 * firstHalf, 3}, frames - firstHalf, 3, b,
                                 format, false);
            ConvertFloatToDevice(splitF.data(), 0, {floats.data(), 3}, firstHalf, 3, b, format, false);
            ConvertFloatToDevice(splitF.data(), firstHalf, {floats.data() + 3 * firstHalf, 3}, frames - firstHalf, 3, b,
                                 format, false);
            EXPECT_EQ(whole, split) << int(format) << " mode " << mode;
            EXPECT_EQ(wholeF, splitF) << int(format) << " mode " << mode;
        }
    }
}

TEST(Dither, HalfBitModesAreTheDefaultMode)
{
    const auto block = RandomBlock(512, 3);
    for (SampleFormat format : {SampleFormat::Int8, SampleFormat::Int16, SampleFormat::Int24})
    {
        Dither a = Dither::FromSeed(9), b = Dither::FromSeed(9);
        a.SetMode(DitherDefault);
        b.SetMode(DitherHalfBit);
        EXPECT_EQ(Convert(a, block, 2, format), Convert(b, block, 2, format)) << int(format);
    }
}

TEST(Dither, DefaultNoiseSpansAQuarterStep)
{
    // Exact 16-bit steps never move; half steps go either way.
    std::vector<int32_t> exact(400), half(400);
    for (std::size_t i = 0; i < exact.size(); i++)
    {
        // i is unsigned, so i % 7 - 3 wraps for small i; the cast to int32_t brings it back to -3
        // to 3. Multiplied by 4096, this gives whole 16-bit steps.
        exact[i] = int32_t(i % 7 - 3) * 4096;
        // 5.5 steps, exactly on the rounding edge: without noise it rounds up to 6, and the
        // slightest negative noise makes it 5.
        half[i] = 5 * 4096 + 2048;
    }
    Dither dither = Dither::FromSeed(1);
    const auto out = Convert(dither, exact, 1, SampleFormat::Int16);
    std::vector<int16_t> samples(exact.size());
    std::memcpy(samples.data(), out.data(), out.size());
    for (std::size_t i = 0; i < exact.size(); i++)
    {
        ASSERT_EQ(samples[i], int16_t(exact[i] / 4096)) << i;
    }
    const auto halfOut = Convert(dither, half, 1, SampleFormat::Int16);
    std::memcpy(samples.data(), halfOut.data(), halfOut.size());
    // The set holds the distinct outputs, so both neighbours must occur at least once and nothing
    // else may.
    EXPECT_EQ(std::set<int16_t>(samples.begin(), samples.end()), (std::set<int16_t>{5, 6}));
}

TEST(Dither, ShapedDitherAlternatesAroundHalfAStep)
{
    Dither dither = Dither::FromSeed(77);
    dither.SetMode(DitherOneBit);
    // 1 << 19 is half an 8-bit step. Without noise each of the 2000 samples would round up to 1,
    // which would break the upper limit below; with dither about half of them should.
    const auto out = ConvertTo8(dither, std::vector<int32_t>(2000, 1 << 19), 1);
    int ones = 0;
    for (int8_t v : out)
    {
        // ASSERT ends the test at the first stray value, so the sum below really is a count of
        // ones.
        ASSERT_TRUE(v == 0 || v == 1) << int(v);
        ones += v;
    }
    EXPECT_GT(ones, 700);
    EXPECT_LT(ones, 1300);
}

TEST(Dither, ShapedDitherKeepsChannelsApartForAnyChannelCount)
{
    // Eight channels: channel 0 must not care what the others carry.
    constexpr std::size_t channels = 8, frames = 300;
    auto block = RandomBlock(channels * frames, 5);
    auto other = block;
    for (std::size_t f = 0; f < frames; f++)
    {
        for (std::size_t c = 1; c < channels; c++)
        {
            // Changes the channels after the first, both in sign and in size, and leaves channel 0
            // as it was.
            other[f * channels + c] = -block[f * channels + c] / 3;
        }
    }
    Dither a = Dither::FromSeed(8), b = Dither::FromSeed(8);
    a.SetMode(DitherOneBit);
    b.SetMode(DitherOneBit);
    const auto outA = ConvertTo8(a, block, channels);
    const auto outB = ConvertTo8(b, other, channels);
    // Eight is more than the four channels prepared at the start, so the conversion itself must
    // have enlarged the per-channel state.
    EXPECT_EQ(a.GetPreparedChannels(), channels);
    for (std::size_t f = 0; f < frames; f++)
    {
        // This holds only if the amount of noise drawn does not depend on sample values and no
        // channel's rounding error reaches another channel.
        ASSERT_EQ(outA[f * channels], outB[f * channels]) << f;
    }
    // Guards the test itself: the other channels must really have come out differently.
    EXPECT_NE(outA, outB);
}

TEST(Dither, ShapedDitherSaturatesAtFullScale)
{
    Dither dither = Dither::FromSeed(1);
    dither.SetMode(DitherOneBit);
    // All four samples belong to one channel, so each follows the error left by the one before. If
    // the part cut off by saturation were carried along, INT32_MIN could drag the following One
    // far below 127.
    const auto out = ConvertTo8(dither, {INT32_MAX, INT32_MIN, One, -One - 1}, 1);
    EXPECT_EQ(out, (std::vector<int8_t>{127, -128, 127, -128}));
}
