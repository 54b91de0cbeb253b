/*
 * Turns version records, Wine's own reports and uname output into display names, short tokens and
 * architecture answers. The record from QueryVersion steers the parameterless DescribeVersion and
 * VersionToken: a record that is not Windows sends them to the Linux texts, otherwise IsWine
 * decides whether a Wine::VersionContext is wrapped around the Windows text. The overloads that
 * take a record, a context or a SystemName work on their arguments alone, so they can be fed
 * made-up values. The state shared between calls is the pair of statics in DetectWine. The first
 * call there fixes whether Wine may be looked for, so a call that forbids it must come before
 * anything that reaches IsWine.
 */
#include "common/OSInfo.h"

#include "platform/WineExports.h"

#include "common/Charset.h"
#include "common/LibraryHandle.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include <sys/utsname.h>
#include <unistd.h>

namespace zik
{

namespace
{

ustring Decimal(uint64_t value)
{
    return ToWide(std::to_string(value));
}

// A part of a dotted version read the way number text is read everywhere: leading blanks, an optional sign, the
// digits it starts with; 0 when it has none. Only the low 8 bits are kept.
uint8_t ParseVersionPart(std::string_view part)
{
    // The cast keeps bytes above 127 from reaching isspace as negative values, which is undefined
    // behaviour.
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front())))
        part.remove_prefix(1);
    // from_chars takes a "-" but no "+", so the plus sign has to be removed by hand.
    if (!part.empty() && part.front() == '+')
        part.remove_prefix(1);
    int32_t value = 0;
    // The result code can be ignored: with no digits, or a number too large for int32_t,
    // from_chars leaves value at 0. Trailing text is left unread, so "0-rc1" gives 0.
    std::from_chars(part.data(), part.data() + part.size(), value);
    // Keeping 8 bits turns 300 into 44. Version::Parse notices this because it compares the
    // numbers with the text again.
    return static_cast<uint8_t>(value);
}

// One row of the name table. A row also stands for versions above it, up to the next newer row.
struct VersionName
{
    uint32_t major;
    uint32_t minor;
    const char16_t *name;
    // When false, DescribeVersion leaves out the build number as well as the service pack.
    bool showServicePack;
};

// Newest first.
constexpr VersionName VersionNames[] = {
    {10, 1, u"Windows 10 (or newer)", false},
    {10, 0, u"Windows 10", true},
    {6, 3, u"Windows 8.1", true},
    {6, 2, u"Windows 8", true},
    {6, 1, u"Windows 7", true},
    {6, 0, u"Windows Vista", true},
    {5, 2, u"Windows XP x64 / Windows Server 2003", true},
    {5, 1, u"Windows XP", true},
    {5, 0, u"Windows 2000", true},
    {4, 0, u"Windows NT4", true},
};

// Returns the first row that is not newer than the version asked for, which is the closest one
// only because the table runs from newest to oldest. 6.4 passes over the 10.x rows and lands on
// 6.3; 3.51 is older than the last row and gives null. Callers that need an exact hit must compare
// the row's numbers themselves.
const VersionName *FindVersionRow(uint32_t major, uint32_t minor)
{
    for (const auto &row : VersionNames)
    {
        if (row.major < major || (row.major == major && row.minor <= minor))
            return &row;
    }
    return nullptr;
}

} // namespace

// The comparison is case-sensitive and covers the whole name, so "linux" or "Linux 6" ends as
// Unknown.
OsClass OsClassFromSystemName(std::string_view name)
{
    static constexpr std::pair<std::string_view, OsClass> names[] = {
        {"Windows", OsClass::Windows}, {"WindowsNT", OsClass::Windows}, {"Windows_NT", OsClass::Windows},
        {"Linux", OsClass::Linux},     {"Darwin", OsClass::Darwin},     {"FreeBSD", OsClass::BSD},
        {"DragonFly", OsClass::BSD},   {"NetBSD", OsClass::BSD},        {"OpenBSD", OsClass::BSD},
        {"MidnightBSD", OsClass::BSD}, {"Haiku", OsClass::Haiku},       {"MS-DOS", OsClass::DOS},
    };
    for (const auto &[text, cls] : names)
    {
        if (name == text)
            return cls;
    }
    return OsClass::Unknown;
}

namespace Wine
{

// Splits the text at the dots, reads each part leniently, then writes the numbers back out and
// compares them with the text. Failure at any step returns the default Version, which is invalid
// and 0.0.0.
Version Version::Parse(std::string_view text)
{
    Version result;
    if (text.empty())
        return result;
    std::vector<uint8_t> numbers;
    for (std::size_t start = 0;;)
    {
        const std::size_t dot = text.find('.', start);
        numbers.push_back(ParseVersionPart(text.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // A lone number is refused here, so numbers[0] and numbers[1] exist below.
    if (numbers.size() < 2)
        return result;
    std::string joined;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        joined += (i ? "." : "") + std::to_string(numbers[i]);
    // Comparing over the shorter length lets suffixes like "-rc1" through while rejecting text that is no number.
    const std::size_t n = std::min(joined.size(), text.size());
    // "5.0-rc1" becomes 5 and 0, rejoined as "5.0", and its first three characters agree. "5.300"
    // is rejoined as "5.44" and fails, as does "05.0", whose leading zero is lost in "5.0".
    if (std::string_view(joined).substr(0, n) != text.substr(0, n))
        return result;
    result.m_Valid = true;
    result.m_Major = numbers[0];
    result.m_Minor = numbers[1];
    result.m_Patch = numbers.size() > 2 ? numbers[2] : 0;
    return result;
}

std::string Version::AsString() const
{
    return std::to_string(m_Major) + "." + std::to_string(m_Minor) + "." + std::to_string(m_Patch);
}

// The first differing part decides, so 5.1.0 is at least 5.0.9 whatever the patch. m_Valid is not
// consulted: an unparsed version counts as 0.0.0.
bool Version::IsAtLeast(const Version &other) const
{
    if (m_Major != other.m_Major)
        return m_Major > other.m_Major;
    if (m_Minor != other.m_Minor)
        return m_Minor > other.m_Minor;
    return m_Patch >= other.m_Patch;
}

// Gathers function pointers first, from the emulated table or from ntdll, and then calls them the
// same way for both sources. Each pointer may be null, and its text then stays empty.
VersionContext::VersionContext() : m_IsWine(Windows::IsWine())
{
    if (!m_IsWine)
        return;
    using GetText = const char *(*)();
    using GetHostVersion = void (*)(const char **sysName, const char **release);
    GetText getVersion = nullptr, getBuildId = nullptr;
    GetHostVersion getHostVersion = nullptr;
    if (const WineExports *exports = Exports())
    {
        getVersion = exports->get_version;
        getBuildId = exports->get_build_id;
        getHostVersion = exports->get_host_version;
    }
    else
    {
        m_NTDLL = DynamicLibrary(LibrarySpec(LibrarySpec::SearchFullPath, u"ntdll.dll"));
        // Leaves m_IsWine true with empty texts and an invalid version, which DescribeVersion
        // reports as an unknown version.
        if (!m_NTDLL || !m_NTDLL->IsValid())
            return;
        getVersion = reinterpret_cast<GetText>(m_NTDLL->GetProcAddress("wine_get_version"));
        getBuildId = reinterpret_cast<GetText>(m_NTDLL->GetProcAddress("wine_get_build_id"));
        getHostVersion = reinterpret_cast<GetHostVersion>(m_NTDLL->GetProcAddress("wine_get_host_version"));
    }
    if (getVersion)
    {
        const char *text = getVersion();
        // A std::string must not be built from a null pointer, so null becomes empty text here and
        // below.
        m_RawVersion = text ? text : "";
    }
    if (getBuildId)
    {
        const char *text = getBuildId();
        m_RawBuildID = text ? text : "";
    }
    if (getHostVersion)
    {
        // Both start as null so that an output the callee leaves untouched is still recognised
        // below.
        const char *sysName = nullptr;
        const char *release = nullptr;
        getHostVersion(&sysName, &release);
        m_RawHostSysName = sysName ? sysName : "";
        m_RawHostRelease = release ? release : "";
    }
    // Parsing comes last because both derived values are computed from the raw texts filled in
    // above.
    m_Version = Version::Parse(m_RawVersion);
    m_HostClass = OsClassFromSystemName(m_RawHostSysName);
}

// The parameters have been moved from by the time the version is parsed, so the parse reads the
// members. That depends on the raw texts being declared before m_Version and m_HostClass in the
// class, since members are initialised in declaration order.
VersionContext::VersionContext(std::string version, std::string buildId, std::string hostSysName,
                               std::string hostRelease)
    : m_IsWine(true), m_RawVersion(std::move(version)), m_RawBuildID(std::move(buildId)),
      m_RawHostSysName(std::move(hostSysName)), m_RawHostRelease(std::move(hostRelease)),
      m_Version(Version::Parse(m_RawVersion)), m_HostClass(OsClassFromSystemName(m_RawHostSysName))
{
}

} // namespace Wine

namespace Windows
{

// False for any record that is not Windows, so the 6.1 placed in QueryVersion's record does not
// satisfy a check for 6.1.
bool VersionRecord::IsAtLeast(uint32_t major, uint32_t minor) const
{
    return m_IsWindows && (m_Major > major || (m_Major == major && m_Minor >= minor));
}

VersionRecord QueryVersion()
{
    VersionRecord record;
    record.m_Major = 6;
    record.m_Minor = 1;
    return record;
}

ustring KnownVersionName(uint32_t major, uint32_t minor)
{
    // An inexact row gets the "> " prefix: 6.4 gives "> Windows 8.1".
    if (const VersionName *row = FindVersionRow(major, minor))
        return (row->major == major && row->minor == minor) ? ustring(row->name) : u"> " + ustring(row->name);
    char hex[17];
    // Major fills the upper 32 bits and minor the lower: 3.51 prints as 0000000300000033. Sixteen
    // digits and the terminator fill the buffer exactly.
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>((uint64_t(major) << 32) | minor));
    return u"0x" + ToWide(std::string_view(hex));
}

// Windows 7 with service pack 1 and build 7601 gives "Windows 7 (Version 6.1 Service Pack 1 (Build
// 7601))". Unlike KnownVersionName, a version between rows takes the older row's name without a
// mark; the numbers after it show the difference.
ustring DescribeVersion(const VersionRecord &record, const Wine::VersionContext *wine)
{
    ustring name = u"Generic Windows NT";
    bool showServicePack = false;
    if (record.m_IsWindows)
    {
        if (const VersionName *row = FindVersionRow(record.m_Major, record.m_Minor))
        {
            name = row->name;
            showServicePack = row->showServicePack;
        }
    }
    ustring text = name + u" (Version " + Decimal(record.m_Major) + u"." + Decimal(record.m_Minor);
    if (showServicePack)
    {
        // A minor number alone is enough to show the service pack, as "Service Pack 0.1".
        if (record.m_ServicePackMajor || record.m_ServicePackMinor)
        {
            text += u" Service Pack " + Decimal(record.m_ServicePackMajor);
            if (record.m_ServicePackMinor)
                text += u"." + Decimal(record.m_ServicePackMinor);
        }
        if (record.m_Build)
            text += u" (Build " + Decimal(record.m_Build) + u")";
    }
    text += u")";
    if (wine && wine->IsWine())
    {
        if (wine->GetVersion().m_Valid)
            return u"Wine " + ToWide(wine->GetVersion().AsString()) + u" (" + text + u")";
        return u"Wine (unknown version: '" + ToWide(wine->RawVersion()) + u"') (" + text + u")";
    }
    return text;
}

ustring VersionToken(const VersionRecord &record, const Wine::VersionContext *wine)
{
    if (wine && wine->IsWine())
    {
        ustring token = u"wine-";
        // An unparsed version is passed on as its raw text, so the token still tells such builds
        // apart.
        token += wine->GetVersion().m_Valid ? ToWide(wine->GetVersion().AsString()) : ToWide(wine->RawVersion());
        return token + u"-" + ToWide(wine->RawHostSysName());
    }
    ustring minor = Decimal(record.m_Minor);
    // Pads the minor number to two digits: 10.0 becomes "10.00", while a minor number of two or
    // more digits stays as it is.
    if (minor.size() < 2)
        minor.insert(0, 2 - minor.size(), u'0');
    return Decimal(record.m_Major) + u"." + minor;
}

ustring DescribeVersion()
{
    const VersionRecord record = QueryVersion();
    // Tested before Wine, so the Linux text is returned even while emulated Wine exports are
    // present.
    if (!record.m_IsWindows)
        return Linux::DescribeSystem();
    if (IsWine())
    {
        const Wine::VersionContext wine;
        return DescribeVersion(record, &wine);
    }
    return DescribeVersion(record);
}

ustring VersionToken()
{
    const VersionRecord record = QueryVersion();
    if (!record.m_IsWindows)
        return Linux::VersionToken();
    if (IsWine())
    {
        const Wine::VersionContext wine;
        return VersionToken(record, &wine);
    }
    return VersionToken(record);
}

std::string ArchShortName(Architecture arch)
{
    switch (arch)
    {
    case Architecture::x86:
        return "x86";
    case Architecture::amd64:
        return "amd64";
    case Architecture::arm:
        return "arm";
    case Architecture::arm64:
        return "arm64";
    case Architecture::mips:
        return "mips";
    case Architecture::ppc:
        return "ppc";
    case Architecture::shx:
        return "shx";
    case Architecture::alpha:
        return "alpha";
    case Architecture::alpha64:
        return "alpha64";
    case Architecture::ia64:
        return "ia64";
    default:
        return {};
    }
}

uint32_t ArchBits(Architecture arch)
{
    // ArchShortName serves as the list of known values. Without this test unknown (0xFFFFFFFF)
    // would yield a huge number, and a new enumerator needs a short name before it gets a bit
    // count.
    if (ArchShortName(arch).empty())
        return 0;
    // The upper bytes hold the pointer size: 0x801 >> 8 is 8, giving 64, and 0x401 gives 32.
    return (static_cast<uint32_t>(arch) >> 8) * 8;
}

// Codes 10, 13 and 14 are the ones where host and process differ, such as an x86 process on an
// amd64 host for 10. Zero is a real code, x86, so it cannot stand for "not known".
std::pair<Architecture, Architecture> ArchsFromSystemCode(uint16_t code)
{
    using A = Architecture;
    switch (code)
    {
    case 0:
        return {A::x86, A::x86};
    case 9:
        return {A::amd64, A::amd64};
    case 10:
        return {A::amd64, A::x86};
    case 5:
        return {A::arm, A::arm};
    case 12:
        return {A::arm64, A::arm64};
    case 13:
        return {A::arm64, A::arm};
    case 14:
        return {A::arm64, A::x86};
    case 1:
        return {A::mips, A::mips};
    case 3:
        return {A::ppc, A::ppc};
    case 4:
        return {A::shx, A::shx};
    case 2:
        return {A::alpha, A::alpha};
    case 7:
        return {A::alpha64, A::alpha64};
    case 6:
        return {A::ia64, A::ia64};
    default:
        return {A::unknown, A::unknown};
    }
}

Architecture ArchFromMachineName(std::string_view machine)
{
    using A = Architecture;
    if (machine == "x86_64" || machine == "amd64")
        return A::amd64;
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686" || machine == "x86")
        return A::x86;
    // Must come before the "arm" prefix test below, which would otherwise claim "arm64" as 32-bit
    // arm. The prefix is meant for names such as "armv7l".
    if (machine == "aarch64" || machine == "arm64")
        return A::arm64;
    if (machine.starts_with("arm"))
        return A::arm;
    if (machine.starts_with("mips"))
        return A::mips;
    if (machine == "ppc" || machine == "powerpc")
        return A::ppc;
    if (machine.starts_with("sh"))
        return A::shx;
    if (machine == "alpha")
        return A::alpha;
    if (machine == "ia64")
        return A::ia64;
    return A::unknown;
}

// Follows the kernel's answer, so a 32-bit build on a 64-bit kernel can get amd64 here and x86
// from ArchOfProcess. If uname fails, the machine name is empty and the result is unknown.
Architecture ArchOfHost()
{
    return ArchFromMachineName(Linux::QuerySystemName().m_Machine);
}

// Fixed when the program is compiled, from the compiler's target macros.
Architecture ArchOfProcess()
{
#if defined(__x86_64__)
    return Architecture::amd64;
#elif defined(__i386__)
    return Architecture::x86;
#elif defined(__aarch64__)
    return Architecture::arm64;
#elif defined(__arm__)
    return Architecture::arm;
#else
    return Architecture::unknown;
#endif
}

namespace
{
// Row order matters: RunnableArchsOnHost keeps it, so a host's Native row has to stand before its
// other rows.
constexpr RunnableArch RunnableArchs[] = {
    {Architecture::x86, Architecture::x86, EmulationLevel::Native},
    {Architecture::amd64, Architecture::amd64, EmulationLevel::Native},
    {Architecture::amd64, Architecture::x86, EmulationLevel::Compatibility},
    {Architecture::arm, Architecture::arm, EmulationLevel::Native},
    {Architecture::arm64, Architecture::arm64, EmulationLevel::Native},
    {Architecture::arm64, Architecture::arm, EmulationLevel::Compatibility},
    {Architecture::arm64, Architecture::x86, EmulationLevel::Hardware},
    {Architecture::mips, Architecture::mips, EmulationLevel::Native},
    {Architecture::ppc, Architecture::ppc, EmulationLevel::Native},
    {Architecture::shx, Architecture::shx, EmulationLevel::Native},
    {Architecture::alpha, Architecture::alpha, EmulationLevel::Native},
    {Architecture::alpha64, Architecture::alpha64, EmulationLevel::Native},
    {Architecture::alpha64, Architecture::alpha, EmulationLevel::Compatibility},
    {Architecture::ia64, Architecture::ia64, EmulationLevel::Native},
    {Architecture::ia64, Architecture::x86, EmulationLevel::Software},
};
} // namespace

// For arm64 this gives arm64, arm, x86. A host without rows, unknown included, gives an empty
// list.
std::vector<Architecture> RunnableArchsOnHost(Architecture host)
{
    std::vector<Architecture> result;
    for (const auto &row : RunnableArchs)
    {
        if (row.m_Host == host)
            result.push_back(row.m_Runnable);
    }
    return result;
}

// The relation is one-way: amd64 runs x86, but x86 does not run amd64. An unknown host runs
// nothing, not even unknown.
bool HostRunsArch(Architecture host, Architecture arch)
{
    const auto archs = RunnableArchsOnHost(host);
    return std::find(archs.begin(), archs.end(), arch) != archs.end();
}

uint64_t PhysicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which would turn into an enormous size once cast to unsigned.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened before multiplying. With a 32-bit long, 2097152 pages of 4096 bytes
    // (8 GiB) would overflow.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// Under the emulated Wine (platform/WineExports.h) the answer is true on this system too.
bool DetectWine(bool allowed)
{
    // The first call decides whether looking is allowed at all ("noWine" fixes the answer to false).
    static const bool allowedOnce = allowed;
    // Arguments of later calls have no effect: after DetectWine(), a DetectWine(false) still looks
    // for Wine.
    if (!allowedOnce)
        return false;
    // The emulated exports (Wine::Exports) may come and go in tests, so only the loader's answer is kept.
    static const bool loaderIsWine = []
    {
        if (!QueryVersion().m_IsWindows)
            return false;
        const auto ntdll = DynamicLibrary(LibrarySpec(LibrarySpec::SearchFullPath, u"ntdll.dll"));
        return ntdll && ntdll->GetProcAddress("wine_get_version") != nullptr;
    }();
    // The export table is asked on each call, so the answer can change between calls while the
    // loader's part stays fixed.
    return loaderIsWine || Wine::Exports() != nullptr;
}

// Uses the default of allowed, so if this is the first call in the process, looking for Wine stays
// permitted from then on.
bool IsWine()
{
    return DetectWine();
}

bool IsNativeWindows()
{
    // The version test comes first, so on a system that is not Windows DetectWine is not called
    // and its first-call decision stays open.
    return QueryVersion().m_IsWindows && !DetectWine();
}

} // namespace Windows

namespace Linux
{

SystemName QuerySystemName()
{
    SystemName name;
    struct utsname uts = {};
    // On failure all four texts stay empty, which DescribeSystem and VersionToken replace with
    // their "unknown" wording.
    if (uname(&uts) != 0)
        return name;
    name.m_SysName = uts.sysname;
    name.m_Release = uts.release;
    name.m_Version = uts.version;
    name.m_Machine = uts.machine;
    return name;
}

// Each missing part is dropped together with its separator, so a record with nothing in it reads
// just "Unknown system".
ustring DescribeSystem(const SystemName &name)
{
    ustring text = name.m_SysName.empty() ? ustring(u"Unknown system") : ToWide(name.m_SysName);
    if (!name.m_Release.empty())
        text += u" " + ToWide(name.m_Release);
    if (!name.m_Machine.empty())
        text += u" (" + ToWide(name.m_Machine) + u")";
    return text;
}

ustring DescribeSystem()
{
    return DescribeSystem(QuerySystemName());
}

// The machine name is left out, so hosts that differ only in architecture share a token.
ustring VersionToken(const SystemName &name)
{
    ustring token = name.m_SysName.empty() ? ustring(u"unknown") : ToWide(name.m_SysName);
    if (!name.m_Release.empty())
        token += u"-" + ToWide(name.m_Release);
    return token;
}

ustring VersionToken()
{
    return VersionToken(QuerySystemName());
}

} // namespace Linux

} // namespace zik
