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
#include <random>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{

// The temporary file's random part; O_EXCL makes a name that is taken fail, and the next one is tried.
std::string RandomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kLetters) - 2);
    std::string suffix(6, 'X');
    for (char &c : suffix)
        c = kLetters[pick(generator)];
    return suffix;
}

// A new, empty file in the target's folder; its native path, or empty. The name is the target's with a random
// suffix, the target's name shortened when the suffix would take it past what the folder allows. The file gets
// the old file's permissions, or for a new one what the kernel's umask leaves of 0666: asking for the umask
// means setting it, and that would race every other thread that creates a file meanwhile.
std::string CreateTemporaryBeside(const std::filesystem::path &target)
{
    constexpr std::size_t kSuffix = 7; // ".XXXXXX"
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    const long folderLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = folderLimit > 0 ? static_cast<std::size_t>(folderLimit) : 255;
    std::string name = target.filename().string();
    if (name.size() + kSuffix > nameMax)
        name.resize(nameMax > kSuffix ? nameMax - kSuffix : 0);

    struct stat info{};
    const bool exists = ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    for (int attempt = 0; attempt < 100; attempt++)
    {
        std::string temporary = (folder / (name + "." + RandomSuffix())).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              exists ? S_IRUSR | S_IWUSR : 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return {};
        }
        // The old file's mode exactly, not narrowed by the umask.
        if (exists)
            ::fchmod(fd, info.st_mode & 07777);
        ::close(fd);
        return temporary;
    }
    return {};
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
    return WriteFileReplacingDetailed(target, zik::FlushMode::FlushToDisk, write, {}, error) ==
           ReplaceResult::Written;
}

namespace
{

// The new file beside the target, written whole and closed: Written with the target's final path (links
// followed) and the temporary file's name, else the temporary file is gone again.
ReplaceResult WriteAside(const zik::FilePath &target, zik::FlushMode flushMode,
                         const std::function<bool(std::ostream &)> &write, std::filesystem::path &finalPath,
                         std::string &temporary, zik::ustring *error)
{
    const std::string nativeTarget = target.ToNative();
    if (nativeTarget.empty())
    {
        SetError(error, u"no file name");
        return ReplaceResult::OpenFailed;
    }
    finalPath = target.ToStdPath();
    if (!ResolveLinks(finalPath))
    {
        SetError(error, u"too many levels of symbolic links");
        return ReplaceResult::OpenFailed;
    }
    temporary = CreateTemporaryBeside(finalPath);
    if (temporary.empty())
    {
        SetError(error, u"cannot create a file in the target folder");
        return ReplaceResult::OpenFailed;
    }
    const zik::FilePath temporaryPath = zik::FilePath::FromNative(temporary);

    ReplaceResult result = ReplaceResult::WriteFailed;
    {
        zik::ofstream stream(temporaryPath, std::ios::out | std::ios::trunc | std::ios::binary, flushMode);
        if (!stream.is_open())
        {
            SetError(error, u"cannot open the temporary file");
            result = ReplaceResult::OpenFailed;
        }
        else
        {
            // A writer that throws (out of memory, or a helper of its own) fails the save like one that returns
            // false; the temporary file goes either way.
            bool written = false;
            bool threw = false;
            zik::ustring reason = u"writing failed";
            try
            {
                written = write(stream);
            }
            catch (const std::bad_alloc &)
            {
                threw = true;
                reason = u"not enough memory";
            }
            catch (const std::exception &e)
            {
                threw = true;
                reason = zik::ToWide(zik::Charset::UTF8, e.what());
            }
            catch (...)
            {
                threw = true;
            }
            const bool good = !threw && stream.good();
            // Closing reports a failed flush or commit; that is a failed save too.
            const bool closed = stream.close();
            if (good && closed && written)
                result = ReplaceResult::Written;
            else if (good && closed)
            {
                result = ReplaceResult::Declined;
                SetError(error, u"the save was cancelled");
            }
            else
                SetError(error, reason);
        }
    }
    if (result != ReplaceResult::Written)
    {
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        temporary.clear();
    }
    return result;
}

} // namespace

ReplaceResult WriteFileReplacingDetailed(const zik::FilePath &target, zik::FlushMode flushMode,
                                         const std::function<bool(std::ostream &)> &write,
                                         const zik::FilePath &backup, zik::ustring *error)
{
    std::filesystem::path finalPath;
    std::string temporary;
    ReplaceResult result = WriteAside(target, flushMode, write, finalPath, temporary, error);
    if (result != ReplaceResult::Written)
        return result;

    std::error_code ec;
    bool movedToBackup = false;
    const std::string nativeBackup = backup.ToNative();
    struct stat info{};
    if (!nativeBackup.empty() && ::stat(finalPath.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    {
        ::unlink(nativeBackup.c_str());
        movedToBackup = ::rename(finalPath.c_str(), nativeBackup.c_str()) == 0;
    }
    std::filesystem::rename(temporary, finalPath, ec);
    if (ec)
    {
        SetError(error, u"cannot replace the file");
        result = ReplaceResult::WriteFailed;
        if (movedToBackup)
            ::rename(nativeBackup.c_str(), finalPath.c_str());
        std::filesystem::remove(temporary, ec);
    }
    else if (flushMode == zik::FlushMode::FlushToDisk)
        SyncFolderOf(finalPath);
    return result;
}

ReplacingFileSet::~ReplacingFileSet()
{
    for (const Item &item : m_Items)
    {
        std::error_code ec;
        std::filesystem::remove(item.temporary, ec);
    }
}

bool ReplacingFileSet::Stage(const zik::FilePath &target, const std::function<bool(std::ostream &)> &write,
                             zik::ustring *error)
{
    Item item;
    if (WriteAside(target, m_FlushMode, write, item.target, item.temporary, error) != ReplaceResult::Written)
        return false;
    m_Items.push_back(std::move(item));
    return true;
}

bool ReplacingFileSet::Commit(zik::ustring *error)
{
    bool ok = true;
    std::size_t done = 0;
    for (; done < m_Items.size() && ok; done++)
    {
        std::error_code ec;
        std::filesystem::rename(m_Items[done].temporary, m_Items[done].target, ec);
        if (ec)
        {
            SetError(error, u"cannot replace the file");
            ok = false;
            break;
        }
        if (m_FlushMode == zik::FlushMode::FlushToDisk)
            SyncFolderOf(m_Items[done].target);
    }
    // What is left was not put in place: the destructor removes it.
    m_Items.erase(m_Items.begin(), m_Items.begin() + static_cast<std::ptrdiff_t>(done));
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
