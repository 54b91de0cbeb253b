/*
 * Splits the rest of the file into a list of chunks, each with its header and a cursor on its
 * body, stopping at 65536 chunks or when fewer than 8 bytes remain.
 */
#include "soundlib/samplefiles/IFFChunks.h"

ChunkList ReadIFFChunks(zik::FileCursor &file, IFFZeroSize zeroSize)
{
    constexpr std::size_t kMaxChunks = 65536;
    ChunkList chunks;
    while (file.HasBytes(8) && chunks.size() < kMaxChunks)
    {
        ChunkEntry entry;
        entry.header.id = file.ReadUint32LE();
        entry.header.length = file.ReadUint32BE();
        // The header keeps its length of 0 even when the body takes everything left.
        if (entry.header.length == 0 && zeroSize == IFFZeroSize::RestOfTheFile)
            entry.data = file.ReadChunk(file.Remaining());
        else
            entry.data = file.ReadChunk(entry.header.length);
        if (entry.header.length & 1)
            file.Advance(1);
        chunks.push_back(std::move(entry));
    }
    return chunks;
}
