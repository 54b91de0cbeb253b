#include "soundlib/formats/ModuleFileSave.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/Sndfile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{

// The permissions a new file gets from the user's umask, or the old file's when there is one.
mode_t PermissionsFor(const std::string &target)
{
    struct stat info
    {
    };
    if (::stat(target.c_str(), &info) == 0)
        return info.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A new, empty file in the target's folder; its native path, or empty.
std::string CreateTemporaryBeside(const std::string &target)
{
    std::string name = target + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {};
    ::fchmod(fd, PermissionsFor(target));
    ::close(fd);
    return name;
}

void SetError(zik::ustring *error, const zik::ustring &text)
{
    if (error != nullptr)
        *error = text;
}

} // namespace

bool WriteFileReplacing(const zik::FilePath &target, const std::function<bool(std::ostream &)> &write,
                        zik::ustring *error)
{
    const std::string nativeTarget = target.ToNative();
    if (nativeTarget.empty())
    {
        SetError(error, u"no file name");
        return false;
    }
    // A link stays a link: the file it points to is the one that gets replaced.
    std::error_code ec;
    std::filesystem::path finalPath = target.ToStdPath();
    if (std::filesystem::is_symlink(finalPath, ec))
    {
        const auto resolved = std::filesystem::canonical(finalPath, ec);
        if (!ec)
            finalPath = resolved;
    }
    const std::string temporary = CreateTemporaryBeside(finalPath.string());
    if (temporary.empty())
    {
        SetError(error, u"cannot create a file in the target folder");
        return false;
    }
    const zik::FilePath temporaryPath = zik::FilePath::FromNative(temporary);

    bool ok = false;
    {
        zik::ofstream stream(temporaryPath, std::ios::out | std::ios::trunc | std::ios::binary,
                             zik::FlushMode::FlushToDisk);
        if (!stream.is_open())
            SetError(error, u"cannot open the temporary file");
        else
        {
            const bool written = write(stream) && stream.good();
            ok = stream.close() && written;
            if (!ok)
                SetError(error, u"writing failed");
        }
    }
    if (ok)
    {
        std::filesystem::rename(temporary, finalPath, ec);
        if (ec)
        {
            SetError(error, u"cannot replace the file");
            ok = false;
        }
    }
    if (!ok)
        std::filesystem::remove(temporary, ec);
    return ok;
}

bool SaveITFile(CSoundFile &song, const zik::FilePath &target, bool compatibilityExport)
{
    zik::ustring error;
    const bool ok = WriteFileReplacing(
        target, [&](std::ostream &stream) { return song.SaveIT(stream, target, compatibilityExport); }, &error);
    if (!ok)
        song.LogMessage(LogLevel::Error, zik::FormatPlaceholders(u"Saving %1 failed: %2", target.ToWide(), error));
    return ok;
}
