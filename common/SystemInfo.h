#pragma once

// The program's build variants and their system requirements: start-up checks that the running build fits the
// machine and can name the variants that would.

#include "common/OSInfo.h"
#include "common/Types.h"

#include <cstdint>
#include <vector>

namespace zik
{

struct BuildVariant
{
    // 2 for the known variants, 0 for the description of the running build.
    uint8_t m_Priority = 0;
    ustring m_Name;
    bool m_Enabled = false;
    Windows::Architecture m_Architecture = Windows::Architecture::unknown;
    uint32_t m_RequiredFeatures = 0;
    // 1 needs "sse", 2 needs "sse" and "sse2".
    uint32_t m_RequiredLevel = 0;
    uint32_t m_Reserved = 0;
    Windows::Version m_MinimumKernel;
    Windows::Version m_MinimumApi;
    Wine::Version m_MinimumWine;
};

// What the requirement checks look at; Current() reads it off the running system.
struct SystemFacts
{
    Windows::Architecture m_HostArch = Windows::Architecture::unknown;
    uint32_t m_AvailableFeatures = 0;
    Windows::VersionRecord m_Version;
    bool m_IsWine = false;
    Wine::Version m_WineVersion;

    static SystemFacts Current();
};

class BuildVariants
{
public:
    // "win64" for an amd64 process, "win32" for x86, else empty.
    static ustring CurrentArchName();
    static ustring ArchName(Windows::Architecture processArch);

    static BuildVariant CurrentVariant();
    // Sorted by priority (higher first), then by architecture bits (64-bit first).
    static std::vector<BuildVariant> KnownVariants();
    static std::vector<ustring> VariantNames(const std::vector<BuildVariant> &variants);

    // True on real Windows; under Wine, whether its version parsed; false on any other system.
    static bool SystemVersionKnown(const SystemFacts &facts = SystemFacts::Current());
    // Whether the variants describe this system at all (the start-up check skips its version tests otherwise).
    static bool CurrentSystemIsSupported() { return SystemVersionKnown(); }

    static bool CanRunOn(const BuildVariant &variant, const SystemFacts &facts);
    static bool CanRunOnCurrentSystem(const BuildVariant &variant) { return CanRunOn(variant, SystemFacts::Current()); }
    static bool AnyVariantRunsHere(const SystemFacts &facts = SystemFacts::Current());
    // Empty when the system version is not known; else the runnable known variants of the highest priority.
    static std::vector<BuildVariant> RecommendedVariants(const SystemFacts &facts = SystemFacts::Current());
    static bool HostCanRunCurrentBuild() { return true; }
};

} // namespace zik
