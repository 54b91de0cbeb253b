#pragma once

// The operating system the program runs on.
//
// Files, settings and the update check speak of Windows versions, processor architectures and Wine; those texts and
// tables are pure functions over a version record, so they work the same wherever the program runs. The running
// system itself is described from uname.

#include "common/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zik
{

class LibraryHandle;

// The class of a system as a Wine host names it.
enum class OsClass : uint32_t
{
    Unknown = 0,
    Windows = 1,
    Linux = 2,
    Darwin = 3,
    BSD = 4,
    Haiku = 5,
    DOS = 6,
};

// Exact match of the names a Wine host reports ("Linux", "Darwin", "FreeBSD", ...); an empty name is Unknown.
OsClass OsClassFromSystemName(std::string_view name);

namespace Wine
{

struct Version
{
    bool m_Valid = false;
    uint8_t m_Major = 0;
    uint8_t m_Minor = 0;
    uint8_t m_Patch = 0;

    // "5.0" and "5.0-rc1" are valid; "5" and "abc" are not.
    static Version Parse(std::string_view text);
    // Major, minor and patch in decimal, joined by ".".
    std::string AsString() const;
    bool IsAtLeast(const Version &other) const;
};

} // namespace Wine

namespace Windows
{

struct Version
{
    uint32_t m_Major = 0;
    uint32_t m_Minor = 0;
};

inline constexpr Version RequiredKernelVersion{6, 0};

struct VersionRecord
{
    bool m_IsWindows = false;
    uint32_t m_Major = 0;
    uint32_t m_Minor = 0;
    uint16_t m_ServicePackMajor = 0;
    uint16_t m_ServicePackMinor = 0;
    uint32_t m_Build = 0;
    uint32_t m_ProductType = 0;

    bool IsAtLeast(uint32_t major, uint32_t minor) const;
};

// The running system's record, computed once. This program does not run on Windows, so the record says "not
// Windows" with the values used when the system cannot be asked (6.1).
VersionRecord QueryVersion();

// "Windows 7", "> Windows 10 (or newer)" for versions newer than a row, "0x%1" with 16 hexadecimal digits when no
// row fits.
ustring KnownVersionName(uint32_t major, uint32_t minor);

} // namespace Windows

namespace Wine
{

// What the Wine loader reports about itself and its host.
class VersionContext
{
public:
    // The running process: under Wine, asks ntdll for its version texts; elsewhere everything stays empty.
    VersionContext();
    // A context from texts a Wine host reported.
    VersionContext(std::string version, std::string buildId, std::string hostSysName, std::string hostRelease);

    bool IsWine() const { return m_IsWine; }
    const std::string &RawVersion() const { return m_RawVersion; }
    const std::string &RawBuildID() const { return m_RawBuildID; }
    const std::string &RawHostSysName() const { return m_RawHostSysName; }
    const std::string &RawHostRelease() const { return m_RawHostRelease; }
    Version GetVersion() const { return m_Version; }
    OsClass HostClass() const { return m_HostClass; }

private:
    bool m_IsWine = false;
    std::shared_ptr<LibraryHandle> m_NTDLL;
    std::string m_RawVersion;
    std::string m_RawBuildID;
    std::string m_RawHostSysName;
    std::string m_RawHostRelease;
    Version m_Version;
    OsClass m_HostClass = OsClass::Unknown;
};

} // namespace Wine

namespace Windows
{

// The full description of a version, under Wine a Wine description around it ("Wine 5.0.0 (Windows 7 (...))").
ustring DescribeVersion(const VersionRecord &record, const Wine::VersionContext *wine = nullptr);

// The short text the update check sends: "wine-5.0.0-Linux" under Wine, "6.01" for Windows 7.
ustring VersionToken(const VersionRecord &record, const Wine::VersionContext *wine = nullptr);

// The same two texts for the running system; on a system that is not Windows, the Linux texts below.
ustring DescribeVersion();
ustring VersionToken();

// Pointer size in bytes x 256 + family.
enum class Architecture : uint32_t
{
    x86 = 0x401,
    amd64 = 0x801,
    arm = 0x402,
    arm64 = 0x802,
    mips = 0x403,
    ppc = 0x404,
    shx = 0x405,
    alpha = 0x406,
    alpha64 = 0x806,
    ia64 = 0x807,
    unknown = 0xFFFFFFFF,
};

// "x86", "amd64", ...; empty for unknown values.
std::string ArchShortName(Architecture arch);
// 32 or 64; 0 for unknown values.
uint32_t ArchBits(Architecture arch);
// (host, process) for a Windows processor-architecture code.
std::pair<Architecture, Architecture> ArchsFromSystemCode(uint16_t code);
// The architecture of a machine name as uname reports it ("x86_64", "aarch64", "i686", ...).
Architecture ArchFromMachineName(std::string_view machine);
Architecture ArchOfHost();
Architecture ArchOfProcess();

enum class EmulationLevel : uint32_t
{
    Native = 0,
    Compatibility = 1,
    Software = 2,
    Hardware = 3,
};
struct RunnableArch
{
    Architecture m_Host;
    Architecture m_Runnable;
    EmulationLevel m_Level;
};
// The architectures whose programs the host runs, native first.
std::vector<Architecture> RunnableArchsOnHost(Architecture host);
bool HostRunsArch(Architecture host, Architecture arch);

// Total physical memory; 0 when the system cannot tell.
uint64_t PhysicalMemoryBytes();

// Whether the process runs under Wine, decided by the first call: when not allowed (the "noWine" switch), the answer
// is false for the rest of the process. Always false on this system, which is not Windows.
bool DetectWine(bool allowed = true);
bool IsWine();
bool IsNativeWindows();

} // namespace Windows

namespace Linux
{

struct SystemName
{
    std::string m_SysName;
    std::string m_Release;
    std::string m_Version;
    std::string m_Machine;
};

SystemName QuerySystemName();

// "Linux 6.1.0-18-amd64 (x86_64)".
ustring DescribeSystem(const SystemName &name);
ustring DescribeSystem();

// "Linux-6.1.0-18-amd64": the short system text of the update check.
ustring VersionToken(const SystemName &name);
ustring VersionToken();

} // namespace Linux

} // namespace zik
