#pragma once

// RAR 4 and RAR 5 archives through libarchive, which reads them straight from the
// cursor: the archive gets no temporary file and no member is written anywhere.
// libarchive does not hand out the archive comment, so RAR archives have none here.

#include "archive/ArchiveBase.h"

class CRarArchive final : public ArchiveBase
{
public:
    explicit CRarArchive(const zik::FileCursor &file);

    // Encrypted, multi-volume and damaged members do not extract.
    bool ExtractFile(std::size_t index) override;

private:
    class Walk;
};
