/*
 * Produces the JSON text of the update statistics in two steps. StatisticsFacts::Current() asks
 * the operating system, Wine and the processor and stores plain values; BuildStatisticsDocument()
 * then renders them together with the update settings and queries nothing itself. The caller fills
 * in the sound device between the two. Free text passes through RepairUTF8() on its way in, since
 * the strict dump at the end throws on malformed bytes.
 */
#include "zikdesk/update/UpdateStatistics.h"

#include "common/Charset.h"
#include "common/NumberText.h"
#include "common/OSInfo.h"
#include "common/ProcessorInfo.h"
#include "common/StringUtils.h"
#include "common/SystemInfo.h"
#include "common/Version.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <thread>

namespace
{

// The repair after the encoding makes the result valid whatever the encoder does with an unpaired
// surrogate in the UTF-16 text.
std::string U8(const zik::ustring &text)
{
    return RepairUTF8(zik::EncodeUTF8(text));
}

// "6.1.0-18-amd64" gives 6, 1 and 0.
void KernelNumbers(const std::string &release, std::uint32_t &major, std::uint32_t &minor, std::uint32_t &build)
{
    // Parts the release text does not have stay 0: "6.1-rc3" gives 6, 1 and 0, because the '-'
    // after the 1 ends the loop once that part has been stored.
    std::uint32_t parts[3] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 3 && pos < release.size(); ++i)
    {
        std::size_t end = pos;
        while (end < release.size() && release[end] >= '0' && release[end] <= '9')
            ++end;
        parts[i] = zik::ParseNumber<std::uint32_t>(std::string_view(release).substr(pos, end - pos));
        if (end >= release.size() || release[end] != '.')
            break;
        pos = end + 1;
    }
    major = parts[0];
    minor = parts[1];
    build = parts[2];
}

} // namespace

std::string RepairUTF8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        // Smallest code point that needs this length. It exposes overlong forms: C0 80 decodes to
        // 0, below the 0x80 a two-byte sequence must reach.
        char32_t min = 0;
        if (c < 0x80)
            len = 1;
        else if ((c & 0xE0) == 0xC0)
            len = 2, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            len = 3, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            len = 4, min = 0x10000;
        // A length of 0 marks a byte that cannot start a sequence (80 to BF, F8 to FF). The size
        // test also keeps the loop below from reading past the end when the text stops in
        // mid-sequence.
        bool ok = len != 0 && i + len <= text.size();
        // The lead byte's payload bits; the loop adds six per continuation byte. E2 82 AC goes
        // 0x02, 0x82, 0x20AC, the euro sign.
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k)
        {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Well-formed bytes may still hold no valid character: overlong forms, values above
        // U+10FFFF and the surrogates U+D800 to U+DFFF.
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok)
        {
            out.append(text.substr(i, len));
            i += len;
        } else
        {
            // U+FFFD in UTF-8. Just one byte is skipped, so that a good character right after a
            // broken one survives: E2 82 41 gives two replacements and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

StatisticsFacts StatisticsFacts::Current()
{
    using namespace zik;
    StatisticsFacts f;
    f.version = VersionNumber::ToText(VersionNumber::Current());
    f.buildVariant = BuildVariants::CurrentArchName();
    f.processArch = Windows::ArchShortName(Windows::ArchOfProcess());
    const Windows::Architecture host = Windows::ArchOfHost();
    f.hostArch = Windows::ArchShortName(host);
    for (const Windows::Architecture arch : Windows::RunnableArchsOnHost(host))
        f.runnableArchs.push_back(Windows::ArchShortName(arch));

    const Windows::VersionRecord record = Windows::QueryVersion();
    f.isWine = Windows::IsWine();
    f.systemName = Windows::DescribeVersion();
    if (record.m_IsWindows)
    {
        f.systemMajor = record.m_Major;
        f.systemMinor = record.m_Minor;
        f.systemBuild = record.m_Build;
        f.servicePackMajor = record.m_ServicePackMajor;
        f.servicePackMinor = record.m_ServicePackMinor;
        f.productType = record.m_ProductType;
    } else
    {
        // Outside Windows the kernel release supplies the three version numbers; service pack and
        // product type keep their zeros.
        KernelNumbers(Linux::QuerySystemName().m_Release, f.systemMajor, f.systemMinor, f.systemBuild);
    }
    if (f.isWine)
    {
        const Wine::VersionContext wine;
        f.wineVersion = wine.RawVersion();
        f.wineHostSysName = wine.RawHostSysName();
        const Wine::Version v = wine.GetVersion();
        // Without a valid parse the optional stays empty, and the document then carries the raw
        // text alone.
        if (v.m_Valid)
            f.wineParsedVersion = std::array<std::uint8_t, 3>{v.m_Major, v.m_Minor, v.m_Patch};
    }
    // Whole MiB, rounded down: 17179869184 bytes become 16384.
    f.memoryMiB = Windows::PhysicalMemoryBytes() / 1048576;
    f.threads = std::thread::hardware_concurrency();
    f.cpuVendor = ProcessorInfo::GetVendor();
    f.cpuBrand = ProcessorInfo::GetBrand();
    f.cpuFamily = ProcessorInfo::GetFamily();
    f.cpuModel = ProcessorInfo::GetModel();
    f.cpuStepping = ProcessorInfo::GetStepping();
    f.cpuFeatures = ProcessorInfo::GetAvailableFeatures();
    return f;
}

std::string BuildStatisticsDocument(const CUpdateCheck::Settings &settings, const StatisticsFacts &f)
{
    using nlohmann::json;
    auto cstr = [](const std::string &s) { return RepairUTF8(std::string_view(s.c_str())); }; // up to the first NUL
    json doc = json::object();

    // References into the document stay valid while more keys are added, because nlohmann::json
    // keeps object members in a std::map. With ordered_json, which stores them in a vector, later
    // insertions could leave quaviro, ds and win dangling.
    json &quaviro = doc["Quaviro"];
    quaviro["Version"] = U8(f.version);
    quaviro["BuildVariant"] = U8(f.buildVariant);
    quaviro["Architecture"] = f.processArch;
    quaviro["SoundDevice"]["Type"] = U8(f.device.type);
    quaviro["SoundDevice"]["Name"] = U8(f.device.name);
    json &ds = quaviro["SoundDevice"]["Settings"];
    ds["Samplerate"] = f.deviceSettings.Samplerate;
    ds["Latency"] = f.deviceSettings.Latency;
    ds["UpdateInterval"] = f.deviceSettings.UpdateInterval;
    ds["Channels"] = static_cast<std::uint64_t>(f.deviceSettings.Channels.GetNumHostChannels());
    ds["BoostThreadPriority"] = f.deviceSettings.BoostThreadPriority;
    ds["ExclusiveMode"] = f.deviceSettings.ExclusiveMode;
    ds["UseHardwareTiming"] = f.deviceSettings.UseHardwareTiming;
    ds["KeepDeviceRunning"] = f.deviceSettings.KeepDeviceRunning;
    quaviro["cpuid"] = (f.cpuFeatures & zik::ProcessorFeatures::CPUID) != 0;

    doc["Update"]["PeriodDays"] = settings.periodDays;

    json &win = doc["System"]["Windows"];
    win["Version"]["Name"] = U8(f.systemName);
    win["Version"]["Major"] = f.systemMajor;
    win["Version"]["Minor"] = f.systemMinor;
    win["ServicePack"]["Major"] = f.servicePackMajor;
    win["ServicePack"]["Minor"] = f.servicePackMinor;
    win["Build"] = f.systemBuild;
    win["Architecture"] = f.hostArch;
    win["IsWine"] = f.isWine;
    char typeRaw[16];
    std::snprintf(typeRaw, sizeof(typeRaw), "0x%08X", f.productType);
    win["TypeRaw"] = typeRaw;
    // Set first so that the key exists as an empty object when the list is empty. Names become
    // keys, so a duplicate collapses into one entry.
    win["ProcessArchitectures"] = json::object();
    for (const std::string &arch : f.runnableArchs)
        win["ProcessArchitectures"][arch] = true;
    if (f.isWine)
    {
        win["Wine"]["Version"]["Raw"] = cstr(f.wineVersion);
        if (f.wineParsedVersion)
        {
            win["Wine"]["Version"]["Major"] = (*f.wineParsedVersion)[0];
            win["Wine"]["Version"]["Minor"] = (*f.wineParsedVersion)[1];
            win["Wine"]["Version"]["Update"] = (*f.wineParsedVersion)[2];
        }
        win["Wine"]["HostSysName"] = cstr(f.wineHostSysName);
    }
    doc["System"]["Memory"] = f.memoryMiB;
    doc["System"]["Threads"] = f.threads;
    json &cpu = doc["System"]["Processor"];
    cpu["Vendor"] = cstr(f.cpuVendor);
    cpu["Brand"] = cstr(f.cpuBrand);
    cpu["Id"]["Family"] = f.cpuFamily;
    cpu["Id"]["Model"] = f.cpuModel;
    cpu["Id"]["Stepping"] = f.cpuStepping;
    using namespace zik::ProcessorFeatures;
    const std::pair<const char *, std::uint32_t> features[] = {
        {"lm", LongMode}, {"mmx", MMX},       {"sse", SSE},       {"sse2", SSE2}, {"sse3", SSE3},
        {"ssse3", SSSE3}, {"sse4_1", SSE4_1}, {"sse4_2", SSE4_2}, {"avx", AVX},   {"avx2", AVX2},
    };
    for (const auto &[name, bit] : features)
        cpu["Features"][name] = (f.cpuFeatures & bit) != 0;

    // The false keeps non-ASCII text as UTF-8 instead of turning it into escape sequences.
    return doc.dump(1, '\t', false, json::error_handler_t::strict);
}
