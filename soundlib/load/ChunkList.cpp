/*
 * Parses a run of chunks into a list that keeps file order, then answers lookups by scanning it
 * from the front. Ids are compared in stored form only: the reading-order lookups swap the id and
 * call their little-endian twins.
 */
#include "soundlib/load/ChunkList.h"

#include <algorithm>

namespace
{

// MagicBE("BODY") is 0x424F4459; swapped it is 0x59444F42, the number ReadUint32LE gives for the
// bytes B, O, D, Y.
uint32_t Swapped(uint32_t id)
{
    return __builtin_bswap32(id);
}

} // namespace

zik::FileCursor ChunkList::GetChunkLE(uint32_t id) const
{
    const auto it = std::find_if(begin(), end(), [id](const ChunkEntry &c) { return c.header.id == id; });
    return it == end() ? zik::FileCursor() : it->data;
}

zik::FileCursor ChunkList::GetChunkBE(uint32_t id) const
{
    return GetChunkLE(Swapped(id));
}

std::vector<zik::FileCursor> ChunkList::GetAllChunksLE(uint32_t id) const
{
    std::vector<zik::FileCursor> chunks;
    for (const auto &chunk : *this)
    {
        if (chunk.header.id == id)
            chunks.push_back(chunk.data);
    }
    return chunks;
}

std::vector<zik::FileCursor> ChunkList::GetAllChunksBE(uint32_t id) const
{
    return GetAllChunksLE(Swapped(id));
}

bool ChunkList::ChunkExistsLE(uint32_t id) const
{
    return std::any_of(begin(), end(), [id](const ChunkEntry &c) { return c.header.id == id; });
}

bool ChunkList::ChunkExistsBE(uint32_t id) const
{
    return ChunkExistsLE(Swapped(id));
}

ChunkList ReadChunkList(zik::FileCursor &file, ChunkLengthOrder order, std::size_t alignment, std::size_t maxChunks)
{
    ChunkList chunks;
    const std::size_t listStart = file.Tell();
    // An alignment of 0 would make the remainder below divide by zero; 1 means no padding.
    alignment = std::max<std::size_t>(alignment, 1);
    while (chunks.size() < maxChunks && file.HasBytes(8))
    {
        ChunkEntry entry;
        entry.header.id = file.ReadUint32LE();
        entry.header.length = order == ChunkLengthOrder::BigEndian ? file.ReadUint32BE() : file.ReadUint32LE();
        // Must be asked before ReadChunk moves the position, or it would test the bytes after the
        // body.
        const bool complete = file.HasBytes(entry.header.length);
        entry.data = file.ReadChunk(entry.header.length);
        chunks.push_back(std::move(entry));
        if (!complete)
            break;
        // With alignment 2 and a list starting at 12, a 5-byte body ends at 25: 13 % 2 is 1, so
        // one pad byte is skipped.
        const std::size_t misalignment = (file.Tell() - listStart) % alignment;
        if (misalignment != 0)
            file.Advance(alignment - misalignment);
    }
    return chunks;
}
