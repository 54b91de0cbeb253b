#pragma once

// Files by wide path: input and output streams, an opened input file from which
// file cursors are made, and whole-file reading.
//
// The streams are standard streams over file buffers that we open ourselves, so
// that input refuses anything but a regular file (a FIFO or a device would hang
// or never end a loader), and so that output can report a failed flush or close
// to its caller instead of losing the save silently.

#include "common/FileCursor.h"
#include "common/FilePath.h"

#include <cstdio>
#include <ios>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace zik
{

// What a stream reads from and writes to while no file is open: every operation
// fails, so the stream's state stays meaningful (good after a clean close).
class ClosedStreamBuf final : public std::streambuf
{
};

// Reads a regular file. A failed open (missing file, no permission, not a
// regular file) sets failbit; it never throws.
class ifstream : public std::istream
{
public:
    ifstream();
    explicit ifstream(const FilePath &path, std::ios::openmode mode = std::ios::in | std::ios::binary);
    ~ifstream() override;
    ifstream(const ifstream &) = delete;
    ifstream &operator=(const ifstream &) = delete;

    void open(const FilePath &path, std::ios::openmode mode = std::ios::in | std::ios::binary);
    bool is_open() const { return m_Buf != nullptr; }
    // Sets failbit when closing fails.
    void close();

private:
    ClosedStreamBuf m_Closed;
    std::unique_ptr<std::streambuf> m_Buf;
};

// How an output file is brought to the disk when it is closed.
enum class FlushMode : int
{
    None = 0,       // closing only writes out what the stream still holds
    Flush = 1,      // and flushes the C library's buffer
    FlushToDisk = 2 // and commits the file to the disk (fsync)
};

// The C-library mode of an open mode (its binary and at-end bits aside): in "r";
// out, out|trunc "w"; in|out "r+"; app, out|app "a"; in|app, in|out|app "a+";
// in|out|trunc "w+"; "b" for binary and "c" for committing to disk follow. Empty
// for every other combination, which opens nothing.
std::string FileModeString(std::ios::openmode mode, FlushMode flushMode);

// A file stream over a C FILE that the class opens itself, shared by ofstream and
// fstream. close() flushes as the flush mode asks and reports whether every step
// worked; the destructor closes too, but never throws, so a caller that must know
// whether the save reached the disk calls close().
template <typename StreamBase>
class FileStreamBase : public StreamBase
{
public:
    ~FileStreamBase() override;
    FileStreamBase(const FileStreamBase &) = delete;
    FileStreamBase &operator=(const FileStreamBase &) = delete;

    void open(const FilePath &path, std::ios::openmode mode, FlushMode flushMode = FlushMode::None);
    bool is_open() const { return m_File != nullptr; }
    // Writes out what the stream holds, flushes per the flush mode and closes the
    // file. On failure (or when the stream had already failed) sets badbit and
    // returns false; when the exception mask asks for failures to be thrown, throws
    // std::ios_base::failure "Error flushing file buffers." instead.
    bool close();

protected:
    FileStreamBase();

private:
    bool CloseFile() noexcept;

    FlushMode m_FlushMode = FlushMode::None;
    std::FILE *m_File = nullptr;
    ClosedStreamBuf m_Closed;
    std::unique_ptr<std::streambuf> m_Buf;
};

extern template class FileStreamBase<std::ostream>;
extern template class FileStreamBase<std::iostream>;

class ofstream : public FileStreamBase<std::ostream>
{
public:
    ofstream() = default;
    explicit ofstream(const FilePath &path, std::ios::openmode mode = std::ios::out | std::ios::binary,
                      FlushMode flushMode = FlushMode::None)
    {
        open(path, mode, flushMode);
    }
};

// A read and write binary file stream: in|out opens an existing file, adding
// trunc creates or empties it.
class fstream : public FileStreamBase<std::iostream>
{
public:
    fstream() = default;
    explicit fstream(const FilePath &path, std::ios::openmode mode = std::ios::in | std::ios::out | std::ios::binary,
                     FlushMode flushMode = FlushMode::None)
    {
        open(path, mode, flushMode);
    }
};

// An opened input file, optionally read whole into memory. File cursors made from
// it point to it and to its stream, so it must outlive them all.
class FileSource
{
public:
    FileSource() = default;
    explicit FileSource(const FilePath &path, bool allowCaching = false) { Open(path, allowCaching); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    bool Open(const FilePath &path, bool allowCaching = false);
    // The stream's state is good.
    bool IsValid() const { return m_Stream.good(); }
    const FilePath &GetPath() const { return m_Path; }
    ifstream &GetStream() { return m_Stream; }
    bool IsCached() const { return m_Cached; }
    const std::vector<std::byte> &GetCachedData() const { return m_Cache; }

private:
    FilePath m_Path;
    ifstream m_Stream;
    bool m_Cached = false;
    std::vector<std::byte> m_Cache;
};

// Empty when the source's stream has any error bit; over the cached bytes when it
// is cached; otherwise over the stream, with a block cache when it can seek.
FileCursor MakeFileCursor(FileSource &source);

namespace BinaryIO
{

// The whole file; empty when it cannot be opened. A failure while reading an
// opened file throws std::ios_base::failure. Files beyond 4 GiB are cut there.
std::vector<std::byte> ReadFileBytes(const FilePath &path);

} // namespace BinaryIO

// Asks the file system to compress a file or folder (where it can: btrfs and
// similar); true when it is compressed already or the request worked.
bool EnableNtfsCompression(const FilePath &path);

} // namespace zik
