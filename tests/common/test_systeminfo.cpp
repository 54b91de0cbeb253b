/*
 * Checks how the program identifies the processor, the operating system, Wine and the machine
 * architecture, and how it decides from these which build variants can run. Most tests feed
 * made-up input, such as a table of CPUID answers, a filled version record or a set of system
 * facts, so their results do not depend on the machine. The others query the running system and
 * expect Linux without Wine. ProcessorInfo keeps its result in state shared by the whole process,
 * so tests that rely on it call Detect first.
 */
#include "common/OSInfo.h"
#include "common/ProcessorInfo.h"
#include "common/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace zik;

namespace
{

// Answers identification queries from a table; records the highest leaves asked so that tests see whether detection
// stays within the leaves the processor reports.
struct FakeCpu
{
    // The key is the leaf with its subleaf. A pair that is not in the table answers with four zero
    // registers, so a test needs to fill in just the leaves that matter to it.
    std::map<std::pair<uint32_t, uint32_t>, CpuidRegisters> leaves;
    std::vector<uint32_t> asked;

    CpuidQuery Query()
    {
        // The returned function holds a pointer to this object, so the FakeCpu must outlive it and
        // stay where it is.
        return [this](uint32_t leaf, uint32_t sub)
        {
            asked.push_back(leaf);
            const auto it = leaves.find({leaf, sub});
            return it != leaves.end() ? it->second : CpuidRegisters{};
        };
    }
    // Copies exactly 16 bytes with no regard to a terminator, so a shorter text must be padded by
    // the caller, as the last brand part is with zeros.
    void SetText(uint32_t leaf, const char *text16)
    {
        uint32_t r[4];
        std::memcpy(r, text16, 16);
        leaves[{leaf, 0}] = {r[0], r[1], r[2], r[3]};
    }
};

// "GenuineIntel" is EBX "Genu", EDX "ineI", ECX "ntel".
void SetVendor(FakeCpu &cpu, uint32_t maxLeaf, const char *vendor12)
{
    uint32_t r[3];
    std::memcpy(r, vendor12, 12);
    // The registers are stored in the order EAX, EBX, ECX, EDX, while the vendor text runs through
    // EBX, EDX, ECX. That is why r[2] comes before r[1].
    cpu.leaves[{0, 0}] = {maxLeaf, r[0], r[2], r[1]};
}

} // namespace

TEST(ProcessorIdentity, ModernProcessorWithEveryFeature)
{
    FakeCpu cpu;
    SetVendor(cpu, 0x16, "GenuineIntel");
    // In leaf 1, EDX bits 23, 25 and 26 report MMX, SSE and SSE2. The ECX bits below report SSE3,
    // SSSE3, SSE4.1, SSE4.2 and AVX.
    const uint32_t edx = (1u << 23) | (1u << 25) | (1u << 26);
    const uint32_t ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 28);
    // Read from the low digit up, 0x000906EA holds stepping A, model E, family 6 and, above the
    // type digit, extended model 9. The model is therefore 9 * 16 + 14 = 0x9E.
    cpu.leaves[{1, 0}] = {0x000906EA, 0, ecx, edx};
    // EBX bit 5 of leaf 7 reports AVX2. It counts here because the highest basic leaf, 0x16, is
    // above 7.
    cpu.leaves[{7, 0}] = {0, 1u << 5, 0, 0};
    // EAX gives the highest extended leaf. It must reach 0x80000004 for all three parts of the
    // brand text to be present.
    cpu.leaves[{0x80000000u, 0}] = {0x80000008u, 0, 0, 0};
    cpu.leaves[{0x80000001u, 0}] = {0, 0, 0, 1u << 29};
    cpu.SetText(0x80000002u, "Intel(R) Core(TM");
    cpu.SetText(0x80000003u, ") i7-8700 CPU @ ");
    cpu.SetText(0x80000004u, "3.20GHz\0\0\0\0\0\0\0\0\0");

    const ProcessorIdentity id = IdentifyProcessor(cpu.Query());
    EXPECT_STREQ(id.m_Vendor, "GenuineIntel");
    EXPECT_STREQ(id.m_Brand, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(id.m_Family, 6);
    EXPECT_EQ(id.m_Model, 0x9E); // family 6 adds the extended model
    EXPECT_EQ(id.m_Stepping, 0xA);
    // Ten of these bits come from the CPUID flags set above. 0x1 and 0x2 are expected for the
    // made-up old processor as well.
    EXPECT_EQ(id.m_Features,
              0x1u | 0x2u | 0x4u | 0x10u | 0x100u | 0x200u | 0x400u | 0x800u | 0x1000u | 0x2000u | 0x10000u | 0x20000u);
}

TEST(ProcessorIdentity, Family15AddsExtendedFamilyAndModel)
{
    FakeCpu cpu;
    SetVendor(cpu, 1, "AuthenticAMD");
    // 0x00A20F12 has base family 15 and extended family 0x0A, giving 25. Base model 1 and extended
    // model 2 give 33, and the stepping is 2.
    cpu.leaves[{1, 0}] = {0x00A20F12, 0, 0, 1u << 26};
    const ProcessorIdentity id = IdentifyProcessor(cpu.Query());
    EXPECT_STREQ(id.m_Vendor, "AuthenticAMD");
    EXPECT_EQ(id.m_Family, 15 + 0x0A);
    EXPECT_EQ(id.m_Model, 1 + 2 * 16);
    EXPECT_EQ(id.m_Stepping, 2);
    EXPECT_EQ(id.m_Features, 0x1u | 0x2u | 0x200u);
}

TEST(ProcessorIdentity, OldProcessorKeepsToTheLeavesItReports)
{
    FakeCpu cpu;
    SetVendor(cpu, 1, "CyrixInstead");
    cpu.leaves[{1, 0}] = {0x00000520, 0, 0, 1u << 23};
    // Without extended leaves the query answers with the data of the highest basic leaf.
    cpu.leaves[{0x80000000u, 0}] = {0x00000520, 0, 0, 0};
    // The table does answer for leaf 7, but the highest basic leaf is 1. If detection read it
    // anyway, the AVX2 bit would turn up in the features compared below.
    cpu.leaves[{7, 0}] = {0, 1u << 5, 0, 0};
    const ProcessorIdentity id = IdentifyProcessor(cpu.Query());
    EXPECT_EQ(id.m_Features, 0x1u | 0x2u | 0x10u);
    EXPECT_STREQ(id.m_Brand, "");
    EXPECT_EQ(id.m_Family, 5);
    EXPECT_EQ(id.m_Model, 2);
    // The probe of 0x80000000 is allowed, as it is the way to learn whether extended leaves exist.
    // Its answer, 0x520, is below 0x80000000, so no further extended leaf may be asked.
    for (uint32_t leaf : cpu.asked)
        EXPECT_TRUE(leaf <= 1 || leaf == 0x80000000u) << std::hex << leaf;
}

TEST(ProcessorInfo, DetectsThisMachineAndNoAssemblyClearsOnlyTheWordInUse)
{
    ProcessorInfo::Detect();
    const uint32_t detected = ProcessorInfo::GetAvailableFeatures();
#if defined(__x86_64__)
    EXPECT_TRUE(
        ProcessorInfo::HasFeatures(ProcessorFeatures::Asm | ProcessorFeatures::SSE2 | ProcessorFeatures::LongMode));
    EXPECT_EQ(ProcessorInfo::GetVendor().size(), 12u);
#endif
    EXPECT_EQ(ProcessorInfo::GetFeatures(), detected);

    // Clears the word that GetFeatures and HasFeatures read, while the available features keep
    // what was detected.
    ProcessorInfo::DisableProcessorSpecificCode();
    EXPECT_EQ(ProcessorInfo::GetFeatures(), 0u);
    EXPECT_FALSE(ProcessorInfo::HasFeatures(ProcessorFeatures::Asm));
    EXPECT_EQ(ProcessorInfo::GetAvailableFeatures(), detected);

    // Detecting again restores the word in use. Without this, later tests in the same process
    // would start with all features switched off.
    ProcessorInfo::Detect();
    EXPECT_EQ(ProcessorInfo::GetFeatures(), detected);
}

TEST(ProcessorInfo, FeatureNamesInBitOrder)
{
    // The two lowest bits have no name, so they add nothing to the list.
    EXPECT_EQ(ProcessorFeatureNames(0x3), std::vector<std::string>{});
    EXPECT_EQ(ProcessorFeatureNames(0x10 | 0x100 | 0x200 | 0x1000 | 0x20000),
              (std::vector<std::string>{"mmx", "sse", "sse2", "sse4.1", "avx2"}));
}

TEST(WindowsVersion, KnownVersionNames)
{
    // A listed version gives its plain name, and an unlisted one gives the nearest lower name
    // after "> ", so 6.4 becomes "> Windows 8.1". 3.51 has no lower name and gives both numbers as
    // eight hex digits each, with 51 written as 33.
    const struct
    {
        uint32_t major, minor;
        const char16_t *name;
    } cases[] = {
        {10, 1, u"Windows 10 (or newer)"},
        {11, 0, u"> Windows 10 (or newer)"},
        {10, 0, u"Windows 10"},
        {6, 4, u"> Windows 8.1"},
        {6, 1, u"Windows 7"},
        {5, 2, u"Windows XP x64 / Windows Server 2003"},
        {4, 0, u"Windows NT4"},
        {4, 90, u"> Windows NT4"},
        {3, 51, u"0x0000000300000033"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Windows::KnownVersionName(c.major, c.minor), c.name) << c.major << "." << c.minor;
}

namespace
{
Windows::VersionRecord WindowsRecord(uint32_t major, uint32_t minor, uint16_t spMajor, uint16_t spMinor, uint32_t build)
{
    Windows::VersionRecord r;
    // IsAtLeast depends on this flag: without it the answer is false whatever the version numbers
    // are.
    r.m_IsWindows = true;
    r.m_Major = major;
    r.m_Minor = minor;
    r.m_ServicePackMajor = spMajor;
    r.m_ServicePackMinor = spMinor;
    r.m_Build = build;
    return r;
}
} // namespace

TEST(WindowsVersion, Descriptions)
{
    // The service pack and the build appear when they are not zero. The minor number of the
    // service pack follows the same rule, so 1.0 is written as 1 but 2.1 in full.
    EXPECT_EQ(Windows::DescribeVersion(WindowsRecord(6, 1, 1, 0, 7601)),
              u"Windows 7 (Version 6.1 Service Pack 1 (Build 7601))");
    EXPECT_EQ(Windows::DescribeVersion(WindowsRecord(10, 0, 0, 0, 19041)), u"Windows 10 (Version 10.0 (Build 19041))");
    EXPECT_EQ(Windows::DescribeVersion(WindowsRecord(11, 0, 0, 0, 22000)), u"Windows 10 (or newer) (Version 11.0)");
    EXPECT_EQ(Windows::DescribeVersion(WindowsRecord(5, 1, 2, 1, 0)), u"Windows XP (Version 5.1 Service Pack 2.1)");
    EXPECT_EQ(Windows::DescribeVersion(WindowsRecord(3, 1, 0, 0, 0)), u"Generic Windows NT (Version 3.1)");
    // Off Windows the queried record still carries 6.1 for the text, although it is not marked as
    // Windows.
    EXPECT_EQ(Windows::DescribeVersion(Windows::QueryVersion()), u"Generic Windows NT (Version 6.1)");

    const Wine::VersionContext wine("5.0-rc1", "wine-5.0-rc1", "Linux", "6.1.0");
    // The Wine version is printed from its parsed numbers, so "5.0-rc1" becomes 5.0.0. Text that
    // cannot be parsed is quoted instead, as "staging" is below.
    EXPECT_EQ(Windows::DescribeVersion(WindowsRecord(6, 1, 0, 0, 0), &wine), u"Wine 5.0.0 (Windows 7 (Version 6.1))");
    const Wine::VersionContext odd("staging", "", "Darwin", "20.1");
    EXPECT_EQ(Windows::DescribeVersion(WindowsRecord(6, 1, 0, 0, 0), &odd),
              u"Wine (unknown version: 'staging') (Windows 7 (Version 6.1))");
}

TEST(WindowsVersion, Tokens)
{
    // The token pads the minor number to two digits, so 6.1 gives 6.01 and stays distinct from
    // 6.12. Service pack and build are left out.
    EXPECT_EQ(Windows::VersionToken(WindowsRecord(6, 1, 1, 0, 7601)), u"6.01");
    EXPECT_EQ(Windows::VersionToken(WindowsRecord(10, 0, 0, 0, 19041)), u"10.00");
    EXPECT_EQ(Windows::VersionToken(WindowsRecord(6, 12, 0, 0, 0)), u"6.12");
    const Wine::VersionContext wine("8.0.2", "", "Linux", "6.1.0");
    // Under Wine the token uses the raw version text and the host system's name and drops the
    // Windows version. It therefore also works for text that does not parse.
    EXPECT_EQ(Windows::VersionToken(WindowsRecord(10, 0, 0, 0, 0), &wine), u"wine-8.0.2-Linux");
    const Wine::VersionContext odd("staging", "", "FreeBSD", "");
    EXPECT_EQ(Windows::VersionToken(WindowsRecord(10, 0, 0, 0, 0), &odd), u"wine-staging-FreeBSD");
}

TEST(WindowsVersion, IsAtLeastNeedsAWindowsRecord)
{
    const auto win7 = WindowsRecord(6, 1, 0, 0, 0);
    EXPECT_TRUE(win7.IsAtLeast(6, 0));
    EXPECT_TRUE(win7.IsAtLeast(6, 1));
    EXPECT_FALSE(win7.IsAtLeast(6, 2));
    // The major number decides first: 10.0 passes against 6.3 although its minor number is lower.
    EXPECT_TRUE(WindowsRecord(10, 0, 0, 0, 0).IsAtLeast(6, 3));
    EXPECT_FALSE(Windows::QueryVersion().IsAtLeast(1, 0));
}

TEST(WineVersion, Parse)
{
    // A valid version needs at least two numbers. A missing third counts as 0, and a fourth or a
    // suffix such as "-rc1" is ignored. 256 is refused rather than wrapped, and so is a leading
    // zero.
    const struct
    {
        const char *text;
        bool valid;
        int major, minor, patch;
    } cases[] = {
        {"4.0.3", true, 4, 0, 3},  {"5.0", true, 5, 0, 0},   {"5.0-rc1", true, 5, 0, 0}, {"1.2.3.4", true, 1, 2, 3},
        {"5", false, 0, 0, 0},     {"abc", false, 0, 0, 0},  {"", false, 0, 0, 0},       {"a.b", false, 0, 0, 0},
        {"256.1", false, 0, 0, 0}, {"05.1", false, 0, 0, 0},
    };
    for (const auto &c : cases)
    {
        const auto v = Wine::Version::Parse(c.text);
        EXPECT_EQ(v.m_Valid, c.valid) << c.text;
        // The numbers of an invalid version are not compared, so the zeros in those rows are
        // placeholders.
        if (c.valid)
        {
            EXPECT_EQ(v.m_Major, c.major) << c.text;
            EXPECT_EQ(v.m_Minor, c.minor) << c.text;
            EXPECT_EQ(v.m_Patch, c.patch) << c.text;
        }
    }
    EXPECT_EQ(Wine::Version::Parse("4.0.3").AsString(), "4.0.3");
    EXPECT_TRUE(Wine::Version::Parse("1.8").IsAtLeast({true, 1, 8, 0}));
    // The minor number decides before the patch is looked at: 7 is below 8, so the patch of 55
    // does not help.
    EXPECT_FALSE(Wine::Version::Parse("1.7.55").IsAtLeast({true, 1, 8, 0}));
}

TEST(WineVersion, ContextFromHostTexts)
{
    const Wine::VersionContext wine("9.0", "wine-9.0 (Debian 9.0~repack-4)", "Linux", "6.1.0-18-amd64");
    EXPECT_TRUE(wine.IsWine());
    EXPECT_TRUE(wine.GetVersion().m_Valid);
    EXPECT_EQ(wine.HostClass(), OsClass::Linux);
    EXPECT_EQ(wine.RawBuildID(), "wine-9.0 (Debian 9.0~repack-4)");

    const Wine::VersionContext here;
    EXPECT_FALSE(here.IsWine());
    EXPECT_FALSE(here.GetVersion().m_Valid);
    EXPECT_TRUE(here.RawVersion().empty());
}

TEST(OsClass, ExactNames)
{
    // The match is exact and case-sensitive: "linux" and "Linux " with a trailing space are both
    // unknown.
    const std::pair<const char *, OsClass> cases[] = {
        {"Windows", OsClass::Windows}, {"WindowsNT", OsClass::Windows}, {"Windows_NT", OsClass::Windows},
        {"Linux", OsClass::Linux},     {"linux", OsClass::Unknown},     {"Darwin", OsClass::Darwin},
        {"FreeBSD", OsClass::BSD},     {"DragonFly", OsClass::BSD},     {"NetBSD", OsClass::BSD},
        {"OpenBSD", OsClass::BSD},     {"MidnightBSD", OsClass::BSD},   {"Haiku", OsClass::Haiku},
        {"MS-DOS", OsClass::DOS},      {"", OsClass::Unknown},          {"Linux ", OsClass::Unknown},
    };
    for (const auto &[name, cls] : cases)
        EXPECT_EQ(OsClassFromSystemName(name), cls) << '"' << name << '"';
}

TEST(Architecture, SystemCodesNamesAndBits)
{
    using A = Windows::Architecture;
    // Host and process differ for codes 10, 13 and 14, where a 32-bit process runs on a 64-bit
    // host. Codes without an entry give unknown for both.
    const struct
    {
        uint16_t code;
        A host, process;
    } cases[] = {
        {0, A::x86, A::x86},          {9, A::amd64, A::amd64},
        {10, A::amd64, A::x86},       {5, A::arm, A::arm},
        {12, A::arm64, A::arm64},     {13, A::arm64, A::arm},
        {14, A::arm64, A::x86},       {1, A::mips, A::mips},
        {3, A::ppc, A::ppc},          {4, A::shx, A::shx},
        {2, A::alpha, A::alpha},      {7, A::alpha64, A::alpha64},
        {6, A::ia64, A::ia64},        {8, A::unknown, A::unknown},
        {11, A::unknown, A::unknown}, {0xFFFF, A::unknown, A::unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Windows::ArchsFromSystemCode(c.code), std::make_pair(c.host, c.process)) << c.code;

    EXPECT_EQ(Windows::ArchShortName(A::amd64), "amd64");
    EXPECT_EQ(Windows::ArchShortName(A::alpha64), "alpha64");
    EXPECT_EQ(Windows::ArchShortName(A::unknown), "");
    EXPECT_EQ(Windows::ArchShortName(static_cast<A>(0x808)), "");
    EXPECT_EQ(Windows::ArchBits(A::x86), 32u);
    EXPECT_EQ(Windows::ArchBits(A::ia64), 64u);
    EXPECT_EQ(Windows::ArchBits(A::unknown), 0u);
}

TEST(Architecture, RunnableOnHost)
{
    using A = Windows::Architecture;
    // The order is part of the result: the host's own architecture comes first, then the others it
    // can run.
    EXPECT_EQ(Windows::RunnableArchsOnHost(A::amd64), (std::vector<A>{A::amd64, A::x86}));
    EXPECT_EQ(Windows::RunnableArchsOnHost(A::arm64), (std::vector<A>{A::arm64, A::arm, A::x86}));
    EXPECT_EQ(Windows::RunnableArchsOnHost(A::ia64), (std::vector<A>{A::ia64, A::x86}));
    EXPECT_EQ(Windows::RunnableArchsOnHost(A::x86), (std::vector<A>{A::x86}));
    EXPECT_TRUE(Windows::RunnableArchsOnHost(A::unknown).empty());
    EXPECT_FALSE(Windows::HostRunsArch(A::x86, A::amd64));
}

TEST(Architecture, MachineNames)
{
    using A = Windows::Architecture;
    const std::pair<const char *, A> cases[] = {
        {"x86_64", A::amd64}, {"i686", A::x86},  {"i386", A::x86},        {"aarch64", A::arm64}, {"armv7l", A::arm},
        {"mips64", A::mips},  {"ia64", A::ia64}, {"riscv64", A::unknown}, {"", A::unknown},
    };
    for (const auto &[machine, arch] : cases)
        EXPECT_EQ(Windows::ArchFromMachineName(machine), arch) << machine;
}

TEST(RunningSystem, IsLinuxAndNotWine)
{
    // These checks hold only where the tests run on Linux itself, not on Windows or under Wine.
    EXPECT_FALSE(Windows::QueryVersion().m_IsWindows);
    EXPECT_FALSE(Windows::IsWine());
    EXPECT_FALSE(Windows::IsNativeWindows());
    EXPECT_FALSE(Windows::DetectWine(true));
    EXPECT_GT(Windows::PhysicalMemoryBytes(), 0u);
#if defined(__x86_64__)
    EXPECT_EQ(Windows::ArchOfProcess(), Windows::Architecture::amd64);
    EXPECT_EQ(Windows::ArchOfHost(), Windows::Architecture::amd64);
#endif
    const ustring description = Linux::DescribeSystem();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with "Linux ".
    EXPECT_EQ(description.rfind(u"Linux ", 0), 0u);
    EXPECT_EQ(Linux::VersionToken().rfind(u"Linux-", 0), 0u);
    // Called without a record, the function describes the Linux system. Given the queried record
    // explicitly, it writes a Windows text instead.
    EXPECT_EQ(Windows::DescribeVersion(), description);
    EXPECT_EQ(Windows::VersionToken(), Linux::VersionToken());
}

TEST(RunningSystem, LinuxTextsFromAName)
{
    // The third text, about the kernel build, appears in neither result, and the machine name
    // appears only in the description.
    const Linux::SystemName name{"Linux", "6.1.0-18-amd64", "#1 SMP PREEMPT_DYNAMIC", "x86_64"};
    EXPECT_EQ(Linux::DescribeSystem(name), u"Linux 6.1.0-18-amd64 (x86_64)");
    EXPECT_EQ(Linux::VersionToken(name), u"Linux-6.1.0-18-amd64");
    EXPECT_EQ(Linux::DescribeSystem(Linux::SystemName{}), u"Unknown system");
    EXPECT_EQ(Linux::VersionToken(Linux::SystemName{}), u"unknown");
}

namespace
{
// Leaves the Wine members untouched, so a test for Wine sets them on the returned facts.
SystemFacts WindowsFacts(Windows::Architecture host, uint32_t features, uint32_t major, uint32_t minor)
{
    SystemFacts f;
    f.m_HostArch = host;
    f.m_AvailableFeatures = features;
    f.m_Version = WindowsRecord(major, minor, 0, 0, 0);
    return f;
}
constexpr uint32_t SSE2Machine = 0x1 | 0x2 | 0x4 | 0x10 | 0x100 | 0x200;
} // namespace

TEST(BuildVariants, KnownVariantsAndNames)
{
    const auto known = BuildVariants::KnownVariants();
    EXPECT_EQ(BuildVariants::VariantNames(known), (std::vector<ustring>{u"win64", u"win32"}));
    // win64 requires the same 0x300 as win32 and the 0x4 bit on top.
    EXPECT_EQ(known[0].m_RequiredFeatures, 0x304u);
    EXPECT_EQ(known[1].m_RequiredFeatures, 0x300u);
    EXPECT_EQ(BuildVariants::ArchName(Windows::Architecture::x86), u"win32");
    EXPECT_EQ(BuildVariants::ArchName(Windows::Architecture::arm64), u"");
    const BuildVariant current = BuildVariants::CurrentVariant();
    EXPECT_EQ(current.m_Priority, 0);
    EXPECT_EQ(current.m_RequiredFeatures, 0x300u);
    EXPECT_EQ(current.m_RequiredLevel, 2u);
}

TEST(BuildVariants, RequirementsOnWindowsAndWine)
{
    using A = Windows::Architecture;
    // A 32-bit process on 64-bit Windows 7: the host is amd64, so both variants run.
    const SystemFacts win7 = WindowsFacts(A::amd64, SSE2Machine, 6, 1);
    for (const auto &v : BuildVariants::KnownVariants())
        EXPECT_TRUE(BuildVariants::CanRunOn(v, win7));
    EXPECT_EQ(BuildVariants::VariantNames(BuildVariants::RecommendedVariants(win7)),
              (std::vector<ustring>{u"win64", u"win32"}));

    // This word lacks 0x200, so neither 0x304 nor 0x300 is fully covered, and both variants fail
    // although the host architecture fits.
    const SystemFacts noSSE2 = WindowsFacts(A::amd64, 0x1 | 0x2 | 0x4 | 0x100, 6, 1);
    for (const auto &v : BuildVariants::KnownVariants())
        EXPECT_FALSE(BuildVariants::CanRunOn(v, noSSE2));
    EXPECT_TRUE(BuildVariants::RecommendedVariants(noSSE2).empty());
    EXPECT_FALSE(BuildVariants::AnyVariantRunsHere(noSSE2));

    const SystemFacts x86Host = WindowsFacts(A::x86, 0x1 | 0x2 | 0x10 | 0x100 | 0x200, 10, 0);
    EXPECT_EQ(BuildVariants::VariantNames(BuildVariants::RecommendedVariants(x86Host)),
              (std::vector<ustring>{u"win32"}));

    // Vista meets the kernel minimum but not the API minimum.
    EXPECT_FALSE(BuildVariants::AnyVariantRunsHere(WindowsFacts(A::amd64, SSE2Machine, 6, 0)));

    // Windows 5.1 would be too old on its own, since even 6.0 is refused above. This shows that
    // the Wine version alone decides.
    SystemFacts wine = WindowsFacts(A::amd64, SSE2Machine, 5, 1);
    wine.m_IsWine = true;
    wine.m_WineVersion = Wine::Version::Parse("1.8");
    EXPECT_TRUE(BuildVariants::SystemVersionKnown(wine));
    EXPECT_TRUE(BuildVariants::AnyVariantRunsHere(wine)); // under Wine the Windows version is not asked
    wine.m_WineVersion = Wine::Version::Parse("1.7.55");
    EXPECT_FALSE(BuildVariants::AnyVariantRunsHere(wine));
    wine.m_WineVersion = Wine::Version::Parse("staging");
    EXPECT_FALSE(BuildVariants::SystemVersionKnown(wine));
    // An unreadable Wine version does not count as too old, so running is not ruled out. Nothing
    // is recommended, though, because the version is unknown.
    EXPECT_TRUE(BuildVariants::AnyVariantRunsHere(wine));
    EXPECT_TRUE(BuildVariants::RecommendedVariants(wine).empty());
}

TEST(BuildVariants, ThisSystemIsNotDescribedByTheVariants)
{
    // Fills the shared feature word before the variant checks, so the result does not depend on
    // which tests ran earlier.
    ProcessorInfo::Detect();
    EXPECT_FALSE(BuildVariants::SystemVersionKnown());
    EXPECT_FALSE(BuildVariants::CurrentSystemIsSupported());
    EXPECT_TRUE(BuildVariants::RecommendedVariants().empty());
    // Linux is not a system the variants describe, so it is neither supported nor given a
    // recommendation, yet the running build is still reported as able to run.
    EXPECT_TRUE(BuildVariants::HostCanRunCurrentBuild());
#if defined(__x86_64__)
    EXPECT_EQ(BuildVariants::CurrentArchName(), u"win64");
    EXPECT_TRUE(BuildVariants::CanRunOnCurrentSystem(BuildVariants::CurrentVariant()));
#endif
}
