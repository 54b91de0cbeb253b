/*
 * Checks how an ASIO driver's result codes become exceptions and how samples convert between
 * driver byte layouts and application integers or floats. The edge-case tests mostly use two small
 * helpers that push a single sample in one direction and check that the type was accepted, so the
 * expectations compare plain values or bytes. The last test sends 16-bit samples through a list of
 * driver types and back, then confirms that a DSD type is refused with both buffers unchanged.
 */
#include "asio/ASIOErrors.h"
#include "asio/ASIOSampleConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

using namespace ASIO::Modern::v2_3_3;
namespace ST = ASIO::Core::v2_3_3::SampleType;

TEST(ASIOErrors, ResultCodesBecomeTheirExceptions)
{
    EXPECT_NO_THROW(CheckResult(0));
    EXPECT_THROW(CheckResult(-994), std::bad_alloc);
    try
    {
        CheckResult(-995);
        FAIL();
    }
    catch (const Error &e)
    {
        EXPECT_STREQ(e.what(), "ASIO Error NoClock");
        EXPECT_EQ(e.code, -995);
    }
    // The same -994 that CheckResult turns into std::bad_alloc arrives here as an Error, so a
    // handler for Error alone is enough only with CheckResultAsError.
    try
    {
        CheckResultAsError(-994);
        FAIL();
    }
    catch (const Error &e)
    {
        EXPECT_STREQ(e.what(), "ASIO Error NoMemory");
    }
    // A driver answering "success" instead of "OK" fails the call.
    EXPECT_THROW(CheckResult(0x3F4847A0), Error);
    EXPECT_STREQ(Error(0x3F4847A0).what(), "ASIO Error SUCCESS");
    // A code with no known name keeps the prefix and leaves the rest empty.
    EXPECT_STREQ(Error(1).what(), "ASIO Error ");
}

namespace
{

template <typename App>
App Record(ASIOSampleType type, std::vector<std::uint8_t> bytes)
{
    // Starts at zero, so a refused type gives a defined value besides the failed expectation.
    App out{};
    EXPECT_TRUE(ConvertFromASIO<App>(type, bytes.data(), &out, 1, 1));
    return out;
}

template <typename App>
std::vector<std::uint8_t> Play(ASIOSampleType type, App sample)
{
    // The length comes from the type, so comparing with a literal also checks SampleTypeBytes: 3
    // bytes for Int24LSB, for example.
    std::vector<std::uint8_t> bytes(SampleTypeBytes(type));
    EXPECT_TRUE(ConvertToASIO<App>(type, &sample, 1, bytes.data(), 1));
    return bytes;
}

std::vector<std::uint8_t> LE32(std::int32_t v)
{
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

} // namespace

TEST(ASIOSampleConvert, RecordingEdgeCases)
{
    // The 24 bits land at the top of the 32-bit result: 0xFFFFFF becomes 0xFFFFFF00, which is
    // -256, not -1.
    EXPECT_EQ(Record<std::int32_t>(ST::Int24LSB, {0xFF, 0xFF, 0xFF}), -256);
    EXPECT_EQ(Record<std::int32_t>(ST::Int24MSB, {0x80, 0x00, 0x00}), std::numeric_limits<std::int32_t>::min());
    // The container is wider than its 16 valid bits, so a value can lie out of range. 65536 clamps
    // to 32767; keeping just the low 16 bits would give 0.
    EXPECT_EQ(Record<std::int16_t>(ST::Int32LSB16, LE32(65536)), 32767);
    EXPECT_EQ(Record<std::int16_t>(ST::Int32LSB16, LE32(-32769)), -32768);
    // The upper 16 of the 24 valid bits are kept and 0x56 is dropped.
    EXPECT_EQ(Record<std::int16_t>(ST::Int32LSB24, LE32(0x123456)), 0x1234);
    EXPECT_EQ(Record<std::int16_t>(ST::Int16MSB, {0x12, 0x34}), 0x1234);
    // Full scale is ±1.0.
    EXPECT_EQ(Record<double>(ST::Int32LSB, LE32(1 << 30)), 0.5);
    EXPECT_EQ(Record<float>(ST::Int16LSB, {0x00, 0x80}), -1.0f);
    // Float to float is not scaled, only byte-reversed and widened.
    const float value = 0.3f;
    std::uint32_t raw;
    std::memcpy(&raw, &value, 4);
    // Shifting the highest byte out first builds the big-endian layout whatever the host's byte
    // order.
    EXPECT_EQ(Record<double>(ST::Float32MSB, {std::uint8_t(raw >> 24), std::uint8_t(raw >> 16), std::uint8_t(raw >> 8),
                                              std::uint8_t(raw)}),
              static_cast<double>(value));
}

TEST(ASIOSampleConvert, PlaybackEdgeCases)
{
    // Narrowing rounds toward zero.
    EXPECT_EQ(Play<std::int32_t>(ST::Int16LSB, -1), (std::vector<std::uint8_t>{0, 0}));
    // -65537 / 65536 is just below -1 and becomes -1, bytes FF FF. An arithmetic shift would round
    // down to -2.
    EXPECT_EQ(Play<std::int32_t>(ST::Int16LSB, -65537), (std::vector<std::uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(Play<float>(ST::Int32LSB, 0.5f), LE32(1 << 30));
    // 1.0 scales to 2147483648, one above the largest int32, so it saturates; -1.0 fits exactly.
    EXPECT_EQ(Play<float>(ST::Int32LSB, 1.0f), LE32(std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(Play<float>(ST::Int32LSB, -1.0f), LE32(std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ(Play<double>(ST::Int32LSB, 0.25), LE32(1 << 29));
    // Unlike 1.0, which saturates, NaN, infinity and huge values turn into silence rather than a
    // full-scale click.
    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), 1e30f})
    {
        EXPECT_EQ(Play<float>(ST::Int32LSB, bad), LE32(0)) << bad;
        EXPECT_EQ(Play<float>(ST::Int24LSB, bad), (std::vector<std::uint8_t>{0, 0, 0})) << bad;
    }
    EXPECT_EQ(Play<std::int16_t>(ST::Int24MSB, -2), (std::vector<std::uint8_t>{0xFF, 0xFE, 0x00}));
    // A 20-bit value sits at the low end of its container, so 12 bits go: -4096 / 4096 = -1, with
    // the sign filling all 32 bits.
    EXPECT_EQ(Play<std::int32_t>(ST::Int32LSB20, -4096), LE32(-1));
    EXPECT_EQ(PivotFromFloat(0.5f / 2147483648.0f), 1); // halves away from zero
    EXPECT_EQ(PivotFromFloat(-0.5 / 2147483648.0), -1);
}

// Each listed type holds at least 16 significant bits, so an int16 sample must come back exactly,
// extremes included.
TEST(ASIOSampleConvert, EveryTypeRoundTripsThroughThePivotAndOthersAreLeftAlone)
{
    const ASIOSampleType types[] = {ST::Int16MSB,   ST::Int24MSB,   ST::Int32MSB,   ST::Float32MSB, ST::Float64MSB,
                                    ST::Int32MSB16, ST::Int32MSB18, ST::Int32MSB20, ST::Int32MSB24, ST::Int16LSB,
                                    ST::Int24LSB,   ST::Int32LSB,   ST::Float32LSB, ST::Float64LSB, ST::Int32LSB16,
                                    ST::Int32LSB18, ST::Int32LSB20, ST::Int32LSB24};
    const std::int16_t samples[] = {0, 1, -1, 12345, -32768, 32767};
    for (ASIOSampleType type : types)
    {
        // Interleaved stereo in, one channel out and back: the second channel of the result stays untouched.
        std::vector<std::int16_t> app;
        for (std::int16_t s : samples)
            app.insert(app.end(), {s, 777});
        std::vector<std::uint8_t> channel(SampleTypeBytes(type) * std::size(samples));
        ASSERT_TRUE(ConvertToASIO<std::int16_t>(type, app.data(), 2, channel.data(), std::size(samples)));
        // Prefilled with the 777 that app carries in its second channel, so one comparison covers
        // both the samples and the stride: a write to the wrong channel would replace a marker.
        std::vector<std::int16_t> back(app.size(), 777);
        // Count and stride change places between the two directions: the stride follows the
        // application buffer in ConvertToASIO but comes last here.
        ASSERT_TRUE(ConvertFromASIO<std::int16_t>(type, channel.data(), back.data(), std::size(samples), 2));
        EXPECT_EQ(back, app) << "type " << type;
    }
    std::vector<float> app(4, 1.0f);
    std::vector<std::uint8_t> dsd(4, 0xAA);
    EXPECT_FALSE(ConvertToASIO<float>(ST::DSDInt8LSB1, app.data(), 1, dsd.data(), 4));
    EXPECT_FALSE(ConvertFromASIO<float>(ST::DSDInt8LSB1, dsd.data(), app.data(), 4, 1));
    EXPECT_EQ(dsd, std::vector<std::uint8_t>(4, 0xAA));
    EXPECT_EQ(app, std::vector<float>(4, 1.0f));
}
