// Registry hive files read as the installed ASIO driver list: whatever the file holds, the reader neither
// crashes nor lists an entry without a parsed class id.
#include "asio/ASIODriverList.h"
#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto hive = zik::RegistryHive::FromText(std::string_view(reinterpret_cast<const char *>(data), size));
    for (const auto &driver : ASIO::Windows::v2_3_3::Unicode::EnumerateDrivers(hive))
    {
        zik::GUID parsed{};
        if (!zik::ParseGuidString(driver.Id, parsed) || !(parsed == driver.Clsid))
            __builtin_trap();
    }
    return 0;
}
