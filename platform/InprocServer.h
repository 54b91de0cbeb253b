#pragma once

// In-process objects created by class id, the way drivers and media objects of other vendors are made.
//
// A class is registered under "SOFTWARE\Classes\CLSID\{...}\InprocServer32" (user hive first, then machine
// hive); its default value is the absolute path of a shared object that exports
//
//     extern "C" int32_t QuaviroCreateInstance(const void *clsid, const void *iid, void **out);
//
// (the two ids are 16-byte class ids in their binary layout). The function returns 0 and one reference in
// *out, or a failure code. The library must be a trusted file (see IsTrustedFile): it runs inside the
// program. Loaded libraries stay loaded for the rest of the process, since objects they made may outlive
// any one caller.

#include <cstdint>
#include <string>

namespace zik
{

namespace InprocResult
{
inline constexpr std::int32_t OK = 0;
inline constexpr std::int32_t NoInterface = static_cast<std::int32_t>(0x80004002u);
inline constexpr std::int32_t Fail = static_cast<std::int32_t>(0x80004005u);
inline constexpr std::int32_t OutOfMemory = static_cast<std::int32_t>(0x8007000Eu);
inline constexpr std::int32_t ClassNotRegistered = static_cast<std::int32_t>(0x80040154u);
} // namespace InprocResult

// clsidText is the braced text form used as the registry key name. *out is null unless the result is OK.
std::int32_t CreateInprocInstance(const std::string &clsidText, const void *clsid, const void *iid, void **out);

} // namespace zik
