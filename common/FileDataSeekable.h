#pragma once

// Containers over sources that can seek: the length is known up front and the
// source is read in aligned 4 KiB blocks through a small most-recently-used
// cache, because loaders jump back and forth between headers and sample data.
// Once anybody asks for direct access the whole source is read once and all
// further reads come from memory.

#include "common/FileDataContainer.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace zik
{

class FileDataContainerSeekable : public IFileDataContainer
{
public:
    static constexpr std::size_t ChunkSize = 4096;
    static constexpr std::size_t NumChunks = 16;

    bool IsValid() const override { return true; }
    bool HasKnownLength() const override { return true; }
    bool HasDirectData() const override { return m_FullyCached; }
    const std::byte *GetDirectData() const override;
    std::size_t GetLength() const override { return m_Length; }
    std::size_t ReadAt(std::byte *dst, std::size_t pos, std::size_t n) const override;
    bool CanReadAt(std::size_t pos, std::size_t n) const override { return CanReadWithin(m_Length, pos, n); }
    std::size_t ClampReadLength(std::size_t pos, std::size_t n) const override { return ClampWithin(m_Length, pos, n); }

protected:
    explicit FileDataContainerSeekable(std::size_t length, bool chunkCache = true);

    // Reads up to n bytes at pos straight from the source; returns the count.
    virtual std::size_t ReadFromSource(std::byte *dst, std::size_t pos, std::size_t n) const = 0;

private:
    struct Chunk
    {
        // Offsets are full positions, not 32 bits, so files beyond 4 GiB stay correct.
        std::size_t offset = 0;
        std::size_t filled = 0;
        bool valid = false;
    };

    std::size_t ReadCached(std::byte *dst, std::size_t pos, std::size_t n) const;
    const Chunk &FetchChunk(std::size_t chunkStart, std::size_t &index) const;

    std::size_t m_Length;
    mutable bool m_FullyCached = false;
    mutable std::vector<std::byte> m_FullCache;
    mutable bool m_ChunkCacheEnabled;
    mutable std::vector<std::byte> m_ChunkBuffer; // NumChunks x ChunkSize, allocated on first use
    mutable std::array<Chunk, NumChunks> m_Chunks{};
    mutable std::array<std::uint32_t, NumChunks> m_MRU{}; // chunk indices, most recent first
};

// A seekable std::istream that somebody else keeps alive (a FileSource).
class FileDataContainerStdStreamSeekable final : public FileDataContainerSeekable
{
public:
    explicit FileDataContainerStdStreamSeekable(std::istream &stream);

    // Length by seeking to the end, leaving the position where it was.
    static std::size_t GetStreamLength(std::istream &stream);

private:
    std::size_t ReadFromSource(std::byte *dst, std::size_t pos, std::size_t n) const override;

    std::istream *m_Stream;
};

} // namespace zik
