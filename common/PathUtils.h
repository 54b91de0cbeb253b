#pragma once

// File names, the program's own folders, unique temporary names and removal of folder trees. Everything here
// works on native paths.

#include "common/FilePath.h"
#include "common/Types.h"

namespace zik
{

// Each of the nine characters that Windows does not allow in a file name (double quote * / : < > ? \ |) becomes
// the replacement. The first form works in place; the second leaves its argument alone and returns the result.
void ReplaceInvalidFilenameChars(ustring &name, char16_t replacement = u'_');
[[nodiscard]] ustring ReplaceInvalidFilenameChars(const ustring &name, char16_t replacement = u'_');

// The folder of the running program, absolute, with a trailing separator; empty when it cannot be determined.
FilePath ExecutableFolder();

// The system's temporary folder with a trailing separator; the executable's folder when the system gives none.
FilePath TempFolder();

// TempFolder() + prefix + "_" (when there is a prefix) + a new UUID in its lower-case dashed form + "." +
// extension (when there is one). Nothing is created on disk. Characters of the prefix and the extension that
// could not stand in a file name (separators among them) are replaced, so the result stays inside the
// temporary folder whoever chose them.
FilePath MakeUniqueTempPath(const ustring &prefix = {}, const ustring &extension = {});

// Removes a folder with everything in it. Symbolic links inside it are removed as links: what they point to is
// never touched, and a path that is itself a symbolic link is refused. Relative and empty paths are refused
// without touching the disk; a path that does not exist counts as removed. Returns whether the folder is gone.
bool RemoveDirectoryTree(const FilePath &path);

// Owns a temporary folder and removes it, with everything in it, when destroyed (errors are ignored).
class ScopedTempDir
{
public:
    ScopedTempDir() = default;
    explicit ScopedTempDir(FilePath path) : m_Path(std::move(path)) {}
    ~ScopedTempDir();
    ScopedTempDir(ScopedTempDir &&other) noexcept : m_Path(std::move(other.m_Path)) { other.m_Path.clear(); }
    ScopedTempDir &operator=(ScopedTempDir &&other) noexcept;
    ScopedTempDir(const ScopedTempDir &) = delete;
    ScopedTempDir &operator=(const ScopedTempDir &) = delete;

    // Creates a new, empty folder at MakeUniqueTempPath(prefix), readable only by this user. The result holds
    // an empty path when the folder could not be created.
    static ScopedTempDir Create(const ustring &prefix);

    const FilePath &Path() const { return m_Path; }

private:
    FilePath m_Path;
};

} // namespace zik
