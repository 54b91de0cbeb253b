/*
 * Puts C++ streams on POSIX descriptors and C FILE handles, and offers file contents to cursors.
 * An input stream's buffer owns its descriptor, whereas an output stream keeps a FILE and a buffer
 * side by side, which CloseFile has to flush and release in order. While nothing is open, a stream
 * points at m_Closed and carries failbit if it was never opened. FileSource holds an input stream
 * and, where caching worked, the whole file in memory; MakeFileCursor chooses the kind of access
 * from that.
 */
#include "common/FileStreams.h"

#include "common/BinaryIO.h"
#include "common/FileDataSeekable.h"
#include "common/FileDataUnseekable.h"

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <new>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zik
{

namespace
{

using FileBuf = __gnu_cxx::stdio_filebuf<char>;

constexpr std::size_t StreamBufferSize = 64 * 1024;

// Opens a regular file for reading. Non-blocking first, so that a FIFO without a
// writer cannot hang us in open() before we see what it is.
int OpenRegularFileForReading(const FilePath &path)
{
    const std::string native = path.ToNative();
    // open() would stop at an embedded NUL and so use a shorter, different path.
    if (native.empty() || native.find('\0') != std::string::npos)
        return -1;
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info;
    // fstat asks about the descriptor already open, so the answer holds for this very file even if
    // the path is renamed meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Needs a non-empty fopen mode. "r+b" gives in, out and binary; "ab" gives out, app and binary.
std::ios::openmode BufferModeOf(const std::string &fileMode)
{
    std::ios::openmode mode{};
    if (fileMode[0] == 'r' || fileMode.find('+') != std::string::npos)
        mode |= std::ios::in;
    if (fileMode[0] != 'r' || fileMode.find('+') != std::string::npos)
        mode |= std::ios::out;
    if (fileMode[0] == 'a')
        mode |= std::ios::app;
    return mode | std::ios::binary;
}

} // namespace

// ifstream

// A stream that was never opened reads as failed.
ifstream::ifstream() : std::istream(nullptr)
{
    rdbuf(&m_Closed);
    setstate(std::ios::failbit);
}

ifstream::ifstream(const FilePath &path, std::ios::openmode mode) : std::istream(nullptr)
{
    rdbuf(&m_Closed);
    open(path, mode);
}

ifstream::~ifstream()
{
    rdbuf(&m_Closed);
}

void ifstream::open(const FilePath &path, std::ios::openmode mode)
{
    // Opening again without a close fails, but the first file stays open.
    if (m_Buf)
    {
        setstate(std::ios::failbit);
        return;
    }
    const int fd = OpenRegularFileForReading(path);
    if (fd < 0)
    {
        setstate(std::ios::failbit);
        return;
    }
    // The buffer takes over the descriptor and closes it when it is closed or destroyed. If it did
    // not open, the descriptor still has to be closed here.
    auto buf = std::make_unique<FileBuf>(fd, std::ios::in | std::ios::binary, StreamBufferSize);
    if (!buf->is_open())
    {
        ::close(fd);
        setstate(std::ios::failbit);
        return;
    }
    m_Buf = std::move(buf);
    rdbuf(m_Buf.get()); // clears the state
    if ((mode & std::ios::ate) && !seekg(0, std::ios::end))
        close();
}

void ifstream::close()
{
    if (!m_Buf)
    {
        setstate(std::ios::failbit);
        return;
    }
    const bool closed = static_cast<FileBuf *>(m_Buf.get())->close() != nullptr;
    // rdbuf() clears the state, so the bits are saved and put back; a failed seek in open stays
    // visible this way. The buffer is released before clear(), which can throw when an exception
    // mask is set.
    const std::ios::iostate state = rdstate();
    rdbuf(&m_Closed);
    m_Buf.reset();
    clear(state);
    if (!closed)
        setstate(std::ios::failbit);
}

// Output files

std::string FileModeString(std::ios::openmode mode, FlushMode flushMode)
{
    using std::ios;
    // These two do not select the fopen mode: ate becomes a seek in open, and binary only adds
    // "b". So out, trunc and binary with FlushToDisk give "wbc". A combination with no fopen
    // equivalent, such as in with trunc, gives an empty string, which open treats as a failure.
    const ios::openmode bits = mode & ~(ios::binary | ios::ate);
    std::string result;
    if (bits == ios::in)
        result = "r";
    else if (bits == ios::out || bits == (ios::out | ios::trunc))
        result = "w";
    else if (bits == (ios::in | ios::out))
        result = "r+";
    else if (bits == ios::app || bits == (ios::out | ios::app))
        result = "a";
    else if (bits == (ios::in | ios::app) || bits == (ios::in | ios::out | ios::app))
        result = "a+";
    else if (bits == (ios::in | ios::out | ios::trunc))
        result = "w+";
    else
        return result;
    if (mode & ios::binary)
        result += 'b';
    if (flushMode == FlushMode::FlushToDisk)
        result += 'c';
    return result;
}

template <typename StreamBase>
FileStreamBase<StreamBase>::FileStreamBase() : StreamBase(nullptr)
{
    this->rdbuf(&m_Closed);
    this->setstate(std::ios::failbit);
}

template <typename StreamBase>
FileStreamBase<StreamBase>::~FileStreamBase()
{
    // The result is dropped, so a write error that shows up only here goes unreported. Callers who
    // need to know call close() first.
    CloseFile();
}

template <typename StreamBase>
void FileStreamBase<StreamBase>::open(const FilePath &path, std::ios::openmode mode, FlushMode flushMode)
{
    if (m_File)
    {
        this->setstate(std::ios::failbit);
        return;
    }
    std::string fileMode = FileModeString(mode, flushMode);
    const std::string native = path.ToNative();
    if (fileMode.empty() || native.empty() || native.find('\0') != std::string::npos)
    {
        this->setstate(std::ios::failbit);
        return;
    }
    // The C library here has no commit mode ("c" means something else to it);
    // committing is an fsync when the file is closed.
    if (fileMode.back() == 'c')
        fileMode.pop_back();
    // The added "e" asks for close-on-exec, so programs started from this process do not inherit
    // the file.
    std::FILE *file = std::fopen(native.c_str(), (fileMode + "e").c_str());
    if (!file)
    {
        this->setstate(std::ios::failbit);
        return;
    }
    if ((mode & std::ios::ate) && std::fseek(file, 0, SEEK_END) != 0)
    {
        std::fclose(file);
        this->setstate(std::ios::failbit);
        return;
    }
    // A buffer built on a FILE does not close it, so the failure branch below and CloseFile call
    // fclose themselves.
    auto buf = std::make_unique<FileBuf>(file, BufferModeOf(fileMode), StreamBufferSize);
    if (!buf->is_open())
    {
        std::fclose(file);
        this->setstate(std::ios::failbit);
        return;
    }
    // The members are set only once every step has worked, so a failed open leaves the stream
    // closed.
    m_File = file;
    m_FlushMode = flushMode;
    m_Buf = std::move(buf);
    this->rdbuf(m_Buf.get()); // clears the state
}

// Leaves the exception mask cleared: nothing in here may throw, the destructor
// calls it too.
template <typename StreamBase>
bool FileStreamBase<StreamBase>::CloseFile() noexcept
{
    if (!m_File)
        return false;
    this->exceptions(std::ios::goodbit);
    bool ok = !this->fail();
    // What the stream buffer still holds belongs to the file whatever the flush
    // mode; a stream that has failed has lost data already, so it is not pushed.
    auto *buf = static_cast<FileBuf *>(m_Buf.get());
    if (ok)
        ok = buf->pubsync() == 0;
    // Each stage relies on the one before: pubsync empties the stream buffer, fflush the C
    // library's buffer, and fsync waits until the system has passed the data to the disk. fileno
    // also needs the FILE to be open still.
    if (ok && m_FlushMode != FlushMode::None)
        ok = std::fflush(m_File) == 0;
    if (ok && m_FlushMode == FlushMode::FlushToDisk)
        ok = ::fsync(::fileno(m_File)) == 0;
    buf->close(); // nothing is left to write: the buffer only lets go of the file
    // fclose can report an error of its own, and the FILE is gone even then, so m_File is cleared
    // either way.
    if (std::fclose(m_File) != 0)
        ok = false;
    m_File = nullptr;
    const std::ios::iostate state = this->rdstate();
    this->rdbuf(&m_Closed);
    this->clear(state);
    m_Buf.reset();
    return ok;
}

template <typename StreamBase>
bool FileStreamBase<StreamBase>::close()
{
    // CloseFile clears the mask, so it has to be remembered before the call.
    const std::ios::iostate mask = this->exceptions();
    if (!m_File)
    {
        this->setstate(std::ios::failbit);
        return false;
    }
    const bool ok = CloseFile();
    if (!ok)
        this->setstate(std::ios::failbit | std::ios::badbit);
    // Restoring the mask raises the library's own failure for the bits now set;
    // ours, with the message callers show, replaces it.
    try
    {
        this->exceptions(mask);
    }
    catch (const std::ios_base::failure &)
    {
        // CloseFile succeeds only if the stream had not failed, so the library can throw for
        // eofbit alone here, and that exception is passed on.
        if (ok)
            throw;
    }
    // When the mask asks for neither bit, the failure shows only in the return value and the
    // stream state.
    if (!ok && (mask & (std::ios::failbit | std::ios::badbit)))
        throw std::ios_base::failure("Error flushing file buffers.", std::make_error_code(std::io_errc::stream));
    return ok;
}

// The member functions are defined in this source file, so other sources can link only against the
// stream bases instantiated here.
template class FileStreamBase<std::ostream>;
template class FileStreamBase<std::iostream>;

// FileSource

bool FileSource::Open(const FilePath &path, bool allowCaching)
{
    // Swapping with an empty vector releases the memory, which clear() need not do. Pointers into
    // the old cache dangle from here on, so cursors made from it must no longer be used.
    std::vector<std::byte>().swap(m_Cache);
    m_Cached = false;
    m_Path = path;
    if (m_Stream.is_open())
        m_Stream.close();
    m_Stream.clear();
    m_Stream.open(path, std::ios::in | std::ios::binary);
    if (!allowCaching || !BinaryIO::IsSeekable(m_Stream))
        return m_Stream.good();
    m_Stream.seekg(0, std::ios::end);
    const std::streamoff size = m_Stream.tellg();
    m_Stream.seekg(0, std::ios::beg);
    // tellg returns -1 on failure. Such a source, or one whose size does not fit size_t, is left
    // to be read as a stream.
    if (size < 0 || static_cast<std::uintmax_t>(size) > std::numeric_limits<std::size_t>::max())
        return m_Stream.good();
    try
    {
        m_Cache.resize(static_cast<std::size_t>(size));
    }
    catch (const std::bad_alloc &)
    {
        // Too large to hold: read it as a stream instead.
        std::vector<std::byte>().swap(m_Cache);
        return m_Stream.good();
    }
    const std::size_t got = BinaryIO::ReadRaw(m_Stream, m_Cache.data(), m_Cache.size());
    // When fewer bytes arrive than the size promised, the open fails as a whole instead of passing
    // on part of the file.
    if (got == m_Cache.size())
    {
        m_Stream.clear();
        if (m_Stream.seekg(0, std::ios::beg))
        {
            m_Cached = true;
            return true;
        }
    }
    std::vector<std::byte>().swap(m_Cache);
    m_Stream.close();
    m_Stream.setstate(std::ios::failbit);
    return false;
}

FileCursor MakeFileCursor(FileSource &source)
{
    std::istream &stream = source.GetStream();
    // Any state bit, even eofbit alone, leads to an empty cursor.
    if (stream.rdstate() != std::ios::goodbit)
        return FileCursor();
    if (source.IsCached())
    {
        const std::vector<std::byte> &data = source.GetCachedData();
        return FileCursor(data.data(), data.data() + data.size(), &source);
    }
    // Both containers work on the source's own stream, so the source has to outlive the cursor and
    // stay open.
    if (BinaryIO::IsSeekable(stream))
        return FileCursor(std::make_shared<FileDataContainerStdStreamSeekable>(stream), &source);
    return FileCursor(std::make_shared<FileDataContainerStdStream>(stream), &source);
}

std::vector<std::byte> BinaryIO::ReadFileBytes(const FilePath &path)
{
    ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream)
        return {};
    // From here on a failed seek or a read that comes up short throws. A file that cannot be
    // opened gives an empty vector instead, just as an empty file does.
    stream.exceptions(std::ios::failbit | std::ios::badbit);
    stream.seekg(0, std::ios::end);
    const std::uint32_t size = ClampToUInt32(static_cast<std::int64_t>(stream.tellg()));
    stream.seekg(0, std::ios::beg);
    std::vector<std::byte> data(size);
    if (size)
        stream.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(size));
    return data;
}

// Works through the Linux inode flags, whatever the name says, and returns true if compression was
// already on or could be switched on. The flags are read first because setting them replaces the
// whole set, not a single bit.
bool EnableNtfsCompression(const FilePath &path)
{
    const std::string native = path.ToNative();
    if (native.empty() || native.find('\0') != std::string::npos)
        return false;
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool result = false;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
    {
        result = (flags & FS_COMPR_FL) != 0;
        if (!result)
        {
            flags |= FS_COMPR_FL;
            result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ::close(fd);
    return result;
}

} // namespace zik
