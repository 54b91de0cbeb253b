#pragma once

// LHA archives through lhasa, fed from the cursor by read and skip callbacks.

#include "archive/ArchiveBase.h"

class CLhaArchive final : public ArchiveBase
{
public:
    explicit CLhaArchive(const zik::FileCursor &file);

    // Succeeds only when the decoder delivered exactly the length the header states.
    bool ExtractFile(std::size_t index) override;

private:
    class Walk;
};
