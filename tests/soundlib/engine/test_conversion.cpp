/*
 * Checks sample conversion in both directions between device formats and the engine's fixed-point
 * or float blocks. Expected values are either worked out by hand or produced by a second
 * conversion with the vector paths switched off, and then compared bit for bit. The helpers at the
 * top build the input blocks and wrap ConvertFixedToDevice so that a case fits on one line. The
 * vector switch is global state shared by the tests, so a test that turns it off has to turn it on
 * again before it ends. A Dither object also carries state from call to call, so two runs match
 * only if they start from the same seed and mode.
 */
#include "soundlib/engine/SampleFormatConverters.h"
#include "soundlib/engine/SampleFormatKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace
{

// Full scale (1.0) in the fixed domain. An int32_t therefore reaches from -16.0 to just under
// +16.0, which is the headroom the overload cases use.
constexpr int32_t One = 1 << 27;

// Converts one interleaved block into a fresh buffer and returns it as elements of T. T must match
// the sample size of the format; Int24 has no matching type, so its callers use uint8_t and look
// at the bytes. The seed is constant, which makes dithered results repeatable.
template <typename T>
std::vector<T> FixedToDevice(const std::vector<int32_t> &block, std::size_t channels, SampleFormat format,
                             uint32_t mode = DitherNone, bool clip = true, std::size_t deviceChannels = 0)
{
    // Zero stands for "as many device channels as the block has".
    if (deviceChannels == 0)
    {
        deviceChannels = channels;
    }
    const std::size_t frames = block.size() / channels;
    std::vector<T> out(frames * deviceChannels * GetBytesPerSample(format) / sizeof(T));
    Dither dither = Dither::FromSeed(1);
    dither.SetMode(mode);
    ConvertFixedToDevice(out.data(), 0, {block.data(), channels}, frames, deviceChannels, dither, format, clip);
    return out;
}

// Converts one mono sample without dither, so the result shows the rounding alone.
int32_t Fixed16(int32_t x)
{
    return FixedToDevice<int16_t>({x}, 1, SampleFormat::Int16)[0];
}

// Restores the vector paths however a test ends.
struct ScalarOnly
{
    // The destructor turns the vector paths on whatever their state was before, so scopes must not
    // be nested: the inner one would end scalar mode for the outer one too.
    ScalarOnly() { SampleConvert::SetVectorPathsEnabled(false); }
    ~ScalarOnly() { SampleConvert::SetVectorPathsEnabled(true); }
};

// Puts the edge values first, then fills up with seeded noise of up to twice full scale, so
// clipping is exercised as well. A count below the number of edge values still returns all of
// them.
std::vector<int32_t> TestFixedBlock(std::size_t count)
{
    // 2048 is half a 16-bit step (4096) and 1 << 19 is half an 8-bit step (1 << 20), so these
    // values and their neighbours sit right where rounding changes its result.
    std::vector<int32_t> block = {0,       1,         -1,        2047,          2048,         -2048,
                                  -2049,   One,       -One,      One - 1,       One + 1,      1 << 19,
                                  3 << 19, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> loud(-2 * One, 2 * One);
    while (block.size() < count)
    {
        block.push_back(loud(rng));
    }
    return block;
}

// The float counterpart of TestFixedBlock: rounding ties, infinities, a NaN and saturation edges
// come first, followed by seeded noise a little beyond full scale.
std::vector<float> TestFloatBlock(std::size_t count)
{
    // 16.0f * One is 2^31, one more than int32_t can hold, while -16.0f * One is exactly
    // INT32_MIN. That is why the floats next to both values are listed too.
    std::vector<float> block = {0.0f,
                                1.0f,
                                -1.0f,
                                2.0f,
                                -2.0f,
                                0.5f / 32768,
                                -0.5f / 32768,
                                1.5f / 32768,
                                -1.5f / 32768,
                                0.5f / 128,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::nanf(""),
                                0.99999994f,
                                1e-30f,
                                // Halves of the fixed step, and the edges where the fixed domain saturates.
                                0.5f / One,
                                -0.5f / One,
                                2047.5f / One,
                                -2048.5f / One,
                                15.999999f,
                                16.0f,
                                -16.0f,
                                -16.000002f,
                                1e30f,
                                -1e30f};
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> loud(-1.25f, 1.25f);
    while (block.size() < count)
    {
        block.push_back(loud(rng));
    }
    return block;
}

const SampleFormat AllFormats[] = {SampleFormat::Int8,   SampleFormat::Unsigned8, SampleFormat::Int16,
                                   SampleFormat::Int24,  SampleFormat::Int32,     SampleFormat::Float32,
                                   SampleFormat::Float64};

} // namespace

// A 16-bit step is 4096, and rounding adds half a step before shifting down by 12. So 2048 gives
// 4096 >> 12 = 1, -2048 gives 0, and -2049 gives -1 >> 12 = -1. One would give 32768 and is held
// at 32767.
TEST(Conversion, FixedTo16BitRoundsAndSaturates)
{
    struct Case
    {
        int32_t in, out;
    };
    for (const Case &c : {Case{One, 32767}, Case{-One, -32768}, Case{2048, 1}, Case{2047, 0}, Case{-2048, 0},
                          Case{-2049, -1}, Case{INT32_MAX, 32767}, Case{INT32_MIN, -32768}})
    {
        EXPECT_EQ(Fixed16(c.in), c.out) << c.in;
    }
}

TEST(Conversion, FixedToOtherFormats)
{
    // Unsigned 8-bit samples are centred on 128, so silence is 128 and not 0.
    EXPECT_EQ(FixedToDevice<uint8_t>({0}, 1, SampleFormat::Unsigned8)[0], 128);
    EXPECT_EQ(FixedToDevice<int8_t>({-One}, 1, SampleFormat::Int8)[0], -128);
    // The result must not depend on the dither mode for Int32. One is held at One - 1 and then
    // scaled by 16: 134217727 * 16 = 2147483632, not INT32_MAX.
    for (uint32_t mode = 0; mode < 5; mode++)
    {
        EXPECT_EQ(FixedToDevice<int32_t>({One}, 1, SampleFormat::Int32, mode)[0], 2147483632) << mode;
    }
    // Clipping stops at One - 1 here too. A float has too few mantissa bits for (One - 1) / One
    // and rounds it to 1.0f, while the double below keeps the difference. With clip off, values
    // beyond full scale pass through.
    EXPECT_EQ(FixedToDevice<float>({2 * One}, 1, SampleFormat::Float32, 0, true)[0], 1.0f);
    EXPECT_EQ(FixedToDevice<float>({2 * One}, 1, SampleFormat::Float32, 0, false)[0], 2.0f);
    EXPECT_EQ(FixedToDevice<double>({2 * One}, 1, SampleFormat::Float64, 0, true)[0], double(One - 1) / One);
    EXPECT_EQ(FixedToDevice<double>({-One / 2}, 1, SampleFormat::Float64, 0, false)[0], -0.5);
    // A 24-bit step is 16, so -16 becomes -1 and 0x12345 << 4 becomes 0x012345. The bytes are
    // stored lowest first.
    const auto bytes = FixedToDevice<uint8_t>({-16, 0x12345 << 4}, 2, SampleFormat::Int24);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x45, 0x23, 0x01}));
}

TEST(Conversion, VectorPathsMatchScalarRules)
{
    // 2006 samples are not a multiple of four, eight or sixteen, so the samples left over after
    // the last full vector are compared as well.
    const auto fixed = TestFixedBlock(2 * 1003);
    const auto floats = TestFloatBlock(2 * 1003);
    for (SampleFormat format : AllFormats)
    {
        for (bool clip : {false, true})
        {
            const std::size_t bytes = fixed.size() * GetBytesPerSample(format);
            std::vector<uint8_t> vectorOut(bytes), scalarOut(bytes), floatVector(bytes), floatScalar(bytes);
            Dither dither = Dither::FromSeed(3);
            // With dithering off, the one Dither object can serve all four conversions without its
            // noise making them differ.
            dither.SetMode(DitherNone);
            ConvertFixedToDevice(vectorOut.data(), 0, {fixed.data(), 2}, fixed.size() / 2, 2, dither, format, clip);
            ConvertFloatToDevice(floatVector.data(), 0, {floats.data(), 2}, floats.size() / 2, 2, dither, format, clip);
            {
                // Scalar mode lasts just for this block; the next format and clip setting must
                // start on the vector paths again.
                ScalarOnly scalar;
                ConvertFixedToDevice(scalarOut.data(), 0, {fixed.data(), 2}, fixed.size() / 2, 2, dither, format, clip);
                ConvertFloatToDevice(floatScalar.data(), 0, {floats.data(), 2}, floats.size() / 2, 2, dither, format,
                                     clip);
            }
            // Comparing bytes is stricter than comparing values: NaN results must carry the same
            // bits, and 0.0 does not pass for -0.0.
            EXPECT_EQ(std::memcmp(vectorOut.data(), scalarOut.data(), bytes), 0) << int(format) << clip;
            EXPECT_EQ(std::memcmp(floatVector.data(), floatScalar.data(), bytes), 0) << int(format) << clip;
        }
    }
}

// The dithered conversions draw a run's noise first and convert it on vectors: the same noise sequence and the
// same bits as sample by sample, in every mode (an unknown one dithers as the default), from float and from
// fixed blocks, also when a block arrives in uneven pieces.
template <typename T>
void ExpectDitheredVectorsMatchScalar(const std::vector<T> &block)
{
    const std::size_t frames = block.size() / 2;
    // Converts n stereo frames starting at frame done. The output pointer stays at the start of
    // the buffer because the converter takes the frame offset itself, whereas the input pointer
    // has to be moved by 2 * done samples.
    const auto convert = [&](void *out, std::size_t done, std::size_t n, Dither &dither, SampleFormat format)
    {
        if constexpr (std::is_same_v<T, float>)
            ConvertFloatToDevice(out, done, {block.data() + 2 * done, 2}, n, 2, dither, format, false);
        else
            ConvertFixedToDevice(out, done, {block.data() + 2 * done, 2}, n, 2, dither, format, false);
    };
    for (SampleFormat format : AllFormats)
    {
        // Starts after DitherNone, which has its own comparison, and runs one past the last known
        // mode to take in an unknown value.
        for (uint32_t mode = DitherDefault; mode <= NumDitherModes; mode++)
        {
            const std::size_t bytes = block.size() * GetBytesPerSample(format);
            std::vector<uint8_t> vectorOut(bytes), scalarOut(bytes);
            // Two generators with the same seed, one for each path, since every conversion moves
            // its generator on.
            Dither vectorDither = Dither::FromSeed(5), scalarDither = Dither::FromSeed(5);
            vectorDither.SetMode(mode);
            scalarDither.SetMode(mode);
            // For 1003 frames the pieces are 1, 4, 13, 40, 121, 364 and the remaining 460, so
            // pieces start and end at offsets that do not line up with whole vectors.
            for (std::size_t done = 0, piece = 1; done < frames; piece = piece * 3 + 1)
            {
                const std::size_t n = std::min(piece, frames - done);
                convert(vectorOut.data(), done, n, vectorDither, format);
                done += n;
            }
            {
                ScalarOnly scalar;
                convert(scalarOut.data(), 0, frames, scalarDither, format);
            }
            EXPECT_EQ(std::memcmp(vectorOut.data(), scalarOut.data(), bytes), 0) << int(format) << ' ' << mode;
            // Equal output is not enough: if one path drew more noise than the other, the next
            // block would differ. Equal end states show that both drew the same amount.
            EXPECT_EQ(vectorDither.m_NoiseState1, scalarDither.m_NoiseState1) << int(format) << ' ' << mode;
            EXPECT_EQ(vectorDither.m_NoiseState2, scalarDither.m_NoiseState2) << int(format) << ' ' << mode;
        }
    }
}

TEST(Conversion, DitheredVectorPathsMatchScalarRules)
{
    ExpectDitheredVectorsMatchScalar(TestFloatBlock(2 * 1003));
    ExpectDitheredVectorsMatchScalar(TestFixedBlock(2 * 1003));
}

// A float sample far beyond full scale saturates in the fixed domain; the dither noise on top of it must not
// wrap it round to the other end of the range.
TEST(Conversion, DitheredOverloadStaysAtItsEnd)
{
    // Runs the same check on both paths. 1e30f saturates to INT32_MAX and -16.0f is exactly
    // INT32_MIN, so noise added without care would overflow at either end.
    for (bool vector : {true, false})
    {
        SampleConvert::SetVectorPathsEnabled(vector);
        std::vector<float> loud;
        for (int i = 0; i < 64; i++)
            loud.push_back(i % 2 == 0 ? 1e30f : -16.0f);
        std::vector<int16_t> out16(loud.size());
        std::vector<int8_t> out8(loud.size());
        Dither dither = Dither::FromSeed(2);
        ConvertFloatToDevice(out16.data(), 0, {loud.data(), 2}, loud.size() / 2, 2, dither, SampleFormat::Int16, false);
        ConvertFloatToDevice(out8.data(), 0, {loud.data(), 2}, loud.size() / 2, 2, dither, SampleFormat::Int8, false);
        for (std::size_t i = 0; i < loud.size(); i++)
        {
            EXPECT_EQ(out16[i], i % 2 == 0 ? 32767 : -32768) << vector << ' ' << i;
            EXPECT_EQ(out8[i], i % 2 == 0 ? 127 : -128) << vector << ' ' << i;
        }
    }
    // The last pass leaves the vector paths off. The EXPECT checks above do not end the test, so
    // this line is reached even when they fail; an ASSERT there would skip it and affect later
    // tests.
    SampleConvert::SetVectorPathsEnabled(true);
}

TEST(Conversion, PeakAndScaleVectorsMatchScalar)
{
    const auto floats = TestFloatBlock(1003);
    float peak = 0.25f;
    // Peak goes in as the starting maximum and comes back updated. The return value is the number
    // of samples handled, and the caller has to finish the rest, as the loop below does.
    const std::size_t done = SampleConvert::PeakMagnitudeVector(floats.data(), floats.size(), peak);
    for (std::size_t i = done; i < floats.size(); i++)
        peak = std::max(peak, std::fabs(floats[i]));
    float expected = 0.25f;
    for (float x : floats)
        if (std::fabs(x) > expected) // NaN is skipped
            expected = std::fabs(x);
    EXPECT_EQ(peak, expected);

    auto scaled = floats, expectedScaled = floats;
    const std::size_t scaledDone = SampleConvert::ScaleVector(scaled.data(), scaled.size(), 0.3f);
    // Just whole groups of four are scaled: 1003 samples give 1000, and the last three are left to
    // the caller.
    EXPECT_EQ(scaledDone, scaled.size() & ~std::size_t(3));
    for (std::size_t i = 0; i < scaledDone; i++)
        expectedScaled[i] *= 0.3f;
    // Covers the whole buffer, so the last three samples must still hold their unscaled values.
    EXPECT_EQ(std::memcmp(scaled.data(), expectedScaled.data(), scaled.size() * sizeof(float)), 0);
}

TEST(Conversion, FloatToDeviceRoundsHalfUp)
{
    // Ties go towards positive infinity: -0.5 steps gives 0 and -1.5 steps gives -1, while 0.5
    // gives 1. NaN comes out as the positive maximum, 32767.
    const std::vector<float> in = {0.5f / 32768, -0.5f / 32768, 1.5f / 32768, -1.5f / 32768,
                                   1.0f,         -1.0f,         3.0f,         std::nanf("")};
    std::vector<int16_t> out(in.size());
    ConvertFloatToInt16(1, out.data(), 1, in.data(), 1, in.size());
    EXPECT_EQ(out, (std::vector<int16_t>{1, 0, 2, -1, 32767, -32768, 32767, 32767}));

    // Full scale reaches 2147483647 here, not the 2147483632 that a fixed block gives, and both
    // Int32 converters must agree on it.
    const std::vector<float> wide = {1.0f, -1.0f, 0.5f};
    std::vector<int32_t> out32(3);
    ConvertMixBufferToInt32(1, out32.data(), 1, wide.data(), 1, 3);
    EXPECT_EQ(out32, (std::vector<int32_t>{2147483647, INT32_MIN, 1 << 30}));
    ConvertFloatToInt32(1, out32.data(), 1, wide.data(), 1, 3);
    EXPECT_EQ(out32, (std::vector<int32_t>{2147483647, INT32_MIN, 1 << 30}));

    // The three samples are 0x7FFFFF, 0x800000 and 0x400000, lowest byte first.
    std::vector<uint8_t> out24(9);
    ConvertFloatToInt24(1, out24.data(), 1, wide.data(), 1, 3);
    EXPECT_EQ(out24, (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40}));
}

TEST(Conversion, DeviceChannelsBeyondTheBlockAreSilenced)
{
    // A stereo block inside frames of three samples, onto a six-channel device that already holds two frames.
    const std::vector<int32_t> block = {One / 2, -One / 2, 12345, One / 4, -One / 4, 999};
    for (SampleFormat format : {SampleFormat::Unsigned8, SampleFormat::Int16, SampleFormat::Float32})
    {
        // Modes 1 and 3 add noise to the converted channels, yet the extra channels must be exact
        // silence.
        for (uint32_t mode : {0u, 1u, 3u})
        {
            const std::size_t bytes = GetBytesPerSample(format);
            // Room for four frames of six channels. The 0x55 filler makes untouched bytes
            // recognisable.
            std::vector<uint8_t> device(4 * 6 * bytes, 0x55);
            Dither dither = Dither::FromSeed(5);
            dither.SetMode(mode);
            // The block is described as three samples per frame with two channels in use, so 12345
            // and 999 are stepped over and must not turn up in device channel 2.
            ConvertFixedToDevice(device.data(), 2, {block.data(), 3, 2}, 2, 6, dither, format, true);
            EXPECT_EQ(device[0], 0x55) << "frames already written stay";
            std::vector<uint8_t> silence(4 * 6 * bytes, 0);
            if (format == SampleFormat::Unsigned8)
            {
                std::memset(silence.data(), 0x80, silence.size());
            }
            // Device frames 2 and 3 are the ones just written; in each, channels 2 to 5 have no
            // source.
            for (std::size_t f = 2; f < 4; f++)
            {
                EXPECT_EQ(std::memcmp(&device[(f * 6 + 2) * bytes], &silence[0], 4 * bytes), 0)
                    << int(format) << " mode " << mode;
            }
        }
    }
    EXPECT_EQ(FixedToDevice<int16_t>({One / 2, -One / 2}, 2, SampleFormat::Int16, 0, true, 3),
              (std::vector<int16_t>{16384, -16384, 0}));
}

TEST(Conversion, UnknownFormatLeavesTheBufferAlone)
{
    const std::vector<int32_t> block = {One, One};
    // 16 bytes would hold the two samples even as Float64, the widest format.
    std::vector<uint8_t> device(16, 0x55);
    Dither dither = Dither::FromSeed(1);
    ConvertFixedToDevice(device.data(), 0, {block.data(), 2}, 1, 2, dither, SampleFormat(17), true);
    ConvertFixedToDevice(device.data(), 0, {block.data(), 2}, 1, 2, dither, SampleFormat::Invalid, true);
    EXPECT_EQ(device, std::vector<uint8_t>(16, 0x55));
}

TEST(Conversion, DeviceInputToFixedAndFloat)
{
    const int16_t in16[] = {-32768, 32767, 1, -1};
    int32_t left[4], right[4];
    int32_t *planar[] = {left, right};
    // Writes from index 1 of each planar channel and reads from source frame 0, so left[1] and
    // right[1] hold the first frame. A 16-bit sample is shifted up by 12: -32768 * 4096 = -One.
    ConvertDeviceToFixed(planar, 1, in16, 0, 2, 2, SampleFormat::Int16);
    EXPECT_EQ(left[1], -One);
    EXPECT_EQ(right[1], 32767 << 12);
    EXPECT_EQ(left[2], 1 << 12);
    EXPECT_EQ(right[2], -(1 << 12));

    // The offset of 128 is removed before scaling by 1 << 20, so 0 becomes -128 << 20 = -One and
    // 255 becomes 127 << 20.
    const uint8_t in8[] = {0, 255};
    ConvertDeviceToFixed(planar, 0, in8, 0, 1, 2, SampleFormat::Unsigned8);
    EXPECT_EQ(left[0], -One);
    EXPECT_EQ(right[0], 127 << 20);

    // The bytes are lowest first, so 01 00 80 is 0x800001, which sign-extends to -8388607 before
    // it is multiplied by 16.
    const uint8_t in24[] = {0x01, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    ConvertDeviceToFixed(planar, 0, in24, 0, 1, 2, SampleFormat::Int24);
    EXPECT_EQ(left[0], (-8388608 + 1) * 16);
    EXPECT_EQ(right[0], 8388607 * 16);

    // Int32 input loses its low four bits by an arithmetic shift, which rounds down: -1 stays -1
    // and does not become 0.
    const int32_t in32[] = {INT32_MIN, -1};
    ConvertDeviceToFixed(planar, 0, in32, 0, 1, 2, SampleFormat::Int32);
    EXPECT_EQ(left[0], INT32_MIN >> 4);
    EXPECT_EQ(right[0], -1);

    // NaN turns into silence here, unlike in ConvertFloatToInt16, where it gives the maximum.
    // 100.0f is beyond the 16.0 that the fixed domain can hold and saturates.
    const float inF[] = {1.0f, std::nanf(""), 100.0f, -100.0f};
    ConvertDeviceToFixed(planar, 0, inF, 0, 2, 2, SampleFormat::Float32);
    EXPECT_EQ(left[0], One);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(left[1], INT32_MAX);
    EXPECT_EQ(right[1], INT32_MIN);

    float fl[2], fr[2];
    float *floatPlanar[] = {fl, fr};
    // The source offset counts frames, not samples: frame 1 of a stereo input starts at in16[2].
    ConvertDeviceToFloat(floatPlanar, 0, in16, 1, 1, 2, SampleFormat::Int16);
    EXPECT_EQ(fl[0], 1.0f / 32768);
    EXPECT_EQ(fr[0], -1.0f / 32768);
    ConvertDeviceToFloat(floatPlanar, 0, in8, 0, 1, 2, SampleFormat::Unsigned8);
    EXPECT_EQ(fl[0], -1.0f);
    EXPECT_EQ(fr[0], 127.0f / 128);
    // Float output is not clipped, so -2.0 arrives unchanged.
    const double inD[] = {0.25, -2.0};
    ConvertDeviceToFloat(floatPlanar, 0, inD, 0, 1, 2, SampleFormat::Float64);
    EXPECT_EQ(fl[0], 0.25f);
    EXPECT_EQ(fr[0], -2.0f);
}
