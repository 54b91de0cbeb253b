#include "soundlib/formats/ModuleFileSave.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/Sndfile.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <new>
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

// A new, empty file in the target's folder; its native path, or empty. The name is the target's with a random
// suffix, the target's name shortened when the suffix would take it past what the folder allows.
std::string CreateTemporaryBeside(const std::filesystem::path &target)
{
    constexpr std::size_t kSuffix = 7; // ".XXXXXX"
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    const long folderLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = folderLimit > 0 ? static_cast<std::size_t>(folderLimit) : 255;
    std::string name = target.filename().string();
    if (name.size() + kSuffix > nameMax)
        name.resize(nameMax > kSuffix ? nameMax - kSuffix : 0);
    std::string temporary = (target.parent_path() / (name + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return {};
    ::fchmod(fd, PermissionsFor(target.string()));
    ::close(fd);
    return temporary;
}

// The rename is only durable once the folder's entry is on the disk too.
void SyncFolderOf(const std::filesystem::path &file)
{
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A link stays a link: the file it points to is the one that gets replaced, or created when the link dangles.
// Links are followed one by one, so that a dangling one still names its file; a loop of links is refused.
bool ResolveLinks(std::filesystem::path &path)
{
    constexpr int kMaxLinks = 40;
    std::error_code ec;
    for (int depth = 0; depth < kMaxLinks; depth++)
    {
        if (!std::filesystem::is_symlink(path, ec))
            return true;
        const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
        if (ec)
            return false;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return false;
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
    std::error_code ec;
    std::filesystem::path finalPath = target.ToStdPath();
    if (!ResolveLinks(finalPath))
    {
        SetError(error, u"too many levels of symbolic links");
        return false;
    }
    const std::string temporary = CreateTemporaryBeside(finalPath);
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
            // A writer that throws (out of memory, or a helper of its own) fails the save like one that returns
            // false; the temporary file goes either way.
            bool written = false;
            zik::ustring reason = u"writing failed";
            try
            {
                written = write(stream) && stream.good();
            }
            catch (const std::bad_alloc &)
            {
                reason = u"not enough memory";
            }
            catch (const std::exception &e)
            {
                reason = zik::ToWide(zik::Charset::UTF8, e.what());
            }
            catch (...)
            {
            }
            const bool closed = stream.close();
            ok = closed && written;
            if (!ok)
                SetError(error, reason);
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
        else
            SyncFolderOf(finalPath);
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
