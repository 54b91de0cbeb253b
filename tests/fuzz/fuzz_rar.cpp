// RAR archives arrive from anywhere: listing and extracting every entry must neither crash,
// hang nor allocate beyond what the input can plausibly expand to.
#include "archive/ArchiveLimits.h"
#include "archive/RarArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const zik::FileCursor file(data, data + size);
    CRarArchive archive(file);
    if (archive.IsArchive() != (archive.size() > 0))
        std::abort();
    (void)archive.GetComment();
    const std::size_t count = archive.size() < 16 ? archive.size() : 16;
    const auto limit = zik::ArchiveLimits::PlausibleUnpackedSize(size);
    for (std::size_t i = 0; i < count; i++)
    {
        if (archive.ExtractFile(i) && archive.GetOutputFile().GetLength() > limit)
            std::abort();
    }
    (void)archive.ExtractFile(archive.size());
    return 0;
}
