#pragma once

// The face every archive reader shows the load entry: the listed entries, the
// archive comment, and one entry at a time extracted into memory.

#include "archive/ArchiveEntry.h"
#include "common/FileCursor.h"

#include <cstddef>
#include <vector>

namespace zik
{

class IArchive
{
public:
    using const_iterator = std::vector<ArchiveEntry>::const_iterator;

    virtual ~IArchive() = default;

    // The reader recognised the file and listed at least one entry.
    virtual bool IsArchive() const = 0;
    virtual ustring GetComment() const = 0;
    // Replaces the output buffer by the entry's bytes; false when they cannot be had
    // completely and intact.
    virtual bool ExtractFile(std::size_t index) = 0;
    // A cursor over the last extracted entry, valid while the reader lives and until
    // the next ExtractFile.
    virtual FileCursor GetOutputFile() const = 0;
    virtual std::size_t size() const = 0;
    virtual const_iterator begin() const = 0;
    virtual const_iterator end() const = 0;
    // std::out_of_range for an index not below size().
    virtual const ArchiveEntry &at(std::size_t index) const = 0;
    virtual const ArchiveEntry &operator[](std::size_t index) const = 0;
};

} // namespace zik
