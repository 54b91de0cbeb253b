/*
 * Saves a file by writing it whole to a temporary file in the target's folder and renaming that
 * over the target. The stream is closed before any existing file moves, then the old target may
 * become the backup, and the rename of the new file comes last. A failure on the way deletes the
 * temporary file, and if only the last rename fails, the backup is first moved back.
 */
#include "zikdesk/doc/SafeFileWrite.h"

#include <cstdio>
#include <exception>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A new, unique file beside the target, with the permissions the target has (or a new file would get).
std::string CreateTemporaryBeside(const std::string &target)
{
    std::string name = target + ".~XXXXXX";
    // mkstemp replaces the six X in place and creates the file, so name holds the real path
    // afterwards. It lies in the target's folder because rename cannot cross file systems.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    struct stat info{};
    // mkstemp gives access to the owner alone, so the mode is set explicitly below.
    mode_t mode;
    if (::stat(target.c_str(), &info) == 0)
    {
        mode = info.st_mode & 07777;
    }
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // A mask of 022 gives 0644.
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    return name;
}

void SyncFolderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    // "a/b" gives "a/" and "b" gives "."; the slash is kept so that "/b" gives "/" and not an
    // empty name.
    const std::string folder = (slash == std::string::npos) ? std::string(".") : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool WriteFileReplacing(const zik::FilePath &target, zik::FlushMode flushMode,
                        const std::function<bool(std::ostream &)> &writer, const zik::FilePath &backup)
{
    return WriteFileReplacingDetailed(target, flushMode, writer, backup) == ReplaceResult::Written;
}

ReplaceResult WriteFileReplacingDetailed(const zik::FilePath &target, zik::FlushMode flushMode,
                                         const std::function<bool(std::ostream &)> &writer,
                                         const zik::FilePath &backup)
{
    const std::string nativeTarget = target.ToNative();
    if (nativeTarget.empty())
        return ReplaceResult::OpenFailed;
    const std::string temporary = CreateTemporaryBeside(nativeTarget);
    if (temporary.empty())
        return ReplaceResult::OpenFailed;

    bool ok = false;
    ReplaceResult failure = ReplaceResult::WriteFailed;
    {
        zik::ofstream out;
        out.open(zik::FilePath::FromNative(temporary), std::ios::out | std::ios::binary | std::ios::trunc, flushMode);
        if (!out.good())
            failure = ReplaceResult::OpenFailed;
        else
        {
            try
            {
                // A failed write now throws out of the writer and ends in the catch below, even if
                // the writer does not check the stream.
                out.exceptions(std::ios::failbit | std::ios::badbit);
                ok = writer(out);
                if (!ok)
                    failure = ReplaceResult::Declined;
                // Closing reports a failed flush or commit; that is a failed save too.
                const bool closed = out.close();
                if (ok && !closed)
                    failure = ReplaceResult::WriteFailed;
                ok = closed && ok;
            }
            catch (const std::exception &)
            {
                ok = false;
                failure = ReplaceResult::WriteFailed;
            }
        }
    }
    bool movedToBackup = false;
    const std::string nativeBackup = backup.ToNative();
    if (ok && !nativeBackup.empty())
    {
        struct stat info{};
        if (::stat(nativeTarget.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        {
            ::unlink(nativeBackup.c_str());
            movedToBackup = ::rename(nativeTarget.c_str(), nativeBackup.c_str()) == 0;
        }
    }
    if (ok)
    {
        ok = ::rename(temporary.c_str(), nativeTarget.c_str()) == 0;
        // The target's name would otherwise be left without a file.
        if (!ok && movedToBackup)
            ::rename(nativeBackup.c_str(), nativeTarget.c_str());
    }
    if (!ok)
    {
        ::unlink(temporary.c_str());
        return failure;
    }
    if (flushMode == zik::FlushMode::FlushToDisk)
        SyncFolderOf(nativeTarget);
    return ReplaceResult::Written;
}
