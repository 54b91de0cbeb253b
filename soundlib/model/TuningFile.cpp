/*
 * Writes a tuning or a collection by way of a temporary file that takes the target's name only
 * after the writer and the closing of the stream have both succeeded. The two Save functions
 * supply just the writer, which turns the result 1 of Serialize into true. The mode decides the
 * last step: a plain rename over the target, or one that fails when the name is taken.
 */
#include "soundlib/model/TuningFile.h"

#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningCollection.h"

#include "common/FileStreams.h"
#include "common/UUID.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Beside the target, so that the rename stays on one file system; the name is short whatever the target's is.
zik::FilePath ReserveTempPath(const zik::FilePath &target)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const zik::FilePath temp =
            target.FolderPart() + zik::FilePath(u".~" + zik::Guid::ToText(zik::Guid::GenerateLocal()) + u".tmp");
        // O_EXCL makes the call fail if the name exists, so the file is certain to be new. It
        // stays behind empty to hold the name until the stream opens it.
        const int fd = ::open(temp.ToNative().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::close(fd);
            return temp;
        }
        // Only a name clash is worth another GUID; a missing folder or denied access would fail
        // again.
        if (errno != EEXIST)
            break;
    }
    return {};
}

bool PublishNoReplace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the exclusive rename: a hard link fails just as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}
} // namespace

bool WriteTuningFileSafely(const zik::FilePath &path, TuningFileMode mode,
                           const std::function<bool(std::ostream &)> &writer)
{
    const std::string target = path.ToNative();
    // The system calls take C strings, so a NUL inside the path would silently cut it to another
    // name.
    if (path.empty() || target.find('\0') != std::string::npos)
        return false;
    const zik::FilePath temp = ReserveTempPath(path);
    if (temp.empty())
        return false;
    const std::string tempName = temp.ToNative();

    bool written = false;
    {
        zik::ofstream stream(temp, std::ios::out | std::ios::binary | std::ios::trunc, zik::FlushMode::FlushToDisk);
        written = stream.is_open() && writer(stream);
        // close comes first in the expression so that it runs even after a failed writer.
        written = stream.close() && written;
    }
    const bool published =
        written && (mode == TuningFileMode::Replace ? std::rename(tempName.c_str(), target.c_str()) == 0
                                                    : PublishNoReplace(tempName, target));
    // Covers a failed write as well as a failed rename or link, as the temporary file still exists
    // in each case.
    if (!published)
        ::unlink(tempName.c_str());
    return published;
}

bool SaveTuningFile(const Tuning &tuning, const zik::FilePath &path, TuningFileMode mode)
{
    return WriteTuningFileSafely(path, mode, [&tuning](std::ostream &stream) { return tuning.Serialize(stream) == 1; });
}

bool SaveTuningCollectionFile(const TuningCollection &collection, const zik::ustring &name, const zik::FilePath &path,
                              TuningFileMode mode)
{
    return WriteTuningFileSafely(path, mode,
                                 [&](std::ostream &stream) { return collection.Serialize(stream, name) == 1; });
}
