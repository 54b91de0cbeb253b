/*
 * Tests filename cleaning, file type filter strings, the program and temporary folders, and
 * recursive folder removal against the real file system of a Linux machine. TreeTest gives the
 * removal tests a private temporary folder, where they build files, folders and links with
 * std::filesystem, then check both what RemoveDirectoryTree returned and what is left on disk.
 * Paths pass between the two path types through FromStdPath and ToStdPath.
 */
#include "common/PathFileTypes.h"
#include "common/PathUtils.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace zik
{
namespace
{

namespace fs = std::filesystem;

TEST(PathUtilsTest, ReplaceInvalidFilenameChars)
{
    EXPECT_EQ(ReplaceInvalidFilenameChars(ustring(u"a:b?c")), u"a_b_c");
    // Nine invalid characters give nine dashes, one for one; the dot is kept.
    EXPECT_EQ(ReplaceInvalidFilenameChars(ustring(u"\"*/:<>?\\|ok.it"), u'-'), u"---------ok.it");

    ustring inPlace = u"tuning <A|B>";
    ReplaceInvalidFilenameChars(inPlace);
    EXPECT_EQ(inPlace, u"tuning _A_B_");

    // A const string cannot be changed in place, so the result comes back as a new string.
    const ustring untouched = u"x/y";
    EXPECT_EQ(ReplaceInvalidFilenameChars(untouched, u'+'), u"x+y");
    EXPECT_EQ(untouched, u"x/y");
}

TEST(PathUtilsTest, FileTypeFilters)
{
    const std::vector<FileTypeInfo> types = {
        {u"AB", u"A or B files", {}, {u"a", u"b"}, {}},
        {u"C", u"", {}, {u"c"}, {}},
        {u"", u"no short name", {}, {u"skipped"}, {}},
        {u"none", u"no extensions", {}, {}, {}},
    };
    // Each extension brings its own leading semicolon, so a list without extensions gives an empty
    // string.
    EXPECT_EQ(FileTypesToWildcards({types[0], types[1]}), u";*.a;*.b;*.c");
    EXPECT_EQ(FileTypesToWildcards({types[3]}), u"");
    EXPECT_EQ(FileTypesToWildcards({}), u"");

    // Each type yields a "label|patterns|" pair. C has no description and falls back to its short
    // name; the types lacking a short name or extensions are dropped.
    EXPECT_EQ(FileTypesToFilterString(types), u"A or B files|*.a;*.b|C|*.c|");
    EXPECT_EQ(FileTypesToFilterString(types, FileTypeFilterShowWildcards),
              u"A or B files (*.a,*.b)|*.a;*.b|C (*.c)|*.c|");
}

TEST(PathUtilsTest, ProgramAndTemporaryFolders)
{
    const FilePath exeFolder = ExecutableFolder();
    ASSERT_FALSE(exeFolder.empty());
    EXPECT_TRUE(exeFolder.IsAbsolute());
    EXPECT_TRUE(exeFolder.HasTrailingSeparator());
    EXPECT_TRUE(exeFolder.IsDirectory());
    // FolderPart keeps the trailing separator, which is why the two compare equal.
    EXPECT_EQ(FilePath::FromStdPath(fs::read_symlink("/proc/self/exe")).FolderPart(), exeFolder);

    const FilePath temp = TempFolder();
    EXPECT_TRUE(temp.IsAbsolute());
    EXPECT_TRUE(temp.HasTrailingSeparator());
    EXPECT_TRUE(temp.IsDirectory());
}

TEST(PathUtilsTest, UniqueTempPathsStayInTheTemporaryFolder)
{
    const FilePath temp = TempFolder();
    // A set drops duplicates, so 50 elements at the end mean 50 distinct paths.
    std::set<ustring> seen;
    for (int i = 0; i < 50; i++)
        seen.insert(MakeUniqueTempPath(u"Quaviro", u"wav").ToWide());
    EXPECT_EQ(seen.size(), 50u);

    const FilePath path = MakeUniqueTempPath(u"Quaviro", u"wav");
    EXPECT_EQ(path.FolderPart(), temp);
    const ustring name = path.NamePart().ToWide();
    // "Quaviro_" is 8 characters, the random part 36 and ".wav" 4, so the random part covers
    // indexes 8 to 43.
    ASSERT_EQ(name.size(), 8 + 36 + 4);
    EXPECT_EQ(name.substr(0, 8), u"Quaviro_");
    EXPECT_EQ(name.substr(44), u".wav");
    for (std::size_t i = 8; i < 44; i++)
    {
        const char16_t c = name[i];
        // Relative to index 8 the dashes stand at 8, 13, 18 and 23, which is the 8-4-4-4-12
        // grouping of a UUID.
        const bool dash = i == 16 || i == 21 || i == 26 || i == 31;
        EXPECT_TRUE(dash ? c == u'-' : ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) << i;
    }
    // The call makes up a name and creates no file.
    EXPECT_FALSE(fs::exists(path.ToStdPath()));

    // Without a prefix and extension, the underscore and the dot are left out too.
    const ustring bare = MakeUniqueTempPath().NamePart().ToWide();
    EXPECT_EQ(bare.size(), 36u);

    // An extension taken from a hostile archive member cannot lead out of the folder.
    const FilePath hostile = MakeUniqueTempPath(u"../x", ustring(u"wav/../../etc/passwd\0", 21));
    EXPECT_EQ(hostile.FolderPart(), temp);
    EXPECT_EQ(hostile.ToNative().find('\0'), std::string::npos);
}

// Fixture with a fresh folder for each test; a failed assertion in SetUp keeps the test body from
// running.
class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = ScopedTempDir::Create(u"zik_test");
        ASSERT_FALSE(m_Dir.Path().empty());
        m_Root = m_Dir.Path().ToStdPath();
    }

    // The temporary stream is flushed and closed at the end of the statement. The parent folder
    // must already exist, since ofstream creates none.
    static void WriteFile(const fs::path &path) { std::ofstream(path) << "data"; }

    // Owns the folder on disk, so m_Root is usable just as long as this member lives.
    ScopedTempDir m_Dir;
    fs::path m_Root;
};

TEST_F(TreeTest, RemovesANestedTree)
{
    const fs::path tree = m_Root / "tree";
    fs::create_directories(tree / "a" / "b" / "c");
    fs::create_directories(tree / "empty");
    WriteFile(tree / "top.txt");
    WriteFile(tree / "a" / "b" / "c" / "deep.bin");
    WriteFile(tree / ".hidden");
    // Linux file names are plain bytes, so removal has to cope with names that have no valid
    // Unicode form.
    WriteFile(tree / "a" / "\xFF\xFE not utf-8");

    EXPECT_TRUE(RemoveDirectoryTree(FilePath::FromStdPath(tree).WithTrailingSeparator()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(m_Root));
}

TEST_F(TreeTest, NeverFollowsSymbolicLinks)
{
    const fs::path outside = m_Root / "outside";
    fs::create_directories(outside / "inner");
    WriteFile(outside / "keep.txt");
    WriteFile(outside / "inner" / "keep2.txt");

    const fs::path tree = m_Root / "tree";
    fs::create_directories(tree / "sub");
    fs::create_directory_symlink(outside, tree / "link");
    fs::create_directory_symlink(outside, tree / "sub" / "link2");
    fs::create_symlink(outside / "keep.txt", tree / "filelink");
    // The target does not exist, so the link has to be removed without looking through it.
    fs::create_symlink(m_Root / "dangling", tree / "dangling");

    EXPECT_TRUE(RemoveDirectoryTree(FilePath::FromStdPath(tree)));
    // symlink_status looks at the path itself, so even a dangling link left there would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "inner" / "keep2.txt"));

    // A link given as the tree itself is refused, and its target stays as it is.
    const fs::path topLink = m_Root / "toplink";
    fs::create_directory_symlink(outside, topLink);
    EXPECT_FALSE(RemoveDirectoryTree(FilePath::FromStdPath(topLink)));
    // A trailing separator normally makes the system resolve the link, so this spelling needs its
    // own check.
    EXPECT_FALSE(RemoveDirectoryTree(FilePath::FromStdPath(topLink).WithTrailingSeparator()));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(topLink));
}

TEST_F(TreeTest, RefusalsAndMissingTrees)
{
    // A tree that is already gone counts as success, whereas an empty path is refused.
    EXPECT_TRUE(RemoveDirectoryTree(FilePath::FromStdPath(m_Root / "does-not-exist")));
    EXPECT_FALSE(RemoveDirectoryTree(FilePath()));

    // A relative path is refused without touching the disk, even when it names an existing folder.
    const fs::path cwd = fs::current_path();
    fs::create_directory(m_Root / "rel");
    WriteFile(m_Root / "rel" / "f.txt");
    fs::current_path(m_Root);
    const bool removed = RemoveDirectoryTree(FilePath(u"rel"));
    // The working folder belongs to the whole process, so it is restored before the results are
    // checked.
    fs::current_path(cwd);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(fs::exists(m_Root / "rel" / "f.txt"));

    WriteFile(m_Root / "file.txt");
    EXPECT_FALSE(RemoveDirectoryTree(FilePath::FromStdPath(m_Root / "file.txt")));
    EXPECT_TRUE(fs::exists(m_Root / "file.txt"));
}

TEST_F(TreeTest, ScopedTempDirRemovesItsFolder)
{
    fs::path inner;
    {
        ScopedTempDir dir = ScopedTempDir::Create(u"zik_scoped");
        ASSERT_FALSE(dir.Path().empty());
        inner = dir.Path().ToStdPath();
        EXPECT_TRUE(fs::is_directory(inner));
        // The mask leaves the permission bits for owner, group and others; the folder must be open
        // to its owner alone.
        EXPECT_EQ((fs::status(inner).permissions() & fs::perms::all), fs::perms::owner_all);
        fs::create_directory(inner / "sub");
        WriteFile(inner / "sub" / "x");

        // The move empties the source path, leaving one owner to delete the folder at the end of
        // the scope.
        ScopedTempDir moved = std::move(dir);
        EXPECT_TRUE(dir.Path().empty());
        EXPECT_EQ(moved.Path().ToStdPath(), inner);
    }
    EXPECT_FALSE(fs::exists(inner));
}

} // namespace
} // namespace zik
