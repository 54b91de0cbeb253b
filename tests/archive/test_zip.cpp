/*
 * Builds small ZIP images in memory and checks what CZipArchive makes of them: the listing, the
 * decoding of names and comments, extraction, and the refusal of bad input. MakeZip produces the
 * bytes, CursorOver presents them to the archive and Extract gives a member's content as a string.
 * Three of the damaged cases alter a copy of one good image, so the archive still opens and only
 * extraction fails.
 */
#include "ArchiveTestUtil.h"
#include "archive/ZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zik::test
{

TEST(ZipArchive, ListsAndExtractsMembers)
{
    const std::string big(20000, 'q');
    const Bytes file = MakeZip({{"a.xm", "first"}, {"dir/b.mod", big}, {"empty.txt", ""}});
    CZipArchive zip(CursorOver(file));
    ASSERT_TRUE(zip.IsArchive());
    ASSERT_EQ(zip.size(), 3u);
    EXPECT_EQ(zip[0].name, u"a.xm");
    EXPECT_EQ(zip[1].name, u"dir/b.mod");
    EXPECT_EQ(zip[1].size, big.size());
    EXPECT_EQ(zip.at(2).size, 0u);
    EXPECT_THROW(zip.at(3), std::out_of_range);
    EXPECT_EQ(Extract(zip, 1), big);
    EXPECT_EQ(Extract(zip, 0), "first");
    EXPECT_FALSE(zip.ExtractFile(3));
    EXPECT_TRUE(zip.GetComment().empty());
}

TEST(ZipArchive, CommentIsUtf8WhenWellFormedElseCodePage437)
{
    // A lone 0x82 is a UTF-8 continuation byte, so the comment is not well formed and is read as
    // code page 437, where 0x82 is é.
    const Bytes cp437 = MakeZip({{"a.it", "x"}}, {.comment = "\x82"});
    EXPECT_EQ(CZipArchive(CursorOver(cp437)).GetComment(), u"é");
    const Bytes utf8 = MakeZip({{"a.it", "x"}}, {.comment = "caf\xC3\xA9"});
    EXPECT_EQ(CZipArchive(CursorOver(utf8)).GetComment(), u"café");
}

TEST(ZipArchive, NamesDecodeByTheirFlagAndAreCutTo255Bytes)
{
    const Bytes dos = MakeZip({{"\x82.xm", "x"}});
    EXPECT_EQ(CZipArchive(CursorOver(dos))[0].name, u"é.xm");
    const Bytes utf8 = MakeZip({{"\xC3\xA9.xm", "x"}}, {.utf8Names = true});
    EXPECT_EQ(CZipArchive(CursorOver(utf8))[0].name, u"é.xm");
    const Bytes longName = MakeZip({{std::string(300, 'n'), "x"}});
    EXPECT_EQ(CZipArchive(CursorOver(longName))[0].name, ustring(255, u'n'));
}

// Where the central directory and the local header state the member's size.
void SetStatedSize(Bytes &file, std::uint32_t size)
{
    // Steps byte by byte because the headers have no fixed alignment; the bound keeps the
    // four-byte write at i + 24 inside the file.
    for (std::size_t i = 0; i + 30 < file.size(); i++)
    {
        const std::uint32_t tag = GetLE32(file, i);
        if (tag == 0x04034B50)
            PutLE32(file, i + 22, size);
        else if (tag == 0x02014B50)
            PutLE32(file, i + 24, size);
    }
}

TEST(ZipArchive, DamagedLyingOrEncryptedMembersDoNotExtract)
{
    const std::string data(4000, 'd');
    // Stored, so the member's text stands verbatim in the file and can be searched for; a miss
    // would give good.size().
    const Bytes good = MakeZip({{"song.it", data}}, {.stored = true});
    const std::size_t payload = std::search(good.begin(), good.end(), data.begin(), data.end()) - good.begin();
    ASSERT_LT(payload, good.size());
    {
        CZipArchive zip(CursorOver(good));
        EXPECT_EQ(Extract(zip, 0), data);
    }

    struct Case
    {
        const char *what;
        Bytes file;
    };
    std::vector<Case> cases;
    cases.push_back({"corrupt data", good});
    // One flipped content byte leaves the headers and stated sizes as they were.
    cases.back().file[payload + 100] ^= 0xFF;
    cases.push_back({"size stated larger", good});
    // States 4010 bytes for a member that holds 4000.
    SetStatedSize(cases.back().file, static_cast<std::uint32_t>(data.size() + 10));
    cases.push_back({"size absurd", good});
    SetStatedSize(cases.back().file, 0xFFFFFFF0u);
    cases.push_back({"encrypted", MakeZip({{"song.it", data}}, {.password = "secret"})});
    for (Case &c : cases)
    {
        CZipArchive zip(CursorOver(c.file));
        ASSERT_TRUE(zip.IsArchive()) << c.what;
        EXPECT_FALSE(zip.ExtractFile(0)) << c.what;
        EXPECT_FALSE(zip.GetOutputFile().IsValid()) << c.what;
    }
}

TEST(ZipArchive, NotAZip)
{
    const Bytes junk(100, 0x50);
    CZipArchive zip(CursorOver(junk));
    EXPECT_FALSE(zip.IsArchive());
    EXPECT_FALSE(zip.ExtractFile(0));
}

} // namespace zik::test
