/*
 * Pins how mixed audio becomes output samples, from float input and from fixed point. Two helpers
 * send one sample through a typed target to check limits and rounding; the later tests send whole
 * blocks and compare bytes, positions and the memory past the end. A target writes into memory the
 * test owns and uses a dither passed in from outside, so paths that are compared need dithers of
 * equal seed and mode.
 */
#include "soundlib/engine/AudioReadTargetBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Full scale in fixed point: One / 2 comes out as 0.5 in a float format.
constexpr int32_t One = 1 << 27;

// One float sample through a typed target in mode 0, as the integer it became.
template <typename T>
int64_t FloatThroughTarget(float x)
{
    T out{};
    Dither dither = Dither::FromSeed(1);
    // Without dither the result depends on the input alone, so exact values can be expected.
    dither.SetMode(DitherNone);
    AudioReadTargetBuffer<audio_buffer_interleaved<T>> target({&out, 1, 1}, dither);
    target.DataCallback(&x, 1, 1);
    // Widened so that signed, unsigned and 32-bit results compare with the same expected type.
    return static_cast<int64_t>(out);
}

template <typename T>
int64_t FixedThroughTarget(int32_t x)
{
    T out{};
    Dither dither = Dither::FromSeed(1);
    AudioReadTargetBuffer<audio_buffer_interleaved<T>> target({&out, 1, 1}, dither);
    target.DataCallbackFixed(&x, 1, 1);
    return static_cast<int64_t>(out);
}

} // namespace

TEST(ReadTargets, FullScaleOfEveryIntegerType)
{
    struct Case
    {
        float in;
        int64_t int8, uint8, int16, int32;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Input beyond full scale is clamped, and NaN lands on the maximum. In 8 bits 0.5f / 128 is
    // half a step: +0.5 becomes 1 and -0.5 becomes 0, so ties round upward. The unsigned value is
    // the signed one plus 128.
    for (const Case &c : {Case{1.0f, 127, 255, 32767, 2147483647}, Case{-1.0f, -128, 0, -32768, -2147483648LL},
                          Case{1e9f, 127, 255, 32767, 2147483647}, Case{nan, 127, 255, 32767, 2147483647},
                          Case{0.5f / 128, 1, 129, 128, 8388608}, Case{-0.5f / 128, 0, 128, -128, -8388608}})
    {
        EXPECT_EQ(FloatThroughTarget<signed char>(c.in), c.int8) << c.in;
        EXPECT_EQ(FloatThroughTarget<unsigned char>(c.in), c.uint8) << c.in;
        EXPECT_EQ(FloatThroughTarget<short>(c.in), c.int16) << c.in;
        EXPECT_EQ(FloatThroughTarget<int>(c.in), c.int32) << c.in;
    }
    EXPECT_EQ(FixedThroughTarget<signed char>(One), 127);
    // This is (2^27 - 1) * 16: full scale ends 15 short of the largest int, unlike the float path,
    // which reaches it.
    EXPECT_EQ(FixedThroughTarget<int>(One), 2147483632);
}

TEST(ReadTargets, Int24BytesAndFloatQuantisation)
{
    const float in[] = {1.0f, -1.0f, -1e-9f, 1e-9f};
    int24 out[4];
    Dither dither = Dither::FromSeed(1);
    dither.SetMode(DitherNone);
    AudioReadTargetBuffer<audio_buffer_interleaved<int24>> target({out, 1, 4}, dither);
    target.DataCallback(const_cast<float *>(in), 1, 4);
    // Low byte first: 0x7FFFFF, 0x800000, -1 and 0. The tiny negative input becomes -1, so 24-bit
    // output rounds down where the 8-bit case above rounds to nearest.
    const uint8_t expected[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(out, expected, sizeof(expected)), 0);
    EXPECT_EQ(target.GetRenderedCount(), 4u);

    // A dithered float output is quantised to the fixed scale and kept within its headroom; an undithered one
    // passes as it is.
    for (uint32_t mode : {0u, 1u, 3u})
    {
        float samples[] = {1e-9f, 20.0f};
        float result[2];
        Dither d = Dither::FromSeed(1);
        d.SetMode(mode);
        AudioReadTargetBuffer<audio_buffer_interleaved<float>> floats({result, 1, 2}, d);
        floats.DataCallback(samples, 1, 2);
        // One fixed step is 2^-27, about 7.5e-9, so 1e-9 is well under half a step and becomes 0.
        EXPECT_EQ(result[0], mode == 0 ? 1e-9f : 0.0f) << mode;
        // A 32-bit value at 2^27 per unit reaches just under 16, which a float rounds to 16.0; 20
        // is held there.
        EXPECT_EQ(result[1], mode == 0 ? 20.0f : 16.0f) << mode;
    }
}

TEST(ReadTargets, DynamicTargetAndFreeRoutinesMatchTheTypedTargets)
{
    std::vector<float> block(2 * 512);
    // The peaks of 1.1 exceed full scale, so clipping is compared as well as dithering.
    for (std::size_t i = 0; i < block.size(); i++)
        block[i] = std::sin(float(i) * 0.01f) * 1.1f;
    for (uint32_t mode = 0; mode < 4; mode++)
    {
        std::vector<short> typed(block.size()), freeRoutine(block.size());
        // The 16 spare bytes hold a marker that shows a write past the block.
        std::vector<uint8_t> dynamic(block.size() * sizeof(short) + 16, 0x55);
        // One dither per path, all from one seed: a shared one could carry its state from one
        // conversion into the next and change the noise.
        Dither a = Dither::FromSeed(9), b = Dither::FromSeed(9), c = Dither::FromSeed(9);
        a.SetMode(mode);
        b.SetMode(mode);
        c.SetMode(mode);
        AudioReadTargetBuffer<audio_buffer_interleaved<short>> target({typed.data(), 2, 512}, a);
        target.DataCallback(block.data(), 2, 512);
        AudioReadTargetBufferInterleavedDynamic any(SampleFormat::Int16, b, dynamic.data());
        any.DataCallback(block.data(), 2, 512);
        ConvertMixBufferToInt16({freeRoutine.data(), 2, 512}, {block.data(), 2, 512}, 2, 512, c);
        EXPECT_EQ(std::memcmp(typed.data(), dynamic.data(), typed.size() * sizeof(short)), 0) << mode;
        EXPECT_EQ(typed, freeRoutine) << mode;
        EXPECT_EQ(dynamic[typed.size() * sizeof(short)], 0x55) << "nothing past the block";
    }
}

TEST(ReadTargets, DynamicTargetMovesByTheBlockBytes)
{
    std::vector<int32_t> block(2 * 512, One / 2);
    std::vector<uint8_t> out(8192 + 8, 0x55);
    Dither dither = Dither::FromSeed(1);
    AudioReadTargetBufferInterleavedDynamic doubles(SampleFormat::Float64, dither, out.data());
    doubles.DataCallbackFixed(block.data(), 2, 512);
    // The position moves in bytes: 2 channels * 512 frames * 8 bytes = 8192.
    EXPECT_EQ(static_cast<uint8_t *>(doubles.GetPosition()) - out.data(), 8192);
    double first;
    std::memcpy(&first, out.data(), sizeof(first));
    EXPECT_EQ(first, 0.5);

    std::vector<uint8_t> untouched(64, 0x55);
    // An invalid format has no sample size to move by: nothing is written and the position stays
    // put.
    AudioReadTargetBufferInterleavedDynamic none(SampleFormat::Invalid, dither, untouched.data());
    none.DataCallbackFixed(block.data(), 2, 8);
    EXPECT_EQ(none.GetPosition(), untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0x55));
}
