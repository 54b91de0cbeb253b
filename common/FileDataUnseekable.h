#pragma once

// Containers over forward-only sources (pipes, decompressing streams): what has
// been read stays buffered, reads ahead come in multiples of 4 KiB, and asking
// for the length means reading the source to its end.
//
// A source that never ends (a device, a FIFO that keeps writing) must not hang a
// loader or eat the machine's memory, so a container buffers at most a limit of
// bytes and treats the source as ended there. A source that delivers nothing on a
// read counts as ended too, whatever its own end flag says.

#include "common/FileDataContainer.h"

#include <iosfwd>
#include <vector>

namespace zik
{

class FileDataContainerUnseekable : public IFileDataContainer
{
public:
    // Larger than any module a tracker saves; a longer source is cut there.
    static constexpr std::size_t DefaultBufferLimit = std::size_t(1) << 30;
    static constexpr std::size_t ReadAheadGranularity = 4096;
    static constexpr std::size_t BufferGranularity = 65536;

    bool IsValid() const override { return true; }
    bool HasKnownLength() const override { return false; }
    bool HasDirectData() const override { return true; }
    const std::byte *GetDirectData() const override;
    std::size_t GetLength() const override;
    std::size_t ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const override;
    bool CanReadAt(std::size_t pos, std::size_t n) const override;
    std::size_t ClampReadLength(std::size_t pos, std::size_t n) const override;

    std::size_t GetBufferLimit() const { return m_Limit; }

protected:
    explicit FileDataContainerUnseekable(std::size_t bufferLimit = DefaultBufferLimit);

    virtual bool IsSourceAtEnd() const = 0;
    // Reads up to n more bytes of the source; returns the count.
    virtual std::size_t ReadMoreFromSource(std::byte *dst, std::size_t n) const = 0;

private:
    void ReadAhead(std::size_t pos, std::size_t n) const;
    void ReadWholeSource() const;
    void ReadMore(std::size_t k) const;
    void MakeRoom(std::size_t k) const;

    mutable std::vector<std::byte> m_Buffer; // its size is the capacity in use
    mutable std::size_t m_Filled = 0;
    mutable bool m_SourceExhausted = false;
    std::size_t m_Limit;
};

// A forward-only std::istream that somebody else keeps alive.
class FileDataContainerStdStream final : public FileDataContainerUnseekable
{
public:
    explicit FileDataContainerStdStream(std::istream &stream, std::size_t bufferLimit = DefaultBufferLimit);

private:
    bool IsSourceAtEnd() const override;
    std::size_t ReadMoreFromSource(std::byte *dst, std::size_t n) const override;

    std::istream *m_Stream;
};

} // namespace zik
