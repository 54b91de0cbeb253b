/*
 * Checks path handling as pure text for two syntaxes, and for a few calls against the real file
 * system. Most cases sit in tables, and the syntax is passed with each one, so Windows rules can
 * be tested on a system without drives. Splitting a path into prefix, folder, stem and extension
 * comes first, followed by normalizing, the long path form, and the pair that turns absolute paths
 * into relative ones and back. The native cases expect a system where the slash is the only
 * separator.
 */
#include "common/FilePath.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Charset.h"

namespace zik
{
namespace
{

constexpr PathSyntax Win = PathSyntax::Windows;
constexpr PathSyntax Native = PathSyntax::Native;

// Turns a path, or a char16_t literal through implicit conversion, into a narrow string, so that a
// failed comparison prints readable text.
std::string Utf8(const FilePath &path)
{
    return path.ToNative();
}

// Joined together, the expected parts give back the input, except that the long path marker is
// dropped and a marked share gets its two leading backslashes back.
struct DecomposeCase
{
    PathSyntax syntax;
    const char16_t *path;
    const char16_t *prefix, *dir, *stem, *ext;
};

// The extension starts at the last dot, so a.b.c splits into a.b and .c. A leading dot belongs to
// the stem, and so does the whole of a double dot. Under Windows rules both slashes separate, and
// a drive or a server with its share forms the prefix.
TEST(FilePathTest, DecomposeSplitsIntoFourParts)
{
    const std::vector<DecomposeCase> cases = {
        {Win, u"C:\\music\\song.it", u"C:", u"\\music\\", u"song", u".it"},
        {Win, u"\\\\?\\C:\\music\\song.it", u"C:", u"\\music\\", u"song", u".it"},
        {Win, u"\\\\?\\UNC\\server\\share\\dir\\a.b.c", u"\\\\server\\share", u"\\dir\\", u"a.b", u".c"},
        {Win, u"\\\\server", u"\\\\server", u"", u"", u""},
        {Win, u"\\\\server\\share", u"\\\\server\\share", u"", u"", u""},
        {Win, u"//server/share/x.wav", u"//server/share", u"/", u"x", u".wav"},
        {Win, u"dir/sub\\.hidden", u"", u"dir/sub\\", u".hidden", u""},
        {Win, u"..", u"", u"", u"..", u""},
        {Win, u"C:name.", u"C:", u"", u"name", u"."},
        {Win, u"", u"", u"", u"", u""},
        // On this system "\" and ":" are ordinary characters and there are no drives or shares.
        {Native, u"/home/u/song.it", u"", u"/home/u/", u"song", u".it"},
        {Native, u"/home/u/back\\slash.wav", u"", u"/home/u/", u"back\\slash", u".wav"},
        {Native, u"c:song.mod", u"", u"", u"c:song", u".mod"},
        {Native, u"//host/x", u"", u"//host/", u"x", u""},
        {Native, u"/music/.hidden", u"", u"/music/", u".hidden", u""},
        {Native, u"a/..", u"", u"a/", u"..", u""},
    };
    for (const DecomposeCase &c : cases)
    {
        SCOPED_TRACE(Utf8(c.path));
        // The outputs start with junk to show that each one is overwritten, even when its part is
        // empty.
        FilePath prefix = u"junk", dir = u"junk", stem = u"junk", ext = u"junk";
        FilePath(c.path).Decompose(&prefix, &dir, &stem, &ext, c.syntax);
        EXPECT_EQ(Utf8(prefix), Utf8(c.prefix));
        EXPECT_EQ(Utf8(dir), Utf8(c.dir));
        EXPECT_EQ(Utf8(stem), Utf8(c.stem));
        EXPECT_EQ(Utf8(ext), Utf8(c.ext));
    }
}

// The folder is prefix plus directory, the name is stem plus extension. Both are built from the
// split parts, so the long path marker is missing from the results.
TEST(FilePathTest, PartAccessorsCombineTheParts)
{
    const FilePath win = u"\\\\?\\C:\\music\\song.it";
    EXPECT_EQ(win.FolderPart(Win), FilePath(u"C:\\music\\"));
    EXPECT_EQ(win.NamePart(Win), FilePath(u"song.it"));
    EXPECT_EQ(win.WithExtension(u".zikm", Win), FilePath(u"C:\\music\\song.zikm"));
    EXPECT_EQ(win.PrefixPart(Win), FilePath(u"C:"));
    EXPECT_EQ(win.DirPart(Win), FilePath(u"\\music\\"));
    EXPECT_EQ(win.StemPart(Win), FilePath(u"song"));
    EXPECT_EQ(win.ExtPart(Win), FilePath(u".it"));

    const FilePath native = u"/home/u/a.b.xm";
    EXPECT_EQ(native.FolderPart(), FilePath(u"/home/u/"));
    EXPECT_EQ(native.NamePart(), FilePath(u"a.b.xm"));
    // Only the last extension is replaced, and a name without one gets it appended.
    EXPECT_EQ(native.WithExtension(u".it"), FilePath(u"/home/u/a.b.it"));
    EXPECT_EQ(FilePath(u"noext").WithExtension(u".wav"), FilePath(u"noext.wav"));
}

// A double dot removes the folder before it and is dropped when there is none, so C:..\..\x
// becomes C:\x. Repeated and trailing separators go away, a bare drive gains its root, and a
// leading single dot is kept as the mark of a relative path. Under native rules a backslash is
// part of a name, so a\..\b is left alone.
TEST(FilePathTest, NormalizeNeverClimbsAboveItsStart)
{
    const std::vector<std::tuple<PathSyntax, const char16_t *, const char16_t *>> cases = {
        {Win, u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
        {Win, u"..\\x", u"x"},
        {Win, u"./a//b/", u".\\a\\b"},
        {Win, u"C:", u"C:\\"},
        {Win, u"C:..\\..\\x", u"C:\\x"},
        {Win, u"\\\\server\\share\\a\\..\\b", u"\\\\server\\share\\b"},
        {Win, u"/a/b/../../..", u"\\"},
        {Win, u"", u""},
        {Native, u"/a/./b/../c/", u"/a/c"},
        {Native, u"../../etc/passwd", u"etc/passwd"},
        {Native, u"./a//b/", u"./a/b"},
        {Native, u"//a", u"/a"},
        {Native, u"a\\..\\b", u"a\\..\\b"},
        {Native, u"/..", u"/"},
    };
    for (const auto &[syntax, path, expected] : cases)
    {
        SCOPED_TRACE(Utf8(path));
        EXPECT_EQ(Utf8(FilePath(path).Normalize(syntax)), Utf8(expected));
    }
}

// Windows needs a drive followed by a separator, or a server. C:x depends on the current folder of
// that drive, and \x on the current drive, so neither is absolute. Native paths only need a
// leading slash.
TEST(FilePathTest, IsAbsoluteFollowsTheSyntax)
{
    const std::vector<std::tuple<PathSyntax, const char16_t *, bool>> cases = {
        {Win, u"C:\\x", true},        {Win, u"c:/x", true},
        {Win, u"C:x", false},         {Win, u"C:", false},
        {Win, u"\\\\server", true},   {Win, u"//server", true},
        {Win, u"\\\\?\\C:\\x", true}, {Win, u"\\x", false},
        {Win, u".\\x", false},        {Win, u"", false},
        {Native, u"/home", true},     {Native, u"home/x", false},
        {Native, u"C:\\x", false},    {Native, u"\\\\server", false},
        {Native, u"", false},
    };
    for (const auto &[syntax, path, expected] : cases)
    {
        SCOPED_TRACE(Utf8(path));
        EXPECT_EQ(FilePath(path).IsAbsolute(syntax), expected);
    }
}

TEST(FilePathTest, LongPathFormMarksOnlyLongWindowsPaths)
{
    // Pads start with x up to the total length. The length must not be smaller than start, because
    // the unsigned difference would wrap.
    const auto pathOfLength = [](const ustring &start, std::size_t length)
    { return FilePath(start + ustring(length - start.size(), u'x')); };
    // 260 characters is the longest path left as it is; one more brings in the marker.
    const FilePath exactly260 = pathOfLength(u"C:\\", 260);
    EXPECT_EQ(exactly260.ToLongPathForm(Win), exactly260);

    const FilePath long261 = pathOfLength(u"C:\\", 261);
    EXPECT_EQ(long261.ToLongPathForm(Win), FilePath(u"\\\\?\\" + long261.ToWide()));

    const FilePath share = pathOfLength(u"\\\\server\\share\\", 300);
    // A share loses one of its two leading backslashes, so \\server\share becomes
    // \\?\UNC\server\share.
    EXPECT_EQ(share.ToLongPathForm(Win), FilePath(u"\\\\?\\UNC" + share.ToWide().substr(1)));

    // Windows does not resolve dots behind the marker, so they have to be removed before it is
    // added: C:\a\..\b becomes \\?\C:\b.
    const FilePath dotted = FilePath(u"C:\\a\\..\\") + pathOfLength(u"b", 270);
    EXPECT_EQ(dotted.ToLongPathForm(Win), FilePath(u"\\\\?\\C:\\") + pathOfLength(u"b", 270));

    // A path that already has the marker must not get a second one.
    const FilePath marked = FilePath(u"\\\\?\\") + pathOfLength(u"C:\\", 300);
    EXPECT_EQ(marked.ToLongPathForm(Win), marked);

    // Relative paths cannot be made absolute by text, and native paths need no marker at all.
    const FilePath relative = pathOfLength(u"rel\\", 300);
    EXPECT_EQ(relative.ToLongPathForm(Win), relative);
    const FilePath native = pathOfLength(u"/", 5000);
    EXPECT_EQ(native.ToLongPathForm(), native);
}

TEST(FilePathTest, FullPathResolvesAgainstTheCurrentFolder)
{
    const FilePath cwd = FilePath::FromStdPath(std::filesystem::current_path());
    // The expected value is built from the real current folder, so the test does not depend on
    // where it is started.
    EXPECT_EQ(FilePath(u"a/./b/../c").FullPath(), cwd.WithTrailingSeparator() + FilePath(u"a/c"));
    EXPECT_EQ(FilePath(u"/x/../y").FullPath(), FilePath(u"/y"));
    // An empty path stays empty and does not turn into the current folder.
    EXPECT_EQ(FilePath().FullPath(), FilePath());

    // Unlike Normalize, this keeps a trailing separator, so a folder path still looks like one.
    EXPECT_EQ(FilePath(u"C:/a\\b\\..\\c\\").FullPath(Win), FilePath(u"C:\\a\\c\\"));
    EXPECT_EQ(FilePath(u"\\\\srv\\share\\..\\..\\x").FullPath(Win), FilePath(u"\\\\srv\\share\\x"));
    // There is no current folder in Windows syntax here to resolve against, so a relative path
    // comes back unchanged, dots included.
    EXPECT_EQ(FilePath(u"rel\\..\\x").FullPath(Win), FilePath(u"rel\\..\\x"));
}

// Serves both directions: one test goes from absolute to relative, the other back. Where no
// relative form exists, both columns hold the same path.
struct RelativeCase
{
    PathSyntax syntax;
    const char16_t *base;
    const char16_t *absolute;
    const char16_t *relative;
};

// Windows compares the base without regard to case, native paths with it. A path outside the base
// is not expressed with double dots: on the same drive it only loses the drive letter, and
// otherwise it stays as it was. An empty path stays empty.
TEST(FilePathTest, MakeRelativeToKeepsPathsBelowTheBase)
{
    const std::vector<RelativeCase> cases = {
        {Win, u"C:\\App\\", u"c:\\app\\Samples\\x.wav", u".\\Samples\\x.wav"},
        {Win, u"C:\\App\\", u"C:\\Other\\y.wav", u"\\Other\\y.wav"},
        {Win, u"C:\\App\\", u"D:\\z.wav", u"D:\\z.wav"},
        {Win, u"", u"C:\\any\\w.wav", u".\\C:\\any\\w.wav"},
        {Win, u"", u"rel", u".\\rel"},
        {Win, u"C:\\App", u"C:\\App\\x.wav", u".\\x.wav"},
        // A base without its separator must not claim folders that merely start with its name.
        {Win, u"C:\\App", u"C:\\Apple\\x.wav", u"\\Apple\\x.wav"},
        // Only a drive letter is a shared root.
        {Win, u"\\\\srv\\share\\app\\", u"\\\\other\\x.wav", u"\\\\other\\x.wav"},
        {Win, u"C:\\App\\", u"", u""},
        {Native, u"/home/u/app/", u"/home/u/app/Samples/x.wav", u"./Samples/x.wav"},
        {Native, u"/home/u/app/", u"/home/x.wav", u"/home/x.wav"},
        {Native, u"/home/u/app/", u"/home/u/App/x.wav", u"/home/u/App/x.wav"},
        {Native, u"/home/u/app", u"/home/u/apple/x.wav", u"/home/u/apple/x.wav"},
        {Native, u"/home/u/app", u"/home/u/app/x.wav", u"./x.wav"},
        {Native, u"", u"/abs/x.wav", u"/abs/x.wav"},
        {Native, u"", u"rel/x.wav", u"./rel/x.wav"},
    };
    for (const RelativeCase &c : cases)
    {
        SCOPED_TRACE(Utf8(c.base) + " | " + Utf8(c.absolute));
        EXPECT_EQ(Utf8(FilePath(c.absolute).MakeRelativeTo(c.base, c.syntax)), Utf8(c.relative));
    }
}

TEST(FilePathTest, MakeAbsoluteFromUndoesMakeRelativeTo)
{
    const std::vector<RelativeCase> cases = {
        {Win, u"C:\\App\\", u"C:\\App\\Samples\\x.wav", u".\\Samples\\x.wav"},
        {Win, u"C:\\App\\", u"C:\\Other\\y.wav", u"\\Other\\y.wav"},
        {Win, u"C:\\App\\", u"D:\\z.wav", u"D:\\z.wav"},
        {Win, u"C:\\App", u"C:\\App\\x.wav", u".\\x.wav"},
        {Win, u"", u"x.wav", u".\\x.wav"},
        {Win, u"C:\\App\\", u"\\\\srv\\x.wav", u"\\\\srv\\x.wav"},
        // A base without a drive has none to give.
        {Win, u"\\\\srv\\share\\", u"\\x.wav", u"\\x.wav"},
        {Win, u"C:\\App\\", u"", u""},
        {Native, u"/home/u/app/", u"/home/u/app/Samples/x.wav", u"./Samples/x.wav"},
        {Native, u"/home/u/app", u"/home/u/app/x.wav", u"./x.wav"},
        {Native, u"/home/u/app/", u"/abs.wav", u"/abs.wav"},
        {Native, u"/home/u/app/", u".\\x.wav", u".\\x.wav"},
    };
    for (const RelativeCase &c : cases)
    {
        SCOPED_TRACE(Utf8(c.base) + " | " + Utf8(c.relative));
        EXPECT_EQ(Utf8(FilePath(c.relative).MakeAbsoluteFrom(c.base, c.syntax)), Utf8(c.absolute));
    }
}

TEST(FilePathTest, TrailingSeparators)
{
    EXPECT_EQ(FilePath(u"C:\\x").WithTrailingSeparator(Win), FilePath(u"C:\\x\\"));
    EXPECT_EQ(FilePath(u"C:/x/").WithTrailingSeparator(Win), FilePath(u"C:/x/"));
    EXPECT_EQ(FilePath(u"/x").WithTrailingSeparator(), FilePath(u"/x/"));
    // The backslash is an ordinary character here, so the path does not yet end in a separator and
    // gets one.
    EXPECT_EQ(FilePath(u"/x\\").WithTrailingSeparator(), FilePath(u"/x\\/"));
    // Adding a separator to an empty path would turn it into the root folder.
    EXPECT_EQ(FilePath().WithTrailingSeparator(), FilePath());

    FilePath inPlace = u"/tmp";
    // The call returns the path itself and can be chained; the second call finds the separator in
    // place and adds nothing.
    inPlace.AddTrailingSeparator().AddTrailingSeparator();
    EXPECT_EQ(inPlace, FilePath(u"/tmp/"));

    EXPECT_EQ(FilePath(u"/a/b//").WithoutTrailingSlash(), FilePath(u"/a/b"));
    // Several trailing separators are removed at once, but the root must keep its only one.
    EXPECT_EQ(FilePath(u"/").WithoutTrailingSlash(), FilePath(u"/"));
    EXPECT_EQ(FilePath(u"C:\\a\\/").WithoutTrailingSlash(Win), FilePath(u"C:\\a"));
}

// Equality compares the plain text, so two spellings of the same file are different unless the
// caller converts them first.
TEST(FilePathTest, SeparatorConversionAndEquality)
{
    EXPECT_EQ(FilePath(u".\\Samples\\x.wav").ToNativeSeparators(), FilePath(u"./Samples/x.wav"));
    EXPECT_EQ(FilePath(u"./Samples/x.wav").ToWindowsSeparators(), FilePath(u".\\Samples\\x.wav"));

    // Same length and same units: case matters, and so does the separator.
    EXPECT_NE(FilePath(u"/a/X"), FilePath(u"/a/x"));
    EXPECT_NE(FilePath(u"C:\\x"), FilePath(u"C:/x"));
    EXPECT_EQ(FilePath(u"/a") + FilePath(u"/b"), FilePath(u"/a/b"));
    EXPECT_LT(FilePath(u"/a"), FilePath(u"/b"));
}

// The accented letter takes two bytes in UTF-8. The note symbol is a surrogate pair in UTF-16 and
// must become one four-byte sequence, not two of three bytes. The way back has to restore the same
// path.
TEST(FilePathTest, NativeTextIsUtf8)
{
    const FilePath path = u"/tmp/\u00e9t\u00e9 \U0001F3B5.it";
    EXPECT_EQ(path.ToNative(), "/tmp/\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5.it");
    EXPECT_EQ(FilePath::FromNative(path.ToNative()), path);
    EXPECT_EQ(FilePath::FromStdPath(path.ToStdPath()), path);
    EXPECT_EQ(path.ToStdPath().native(), path.ToNative());
}

TEST(FilePathTest, DirectoryAndFileQueries)
{
    // The accented name sends the queries through the text conversion as well, and the seed in the
    // name helps to keep runs apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("zik_filepath_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_\xC3\xA9");
    // Clears what an interrupted run with the same seed may have left behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is queried.
    std::ofstream(dir / "f.txt") << "x";

    const FilePath folder = FilePath::FromStdPath(dir);
    EXPECT_TRUE(folder.IsDirectory());
    EXPECT_FALSE(folder.IsFile());
    const FilePath file = folder.WithTrailingSeparator() + FilePath(u"f.txt");
    EXPECT_TRUE(file.IsFile());
    EXPECT_FALSE(file.IsDirectory());
    // A path that does not exist is neither file nor folder, and asking must not throw.
    const FilePath missing = folder.WithTrailingSeparator() + FilePath(u"missing");
    EXPECT_FALSE(missing.IsFile());
    EXPECT_FALSE(missing.IsDirectory());
    EXPECT_FALSE(FilePath().IsFile());
    EXPECT_FALSE(FilePath().IsDirectory());

    // Failed EXPECT checks do not end the test, so the folder is removed after them too.
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace zik
