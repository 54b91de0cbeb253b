#pragma once

// The installed ASIO drivers and the creation of their objects. Drivers announce themselves as subkeys of
// "SOFTWARE\ASIO" in the machine registry (platform/Registry.h), each with a "CLSID" value, an optional default
// value (its name) and "Description"; the class id names an in-process object (platform/InprocServer.h).

#include "asio/ASIOTypes.h"
#include "common/Types.h"
#include "common/UUID.h"

#include <stdexcept>
#include <vector>

namespace zik
{
class RegistryHive;
}

namespace ASIO::Windows::v2_3_3::Unicode
{

struct DriverInfo
{
    zik::ustring Key;  // the subkey's name
    zik::ustring Id;   // the "CLSID" value's text
    zik::GUID Clsid{}; // parsed from Id
    zik::ustring Name; // the default value; empty when missing
    zik::ustring Description;
};

struct DriverLoadFailed : std::runtime_error
{
    DriverLoadFailed() : std::runtime_error("ASIO Driver load failed.") {}
};

struct DriverInitFailed : std::runtime_error
{
    DriverInitFailed() : std::runtime_error("ASIO Driver init failed.") {}
};

// In registry order; subkeys without a readable CLSID are left out, nothing is merged. No registry key: an
// empty list. Throws only std::bad_alloc.
std::vector<DriverInfo> EnumerateDrivers();
std::vector<DriverInfo> EnumerateDrivers(const zik::RegistryHive &machine);

// One owned reference, or null when the object cannot be made (std::bad_alloc when for lack of memory).
Core::v2_3_3::IASIO *openDriver(const zik::GUID &clsid);
bool initDriver(Core::v2_3_3::IASIO *driver, void *sysHandle);
void closeDriver(Core::v2_3_3::IASIO *driver);

} // namespace ASIO::Windows::v2_3_3::Unicode
