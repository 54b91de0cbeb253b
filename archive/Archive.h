#pragma once

// IArchive: a general-purpose archive (zip, LHA, gzip, RAR) as the load entry sees it. The archive readers list
// their members when they are built and extract one member at a time into memory.

#include "common/FileCursor.h"
#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One member listed in an archive.
struct ArchiveEntry
{
    static constexpr uint32_t TypeFile = 1;

    zik::ustring name;        // as stored, decoded by the reader; may be empty
    uint32_t type = TypeFile; // every reader lists its members as files
    uint64_t size = 0;        // uncompressed size as the archive states it
    zik::ustring comment;
    uint64_t position[2] = {0, 0}; // where the reader finds the member again
};

class IArchive
{
public:
    using const_iterator = std::vector<ArchiveEntry>::const_iterator;

    virtual ~IArchive() = default;

    virtual bool IsArchive() const = 0;
    // Empty when the archive has none.
    virtual zik::ustring GetComment() const = 0;
    // Extracts the member into the archive's data buffer, replacing what was there.
    virtual bool ExtractFile(std::size_t index) = 0;
    // A cursor over the data buffer; valid while the archive lives and until the next ExtractFile.
    virtual zik::FileCursor GetOutputFile() const = 0;

    virtual std::size_t size() const = 0;
    virtual const_iterator begin() const = 0;
    virtual const_iterator end() const = 0;
    // Throws std::out_of_range for an index not below size().
    virtual const ArchiveEntry &at(std::size_t index) const = 0;
    virtual const ArchiveEntry &operator[](std::size_t index) const = 0;
};
