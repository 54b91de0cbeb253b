#pragma once

// The chunk walk of the big-endian IFF family (AIFF, AIFC, 8SVX, 16SV) from the position after the 12-byte FORM
// header. Ids are kept as ChunkList keeps them (look them up with GetChunkBE); odd bodies are followed by a pad
// byte. The two families differ in what a size of 0 means.

#include "soundlib/load/ChunkList.h"

enum class IFFZeroSize
{
    Empty,         // AIFF: an empty body
    RestOfTheFile, // 8SVX: writers that did not know the size yet left 0 for "everything that follows"
};

ChunkList ReadIFFChunks(zik::FileCursor &file, IFFZeroSize zeroSize);
