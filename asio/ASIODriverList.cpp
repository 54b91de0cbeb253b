/*
 * Turns the driver subkeys of the machine registry into DriverInfo records, and makes, initialises
 * and releases the driver objects those class ids name. A record's Clsid is what openDriver takes;
 * the pointer it returns then goes through initDriver and finally closeDriver, which both use it
 * without a null test.
 */
#include "asio/ASIODriverList.h"

#include "common/Charset.h"
#include "platform/InprocServer.h"
#include "platform/Registry.h"

#include <new>

namespace ASIO::Windows::v2_3_3::Unicode
{
namespace
{

constexpr const char *DriversKey = "SOFTWARE\\ASIO";

// A value's data read as the system hands it over: UTF-16 up to the first zero unit, whatever its type.
zik::ustring ValueText(const zik::RegistryHive::Value &value)
{
    zik::ustring text;
    // A numeric value is read as two UTF-16 units, low half first: 0x00420041 gives "AB", while
    // 0x00000041 gives "A" because the zero high half is cut off below.
    if (value.number)
    {
        text.push_back(static_cast<char16_t>(*value.number & 0xFFFF));
        text.push_back(static_cast<char16_t>(*value.number >> 16));
    }
    else
    {
        text = zik::DecodeUTF8(value.text);
    }
    // Without a zero unit find returns npos, and substr then keeps the whole text.
    return text.substr(0, text.find(u'\0'));
}

} // namespace

std::vector<DriverInfo> EnumerateDrivers(const zik::RegistryHive &machine)
{
    std::vector<DriverInfo> drivers;
    if (!machine.HasKey(DriversKey))
        return drivers;
    for (const std::string &keyName : machine.SubKeys(DriversKey))
    {
        const std::string path = std::string(DriversKey) + "\\" + keyName;
        const zik::RegistryHive::Value *clsid = machine.FindValue(path, "CLSID");
        if (!clsid)
            continue;
        DriverInfo info;
        info.Key = zik::DecodeUTF8(keyName);
        info.Id = ValueText(*clsid);
        // An entry whose id does not parse could never be opened, so it is dropped before its
        // optional values are read.
        if (!zik::ParseGuidString(info.Id, info.Clsid))
            continue;
        if (const auto *name = machine.FindValue(path, ""))
            info.Name = ValueText(*name);
        if (const auto *description = machine.FindValue(path, "Description"))
            info.Description = ValueText(*description);
        drivers.push_back(std::move(info));
    }
    return drivers;
}

std::vector<DriverInfo> EnumerateDrivers()
{
    return EnumerateDrivers(*zik::GetRegistryHive(zik::RegistryRoot::LocalMachine));
}

Core::v2_3_3::IASIO *openDriver(const zik::GUID &clsid)
{
    void *object = nullptr;
    // A driver's class id is also the id of the interface it offers.
    const std::int32_t result =
        zik::CreateInprocInstance(zik::EncodeUTF8(zik::GuidToRegistryString(clsid)), &clsid, &clsid, &object);
    // Lack of memory is kept apart from other failures, which all become null and are reported by
    // the Driver constructors as DriverLoadFailed.
    if (result == zik::InprocResult::OutOfMemory)
        throw std::bad_alloc();
    if (result != zik::InprocResult::OK)
        return nullptr;
    return static_cast<Core::v2_3_3::IASIO *>(object);
}

bool initDriver(Core::v2_3_3::IASIO *driver, void *sysHandle)
{
    // The driver's init answers nonzero for success, unlike calls where zero means OK.
    return driver->functions->init(driver, sysHandle) != 0;
}

void closeDriver(Core::v2_3_3::IASIO *driver)
{
    driver->functions->Release(driver);
}

} // namespace ASIO::Windows::v2_3_3::Unicode
