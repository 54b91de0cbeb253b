#pragma once

// The statistics document the update check uploads when the user allows it, and that the update page shows
// before anything is sent: the build, the system, the processor and the sound-device settings. No file names, no
// user names, no song data. The server reads the "System/Windows" keys, so they keep their names and carry this
// system's values.

#include "sounddev/SoundDevice.h"
#include "zikdesk/update/UpdateCheck.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Everything the document says about the machine, gathered apart so that the text is a pure function of it.
struct StatisticsFacts
{
    zik::ustring version;        // "1.30.00.05"
    zik::ustring buildVariant;   // "win64", "win32" or empty
    std::string processArch;     // "amd64", ...
    std::string hostArch;
    std::vector<std::string> runnableArchs;

    zik::ustring systemName;
    std::uint32_t systemMajor = 0, systemMinor = 0, systemBuild = 0;
    std::uint16_t servicePackMajor = 0, servicePackMinor = 0;
    std::uint32_t productType = 0;
    bool isWine = false;
    std::string wineVersion, wineHostSysName;
    std::optional<std::array<std::uint8_t, 3>> wineParsedVersion;

    std::uint64_t memoryMiB = 0;
    std::uint32_t threads = 0;

    std::string cpuVendor, cpuBrand;
    std::uint16_t cpuFamily = 0;
    std::uint8_t cpuModel = 0, cpuStepping = 0;
    std::uint32_t cpuFeatures = 0; // the detected set

    SoundDevice::DeviceInfo device;
    SoundDevice::DeviceSettings deviceSettings;

    // This process on this machine; the sound device is filled by the caller.
    static StatisticsFacts Current();
};

// Strict serialisation, one tab per level, keys in byte order. Text that is not UTF-8 (processor strings from the
// hardware, Wine's reports) is repaired first, so the document can always be written.
std::string BuildStatisticsDocument(const CUpdateCheck::Settings &settings, const StatisticsFacts &facts);

// Invalid UTF-8 sequences become U+FFFD.
std::string RepairUTF8(std::string_view text);
