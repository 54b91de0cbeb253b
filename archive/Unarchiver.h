#pragma once

// CUnarchiver: asks the archive readers in the order zip, LHA, gzip, RAR whether they recognise a file and acts
// as the first that does (or as an empty, non-archive fallback). One lives for the length of one load, so that
// the extracted member stays valid while the module readers look at it.

#include "archive/Archive.h"

#include <memory>
#include <string>
#include <vector>

class CUnarchiver final : public IArchive
{
public:
    explicit CUnarchiver(const zik::FileCursor &file);
    ~CUnarchiver() override;
    CUnarchiver(const CUnarchiver &) = delete;
    CUnarchiver &operator=(const CUnarchiver &) = delete;

    bool IsArchive() const override;
    zik::ustring GetComment() const override;
    bool ExtractFile(std::size_t index) override;
    zik::FileCursor GetOutputFile() const override;
    std::size_t size() const override;
    const_iterator begin() const override;
    const_iterator end() const override;
    const ArchiveEntry &at(std::size_t index) const override;
    const ArchiveEntry &operator[](std::size_t index) const override;

    // The member to load: the first plain file whose lower-cased extension is in the list (lower-case, without
    // the dot); else the largest one that is no "diz", "nfo" or "txt" file (the later one of equal size).
    // -1 when the file is no archive or holds nothing to choose.
    int ChooseEntry(const std::vector<std::string> &extensions) const;
    int FindBestFile(const std::vector<std::string> &extensions) const { return ChooseEntry(extensions); }

    // The same choice over any archive, and the unarchiver behind the base interface:
    // together they are what the load entry's archive step calls.
    static int ChooseEntryIn(const IArchive &archive, const std::vector<std::string> &extensions);
    static std::unique_ptr<IArchive> Open(const zik::FileCursor &file);

private:
    std::vector<std::unique_ptr<IArchive>> m_Readers; // in the order they are asked, the fallback last
    IArchive *m_Chosen = nullptr;                     // never null after construction
};
