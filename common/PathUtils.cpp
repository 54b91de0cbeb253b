#include "common/PathUtils.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/UUID.h"

namespace zik
{

namespace
{

constexpr char16_t InvalidFilenameChars[] = u"\"*/:<>?\\|";

bool IsInvalidFilenameChar(char16_t c)
{
    for (char16_t invalid : std::u16string_view(InvalidFilenameChars))
    {
        if (c == invalid)
            return true;
    }
    return false;
}

// A tree deeper than this is not one this program made; giving up keeps the number of open folders bounded.
constexpr int MaxTreeDepth = 256;

// Empties the folder open as dirFd and closes it. Every entry is looked at without following links and every
// folder is opened relative to its parent with O_NOFOLLOW, so a link swapped in while we work is not followed
// either.
bool RemoveFolderContents(int dirFd, int depth)
{
    DIR *dir = fdopendir(dirFd);
    if (!dir)
    {
        close(dirFd);
        return false;
    }
    // Names are collected first: removing entries while reading the folder may make readdir skip some.
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    bool ok = true;
    for (const std::string &name : names)
    {
        struct stat info;
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            const int childFd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = childFd >= 0 && depth < MaxTreeDepth && RemoveFolderContents(childFd, depth + 1) &&
                 unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0;
            if (childFd >= 0 && depth >= MaxTreeDepth)
                close(childFd);
        }
        else
        {
            ok = unlinkat(dirFd, name.c_str(), 0) == 0;
        }
        if (!ok)
            break;
    }
    closedir(dir);
    return ok;
}

FilePath WithNativeSeparator(FilePath path)
{
    return path.empty() ? path : path.AddTrailingSeparator(PathSyntax::Native);
}

} // namespace

void ReplaceInvalidFilenameChars(ustring &name, char16_t replacement)
{
    for (char16_t &c : name)
    {
        if (IsInvalidFilenameChar(c))
            c = replacement;
    }
}

ustring ReplaceInvalidFilenameChars(const ustring &name, char16_t replacement)
{
    ustring result = name;
    ReplaceInvalidFilenameChars(result, replacement);
    return result;
}

FilePath ExecutableFolder()
{
    std::vector<char> buffer(256);
    while (true)
    {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return FilePath();
        if (static_cast<std::size_t>(length) < buffer.size())
        {
            const FilePath program = FilePath::FromNative(std::string_view(buffer.data(), length));
            return WithNativeSeparator(program.FolderPart().FullPath());
        }
        // The name may have been cut to fit; a link target longer than this is not a program path.
        if (buffer.size() >= 65536)
            return FilePath();
        buffer.resize(buffer.size() * 2);
    }
}

FilePath TempFolder()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty())
        return ExecutableFolder();
    return WithNativeSeparator(FilePath::FromStdPath(folder).FullPath());
}

FilePath MakeUniqueTempPath(const ustring &prefix, const ustring &extension)
{
    // NUL would cut the name short at the system boundary; the other characters would leave the folder.
    const auto sanitise = [](const ustring &text)
    {
        ustring result = ReplaceInvalidFilenameChars(text);
        for (char16_t &c : result)
        {
            if (c == u'\0')
                c = u'_';
        }
        return result;
    };
    ustring name;
    if (!prefix.empty())
        name = sanitise(prefix) + u"_";
    name += Guid::ToText(Guid::GenerateLocal());
    if (!extension.empty())
        name += u"." + sanitise(extension);
    return TempFolder() + FilePath(name);
}

bool RemoveDirectoryTree(const FilePath &path)
{
    if (path.empty() || !path.IsAbsolute())
        return false;
    // A trailing "/" would make the system resolve a link given as the tree itself.
    const std::string native = path.WithoutTrailingSlash().ToNative();
    struct stat info;
    if (lstat(native.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISDIR(info.st_mode))
        return false;
    const int dirFd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    if (!RemoveFolderContents(dirFd, 1))
        return false;
    return rmdir(native.c_str()) == 0;
}

ScopedTempDir::~ScopedTempDir()
{
    if (!m_Path.empty())
        RemoveDirectoryTree(m_Path);
}

ScopedTempDir &ScopedTempDir::operator=(ScopedTempDir &&other) noexcept
{
    if (this != &other)
    {
        if (!m_Path.empty())
            RemoveDirectoryTree(m_Path);
        m_Path = std::move(other.m_Path);
        other.m_Path.clear();
    }
    return *this;
}

ScopedTempDir ScopedTempDir::Create(const ustring &prefix)
{
    const FilePath path = MakeUniqueTempPath(prefix);
    if (mkdir(path.ToNative().c_str(), 0700) != 0)
        return ScopedTempDir();
    return ScopedTempDir(path);
}

} // namespace zik
