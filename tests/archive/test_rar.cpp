#include "ArchiveTestUtil.h"
#include "archive/RarArchive.h"

#include <gtest/gtest.h>

namespace zik::test
{

TEST(RarArchive, ListsAndExtractsStoredMembersFromMemory)
{
    const std::string big(9000, 'R');
    const Bytes file = MakeRar({{"readme.nfo", "hello"}, {"tune.xm", big}});
    CRarArchive rar(CursorOver(file));
    ASSERT_TRUE(rar.IsArchive());
    ASSERT_EQ(rar.size(), 2u);
    EXPECT_EQ(rar[0].name, u"readme.nfo");
    EXPECT_EQ(rar[1].name, u"tune.xm");
    EXPECT_EQ(rar[1].size, big.size());
    EXPECT_EQ(Extract(rar, 1), big);
    EXPECT_EQ(Extract(rar, 0), "hello");
    EXPECT_FALSE(rar.ExtractFile(2));
    // libarchive gives no access to the archive comment.
    EXPECT_TRUE(rar.GetComment().empty());
}

TEST(RarArchive, TruncatedMemberDoesNotExtract)
{
    const std::string data(500, 'c');
    Bytes file = MakeRar({{"a.mod", "small"}, {"b.it", data}});
    file.resize(file.size() - 7 - 100); // the end block and the last 100 data bytes are gone
    CRarArchive rar(CursorOver(file));
    // The listing breaks off with an error, which lists nothing at all.
    EXPECT_FALSE(rar.IsArchive());
}

TEST(RarArchive, NeedsTheMagic)
{
    Bytes file = MakeRar({{"a.it", "x"}});
    file[0] = 'r';
    EXPECT_FALSE(CRarArchive(CursorOver(file)).IsArchive());
    const Bytes cut(file.begin(), file.begin() + 4);
    EXPECT_FALSE(CRarArchive(CursorOver(cut)).IsArchive());
}

} // namespace zik::test
