/*
 * Checks LHA listing, name decoding and extraction on stored level-0 members.
 */
#include "ArchiveTestUtil.h"
#include "archive/LhaArchive.h"

#include <gtest/gtest.h>

namespace zik::test
{

TEST(LhaArchive, ListsAndExtractsStoredMembers)
{
    const std::string big(10000, 'L');
    const Bytes file = MakeLha({{"song.s3m", "s3m data"}, {"\xE9t\xE9.mod", big}});
    CLhaArchive lha(CursorOver(file));
    ASSERT_TRUE(lha.IsArchive());
    ASSERT_EQ(lha.size(), 2u);
    EXPECT_EQ(lha[0].name, u"song.s3m");
    EXPECT_EQ(lha[0].size, 8u);
    EXPECT_EQ(lha[1].name, u"été.mod"); // ISO-8859-1
    // Extracted out of order, so reaching an entry must not depend on having read those before it.
    EXPECT_EQ(Extract(lha, 1), big);
    EXPECT_EQ(Extract(lha, 0), "s3m data");
    EXPECT_FALSE(lha.ExtractFile(2));
    EXPECT_TRUE(lha.GetComment().empty());
}

// The header states ten bytes but five are stored: the listing repeats the stated size, and only
// extraction fails.
TEST(LhaArchive, DataShorterThanStatedFails)
{
    const Bytes file = MakeLha({{"short.it", "12345", "-lh0-", 10}});
    CLhaArchive lha(CursorOver(file));
    ASSERT_TRUE(lha.IsArchive());
    EXPECT_EQ(lha[0].size, 10u);
    EXPECT_FALSE(lha.ExtractFile(0));
}

TEST(LhaArchive, NotAnLhaArchive)
{
    // 0x2D is '-', so the filler has the dashes that surround a method such as -lh0- but no method
    // between them.
    const Bytes junk(64, 0x2D);
    EXPECT_FALSE(CLhaArchive(CursorOver(junk)).IsArchive());
    EXPECT_FALSE(CLhaArchive(CursorOver(MakeGzip("abc"))).IsArchive());
}

// Names lose the path up to the backslash, which leaves nothing for the directory itself.
TEST(LhaArchive, DirectoryIsListedWithoutName)
{
    const Bytes file = MakeLha({{"sub\\", "", "-lhd-"}, {"sub\\a.it", "it"}});
    CLhaArchive lha(CursorOver(file));
    ASSERT_EQ(lha.size(), 2u);
    EXPECT_TRUE(lha[0].name.empty());
    EXPECT_EQ(lha[0].size, 0u);
    EXPECT_FALSE(lha.ExtractFile(0));
    EXPECT_EQ(lha[1].name, u"a.it");
    EXPECT_EQ(Extract(lha, 1), "it");
}

} // namespace zik::test
