/*
 * Checks that sample data in many storage layouts decodes to 8-bit or 16-bit frames and encodes
 * back. The decoding tests build a small byte vector, pass it to a codec through a cursor, and
 * compare the frames, the bytes consumed and the sample's length, flags or volume with numbers
 * worked out by hand. Two sweeps near the end walk a grid of depth, channel layout, byte order and
 * encoding: one encodes and decodes again, the other compares the vector decoders with the scalar
 * ones. Both flip a switch that outlives the test, so each turns the vector paths back on when it
 * ends.
 */
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/codec/SampleCodecConvert.h"
#include "soundlib/codec/SampleCodecVector.h"

#include "common/FileCursor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

zik::FileCursor CursorOver(const Bytes &bytes)
{
    // The cursor is made from raw pointers into the vector, so the callers keep the bytes alive
    // for as long as they use it.
    return zik::FileCursor(bytes.data(), bytes.data() + bytes.size());
}

// Reads `length` frames with the codec from the bytes; returns the bytes consumed.
std::size_t Read(const SampleCodec &codec, Sample &sample, const Bytes &bytes, uint32_t length)
{
    // The codec takes the number of frames to read from the sample itself, so the length has to be
    // set before the call.
    sample.m_Length = length;
    zik::FileCursor file = CursorOver(bytes);
    const std::size_t consumed = codec.ReadSample(sample, file);
    // The cursor starts at offset 0, so its position afterwards must equal the returned count. A
    // cursor that starts elsewhere needs a different check.
    EXPECT_EQ(file.Tell(), consumed);
    return consumed;
}

// Decoded value i (channels interleaved) of the sample.
int ValueAt(const Sample &sample, std::size_t i)
{
    // Both branches promote to int, so signed 8-bit and 16-bit frames can be compared with the
    // same plain numbers.
    return (sample.m_Flags & SampleFlag::SixteenBit) ? sample.GetSample16()[i] : sample.GetSample8()[i];
}

std::vector<int> Values(const Sample &sample)
{
    std::vector<int> values;
    // Uses the length as the decoder left it, so a sample that was cut yields fewer values. The
    // product is formed in size_t so that a long stereo sample can't overflow 32 bits.
    for (std::size_t i = 0; i < std::size_t(sample.m_Length) * sample.ChannelCount(); i++)
        values.push_back(ValueAt(sample, i));
    return values;
}

constexpr SampleCodec Codec(uint8_t depth, uint8_t channels, uint8_t endian, uint8_t encoding)
{
    return SampleCodec(depth, channels, endian, encoding);
}

// Lays each float out low byte first by shifting its bit pattern, whatever the byte order of the
// host: 1.0f is 0x3F800000 and becomes 00 00 80 3F. This fits codecs whose endian field is 0.
Bytes FloatBytes(std::initializer_list<float> values)
{
    Bytes bytes;
    for (float v : values)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        for (int i = 0; i < 4; i++)
            bytes.push_back(uint8_t(bits >> (8 * i)));
    }
    return bytes;
}

} // namespace

TEST(SampleCodec, DescriptorIsFourBytesLowByteFirst)
{
    constexpr SampleCodec adpcm = Codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::ADPCM4);
    // From the low byte up, 0x0B000108 holds depth 8, one channel, byte order 0 and encoding 11.
    // Both checks run at compile time, so a changed field order stops the build and not just the
    // test.
    static_assert(adpcm.ToU32() == 0x0B000108);
    static_assert(SampleCodec::FromU32(0x0B000108) == adpcm);
}

TEST(SampleCodec, EncodedSizes)
{
    struct Case
    {
        SampleCodec codec;
        uint32_t frames;
        uint32_t bytes;
    };
    // Plain PCM takes frames * channels * bytes: 10 stereo frames of 24 bits are 10 * 2 * 3 = 60.
    // Channel layout 3 also has two channels, hence 3 * 2 * 8 = 48. ADPCM stores a 16-byte table,
    // then two frames a byte, rounded up for each channel: 5 frames need 16 + 3 = 19 bytes in mono
    // and 16 + 2 * 3 = 22 in stereo. A size of 0 is expected for IT214 and for the encoding 99.
    // The last case must saturate and not wrap round.
    const Case cases[] = {
        {Codec(16, 1, 0, SampleCodec::SignedPCM), 1000, 2000},
        {Codec(24, 2, 1, SampleCodec::SignedPCM), 10, 60},
        {Codec(64, 3, 0, SampleCodec::FloatPCM), 3, 48},
        {Codec(0, 1, 0, SampleCodec::SignedPCM), 100, 0},
        {Codec(16, 1, 0, SampleCodec::PTMDelta16), 5, 10},
        {Codec(16, 2, 0, SampleCodec::MuLaw), 5, 10},
        {Codec(8, 1, 0, SampleCodec::PCM7Bit), 7, 7},
        {Codec(8, 1, 0, SampleCodec::ADPCM4), 5, 19},
        {Codec(8, 2, 0, SampleCodec::ADPCM4), 5, 22},
        {Codec(12, 1, 0, SampleCodec::SignedPCM), 4, 18},
        {Codec(16, 1, 0, SampleCodec::IT214), 1000, 0},
        {Codec(8, 1, 0, 99), 1000, 0},
        // 64-bit stereo of the longest sample does not fit 32 bits.
        {Codec(64, 2, 0, SampleCodec::SignedPCM), Sample::MaxFrames, 0xFFFFFFFF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.codec.CalculateEncodedSize(c.frames), c.bytes) << std::hex << c.codec.ToU32();
}

TEST(SampleCodec, ShortDataKeepsLengthAndSilence)
{
    // At two bytes a frame, 1200 bytes fill frames 0 to 599 of the 1000 asked for. The length
    // stays at 1000 and the other 400 frames must read as zero.
    Bytes bytes(1200);
    for (std::size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i * 7 + 1);
    Sample sample;
    EXPECT_EQ(Read(Codec(16, 1, 0, SampleCodec::SignedPCM), sample, bytes, 1000), 1200u);
    EXPECT_EQ(sample.m_Length, 1000u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::SixteenBit);
    // The cast matters: the last two bytes are 0xC3 and 0xCA, which join to 51907 as an int but to
    // -13629 as a 16-bit frame.
    EXPECT_EQ(sample.GetSample16()[599], int16_t(bytes[1198] | (bytes[1199] << 8)));
    for (uint32_t i = 600; i < 1000; i++)
        ASSERT_EQ(sample.GetSample16()[i], 0) << i;
}

TEST(SampleCodec, LongSampleIsCutToItsData)
{
    Bytes bytes(1201, 0x11);
    Sample sample;
    // Unlike the 1000 frames of the test above, 300000 frames are not kept when the data falls
    // short. The odd last byte makes no whole frame, so it isn't counted as consumed.
    EXPECT_EQ(Read(Codec(16, 1, 0, SampleCodec::SignedPCM), sample, bytes, 300000), 1200u);
    // Rounded up: the half frame at the end still counts as a frame (a silent one).
    EXPECT_EQ(sample.m_Length, 601u);
    EXPECT_EQ(sample.GetSample16()[599], 0x1111);
    EXPECT_EQ(sample.GetSample16()[600], 0);
}

TEST(SampleCodec, SmallDecodes)
{
    struct Case
    {
        const char *name;
        SampleCodec codec;
        Bytes bytes;
        uint32_t frames;
        // Decoded values with the channels interleaved, so a stereo case lists two for each frame.
        std::vector<int> expected;
    };
    // Deltas wrap at the width they are stored in: 10 + 246 = 256 gives 0, then 5. With 16-bit
    // stereo each channel keeps its own running sum. 7-bit data is clamped to -64..63 and doubled,
    // so 0x50 gives 126. The ADPCM byte 0x21 uses its low half first: table entry 1 gives 1, then
    // entry 2 adds up to 3. PTM sums bytes and not words: 0x34, then 0x34 + 0xDE = 0x12, makes
    // 0x1234. For MT2 the left sums are 5, 6 and the right sums 3, 4, so the right channel becomes
    // 8, 10.
    const Case cases[] = {
        {"8-bit delta wraps", Codec(8, 1, 0, SampleCodec::DeltaPCM), {10, 246, 5}, 3, {10, 0, 5}},
        {"7-bit", Codec(8, 1, 0, SampleCodec::PCM7Bit), {0x50, 0xB0, 0x10}, 3, {0x7E, -128, 0x20}},
        {"ADPCM",
         Codec(8, 1, 0, SampleCodec::ADPCM4),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x21},
         2,
         {1, 3}},
        {"8-bit unsigned", Codec(8, 1, 1, SampleCodec::UnsignedPCM), {0x00, 0x80, 0xFF}, 3, {-128, 0, 127}},
        {"16-bit big-endian", Codec(16, 1, 1, SampleCodec::SignedPCM), {0x12, 0x34, 0xFF, 0xFE}, 2, {0x1234, -2}},
        {"16-bit unsigned", Codec(16, 1, 0, SampleCodec::UnsignedPCM), {0x00, 0x00, 0xFF, 0xFF}, 2, {-32768, 32767}},
        {"16-bit delta interleaved",
         Codec(16, 2, 0, SampleCodec::DeltaPCM),
         {1, 0, 2, 0, 1, 0, 0xFE, 0xFF},
         2,
         {1, 2, 2, 0}},
        {"24-bit keeps the top 16 bits", Codec(24, 1, 0, SampleCodec::SignedPCM), {0xFF, 0x34, 0x12}, 1, {0x1234}},
        {"32-bit big-endian", Codec(32, 1, 1, SampleCodec::SignedPCM), {0x80, 0x00, 0x12, 0x34}, 1, {-32768}},
        {"64-bit", Codec(64, 1, 0, SampleCodec::SignedPCM), {0, 0, 0, 0, 0, 0, 0xCD, 0xAB}, 1, {int16_t(0xABCD)}},
        {"PTM byte deltas", Codec(16, 1, 0, SampleCodec::PTMDelta16), {0x34, 0xDE, 0x01, 0x01}, 2, {0x1234, 0x1413}},
        {"mu-law", Codec(16, 1, 0, SampleCodec::MuLaw), {0x7F, 0xFF, 0x00, 0x80}, 4, {-1, 0, -32124, 32124}},
        {"A-law", Codec(16, 1, 0, SampleCodec::ALaw), {0xD5, 0x55, 0x2A, 0xAA}, 4, {8, -8, -32256, 32256}},
        {"MT2 split adds left to right", Codec(8, 3, 0, SampleCodec::MT2Delta), {5, 1, 3, 1}, 2, {5, 8, 6, 10}},
        {"float",
         Codec(32, 1, 0, SampleCodec::FloatPCM),
         FloatBytes({0.5f, -1.5f, 1.0f, std::nanf("")}),
         4,
         {16384, -32768, 32767, 0}},
        {"float 2^15", Codec(32, 1, 0, SampleCodec::FloatPCM15), FloatBytes({1000.0f, -40000.0f}), 2, {1000, -32768}},
        {"float 2^23", Codec(32, 1, 0, SampleCodec::FloatPCM23), FloatBytes({256000.0f}), 1, {1000}},
    };
    for (const Case &c : cases)
    {
        Sample sample;
        // Each case supplies exactly the bytes its frames need, so all of them must be consumed,
        // including the ADPCM table.
        EXPECT_EQ(Read(c.codec, sample, c.bytes, c.frames), c.bytes.size()) << c.name;
        EXPECT_EQ(Values(sample), c.expected) << c.name;
    }
}

TEST(SampleCodec, SplitStereoTakesRightFromWhatRemains)
{
    Sample sample;
    // The left channel comes first and takes its full three bytes 1, 2, 3. The right channel gets
    // the remaining 4, 5, and its missing third frame decodes to 0.
    EXPECT_EQ(Read(Codec(8, SampleCodec::StereoSplit, 0, SampleCodec::SignedPCM), sample, {1, 2, 3, 4, 5}, 3), 5u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Stereo);
    EXPECT_EQ(Values(sample), (std::vector<int>{1, 4, 2, 5, 3, 0}));
}

TEST(SampleCodec, NormalisedIntegerScalesToPeak)
{
    Bytes bytes;
    for (int32_t v : {0x40000000, -0x20000000, 0x00010000})
        for (int i = 0; i < 4; i++)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    Sample sample;
    sample.m_GlobalVolume = 64;
    EXPECT_EQ(Read(Codec(32, 1, 0, SampleCodec::IntPCMNormalize), sample, bytes, 3), 12u);
    // The peak, 0x40000000, maps to 32767 and the rest scales with it: half the peak with a
    // negative sign rounds to -16384, and 0x00010000 comes to about 1.9999, so 2.
    EXPECT_EQ(Values(sample), (std::vector<int>{32767, -16384, 2}));
    // The peak is half of the 32-bit full scale, so the frames were made twice as loud and the
    // volume is halved to compensate, from 64 to 32.
    EXPECT_EQ(sample.m_GlobalVolume, 32);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Modified);
}

TEST(SampleCodec, NormalisedFloatScalesOnlyAboveFullScale)
{
    Sample within;
    within.m_GlobalVolume = 40;
    Read(Codec(32, 1, 0, SampleCodec::FloatPCMNormalize), within, FloatBytes({0.5f, -0.25f}), 2);
    // The peak of 0.5 is within full scale, so this is the plain conversion by 32768, and neither
    // the volume nor the Modified flag changes.
    EXPECT_EQ(Values(within), (std::vector<int>{16384, -8192}));
    EXPECT_EQ(within.m_GlobalVolume, 40);
    EXPECT_FALSE(within.m_Flags & SampleFlag::Modified);

    Sample loud;
    loud.m_GlobalVolume = 20;
    Read(Codec(32, 1, 0, SampleCodec::FloatPCMNormalize), loud, FloatBytes({2.0f, -1.0f}), 2);
    // A peak of 2.0 is brought down to 32767, which halves the frames. The volume doubles from 20
    // to 40 so that the loudness is kept.
    EXPECT_EQ(Values(loud), (std::vector<int>{32767, -16384}));
    EXPECT_EQ(loud.m_GlobalVolume, 40);
    EXPECT_TRUE(loud.m_Flags & SampleFlag::Modified);

    Sample capped;
    capped.m_GlobalVolume = 40;
    Read(Codec(32, 1, 0, SampleCodec::FloatPCMNormalize), capped, FloatBytes({2.0f}), 1);
    // Doubling 40 would give 80, but the volume stops at 64.
    EXPECT_EQ(capped.m_GlobalVolume, 64);
}

TEST(SampleCodec, UnknownCombinationAllocatesSilence)
{
    for (const SampleCodec codec : {Codec(24, SampleCodec::StereoSplit, 0, SampleCodec::SignedPCM),
                                    Codec(16, 1, 0, SampleCodec::PCM7Bit), Codec(8, 1, 0, 42)})
    {
        EXPECT_FALSE(codec.CanDecode());
        Sample sample;
        // Nothing is consumed even though 64 bytes are there. The sample still gets its 10 frames,
        // all zero, so callers find data of the length they asked for.
        EXPECT_EQ(Read(codec, sample, Bytes(64, 0x55), 10), 0u);
        EXPECT_EQ(sample.m_Length, 10u);
        ASSERT_TRUE(sample.HasData());
        EXPECT_EQ(Values(sample), std::vector<int>(std::size_t(10) * sample.ChannelCount(), 0));
    }
}

TEST(SampleCodec, InvalidCursorLeavesTheSampleAlone)
{
    Sample sample;
    sample.m_Length = 50;
    // A default-constructed cursor has no data behind it at all, unlike the next test, where a
    // valid cursor stands at its end. Here the length must survive and nothing is allocated.
    zik::FileCursor empty;
    EXPECT_EQ(Codec(8, 1, 0, 0).ReadSample(sample, empty), 0u);
    EXPECT_EQ(sample.m_Length, 50u);
    EXPECT_FALSE(sample.HasData());
}

TEST(SampleCodec, EmptyDataOfALongSampleGivesLengthZero)
{
    const Bytes bytes = {1, 2};
    zik::FileCursor file = CursorOver(bytes);
    // Moves to the end of the two bytes, so the cursor is valid but has nothing left. A long
    // sample is then cut to the data it has, which is zero frames.
    file.Seek(2);
    Sample sample;
    sample.m_Length = 500000;
    EXPECT_EQ(Codec(16, 1, 0, 0).ReadSample(sample, file), 0u);
    EXPECT_EQ(file.Tell(), 2u);
    EXPECT_EQ(sample.m_Length, 0u);
    EXPECT_FALSE(sample.HasData());
}

TEST(SampleCodec, CursorEndsAfterTheConsumedBytes)
{
    const Bytes bytes = {1, 2, 3, 4, 5, 6};
    zik::FileCursor file = CursorOver(bytes);
    file.Seek(1);
    Sample sample;
    sample.m_Length = 2;
    // The result counts bytes from where the cursor stood: two 16-bit frames are 4 bytes, which
    // moves it from 1 to 5.
    EXPECT_EQ(Codec(16, 1, 0, 0).ReadSample(sample, file), 4u);
    EXPECT_EQ(file.Tell(), 5u);
}

TEST(SampleCodec, OPLSampleWritesItsPatch)
{
    Sample sample;
    OPLPatch patch{};
    for (std::size_t i = 0; i < patch.size(); i++)
        patch[i] = uint8_t(i + 1);
    sample.SetOPLPatch(true, patch);
    std::ostringstream out;
    // For a sample that holds an OPL patch the codec's layout plays no part: the 12 patch bytes
    // are written as they are, though the codec asks for 16-bit stereo deltas.
    EXPECT_EQ(Codec(16, 2, 0, SampleCodec::DeltaPCM).WriteSample(out, sample), 12u);
    EXPECT_EQ(out.str(), std::string(reinterpret_cast<const char *>(patch.data()), 12));
}

TEST(SampleCodec, WriteHonoursTheFrameLimitAndMixesDown)
{
    Sample sample;
    sample.m_Length = 3;
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
    // Length and flags come first because they decide how much is allocated: 3 frames * 2 channels
    // * 2 bytes hold the 12 bytes copied below.
    sample.AllocateData();
    const int16_t frames[] = {100, 201, -3, 0, 7, 7};
    std::memcpy(sample.GetData(), frames, sizeof(frames));
    std::ostringstream out;
    EXPECT_EQ(Codec(16, 1, 0, SampleCodec::SignedPCM).WriteSample(out, sample, 2), 4u);
    // (left + right + 1) / 2, truncating toward zero.
    EXPECT_EQ(out.str(), std::string("\x97\x00\xFF\xFF", 4));
}

// Encode then decode gives back every frame, for every layout the encoder knows. The frame values are chosen
// so that each layout can store them exactly (even values for 7-bit data, table values for companded data, a
// few distinct steps for ADPCM, a full-scale peak for the normalising integer forms).
TEST(SampleCodec, RoundTripEveryLayout)
{
    for (const bool vector : {true, false})
    {
        SampleCodecDetail::SetVectorPathsEnabled(vector);
        // Counted anew in each pass, so the total must hold with the vector paths on and off.
        // Without the total, a layout that CanEncode stopped reporting would be skipped unnoticed.
        int layouts = 0;
        for (uint8_t depth : {8, 16, 24, 32, 64})
            for (uint8_t channels = 1; channels <= 3; channels++)
                for (uint8_t endian = 0; endian <= 1; endian++)
                    for (uint8_t encoding = 0; encoding <= 18; encoding++)
                    {
                        const SampleCodec codec(depth, channels, endian, encoding);
                        // The size check below can't hold for a form without a predictable size:
                        // CalculateEncodedSize gives 0 for IT214.
                        if (encoding == SampleCodec::IT214 || encoding == SampleCodec::IT215 || !codec.CanEncode())
                            continue;
                        layouts++;
                        const bool sixteen = depth >= 16;
                        const bool stereo = channels != 1;
                        Sample original;
                        // An odd count leaves frames over after the last full vector and half a
                        // byte unused in mono ADPCM.
                        original.m_Length = 301;
                        original.m_Flags = (sixteen ? SampleFlag::SixteenBit : 0) | (stereo ? SampleFlag::Stereo : 0);
                        ASSERT_NE(original.AllocateData(), 0u);
                        // The seed is different for each layout but the same in both passes, so a
                        // failure can be repeated and both paths get the same frames.
                        std::mt19937 random(depth * 1000 + channels * 100 + endian * 20 + encoding);
                        const std::size_t count = std::size_t(original.m_Length) * original.ChannelCount();
                        int acc = 0;
                        for (std::size_t i = 0; i < count; i++)
                        {
                            int v = int(random() % 65536) - 32768;
                            if (encoding == SampleCodec::MuLaw)
                                v = SampleCodecDetail::MuLawTable()[random() % 256];
                            else if (encoding == SampleCodec::ALaw)
                                v = SampleCodecDetail::ALawTable()[random() % 256];
                            else if (encoding == SampleCodec::ADPCM4)
                                v = acc = int8_t(acc + int(random() % 9) - 4);
                            else if (!sixteen)
                                v >>= 8;
                            if (encoding == SampleCodec::PCM7Bit)
                                v &= ~1;
                            const bool companded = encoding == SampleCodec::MuLaw || encoding == SampleCodec::ALaw;
                            // With the negative extreme present, the peak is already full scale,
                            // so the normalising forms scale by one and the volume stays at 64.
                            // Companded data is left out because its tables don't reach -32768.
                            if (i == 5 && !companded)
                                v = sixteen ? -32768 : -128;
                            if (sixteen)
                                original.GetSample16()[i] = int16_t(v);
                            else
                                original.GetSample8()[i] = int8_t(v);
                        }
                        std::ostringstream out;
                        const std::size_t written = codec.WriteSample(out, original);
                        const std::string stored = out.str();
                        ASSERT_EQ(written, stored.size()) << std::hex << codec.ToU32();
                        // The returned count, the bytes in the stream and the predicted size must
                        // all agree.
                        ASSERT_EQ(written, codec.CalculateEncodedSize(original.m_Length)) << std::hex << codec.ToU32();

                        Sample decoded;
                        decoded.m_GlobalVolume = 64;
                        const Bytes bytes(stored.begin(), stored.end());
                        EXPECT_EQ(Read(codec, decoded, bytes, original.m_Length), written) << std::hex << codec.ToU32();
                        EXPECT_EQ(decoded.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo), original.m_Flags)
                            << std::hex << codec.ToU32();
                        EXPECT_EQ(Values(decoded), Values(original)) << std::hex << codec.ToU32();
                        EXPECT_EQ(decoded.m_GlobalVolume, 64) << std::hex << codec.ToU32();
                    }
        // Every viewed combination of the decoder's table.
        EXPECT_EQ(layouts, 99);
    }
    SampleCodecDetail::SetVectorPathsEnabled(true);
}

// The bulk (SSE2) forms of the decoders follow the scalar rule on any bytes: NaN, infinities, values at the
// rounding edges, and the tails after the last full vector.
TEST(SampleCodec, VectorAndScalarDecodersAgree)
{
    std::mt19937 random(7);
    // Room for the widest layout: 203 frames of 64-bit stereo. Narrower layouts read just the
    // front part. 203 is not a multiple of 8, so there is a tail for the scalar code.
    Bytes bytes(8 * 2 * 203);
    for (auto &b : bytes)
        b = uint8_t(random());
    // Some floats at the rounding edges and the special values.
    for (float f :
         {0.5f / 32768, -0.5f / 32768, 1.5f / 32768, -1.5f / 32768, std::nanf(""), 1e30f, -1e30f, 1.0f, -1.0f, 1e-40f})
    {
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        // Rounds down to a multiple of 4, so that the value lands where a 32-bit layout reads a
        // whole float.
        const std::size_t at = 4 * (random() % (bytes.size() / 4));
        std::memcpy(&bytes[at], &bits, 4);
    }
    for (uint8_t depth : {8, 16, 24, 32, 64})
        for (uint8_t channels = 1; channels <= 3; channels++)
            for (uint8_t endian = 0; endian <= 1; endian++)
                for (uint8_t encoding = 0; encoding <= 18; encoding++)
                {
                    const SampleCodec codec(depth, channels, endian, encoding);
                    if (!SampleCodecDetail::IsViewed(codec) || !SampleCodecDetail::CanDecodeViewed(codec))
                        continue;
                    // Sized for stereo and zero-filled, so comparing whole vectors also shows a
                    // mono decoder that writes past its 203 frames.
                    std::vector<int16_t> withVector(2 * 203), withoutVector(2 * 203);
                    uint16_t volume1 = 64, volume2 = 64;
                    SampleCodecDetail::SetVectorPathsEnabled(true);
                    const auto a = SampleCodecDetail::DecodeViewed(codec, bytes.data(), bytes.size(), withVector.data(),
                                                                   203, volume1);
                    SampleCodecDetail::SetVectorPathsEnabled(false);
                    const auto b = SampleCodecDetail::DecodeViewed(codec, bytes.data(), bytes.size(),
                                                                   withoutVector.data(), 203, volume2);
                    EXPECT_EQ(a.consumed, b.consumed) << std::hex << codec.ToU32();
                    EXPECT_EQ(withVector, withoutVector) << std::hex << codec.ToU32();
                }
    SampleCodecDetail::SetVectorPathsEnabled(true);
}

TEST(SampleCodec, CopyFloatToInt16FillsOneChannel)
{
    const float left[] = {0.25f, -1.0f, 3.0f};
    int16_t frames[6] = {};
    // Two channels, three frames, channel 1: the values go to slots 1, 3 and 5, and the other
    // channel keeps its zeros. 0.25 * 32768 = 8192, while 3.0 is clamped to 32767.
    SampleCodec::CopyFloatToInt16(frames, left, 2, 3, 1);
    EXPECT_EQ(std::vector<int16_t>(frames, frames + 6), (std::vector<int16_t>{0, 8192, 0, -32768, 0, 32767}));
}
