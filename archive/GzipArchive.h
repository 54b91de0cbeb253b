#pragma once

// A single-member gzip file seen as an archive of one unnamed entry.

#include "archive/ArchiveBase.h"

class CGzipArchive final : public ArchiveBase
{
public:
    // The member header as it stands at offset 0 (all zero when the file is shorter).
    struct Header
    {
        uint8_t id1 = 0;
        uint8_t id2 = 0;
        uint8_t method = 0;
        uint8_t flags = 0;
        uint32_t mtime = 0;
        uint8_t extraFlags = 0;
        uint8_t os = 0;
    };

    enum Flags : uint8_t
    {
        FHCRC = 0x02,
        FEXTRA = 0x04,
        FNAME = 0x08,
        FCOMMENT = 0x10,
        ReservedFlags = 0xE0,
    };

    explicit CGzipArchive(const zik::FileCursor &file);

    // Succeeds only for a complete stream whose length and CRC match the trailer.
    bool ExtractFile(std::size_t index) override;

private:
    bool SkipOptionalFields();
    bool Inflate(std::size_t compressedLength, uint32_t expectedSize);

    Header m_Header;
};
