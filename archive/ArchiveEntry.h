#pragma once

// One file as an archive lists it.

#include "common/Types.h"

#include <array>

namespace zik
{

struct ArchiveEntry
{
    enum Type : uint32
    {
        File = 1, // every reader lists every entry as a file; directories are not told apart
    };

    ustring name;  // as stored, decoded by the reader; may be empty
    uint32 type = File;
    uint64 size = 0; // uncompressed size as the archive states it (untrusted)
    ustring comment;
    // Where the reader finds the entry again (zip: central-directory offset and file number).
    std::array<uint64, 2> position{};
};

} // namespace zik
