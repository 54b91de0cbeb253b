/*
 * Tests how one archive object picks a format reader and then an entry worth loading. The choice
 * goes by the extension list first, then by size among entries that are not text, and -1 means
 * that nothing fits. The chosen index is handed on to extraction, where -1 cast to size_t would
 * become a huge index.
 */
#include "ArchiveTestUtil.h"
#include "archive/Unarchiver.h"

#include <gtest/gtest.h>

namespace zik::test
{

namespace
{

const std::vector<std::string> ModuleExtensions = {"it", "xm", "s3m", "mod", "zikm", "umx", "mdz"};

} // namespace

TEST(Unarchiver, ChoosesTheFirstModuleEntry)
{
    // The text file is about a hundred times larger, so size must not count while a module
    // extension is present.
    const Bytes file = MakeZip({{"readme.txt", std::string(1 << 20, ' ')}, {"song.it", std::string(10240, 'i')}});
    CUnarchiver unarchiver(CursorOver(file));
    ASSERT_TRUE(unarchiver.IsArchive());
    const auto chosen = unarchiver.ChooseEntry(ModuleExtensions);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(unarchiver.FindBestFile(ModuleExtensions), 1);
    ASSERT_TRUE(unarchiver.ExtractFile(static_cast<std::size_t>(chosen)));
    EXPECT_EQ(unarchiver.GetOutputFile().GetLength(), 10240u);

    // Both names match: the upper-case extension counts, and the earlier entry wins.
    const Bytes cases = MakeZip({{"A.XM", "x"}, {"b.mod", "y"}});
    EXPECT_EQ(CUnarchiver(CursorOver(cases)).ChooseEntry(ModuleExtensions), 0);
}

TEST(Unarchiver, FallsBackToTheLargestNonTextEntry)
{
    // On equal sizes the later entry wins, hence 1. In the next archive huge.txt has 900 bytes but
    // is passed over as text, which leaves big with 300.
    const Bytes sameSize = MakeZip({{"data.bin", std::string(100, 'a')}, {"other.dat", std::string(100, 'b')}});
    EXPECT_EQ(CUnarchiver(CursorOver(sameSize)).ChooseEntry(ModuleExtensions), 1);
    const Bytes larger =
        MakeZip({{"big", std::string(300, 'a')}, {"small.dat", "b"}, {"huge.txt", std::string(900, 'c')}});
    EXPECT_EQ(CUnarchiver(CursorOver(larger)).ChooseEntry(ModuleExtensions), 0);
    const Bytes texts = MakeZip({{"file.nfo", "n"}, {"file.diz", "d"}});
    EXPECT_EQ(CUnarchiver(CursorOver(texts)).ChooseEntry(ModuleExtensions), -1);
}

TEST(Unarchiver, AsksTheReadersInOrderAndFallsBackToNoArchive)
{
    struct Case
    {
        const char *what;
        Bytes file;
        std::string content;
    };
    const Case cases[] = {
        {"zip", MakeZip({{"a.mod", "zipped"}}), "zipped"},
        {"lha", MakeLha({{"a.mod", "lha'd"}}), "lha'd"},
        {"gzip", MakeGzip("gzipped"), "gzipped"},
        {"rar", MakeRar({{"a.mod", "rarred"}}), "rarred"},
    };
    for (const Case &c : cases)
    {
        CUnarchiver unarchiver(CursorOver(c.file));
        ASSERT_TRUE(unarchiver.IsArchive()) << c.what;
        // The gzip entry is unnamed with size 0, chosen by the size rule.
        const auto chosen = unarchiver.ChooseEntry(ModuleExtensions);
        ASSERT_EQ(chosen, 0) << c.what;
        EXPECT_EQ(Extract(unarchiver, 0), c.content) << c.what;
    }

    const Bytes plain(2000, 'M');
    CUnarchiver none(CursorOver(plain));
    // With no reader found, the object can still be asked and answers with empty, 0, -1 or false.
    EXPECT_FALSE(none.IsArchive());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.ChooseEntry(ModuleExtensions), -1);
    EXPECT_FALSE(none.ExtractFile(0));
    EXPECT_TRUE(none.GetComment().empty());
}

TEST(Unarchiver, ZipWinsOverRar)
{
    // A RAR archive with a zip appended: both magics are there, zip is asked first.
    Bytes file = MakeRar({{"r.mod", "rar"}});
    const Bytes zip = MakeZip({{"z.mod", "zip"}}, {.comment = "from zip"});
    // The offsets inside the zip count from its own first byte, so reading the member right means
    // allowing for the RAR bytes in front.
    file.insert(file.end(), zip.begin(), zip.end());
    CUnarchiver unarchiver(CursorOver(file));
    ASSERT_TRUE(unarchiver.IsArchive());
    EXPECT_EQ(unarchiver[0].name, u"z.mod");
    EXPECT_EQ(unarchiver.GetComment(), u"from zip");
    EXPECT_EQ(Extract(unarchiver, 0), "zip");
}

} // namespace zik::test
