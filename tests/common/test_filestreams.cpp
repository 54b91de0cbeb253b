#include "common/BinaryIO.h"
#include "common/FileCursor.h"

#include "FileTestStreams.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace zik
{
namespace
{

TEST(BinaryIO, LittleEndianRoundTrip)
{
    std::stringstream s;
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint8_t{0x01}));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint16_t{0x0302}));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint32_t{0x07060504}));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint64_t{0x0F0E0D0C0B0A0908}));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::int16_t{-2}));
    const std::string bytes = s.str();
    ASSERT_EQ(bytes.size(), 17u);
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(bytes[i], static_cast<char>(i + 1));
    EXPECT_EQ(bytes.substr(15), "\xFE\xFF");

    std::uint8_t a = 0;
    std::uint16_t b = 0;
    std::uint32_t c = 0;
    std::uint64_t d = 0;
    std::int16_t e = 0;
    EXPECT_TRUE(BinaryIO::GetLE(s, a) && BinaryIO::GetLE(s, b) && BinaryIO::GetLE(s, c) && BinaryIO::GetLE(s, d));
    EXPECT_TRUE(BinaryIO::GetLE(s, e));
    EXPECT_EQ(a, 0x01u);
    EXPECT_EQ(b, 0x0302u);
    EXPECT_EQ(c, 0x07060504u);
    EXPECT_EQ(d, 0x0F0E0D0C0B0A0908u);
    EXPECT_EQ(e, -2);
    // Nothing left: the read fails and the value stays.
    EXPECT_FALSE(BinaryIO::GetLE(s, c));
    EXPECT_EQ(c, 0x07060504u);
}

TEST(BinaryIO, VarIntLengthsMatchTheCursorsReader)
{
    struct Case
    {
        std::uint32_t value;
        std::size_t length;
    };
    const Case cases[] = {{0, 1},        {0x7F, 1},     {0x80, 2},       {0x3FFF, 2},     {0x4000, 3},
                          {0x1FFFFF, 3}, {0x200000, 4}, {0x0FFFFFFF, 4}, {0x10000000, 5}, {0xFFFFFFFF, 5}};
    for (const Case &c : cases)
    {
        std::ostringstream s;
        std::size_t count = 0;
        EXPECT_TRUE(BinaryIO::WriteVarIntCounted(s, c.value, count));
        const std::string bytes = s.str();
        EXPECT_EQ(count, c.length) << c.value;
        ASSERT_EQ(bytes.size(), c.length);
        FileCursor f(bytes.data(), bytes.data() + bytes.size());
        std::uint32_t back = 0;
        EXPECT_TRUE(f.ReadVarInt(back));
        EXPECT_EQ(back, c.value);
    }
    std::ostringstream s;
    IO::WriteVarInt(s, 0x200000);
    EXPECT_EQ(s.str(), std::string("\x81\x80\x80\x00", 4));
}

TEST(BinaryIO, PositionsAndSeekability)
{
    std::stringstream s("0123456789");
    EXPECT_TRUE(BinaryIO::SetReadPos(s, 4));
    EXPECT_TRUE(BinaryIO::MoveReadPos(s, -1));
    EXPECT_EQ(BinaryIO::ReadPos(s), 3u);
    EXPECT_TRUE(BinaryIO::IsSeekable(s));
    EXPECT_EQ(BinaryIO::ReadPos(s), 3u);
    char buf[20];
    EXPECT_EQ(BinaryIO::ReadRaw(s, buf, sizeof(buf)), 7u);
    EXPECT_EQ(BinaryIO::ReadRaw(s, buf, sizeof(buf)), 0u);
    s.clear();
    EXPECT_TRUE(BinaryIO::SetReadPosToEnd(s));
    EXPECT_EQ(BinaryIO::ReadPos(s), 10u);
    EXPECT_TRUE(BinaryIO::SetWritePosToEnd(s));
    EXPECT_TRUE(BinaryIO::PutBytes(s, "ab", 2));
    EXPECT_EQ(BinaryIO::WritePos(s), 12u);
    EXPECT_TRUE(BinaryIO::SetWritePos(s, 0));
    EXPECT_TRUE(BinaryIO::PutLE(s, std::uint8_t{'X'}));
    EXPECT_EQ(s.str(), "X123456789ab");

    test::CountingStreamBuf pipe(std::vector<char>(10, 'p'), false);
    std::istream unseekable(&pipe);
    EXPECT_FALSE(BinaryIO::IsSeekable(unseekable));
    EXPECT_TRUE(unseekable.good());
}

TEST(BinaryIO, ClampToUInt32)
{
    EXPECT_EQ(ClampToUInt32(-1), 0u);
    EXPECT_EQ(ClampToUInt32(0x100000000ll), 0xFFFFFFFFu);
    EXPECT_EQ(ClampToUInt32(0xFFFFFFFFll), 0xFFFFFFFFu);
    EXPECT_EQ(ClampToUInt32(1234), 1234u);
}

} // namespace
} // namespace zik
