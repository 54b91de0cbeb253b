/*
 * Checks gzip recognition, listing and extraction on intact fixtures and on ones whose header,
 * length or trailer was altered after building.
 */
#include "ArchiveTestUtil.h"
#include "archive/GzipArchive.h"

#include <gtest/gtest.h>

namespace zik::test
{

TEST(GzipArchive, ExtractsItsSingleUnnamedEntry)
{
    const std::string data(5000, 'x');
    const Bytes file = MakeGzip(data + "tail");
    CGzipArchive gzip(CursorOver(file));
    ASSERT_TRUE(gzip.IsArchive());
    ASSERT_EQ(gzip.size(), 1u);
    EXPECT_TRUE(gzip[0].name.empty());
    EXPECT_EQ(gzip[0].size, 0u);
    EXPECT_EQ(gzip[0].type, ArchiveEntry::TypeFile);
    EXPECT_TRUE(gzip.GetComment().empty());
    EXPECT_EQ(Extract(gzip, 0), data + "tail");
    EXPECT_FALSE(gzip.ExtractFile(1));
}

// 0x1E sets bits 0x02, 0x04, 0x08 and 0x10. If one field were not passed over in full, inflating
// would start at the wrong byte.
TEST(GzipArchive, OptionalHeaderFieldsAreSkipped)
{
    // FEXTRA, FNAME, FCOMMENT and FHCRC together; the stored name is not listed.
    const Bytes file = MakeGzip("module data", 0x1E);
    CGzipArchive gzip(CursorOver(file));
    ASSERT_TRUE(gzip.IsArchive());
    EXPECT_TRUE(gzip[0].name.empty());
    EXPECT_EQ(Extract(gzip, 0), "module data");
}

TEST(GzipArchive, RecognisedFromNineteenBytesOnWithoutReservedFlags)
{
    Bytes file = MakeGzip("");
    ASSERT_EQ(file.size(), 20u); // an empty deflate stream is two bytes
    // The 20 bytes are 10 of header, 2 of deflate stream and 8 of trailer; 19 are still
    // recognised, 18 no longer.
    file.pop_back();
    EXPECT_TRUE(CGzipArchive(CursorOver(file)).IsArchive());
    file.pop_back();
    EXPECT_FALSE(CGzipArchive(CursorOver(file)).IsArchive());

    Bytes reserved = MakeGzip("abc");
    // Byte 3 holds the flags and byte 2 the method, 8 for deflate; either change alone must be
    // refused.
    reserved[3] = 0x20;
    EXPECT_FALSE(CGzipArchive(CursorOver(reserved)).IsArchive());
    Bytes method = MakeGzip("abc");
    method[2] = 7;
    EXPECT_FALSE(CGzipArchive(CursorOver(method)).IsArchive());
}

TEST(GzipArchive, RejectsDamagedOrLyingTrailers)
{
    const std::string data(3000, 'm');
    struct Case
    {
        const char *what;
        void (*damage)(Bytes &);
    };
    // The trailer is the last eight bytes: CRC at size - 8, length at size - 4. The last case
    // removes four bytes just before it, so CRC and length stay right while the stream is
    // incomplete.
    const Case cases[] = {
        {"wrong CRC", [](Bytes &b) { b[b.size() - 8] ^= 1; }},
        {"size 0", [](Bytes &b) { PutLE32(b, b.size() - 4, 0); }},
        {"size too large", [](Bytes &b) { PutLE32(b, b.size() - 4, GetLE32(b, b.size() - 4) + 1); }},
        {"size too small", [](Bytes &b) { PutLE32(b, b.size() - 4, GetLE32(b, b.size() - 4) - 1); }},
        // A few bytes must not be able to claim gigabytes.
        {"size absurd", [](Bytes &b) { PutLE32(b, b.size() - 4, 0xFFFFFFF0u); }},
        {"stream cut", [](Bytes &b) { b.erase(b.end() - 12, b.end() - 8); }},
    };
    for (const Case &c : cases)
    {
        Bytes file = MakeGzip(data);
        c.damage(file);
        CGzipArchive gzip(CursorOver(file));
        ASSERT_TRUE(gzip.IsArchive()) << c.what;
        EXPECT_FALSE(gzip.ExtractFile(0)) << c.what;
    }
}

} // namespace zik::test
