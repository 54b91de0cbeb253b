/*
 * Checks that TempFile gives any cursor's data a path on disk. Data in memory is written to a new
 * file that the object owns and deletes, while a cursor over a named file yields that file's own
 * path and leaves it alone. A failed write must leave neither a file nor a path.
 */
#include "common/TempFile.h"

#include "common/FileStreams.h"

#include "FileTestFolder.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace zik
{
namespace
{

using TempFiles = test::FileTestFolder;

std::vector<std::byte> Pattern(std::size_t n)
{
    std::vector<std::byte> data(n);
    // The pattern repeats every 253 bytes, which does not line up with blocks of a power-of-two
    // size, so a repeated or misplaced block would show in the comparison.
    for (std::size_t i = 0; i < n; i++)
        data[i] = static_cast<std::byte>(i % 253);
    return data;
}

TEST_F(TempFiles, MemoryDataGoesToAPrivateFileThatIsDeletedAfterwards)
{
    const std::vector<std::byte> data = Pattern(100000);
    FileCursor f(data.data(), data.data() + data.size());
    f.Seek(500);
    std::filesystem::path written;
    {
        TempFile temp(f, u"mp3");
        ASSERT_TRUE(temp.IsValid());
        EXPECT_TRUE(temp.OwnsFile());
        written = temp.GetPath().ToStdPath();
        EXPECT_EQ(written.parent_path(), Folder());
        EXPECT_EQ(written.filename().string().rfind("Quaviro", 0), 0u);
        EXPECT_EQ(written.extension(), ".mp3");
        struct stat info;
        // lstat does not follow links, so a symbolic link at this path would fail the regular-file
        // check.
        ASSERT_EQ(::lstat(written.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // The whole data, from the start, whatever the cursor's position was.
        const std::string content = ReadFile(written);
        ASSERT_EQ(content.size(), data.size());
        EXPECT_EQ(std::memcmp(content.data(), data.data(), data.size()), 0);
        EXPECT_EQ(f.Tell(), data.size());
    }
    EXPECT_FALSE(std::filesystem::exists(written));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(TempFiles, EmptyDataGivesAnEmptyFile)
{
    FileCursor f(static_cast<const std::byte *>(nullptr), nullptr);
    TempFile temp(f);
    ASSERT_TRUE(temp.IsValid());
    EXPECT_EQ(std::filesystem::file_size(temp.GetPath().ToStdPath()), 0u);
    EXPECT_EQ(temp.GetPath().ToStdPath().extension(), ".tmp");
}

TEST_F(TempFiles, ANamedFileGivesItsOwnPathAndIsKept)
{
    WriteFile("sample.wav", "RIFF....");
    FileSource source(PathOf("sample.wav"));
    FileCursor f = MakeFileCursor(source);
    {
        TempFile temp(f);
        EXPECT_EQ(temp.GetPath(), PathOf("sample.wav"));
        EXPECT_FALSE(temp.OwnsFile());
        // The move empties the source's path, so just one of the two objects refers to the file.
        TempFile moved = std::move(temp);
        EXPECT_EQ(moved.GetPath(), PathOf("sample.wav"));
        EXPECT_TRUE(temp.GetPath().empty());
    }
    EXPECT_TRUE(std::filesystem::exists(Folder() / "sample.wav"));
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(TempFiles, AFailedWriteLeavesNoFileAndAnEmptyPath)
{
    // A file size limit makes the second block's write fail, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Only the soft limit is lowered, so the old value can be set again without extra rights. The
    // 200000 bytes cannot fit into 70000.
    limited.rlim_cur = 70000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::vector<std::byte> data = Pattern(200000);
    FileCursor f(data.data(), data.data() + data.size());
    // The file is written during construction, so the limit has to be in force here and can be
    // lifted straight afterwards.
    TempFile temp(f);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(temp.IsValid());
    EXPECT_FALSE(temp.OwnsFile());
    EXPECT_TRUE(Entries().empty());
}

} // namespace
} // namespace zik
