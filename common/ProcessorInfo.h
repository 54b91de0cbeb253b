#pragma once

// Identification of the processor the program runs on, and the feature word from which the mixer and the DSP choose
// their optimised code paths.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zik
{

namespace ProcessorFeatures
{
// Bit 0x1 allows optimised code paths at all; the "noAssembly" start-up switch clears the whole word in use.
inline constexpr uint32_t Asm = 0x1;
// The identification instruction exists (always so on the processors we build for).
inline constexpr uint32_t CPUID = 0x2;
inline constexpr uint32_t LongMode = 0x4;
inline constexpr uint32_t MMX = 0x10;
inline constexpr uint32_t SSE = 0x100;
inline constexpr uint32_t SSE2 = 0x200;
inline constexpr uint32_t SSE3 = 0x400;
inline constexpr uint32_t SSSE3 = 0x800;
inline constexpr uint32_t SSE4_1 = 0x1000;
inline constexpr uint32_t SSE4_2 = 0x2000;
inline constexpr uint32_t AVX = 0x10000;
inline constexpr uint32_t AVX2 = 0x20000;
} // namespace ProcessorFeatures

struct CpuidRegisters
{
    uint32_t m_EAX = 0;
    uint32_t m_EBX = 0;
    uint32_t m_ECX = 0;
    uint32_t m_EDX = 0;
};

// Answers one identification query (leaf, sub-leaf). Detection asks for the highest basic and extended leaves first
// and never asks for a leaf beyond them.
using CpuidQuery = std::function<CpuidRegisters(uint32_t leaf, uint32_t subLeaf)>;

struct ProcessorIdentity
{
    char m_Vendor[17] = {};
    char m_Brand[49] = {};
    uint16_t m_Family = 0;
    uint8_t m_Model = 0;
    uint8_t m_Stepping = 0;
    uint32_t m_Features = 0;
};

// Pure identification from the answers of a query; tests feed it a table of registers.
ProcessorIdentity IdentifyProcessor(const CpuidQuery &query);

// The processor's instruction itself; all zeros on processors without it.
CpuidRegisters QueryCpuid(uint32_t leaf, uint32_t subLeaf);

// Process-wide identification: the program's start-up fills it with Detect; every question detects on first use
// when nobody has.
class ProcessorInfo
{
public:
    static void Detect();
    static void Detect(const CpuidQuery &query);

    // The "noAssembly" switch: clears the word in use so that only plain code paths run; the available word stays.
    static void DisableProcessorSpecificCode();

    // The word in use (what optimised code paths test).
    static uint32_t GetFeatures();
    // The word of detected features, never cleared.
    static uint32_t GetAvailableFeatures();
    // True when every bit of the mask is in the word in use.
    static bool HasFeatures(uint32_t mask) { return (GetFeatures() & mask) == mask; }

    static std::string GetVendor();
    static std::string GetBrand();
    static uint16_t GetFamily();
    static uint8_t GetModel();
    static uint8_t GetStepping();
};

// The names the About dialog lists for a feature word ("mmx", "sse", ... "avx2"), lowest bit first.
std::vector<std::string> ProcessorFeatureNames(uint32_t features);

} // namespace zik
