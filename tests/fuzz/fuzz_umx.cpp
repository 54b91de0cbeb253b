// Unreal packages arrive from anywhere: probing and unpacking must neither crash, hang nor
// allocate for sizes the input cannot back.
#include "soundlib/unpackers/ContainerUMX.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    zik::FileCursor file(data, data + size);
    std::vector<ContainerItem> items;
    const bool recognised = UnpackUMX(items, file, false);
    if (!items.empty())
        std::abort();
    const bool unpacked = UnpackUMX(items, file, true);
    if (unpacked && (!recognised || items.empty()))
        std::abort();
    for (const ContainerItem &item : items)
    {
        // Every cursor stays readable to its end.
        zik::FileCursor copy = item.file;
        std::uint8_t buffer[256];
        while (copy.ReadBytes(buffer, sizeof(buffer)) > 0)
        {
        }
    }
    return 0;
}
