#pragma once

// What all archive readers share: the source cursor, the listing, the comment and the
// buffer an entry is extracted into. A bare ArchiveBase is "no archive".

#include "archive/Archive.h"

class ArchiveBase : public IArchive
{
public:
    explicit ArchiveBase(const zik::FileCursor &file) : m_File(file) {}
    ArchiveBase(const ArchiveBase &) = delete;
    ArchiveBase &operator=(const ArchiveBase &) = delete;

    bool IsArchive() const override { return !m_Entries.empty(); }
    zik::ustring GetComment() const override { return m_Comment; }
    bool ExtractFile(std::size_t) override { return false; }
    zik::FileCursor GetOutputFile() const override;
    std::size_t size() const override { return m_Entries.size(); }
    const_iterator begin() const override { return m_Entries.cbegin(); }
    const_iterator end() const override { return m_Entries.cend(); }
    const ArchiveEntry &at(std::size_t index) const override { return m_Entries.at(index); }
    const ArchiveEntry &operator[](std::size_t index) const override { return m_Entries[index]; }

protected:
    zik::FileCursor m_File;
    zik::ustring m_Comment;
    std::vector<ArchiveEntry> m_Entries;
    std::vector<std::byte> m_Data;
};
