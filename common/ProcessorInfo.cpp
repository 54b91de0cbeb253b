#include "common/ProcessorInfo.h"

#include <atomic>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZIK_HAVE_CPUID 1
#endif

namespace zik
{

namespace
{

// Written once, by the program's start-up or on first use, before anything reads it; the feature words are read
// from the audio thread too.
ProcessorIdentity g_Identity;
std::atomic<uint32_t> g_FeaturesInUse{0};
std::atomic<uint32_t> g_FeaturesAvailable{0};
std::atomic<bool> g_Detected{false};
std::once_flag g_LazyDetection;

void DetectProcessor()
{
#ifdef ZIK_HAVE_CPUID
    g_Identity = IdentifyProcessor(&QueryCpuid);
#else
    // Without the identification instruction nothing processor-specific is known, but plain optimised code may run.
    g_Identity = ProcessorIdentity{};
    g_Identity.m_Features = ProcessorFeatures::Asm;
#endif
    g_FeaturesInUse = g_Identity.m_Features;
    g_FeaturesAvailable = g_Identity.m_Features;
    g_Detected.store(true, std::memory_order_release);
}

// Any user of the library (a tool, a test, a plug-in host) gets the optimised paths without having to know that
// the program's start-up detects the processor: the first question detects it when nobody has.
void EnsureDetected()
{
    if (g_Detected.load(std::memory_order_acquire))
        return;
    std::call_once(g_LazyDetection,
                   []
                   {
                       if (!g_Detected.load(std::memory_order_acquire))
                           DetectProcessor();
                   });
}

bool Bit(uint32_t reg, int bit)
{
    return ((reg >> bit) & 1u) != 0;
}

void CopyRegisterText(char *dst, const uint32_t *regs, int count)
{
    for (int i = 0; i < count; ++i)
    {
        for (int b = 0; b < 4; ++b)
            dst[i * 4 + b] = static_cast<char>((regs[i] >> (8 * b)) & 0xFF);
    }
}

void ReadLeaf1(const CpuidRegisters &r, ProcessorIdentity &id)
{
    id.m_Stepping = static_cast<uint8_t>(r.m_EAX & 0xF);
    uint32_t model = (r.m_EAX >> 4) & 0xF;
    uint32_t family = (r.m_EAX >> 8) & 0xF;
    const uint32_t extModel = (r.m_EAX >> 16) & 0xF;
    const uint32_t extFamily = (r.m_EAX >> 20) & 0xFF;
    if (family == 15)
    {
        family += extFamily;
        model += extModel * 16;
    }
    else if (family == 6)
    {
        model += extModel * 16;
    }
    id.m_Family = static_cast<uint16_t>(family);
    id.m_Model = static_cast<uint8_t>(model);

    struct FeatureBit
    {
        bool inEdx;
        int bit;
        uint32_t feature;
    };
    static constexpr FeatureBit table[] = {
        {true, 23, ProcessorFeatures::MMX},     {true, 25, ProcessorFeatures::SSE},
        {true, 26, ProcessorFeatures::SSE2},    {false, 0, ProcessorFeatures::SSE3},
        {false, 9, ProcessorFeatures::SSSE3},   {false, 19, ProcessorFeatures::SSE4_1},
        {false, 20, ProcessorFeatures::SSE4_2}, {false, 28, ProcessorFeatures::AVX},
    };
    for (const auto &f : table)
    {
        if (Bit(f.inEdx ? r.m_EDX : r.m_ECX, f.bit))
            id.m_Features |= f.feature;
    }
}

} // namespace

ProcessorIdentity IdentifyProcessor(const CpuidQuery &query)
{
    ProcessorIdentity id;
    id.m_Features = ProcessorFeatures::Asm | ProcessorFeatures::CPUID;

    const CpuidRegisters leaf0 = query(0, 0);
    const uint32_t maxLeaf = leaf0.m_EAX;
    const uint32_t vendorRegs[3] = {leaf0.m_EBX, leaf0.m_EDX, leaf0.m_ECX};
    CopyRegisterText(id.m_Vendor, vendorRegs, 3);

    if (maxLeaf >= 1)
        ReadLeaf1(query(1, 0), id);
    if (maxLeaf >= 7 && Bit(query(7, 0).m_EBX, 5))
        id.m_Features |= ProcessorFeatures::AVX2;

    // Processors without extended leaves answer this with unrelated data; only a value in the extended range counts.
    const uint32_t maxExtLeaf = query(0x80000000u, 0).m_EAX;
    const bool haveExtLeaves = (maxExtLeaf & 0xFFFF0000u) == 0x80000000u;
    if (haveExtLeaves && maxExtLeaf >= 0x80000001u && Bit(query(0x80000001u, 0).m_EDX, 29))
        id.m_Features |= ProcessorFeatures::LongMode;
    if (haveExtLeaves && maxExtLeaf >= 0x80000004u)
    {
        for (uint32_t i = 0; i < 3; ++i)
        {
            const CpuidRegisters r = query(0x80000002u + i, 0);
            const uint32_t regs[4] = {r.m_EAX, r.m_EBX, r.m_ECX, r.m_EDX};
            CopyRegisterText(id.m_Brand + 16 * i, regs, 4);
        }
    }
    return id;
}

CpuidRegisters QueryCpuid(uint32_t leaf, uint32_t subLeaf)
{
    CpuidRegisters r;
#ifdef ZIK_HAVE_CPUID
    __cpuid_count(leaf, subLeaf, r.m_EAX, r.m_EBX, r.m_ECX, r.m_EDX);
#else
    (void)leaf;
    (void)subLeaf;
#endif
    return r;
}

void ProcessorInfo::Detect()
{
    DetectProcessor();
}

void ProcessorInfo::Detect(const CpuidQuery &query)
{
    g_Identity = IdentifyProcessor(query);
    g_FeaturesInUse = g_Identity.m_Features;
    g_FeaturesAvailable = g_Identity.m_Features;
    g_Detected.store(true, std::memory_order_release);
}

void ProcessorInfo::DisableProcessorSpecificCode()
{
    // Detect first, so that a later first use does not bring the features back.
    EnsureDetected();
    g_FeaturesInUse = 0;
}

uint32_t ProcessorInfo::GetFeatures()
{
    EnsureDetected();
    return g_FeaturesInUse.load(std::memory_order_relaxed);
}

uint32_t ProcessorInfo::GetAvailableFeatures()
{
    EnsureDetected();
    return g_FeaturesAvailable.load(std::memory_order_relaxed);
}

std::string ProcessorInfo::GetVendor()
{
    EnsureDetected();
    return g_Identity.m_Vendor;
}

std::string ProcessorInfo::GetBrand()
{
    EnsureDetected();
    return g_Identity.m_Brand;
}

uint16_t ProcessorInfo::GetFamily()
{
    EnsureDetected();
    return g_Identity.m_Family;
}

uint8_t ProcessorInfo::GetModel()
{
    EnsureDetected();
    return g_Identity.m_Model;
}

uint8_t ProcessorInfo::GetStepping()
{
    EnsureDetected();
    return g_Identity.m_Stepping;
}

std::vector<std::string> ProcessorFeatureNames(uint32_t features)
{
    static constexpr struct
    {
        uint32_t bit;
        const char *name;
    } names[] = {
        {ProcessorFeatures::MMX, "mmx"},       {ProcessorFeatures::SSE, "sse"},
        {ProcessorFeatures::SSE2, "sse2"},     {ProcessorFeatures::SSE3, "sse3"},
        {ProcessorFeatures::SSSE3, "ssse3"},   {ProcessorFeatures::SSE4_1, "sse4.1"},
        {ProcessorFeatures::SSE4_2, "sse4.2"}, {ProcessorFeatures::AVX, "avx"},
        {ProcessorFeatures::AVX2, "avx2"},
    };
    std::vector<std::string> result;
    for (const auto &n : names)
    {
        if (features & n.bit)
            result.emplace_back(n.name);
    }
    return result;
}

} // namespace zik
