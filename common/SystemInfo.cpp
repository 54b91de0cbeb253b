/*
 * Decides which build variants fit a machine. SystemFacts::Current gathers the host's
 * architecture, processor features and system version once, and the checks work on that snapshot,
 * so callers can also pass facts of their own. CanRunOn tests a single variant; AnyVariantRunsHere
 * and RecommendedVariants apply it to the known list and add the m_Enabled test, which CanRunOn
 * leaves out.
 */
#include "common/SystemInfo.h"

#include "common/ProcessorInfo.h"

#include <algorithm>

namespace zik
{

namespace
{

// Variants differ only in the four parameters; level and minimum versions are shared, so the
// 32-bit build needs SSE2 as well.
BuildVariant MakeVariant(uint8_t priority, ustring name, Windows::Architecture arch, uint32_t features)
{
    BuildVariant v;
    v.m_Priority = priority;
    v.m_Name = std::move(name);
    v.m_Enabled = true;
    v.m_Architecture = arch;
    v.m_RequiredFeatures = features;
    v.m_RequiredLevel = 2;
    v.m_MinimumKernel = Windows::RequiredKernelVersion;
    v.m_MinimumApi = {6, 1};
    v.m_MinimumWine = {true, 1, 8, 0};
    return v;
}

bool FeaturesFit(const BuildVariant &variant, uint32_t available)
{
    // The level adds its bits to the explicit mask, so a variant of level 2 needs SSE and SSE2
    // even if its mask names neither.
    uint32_t required = variant.m_RequiredFeatures;
    if (variant.m_RequiredLevel >= 1)
        required |= ProcessorFeatures::SSE;
    if (variant.m_RequiredLevel >= 2)
        required |= ProcessorFeatures::SSE2;
    return (available & required) == required;
}

} // namespace

SystemFacts SystemFacts::Current()
{
    SystemFacts facts;
    facts.m_HostArch = Windows::ArchOfHost();
    facts.m_AvailableFeatures = ProcessorInfo::GetAvailableFeatures();
    facts.m_Version = Windows::QueryVersion();
    facts.m_IsWine = Windows::IsWine();
    // Outside Wine the version keeps its default value, so m_IsWine must be tested before it is
    // used.
    if (facts.m_IsWine)
        facts.m_WineVersion = Wine::VersionContext().GetVersion();
    return facts;
}

ustring BuildVariants::ArchName(Windows::Architecture processArch)
{
    if (processArch == Windows::Architecture::amd64)
        return u"win64";
    if (processArch == Windows::Architecture::x86)
        return u"win32";
    return {};
}

ustring BuildVariants::CurrentArchName()
{
    return ArchName(Windows::ArchOfProcess());
}

BuildVariant BuildVariants::CurrentVariant()
{
    return MakeVariant(0, CurrentArchName(), Windows::ArchOfProcess(),
                       ProcessorFeatures::SSE | ProcessorFeatures::SSE2);
}

std::vector<BuildVariant> BuildVariants::KnownVariants()
{
    std::vector<BuildVariant> variants = {
        MakeVariant(2, u"win32", Windows::Architecture::x86, 0x300),
        MakeVariant(2, u"win64", Windows::Architecture::amd64, 0x304),
    };
    // Both variants have priority 2 at present, so the architecture bits decide and win64 comes
    // first.
    std::stable_sort(variants.begin(), variants.end(),
                     [](const BuildVariant &a, const BuildVariant &b)
                     {
                         if (a.m_Priority != b.m_Priority)
                             return a.m_Priority > b.m_Priority;
                         return Windows::ArchBits(a.m_Architecture) > Windows::ArchBits(b.m_Architecture);
                     });
    return variants;
}

std::vector<ustring> BuildVariants::VariantNames(const std::vector<BuildVariant> &variants)
{
    std::vector<ustring> names;
    for (const auto &v : variants)
        names.push_back(v.m_Name);
    return names;
}

bool BuildVariants::SystemVersionKnown(const SystemFacts &facts)
{
    if (!facts.m_Version.m_IsWindows)
        return false;
    return facts.m_IsWine ? facts.m_WineVersion.m_Valid : true;
}

bool BuildVariants::CanRunOn(const BuildVariant &variant, const SystemFacts &facts)
{
    if (!Windows::HostRunsArch(facts.m_HostArch, variant.m_Architecture))
        return false;
    if (!FeaturesFit(variant, facts.m_AvailableFeatures))
        return false;
    // Architecture and features are checked before this, so an unknown version excuses only the
    // version tests.
    if (!SystemVersionKnown(facts))
        return true;
    if (!facts.m_IsWine)
    {
        // Both minimums are compared with the same system version, so the higher one decides.
        // Under Wine neither counts, only Wine's own version.
        return facts.m_Version.IsAtLeast(variant.m_MinimumKernel.m_Major, variant.m_MinimumKernel.m_Minor) &&
               facts.m_Version.IsAtLeast(variant.m_MinimumApi.m_Major, variant.m_MinimumApi.m_Minor);
    }
    return facts.m_WineVersion.IsAtLeast(variant.m_MinimumWine);
}

bool BuildVariants::AnyVariantRunsHere(const SystemFacts &facts)
{
    const auto variants = KnownVariants();
    return std::any_of(variants.begin(), variants.end(),
                       [&](const BuildVariant &v) { return v.m_Enabled && CanRunOn(v, facts); });
}

std::vector<BuildVariant> BuildVariants::RecommendedVariants(const SystemFacts &facts)
{
    std::vector<BuildVariant> result;
    // Stricter than CanRunOn, which accepts an unknown version: AnyVariantRunsHere can be true
    // while this list is empty.
    if (!SystemVersionKnown(facts))
        return result;
    for (const auto &v : KnownVariants())
    {
        if (v.m_Enabled && CanRunOn(v, facts))
            result.push_back(v);
    }
    // max_element returns the end iterator for an empty list, which must not be dereferenced
    // below.
    if (result.empty())
        return result;
    const uint8_t best = std::max_element(result.begin(), result.end(),
                                          [](const auto &a, const auto &b) { return a.m_Priority < b.m_Priority; })
                             ->m_Priority;
    // Variants tied for the best priority all stay, in KnownVariants order: if both can run, the
    // result is win64, then win32.
    std::erase_if(result, [best](const BuildVariant &v) { return v.m_Priority != best; });
    return result;
}

} // namespace zik
