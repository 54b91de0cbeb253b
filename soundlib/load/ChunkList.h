#pragma once

// Chunked file layouts (IFF, RIFF and the many home-grown variants): a list of chunks, each an id, a length and a
// cursor limited to its body. Formats walk their chunks with their own reader (byte order of the length, padding
// and header size differ) or with ReadChunkList when the layout is the plain one.
//
// Ids are kept as they are stored, read as a little-endian number: GetChunkLE takes an id written that way
// (MagicLE("zikm"), the program's own extension blocks), GetChunkBE one written in reading order (MagicBE("FORM"),
// as IFF tools think of them).
//
//   const ChunkList chunks = ReadChunkList(file, ChunkLengthOrder::BigEndian, 2);
//   zik::FileCursor body = chunks.GetChunkBE(MagicBE("BODY"));

#include "common/FileCursor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The four characters of a tag as the number a little-endian read of them gives.
constexpr uint32_t MagicLE(const char (&tag)[5])
{
    return uint32_t(uint8_t(tag[0])) | (uint32_t(uint8_t(tag[1])) << 8) | (uint32_t(uint8_t(tag[2])) << 16) |
           (uint32_t(uint8_t(tag[3])) << 24);
}
// The same characters as a big-endian read gives them: the first character in the top byte.
constexpr uint32_t MagicBE(const char (&tag)[5])
{
    return (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) | (uint32_t(uint8_t(tag[2])) << 8) |
           uint32_t(uint8_t(tag[3]));
}

struct ChunkHeader
{
    uint32_t id = 0;     // as stored, read little-endian
    uint32_t length = 0; // in the host's order, whatever order the file used
};

struct ChunkEntry
{
    ChunkHeader header;
    zik::FileCursor data; // the body, cut at the end of the file
};

class ChunkList : public std::vector<ChunkEntry>
{
public:
    // The body of the first chunk with this stored id, or an empty cursor.
    zik::FileCursor GetChunkLE(uint32_t id) const;
    // The same for an id given in reading order (the stored id byte-swapped).
    zik::FileCursor GetChunkBE(uint32_t id) const;
    // The bodies of every chunk with this stored id, in file order.
    std::vector<zik::FileCursor> GetAllChunksLE(uint32_t id) const;
    // The same for an id given in reading order.
    std::vector<zik::FileCursor> GetAllChunksBE(uint32_t id) const;
    bool ChunkExistsLE(uint32_t id) const;
    bool ChunkExistsBE(uint32_t id) const;
};

enum class ChunkLengthOrder
{
    LittleEndian, // RIFF and most PC formats
    BigEndian,    // IFF
};

// Reads 8-byte headers (id, then length in the given order) and bodies from the position to the end of the data;
// after each body the position moves on to the next multiple of `alignment` counted from where the list began
// (2 for IFF and RIFF). A body cut by the end of the data is kept as far as it goes, and the list ends there. The
// cursor ends after the last chunk. At most maxChunks entries are read, so that a file of empty chunks cannot
// grow the list without bound.
ChunkList ReadChunkList(zik::FileCursor &file, ChunkLengthOrder order, std::size_t alignment = 1,
                        std::size_t maxChunks = 65536);
