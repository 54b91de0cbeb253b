#pragma once

// Program types that exist for the settings' sake: each has a stored form of its own (SettingConverters.h).

#include "common/Types.h"
#include "soundlib/model/ModType.h"

#include <cstdint>

// The module type as the settings store it ("it", "xm", ...). A type of its own, since MODTYPE is a plain integer
// and integers are stored as numbers.
struct ModTypeSetting
{
    MODTYPE type = MOD_TYPE_NONE;
    bool operator==(const ModTypeSetting &) const = default;
};

// The file format the sample editor saves in by default.
enum class DefaultSampleFormat : std::uint8_t
{
    FLAC = 0,
    WAV = 1,
    RAW = 2,
    S3I = 3,
};

// How a plug-in instrument treats volume commands: MIDI volume, dry/wet ratio, or not at all.
enum PlugVolumeHandling : std::uint8_t
{
    PLUGIN_VOLUMEHANDLING_MIDI = 0,
    PLUGIN_VOLUMEHANDLING_DRYWET = 1,
    PLUGIN_VOLUMEHANDLING_IGNORE = 2,
    PLUGIN_VOLUMEHANDLING_CUSTOM = 3,
    PLUGIN_VOLUMEHANDLING_MAX = 4,
};

// A font choice: face name, size in tenths of a point, and style flags.
struct FontSetting
{
    enum Flags : std::int32_t
    {
        Bold = 1,
        Italic = 2,
    };

    zik::ustring name;
    std::int32_t size = 120;
    std::int32_t flags = 0;

    bool operator==(const FontSetting &) const = default;
};

// A point in time as seconds since 1970-01-01 00:00 UTC (stored as "yyyy-mm-dd hh:mm").
struct UTCTime
{
    std::int64_t seconds = 0;
    bool operator==(const UTCTime &) const = default;
};

// The sample editor's undo memory limit, stored as a percentage of the physical memory.
struct UndoBufferSetting
{
    std::int32_t percent = 0;
    std::uint32_t sizeInBytes = 0; // derived from percent

    UndoBufferSetting() = default;
    explicit UndoBufferSetting(std::int32_t percent) : percent(percent) { CalculateSize(); }

    // 0 for 0 percent; otherwise the share of the physical memory (its 32-bit total), at least 1 MiB.
    void CalculateSize();
    static std::uint32_t SizeFor(std::int32_t percent, std::uint32_t physicalMemory);
    // The machine's physical memory, saturated to 32 bits as the stored percentages were computed with.
    static std::uint32_t PhysicalMemory32();

    bool operator==(const UndoBufferSetting &other) const { return percent == other.percent; }
};
