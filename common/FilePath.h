#pragma once

// zik::FilePath: a path as one wide (UTF-16) string.
//
// Two kinds of path meet in this program, and every text operation below says which rules it follows through
// its PathSyntax argument:
//
//   PathSyntax::Native  - the paths handed to this system (POSIX). "/" is the only separator; "\" and ":" are
//                         ordinary file-name characters; there are no drives, shares or long-path markers; base
//                         folders are matched case-sensitively. This is the default.
//   PathSyntax::Windows - the paths stored in module, plug-in and settings files, which were written on Windows.
//                         "\" and "/" both separate when a path is taken apart and "\" is written when one is
//                         composed; "C:" drives, "\\server\share" shares and the "\\?\" and "\\?\UNC\"
//                         long-path markers are understood; base folders are matched case-insensitively.
//
// A stored path goes to the system through ToNativeSeparators, and a system path goes into a file through
// ToWindowsSeparators. Equality is always by exact text (case-sensitive), whatever the syntax.
// ToNative / FromNative convert to and from the system's byte strings, which are UTF-8.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/Types.h"

namespace zik
{

enum class PathSyntax
{
    Native,
    Windows,
};

class FilePath
{
public:
    static constexpr char16_t NativeSeparator = u'/';
    static constexpr char16_t WindowsSeparator = u'\\';
    // Paths up to this length need no long-path marker.
    static constexpr std::size_t ClassicMaxPath = 260;

    FilePath() = default;
    FilePath(ustring path) : m_Path(std::move(path)) {}
    FilePath(ustring_view path) : m_Path(path) {}
    FilePath(const char16_t *path) : m_Path(path ? path : u"") {}

    // System byte strings (UTF-8) and std::filesystem paths.
    static FilePath FromNative(std::string_view utf8);
    static FilePath FromStdPath(const std::filesystem::path &path);
    std::string ToNative() const;
    std::filesystem::path ToStdPath() const;

    const ustring &ToWide() const { return m_Path; }
    bool empty() const { return m_Path.empty(); }
    std::size_t length() const { return m_Path.length(); }
    void clear() { m_Path.clear(); }

    static bool IsSeparator(char16_t c, PathSyntax syntax = PathSyntax::Native);
    static char16_t Separator(PathSyntax syntax)
    {
        return syntax == PathSyntax::Windows ? WindowsSeparator : NativeSeparator;
    }

    // Decomposition into prefix (drive or share; always empty for native paths), directory (up to and including
    // the last separator), stem and extension (from the last "." of the file name). Each output given is
    // cleared first; null outputs are skipped. Windows long-path markers are dropped before the path is split.
    void Decompose(FilePath *prefix, FilePath *dir, FilePath *stem, FilePath *ext,
                   PathSyntax syntax = PathSyntax::Native) const;
    FilePath PrefixPart(PathSyntax syntax = PathSyntax::Native) const;
    FilePath DirPart(PathSyntax syntax = PathSyntax::Native) const;
    FilePath StemPart(PathSyntax syntax = PathSyntax::Native) const;
    FilePath ExtPart(PathSyntax syntax = PathSyntax::Native) const;
    // Prefix + directory: the containing folder with its trailing separator.
    FilePath FolderPart(PathSyntax syntax = PathSyntax::Native) const;
    // Stem + extension.
    FilePath NamePart(PathSyntax syntax = PathSyntax::Native) const;
    // Prefix + directory + stem + newExtension (which brings its own dot).
    FilePath WithExtension(const FilePath &newExtension, PathSyntax syntax = PathSyntax::Native) const;

    // For simplifying paths read from files: drops empty and "." components, lets ".." remove the component
    // before it and drops a ".." that has none, so the result never climbs above where it starts. Keeps a drive,
    // a leading "\\", ".\" or "\" (Windows) or a leading "/" or "./" (native). No trailing separator.
    FilePath Normalize(PathSyntax syntax = PathSyntax::Native) const;

    bool IsAbsolute(PathSyntax syntax = PathSyntax::Native) const;

    // The form to hand to file-opening calls. Native paths need none and come back unchanged; a Windows path
    // longer than ClassicMaxPath gets the "\\?\" (or "\\?\UNC\") marker in front of its full path.
    FilePath ToLongPathForm(PathSyntax syntax = PathSyntax::Native) const;

    // Native: the absolute path against the current directory, with "." and ".." resolved by text (symbolic
    // links are not resolved); the path unchanged when the system cannot say. Windows: there is no current
    // drive or directory here, so only absolute paths are resolved; other paths come back unchanged.
    FilePath FullPath(PathSyntax syntax = PathSyntax::Native) const;

    // base is a folder, normally with its trailing separator. A path below base becomes ".\" (Windows) or "./"
    // (native) + the rest; a Windows path on the same drive as base loses its drive letter; others stay.
    FilePath MakeRelativeTo(const FilePath &base, PathSyntax syntax = PathSyntax::Native) const;
    // The inverse: ".\" (Windows) or "./" (native) is replaced by base; a Windows path with a single leading
    // "\" gets base's drive in front; others stay.
    FilePath MakeAbsoluteFrom(const FilePath &base, PathSyntax syntax = PathSyntax::Native) const;

    // File system queries on native paths; symbolic links are followed. IsFile: exists and is not a directory.
    bool IsDirectory() const;
    bool IsFile() const;

    bool HasTrailingSeparator(PathSyntax syntax = PathSyntax::Native) const;
    // Appends the separator unless the path is empty or already ends in one.
    FilePath &AddTrailingSeparator(PathSyntax syntax = PathSyntax::Native);
    FilePath WithTrailingSeparator(PathSyntax syntax = PathSyntax::Native) const;
    // Removes trailing separators; a one-character path stays as it is.
    FilePath WithoutTrailingSlash(PathSyntax syntax = PathSyntax::Native) const;

    // Every "\" becomes "/", and the other way round.
    FilePath ToNativeSeparators() const;
    FilePath ToWindowsSeparators() const;

    FilePath &operator+=(const FilePath &other)
    {
        m_Path += other.m_Path;
        return *this;
    }
    friend FilePath operator+(FilePath a, const FilePath &b) { return a += b; }
    friend bool operator==(const FilePath &a, const FilePath &b) { return a.m_Path == b.m_Path; }
    friend auto operator<=>(const FilePath &a, const FilePath &b) { return a.m_Path <=> b.m_Path; }

private:
    ustring m_Path;
};

} // namespace zik

template <>
struct std::hash<zik::FilePath>
{
    std::size_t operator()(const zik::FilePath &path) const noexcept
    {
        return std::hash<zik::ustring>{}(path.ToWide());
    }
};
