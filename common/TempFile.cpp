#include "common/TempFile.h"

#include "common/FileStreams.h"
#include "common/PathUtils.h"
#include "common/WindowsError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zik
{

namespace
{

// A fresh random name each try. O_EXCL with O_NOFOLLOW means we never write
// through a file or link that somebody placed at the name before us.
int CreateExclusive(const ustring &extension, FilePath &path)
{
    constexpr int attempts = 16;
    for (int i = 0; i < attempts; i++)
    {
        path = MakeUniqueTempPath(u"Quaviro", extension);
        const std::string native = path.ToNative();
        const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    const auto error = Windows::LastError();
    path.clear();
    throw Windows::Error(error);
}

void WriteAll(int fd, const std::byte *data, std::size_t n)
{
    while (n > 0)
    {
        const ssize_t written = ::write(fd, data, n);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            throw Windows::Error(Windows::LastError());
        }
        if (written == 0)
            throw std::runtime_error("Incomplete WriteFile().");
        data += written;
        n -= static_cast<std::size_t>(written);
    }
}

} // namespace

TempFile::TempFile(FileCursor &file, const ustring &extension)
{
    file.SeekToStart();
    const FileSource *source = file.GetSourceFile();
    if (source && !source->GetPath().empty())
    {
        m_Path = source->GetPath();
        return;
    }
    FilePath path;
    int fd = -1;
    try
    {
        fd = CreateExclusive(extension, path);
        while (file.Remaining() > 0)
        {
            const FileCursor::DataView view = file.ReadDataView(WriteBlockSize);
            WriteAll(fd, view.data(), view.size());
        }
        const int closeResult = ::close(fd);
        fd = -1;
        if (closeResult != 0)
            throw Windows::Error(Windows::LastError());
    }
    catch (const std::runtime_error &)
    {
        // Neither a half-written file nor an empty one is left behind.
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.ToNative().c_str());
        return;
    }
    m_Path = std::move(path);
    m_Owns = true;
}

TempFile::~TempFile()
{
    Release();
}

TempFile::TempFile(TempFile &&other) noexcept : m_Path(std::move(other.m_Path)), m_Owns(other.m_Owns)
{
    other.m_Path.clear();
    other.m_Owns = false;
}

TempFile &TempFile::operator=(TempFile &&other) noexcept
{
    if (this != &other)
    {
        Release();
        m_Path = std::move(other.m_Path);
        m_Owns = other.m_Owns;
        other.m_Path.clear();
        other.m_Owns = false;
    }
    return *this;
}

void TempFile::Release() noexcept
{
    if (m_Owns && !m_Path.empty())
    {
        try
        {
            ::unlink(m_Path.ToNative().c_str());
        }
        catch (...)
        {
            // Only the text conversion can throw, for lack of memory; a leftover
            // temporary file is the lesser harm in a destructor.
        }
    }
    m_Path.clear();
    m_Owns = false;
}

} // namespace zik
