/*
 * Takes paths apart, simplifies them and converts them by their text; only NativeFullPath,
 * IsDirectory and IsFile ask the system. The part getters and WithExtension go through Decompose,
 * while Normalize and WindowsFullPath split off the root themselves and send the remainder through
 * ResolveComponents and JoinComponents. These helpers work on views into the caller's string,
 * which has to outlive them. MakeRelativeTo and MakeAbsoluteFrom form a pair: the second
 * understands the shortened forms the first one writes.
 */
#include "common/FilePath.h"

#include <system_error>
#include <vector>

#include "common/Charset.h"

namespace zik
{

namespace
{

constexpr ustring_view LongPathMarker = u"\\\\?\\";
// This begins with LongPathMarker, so a test for the shorter marker matches both forms, and code
// that tells them apart has to test this one first.
constexpr ustring_view LongPathUncMarker = u"\\\\?\\UNC\\";

bool StartsWith(ustring_view text, ustring_view start)
{
    return text.substr(0, start.size()) == start;
}

// Windows compares names without regard to case; ASCII and Latin-1 letters cover what paths use here.
char16_t FoldCase(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    // 0xF7 is the division sign, which sits among the lowercase letters but has no capital. 0xFF
    // stays as it is because its capital lies outside Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

bool EqualIgnoreCase(ustring_view a, ustring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
    {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

bool HasDrive(ustring_view path)
{
    return path.size() >= 2 && path[1] == u':';
}

std::size_t FindSeparator(ustring_view path, std::size_t from, PathSyntax syntax)
{
    for (std::size_t i = from; i < path.size(); i++)
    {
        if (FilePath::IsSeparator(path[i], syntax))
            return i;
    }
    return ustring_view::npos;
}

std::size_t FindLastSeparator(ustring_view path, PathSyntax syntax)
{
    // i runs one past the character looked at, because an unsigned index could never drop below
    // zero to end the loop.
    for (std::size_t i = path.size(); i > 0; i--)
    {
        if (FilePath::IsSeparator(path[i - 1], syntax))
            return i - 1;
    }
    return ustring_view::npos;
}

// Length of a Windows path's prefix: a drive, or a share up to (not including) the separator after its name.
// The whole path when a share path has no separator after the server or the share name.
std::size_t WindowsPrefixLength(ustring_view path)
{
    constexpr PathSyntax win = PathSyntax::Windows;
    if (path.size() >= 2 && FilePath::IsSeparator(path[0], win) && FilePath::IsSeparator(path[1], win))
    {
        const std::size_t serverEnd = FindSeparator(path, 2, win);
        if (serverEnd == ustring_view::npos)
            return path.size();
        // In "\\server\share\dir" the server ends at 8 and the share at 14, so the prefix is
        // "\\server\share" and the remainder keeps its leading separator.
        const std::size_t shareEnd = FindSeparator(path, serverEnd + 1, win);
        return shareEnd == ustring_view::npos ? path.size() : shareEnd;
    }
    return HasDrive(path) ? 2 : 0;
}

ustring WithoutLongPathMarker(ustring_view path)
{
    // The marker stands in for the share's own two backslashes, so they are put back:
    // "\\?\UNC\server\share" becomes "\\server\share".
    if (StartsWith(path, LongPathUncMarker))
        return u"\\\\" + ustring(path.substr(LongPathUncMarker.size()));
    if (StartsWith(path, LongPathMarker))
        return ustring(path.substr(LongPathMarker.size()));
    return ustring(path);
}

// Splits at the separators, dropping empty and "." components and letting ".." take back the component before
// it; a ".." with nothing before it is dropped.
std::vector<ustring_view> ResolveComponents(ustring_view rest, PathSyntax syntax)
{
    // The views point into rest. For "a/./b//../c" the list holds a, then a and b, loses b at the
    // "..", and ends as a and c.
    std::vector<ustring_view> kept;
    std::size_t start = 0;
    // start may equal the size: after a trailing separator the last component is empty and is
    // dropped, and end + 1 then ends the loop.
    while (start <= rest.size())
    {
        std::size_t end = FindSeparator(rest, start, syntax);
        if (end == ustring_view::npos)
            end = rest.size();
        const ustring_view component = rest.substr(start, end - start);
        if (component == u"..")
        {
            if (!kept.empty())
                kept.pop_back();
        }
        else if (!component.empty() && component != u".")
        {
            kept.push_back(component);
        }
        start = end + 1;
    }
    return kept;
}

ustring JoinComponents(const std::vector<ustring_view> &components, char16_t separator)
{
    ustring result;
    for (std::size_t i = 0; i < components.size(); i++)
    {
        if (i > 0)
            result += separator;
        result += components[i];
    }
    return result;
}

// Whether path lies in base: base matches the start of path and ends there at a separator (its own trailing one,
// or the path's next character). rest receives what follows, without a leading separator.
bool IsBelow(ustring_view path, ustring_view base, PathSyntax syntax, ustring_view &rest)
{
    if (path.size() < base.size())
        return false;
    const ustring_view head = path.substr(0, base.size());
    const bool matches = syntax == PathSyntax::Windows ? EqualIgnoreCase(head, base) : head == base;
    if (!matches)
        return false;
    rest = path.substr(base.size());
    if (base.empty() || FilePath::IsSeparator(base.back(), syntax) || rest.empty())
        return true;
    // Without this test "/home/songs" would count as lying below "/home/song".
    if (!FilePath::IsSeparator(rest.front(), syntax))
        return false;
    rest.remove_prefix(1);
    return true;
}

// Resolves only what follows the prefix, so ".." cannot eat the drive or the share: "C:/a/../b/"
// becomes "C:\b\". A path with a long-path marker is returned as it is, because Windows takes the
// text behind the marker literally.
FilePath WindowsFullPath(const ustring &path)
{
    const FilePath asPath(path);
    if (!asPath.IsAbsolute(PathSyntax::Windows) || StartsWith(path, LongPathMarker))
        return asPath;
    const std::size_t prefixLength = WindowsPrefixLength(path);
    const ustring_view rest = ustring_view(path).substr(prefixLength);
    ustring result = FilePath(path.substr(0, prefixLength)).ToWindowsSeparators().ToWide();
    result += FilePath::WindowsSeparator;
    result += JoinComponents(ResolveComponents(rest, PathSyntax::Windows), FilePath::WindowsSeparator);
    // ResolveComponents has dropped a trailing separator, so it is put back, except on a bare root
    // such as "C:\", which already ends in one.
    if (asPath.HasTrailingSeparator(PathSyntax::Windows) && !FilePath(result).HasTrailingSeparator(PathSyntax::Windows))
        result += FilePath::WindowsSeparator;
    return result;
}

FilePath NativeFullPath(const FilePath &path)
{
    if (path.empty())
        return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path.ToStdPath(), error);
    if (error)
        return path;
    // lexically_normal works on the text alone, so "link/.." disappears even when link is a
    // symbolic link to another folder.
    return FilePath::FromStdPath(absolute.lexically_normal());
}

} // namespace

FilePath FilePath::FromNative(std::string_view utf8)
{
    return FilePath(zik::ToWide(Charset::UTF8, utf8));
}

FilePath FilePath::FromStdPath(const std::filesystem::path &path)
{
    // On POSIX native() is a plain byte string, which FromNative reads as UTF-8.
    return FromNative(path.native());
}

std::string FilePath::ToNative() const
{
    return FromWide(Charset::UTF8, m_Path);
}

std::filesystem::path FilePath::ToStdPath() const
{
    return std::filesystem::path(ToNative());
}

bool FilePath::IsSeparator(char16_t c, PathSyntax syntax)
{
    return c == NativeSeparator || (syntax == PathSyntax::Windows && c == WindowsSeparator);
}

// In Windows syntax "\\server\share\dir\song.tar.gz" gives the prefix "\\server\share", the
// directory "\dir\", the stem "song.tar" and the extension ".gz". Joining the four parts restores
// the path, apart from a long-path marker. None of the outputs may be this object, because they
// are cleared before m_Path is read.
void FilePath::Decompose(FilePath *prefix, FilePath *dir, FilePath *stem, FilePath *ext, PathSyntax syntax) const
{
    for (FilePath *part : {prefix, dir, stem, ext})
    {
        if (part)
            part->clear();
    }
    const ustring path = syntax == PathSyntax::Windows ? WithoutLongPathMarker(m_Path) : m_Path;
    const std::size_t prefixLength = syntax == PathSyntax::Windows ? WindowsPrefixLength(path) : 0;
    if (prefix)
        *prefix = FilePath(path.substr(0, prefixLength));
    const ustring_view rest = ustring_view(path).substr(prefixLength);

    const std::size_t lastSeparator = FindLastSeparator(rest, syntax);
    const std::size_t nameStart = lastSeparator == ustring_view::npos ? 0 : lastSeparator + 1;
    if (dir)
        *dir = FilePath(rest.substr(0, nameStart));
    const ustring_view name = rest.substr(nameStart);

    const std::size_t dot = name.rfind(u'.');
    // A leading dot does not start an extension, so ".profile" is all stem. ".." needs a test of
    // its own because its last dot is at index 1.
    const bool noExtension = dot == ustring_view::npos || dot == 0 || name == u"..";
    if (stem)
        *stem = FilePath(noExtension ? name : name.substr(0, dot));
    if (ext && !noExtension)
        *ext = FilePath(name.substr(dot));
}

FilePath FilePath::PrefixPart(PathSyntax syntax) const
{
    FilePath part;
    Decompose(&part, nullptr, nullptr, nullptr, syntax);
    return part;
}

FilePath FilePath::DirPart(PathSyntax syntax) const
{
    FilePath part;
    Decompose(nullptr, &part, nullptr, nullptr, syntax);
    return part;
}

FilePath FilePath::StemPart(PathSyntax syntax) const
{
    FilePath part;
    Decompose(nullptr, nullptr, &part, nullptr, syntax);
    return part;
}

FilePath FilePath::ExtPart(PathSyntax syntax) const
{
    FilePath part;
    Decompose(nullptr, nullptr, nullptr, &part, syntax);
    return part;
}

FilePath FilePath::FolderPart(PathSyntax syntax) const
{
    FilePath prefix, dir;
    Decompose(&prefix, &dir, nullptr, nullptr, syntax);
    return prefix + dir;
}

FilePath FilePath::NamePart(PathSyntax syntax) const
{
    FilePath stem, ext;
    Decompose(nullptr, nullptr, &stem, &ext, syntax);
    return stem + ext;
}

// A name without an extension simply gains one: "dir/song" with ".it" gives "dir/song.it". In
// Windows syntax a long-path marker is lost on the way, since Decompose drops it.
FilePath FilePath::WithExtension(const FilePath &newExtension, PathSyntax syntax) const
{
    FilePath prefix, dir, stem;
    Decompose(&prefix, &dir, &stem, nullptr, syntax);
    return prefix + dir + stem + newExtension;
}

FilePath FilePath::Normalize(PathSyntax syntax) const
{
    if (m_Path.empty())
        return FilePath();
    const ustring_view path = m_Path;
    // The root is set aside in lead before the components are resolved, so ".." cannot remove it:
    // the native path "/../a/./b/" becomes "/a/b".
    ustring lead;
    std::size_t consumed = 0;
    if (syntax == PathSyntax::Windows)
    {
        if (HasDrive(path))
        {
            lead = ustring(path.substr(0, 2)) + u"\\";
            consumed = 2;
        }
        else if (StartsWith(path, u"\\\\"))
        {
            // This has to be tested before the single separator further down, which would also
            // match and leave only one backslash in front.
            lead = u"\\\\";
            consumed = 2;
        }
        else if (StartsWith(path, u".\\") || StartsWith(path, u"./"))
        {
            lead = u".\\";
            consumed = 2;
        }
        else if (IsSeparator(path[0], syntax))
        {
            lead = u"\\";
            consumed = 1;
        }
    }
    else if (StartsWith(path, u"./"))
    {
        lead = u"./";
        consumed = 2;
    }
    else if (path[0] == NativeSeparator)
    {
        lead = u"/";
        consumed = 1;
    }
    // A relative path whose components all cancel out comes back empty, as "a/.." does.
    return lead + JoinComponents(ResolveComponents(path.substr(consumed), syntax), Separator(syntax));
}

bool FilePath::IsAbsolute(PathSyntax syntax) const
{
    const ustring_view path = m_Path;
    if (syntax == PathSyntax::Native)
        return !path.empty() && path[0] == NativeSeparator;
    if (StartsWith(path, LongPathUncMarker) || StartsWith(path, LongPathMarker) || StartsWith(path, u"\\\\") ||
        StartsWith(path, u"//"))
        return true;
    // "C:song" depends on the current folder of its drive, and "\song" on the current drive, so
    // neither counts as absolute.
    return path.size() >= 3 && path[1] == u':' && IsSeparator(path[2], syntax);
}

FilePath FilePath::ToLongPathForm(PathSyntax syntax) const
{
    // The length tested is that of the path as given, before FullPath simplifies it. A path of
    // exactly 260 characters is left alone.
    if (syntax == PathSyntax::Native || m_Path.size() <= ClassicMaxPath || StartsWith(m_Path, LongPathMarker))
        return *this;
    const FilePath full = FullPath(syntax);
    // A marker in front of a relative path would make it name something else entirely.
    if (!full.IsAbsolute(syntax))
        return *this;
    // One of the share's two backslashes is cut and the other follows the marker: "\\server\share"
    // becomes "\\?\UNC\server\share".
    if (StartsWith(full.m_Path, u"\\\\"))
        return FilePath(u"\\\\?\\UNC" + full.m_Path.substr(1));
    return FilePath(ustring(LongPathMarker) + full.m_Path);
}

FilePath FilePath::FullPath(PathSyntax syntax) const
{
    return syntax == PathSyntax::Windows ? WindowsFullPath(m_Path) : NativeFullPath(*this);
}

FilePath FilePath::MakeRelativeTo(const FilePath &base, PathSyntax syntax) const
{
    if (m_Path.empty())
        return *this;
    const ustring_view dotSlash = syntax == PathSyntax::Windows ? u".\\" : u"./";
    // An absolute system path cannot lie below an empty (that is, the current) folder.
    const bool baseCanHold = !(base.empty() && syntax == PathSyntax::Native && IsAbsolute(syntax));
    ustring_view rest;
    // With the base "/mods/" the path "/mods/it/a.it" becomes "./it/a.it". The base itself,
    // "/mods/", becomes just "./".
    if (baseCanHold && IsBelow(m_Path, base.m_Path, syntax, rest))
        return FilePath(ustring(dotSlash) + ustring(rest));
    // Only a drive letter is a drive: two matching characters of anything else ("/h" of /home, "\\" of a share)
    // are not a common root.
    if (syntax == PathSyntax::Windows && HasDrive(m_Path) && HasDrive(base.m_Path) &&
        EqualIgnoreCase(ustring_view(m_Path).substr(0, 2), ustring_view(base.m_Path).substr(0, 2)))
        return FilePath(m_Path.substr(2));
    return *this;
}

FilePath FilePath::MakeAbsoluteFrom(const FilePath &base, PathSyntax syntax) const
{
    if (m_Path.empty())
        return *this;
    // Undoes the drive form of MakeRelativeTo: "\x\a.it" with a base on "C:" gives "C:\x\a.it".
    // Two leading backslashes mean a share, which stays as it is, and so does the path when base
    // has no drive to lend.
    if (syntax == PathSyntax::Windows && m_Path.size() >= 2 && m_Path[0] == u'\\' && m_Path[1] != u'\\')
        return HasDrive(base.m_Path) ? FilePath(base.m_Path.substr(0, 2) + m_Path) : *this;
    const ustring_view dotSlash = syntax == PathSyntax::Windows ? u".\\" : u"./";
    if (!StartsWith(m_Path, dotSlash))
        return *this;
    FilePath result = base;
    if (!base.empty())
        result.AddTrailingSeparator(syntax);
    // The first two characters are the dot and separator just matched, so "./a.it" with the base
    // "/mods" gives "/mods/a.it".
    result.m_Path += ustring_view(m_Path).substr(2);
    return result;
}

bool FilePath::IsDirectory() const
{
    std::error_code error;
    // The overload with an error code lets a path that is missing or cannot be examined answer
    // false instead of throwing.
    return !m_Path.empty() && std::filesystem::is_directory(ToStdPath(), error);
}

bool FilePath::IsFile() const
{
    std::error_code error;
    const auto status = std::filesystem::status(ToStdPath(), error);
    // Devices, pipes and sockets pass this test too, so a true result does not promise a regular
    // file.
    return !m_Path.empty() && !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool FilePath::HasTrailingSeparator(PathSyntax syntax) const
{
    return !m_Path.empty() && IsSeparator(m_Path.back(), syntax);
}

FilePath &FilePath::AddTrailingSeparator(PathSyntax syntax)
{
    // An empty path stands for the current folder; a separator added to it would turn it into the
    // root.
    if (!m_Path.empty() && !HasTrailingSeparator(syntax))
        m_Path += Separator(syntax);
    return *this;
}

FilePath FilePath::WithTrailingSeparator(PathSyntax syntax) const
{
    FilePath result = *this;
    return result.AddTrailingSeparator(syntax);
}

FilePath FilePath::WithoutTrailingSlash(PathSyntax syntax) const
{
    FilePath result = *this;
    // Stopping at one character keeps the root "/" from becoming an empty path.
    while (result.m_Path.size() > 1 && result.HasTrailingSeparator(syntax))
        result.m_Path.pop_back();
    return result;
}

// Meant for stored paths: in a native path "\" can be part of a name, and "a\b" would turn into a
// folder and a file.
FilePath FilePath::ToNativeSeparators() const
{
    FilePath result = *this;
    for (char16_t &c : result.m_Path)
    {
        if (c == WindowsSeparator)
            c = NativeSeparator;
    }
    return result;
}

FilePath FilePath::ToWindowsSeparators() const
{
    FilePath result = *this;
    for (char16_t &c : result.m_Path)
    {
        if (c == NativeSeparator)
            c = WindowsSeparator;
    }
    return result;
}

} // namespace zik
