#pragma once

// Zip archives through minizip, fed from the cursor by our own file functions: the
// archive is never opened by name and no member touches the disk.

#include "archive/ArchiveBase.h"

class CZipArchive final : public ArchiveBase
{
public:
    explicit CZipArchive(const zik::FileCursor &file);
    ~CZipArchive() override;

    // Succeeds only when the whole member was read and its CRC matched; encrypted
    // members are refused, since we have no password to give.
    bool ExtractFile(std::size_t index) override;

private:
    void ReadComment();
    void ListEntries();
    bool ReadCurrentFile(uint64_t expectedSize);

    void *m_Zip = nullptr; // unzFile
};
