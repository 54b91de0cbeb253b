// Texts the Wine wrapper library answers with, read as every record the program takes from it: whatever the text
// holds, a reader either gives a whole record or raises the JSON library's exception, and a record read once reads
// the same after a trip through the program's own writer.
#include "sounddev/SoundDeviceWineJSON.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace SoundDevice;

namespace
{

template <typename T>
void ReadAs(const nlohmann::json &j)
{
    try
    {
        static_cast<void>(j.get<T>());
    }
    catch (const nlohmann::json::exception &)
    {
    }
}

template <typename T>
void RoundTrip(const nlohmann::json &j)
{
    T record;
    try
    {
        record = j.get<T>();
    }
    catch (const nlohmann::json::exception &)
    {
        return;
    }
    if (!(nlohmann::json::parse(WineJSON::Dump(nlohmann::json(record))).get<T>() == record))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    nlohmann::json j;
    try
    {
        j = nlohmann::json::parse(std::string(reinterpret_cast<const char *>(data), size));
    }
    catch (const nlohmann::json::exception &)
    {
        return 0;
    }
    RoundTrip<DeviceInfo>(j);
    RoundTrip<DeviceSettings>(j);
    ReadAs<std::vector<DeviceInfo>>(j);
    ReadAs<DeviceCaps>(j);
    ReadAs<DeviceDynamicCaps>(j);
    ReadAs<Statistics>(j);
    return 0;
}
