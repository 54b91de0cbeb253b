#pragma once

// The stored form of every program type that passes through the settings: which kind of SettingValue it becomes,
// with which tag, and how it reads back. SettingsContainer::Read<T> and Write<T>, Setting<T> and CachedSetting<T>
// all go through these.
//
//   bool                        Bool
//   32-bit integers             Integer, the 32 bits as a signed number (0xFFFFFFFF is stored as -1)
//   8- and 16-bit unsigned      Integer, zero-extended; read back as the low 8 or 16 bits
//   float, double               Float
//   wide text, FilePath         String
//   LocaleString                String, decoded from the ANSI code page (encoded into it when read)
//   ModTypeSetting              String "MODTYPE": "s3m", "xm", "it", "zikm", anything else "mod"
//   DefaultSampleFormat         String "flac", "wav", "raw", "s3i"
//   FontSetting                 String "face,size|flags"
//   UndoBufferSetting           Integer, the percentage
//   SampleFormat                Integer, the format code; -8 and 248 (old unsigned 8-bit) read as unsigned 8-bit
//   std::vector<uint32>         String, decimal numbers joined by ","
//   std::bitset<128>            String "IgnoredCCs", the set bit numbers joined by ","
//   zik::UUID                   String, 8-4-4-4-12 lower-case hex digits
//   UTCTime                     String "UTC", "yyyy-mm-dd hh:mm"
//   EQPreset                    Binary "EQPreset", 60 bytes
//   PlugVolumeHandling          Integer "PlugVolumeHandling", 5 and above read as 2
//   SoundDevice::ChannelMapping String "ChannelMapping", device channels joined by ","; a malformed list is empty
// Enumerations stored as plain numbers opt in with EnumSettingConverter.

#include "common/Charset.h"
#include "common/FilePath.h"
#include "common/UUID.h"
#include "sounddev/SoundDevice.h"
#include "soundlib/dsp/DSPSettings.h"
#include "soundlib/engine/SampleFormat.h"
#include "zikdesk/settings/SettingTypes.h"
#include "zikdesk/settings/SettingsContainer.h"

#include <bitset>
#include <cstdint>
#include <type_traits>
#include <vector>

template <>
struct SettingConverter<bool>
{
    static SettingValue To(bool v) { return SettingValue(v); }
    static bool From(const SettingValue &v) { return v.AsBool(); }
};

// Every integer type of 32 bits or less is an Integer: the bits of the stored signed number, cut to the type.
template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4) struct SettingConverter<T>
{
    static SettingValue To(T v)
    {
        using Unsigned = std::make_unsigned_t<T>;
        // Zero-extended for the unsigned types, sign-extended for the signed ones.
        if constexpr (std::is_signed_v<T>)
            return SettingValue(static_cast<std::int32_t>(v));
        else
            return SettingValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<Unsigned>(v))));
    }
    static T From(const SettingValue &v) { return static_cast<T>(static_cast<std::uint32_t>(v.AsInteger())); }
};

template <typename E>
requires std::is_enum_v<E>
struct EnumSettingConverter
{
    using Underlying = std::underlying_type_t<E>;
    static SettingValue To(E v) { return SettingConverter<Underlying>::To(static_cast<Underlying>(v)); }
    static E From(const SettingValue &v) { return static_cast<E>(SettingConverter<Underlying>::From(v)); }
};

template <>
struct SettingConverter<double>
{
    static SettingValue To(double v) { return SettingValue(v); }
    static double From(const SettingValue &v) { return v.AsFloat(); }
};

template <>
struct SettingConverter<float>
{
    static SettingValue To(float v) { return SettingValue(static_cast<double>(v)); }
    static float From(const SettingValue &v) { return static_cast<float>(v.AsFloat()); }
};

template <>
struct SettingConverter<zik::ustring>
{
    static SettingValue To(const zik::ustring &v) { return SettingValue(v); }
    static zik::ustring From(const SettingValue &v) { return v.AsString(); }
};

template <>
struct SettingConverter<zik::FilePath>
{
    static SettingValue To(const zik::FilePath &v) { return SettingValue(v.ToWide()); }
    static zik::FilePath From(const SettingValue &v) { return zik::FilePath(v.AsString()); }
};

template <>
struct SettingConverter<zik::LocaleString>
{
    static SettingValue To(const zik::LocaleString &v) { return SettingValue(zik::ToWide(v)); }
    static zik::LocaleString From(const SettingValue &v) { return zik::FromWideLocale(v.AsString()); }
};

template <>
struct SettingConverter<ModTypeSetting>
{
    static SettingValue To(const ModTypeSetting &v);
    static ModTypeSetting From(const SettingValue &v);
};

template <>
struct SettingConverter<DefaultSampleFormat>
{
    static SettingValue To(DefaultSampleFormat v);
    static DefaultSampleFormat From(const SettingValue &v);
};

template <>
struct SettingConverter<FontSetting>
{
    static SettingValue To(const FontSetting &v);
    static FontSetting From(const SettingValue &v);
};

template <>
struct SettingConverter<UndoBufferSetting>
{
    static SettingValue To(const UndoBufferSetting &v) { return SettingValue(v.percent); }
    static UndoBufferSetting From(const SettingValue &v) { return UndoBufferSetting(v.AsInteger()); }
};

template <>
struct SettingConverter<SampleFormat>
{
    static SettingValue To(SampleFormat v) { return SettingValue(static_cast<std::int32_t>(v)); }
    static SampleFormat From(const SettingValue &v);
};

template <>
struct SettingConverter<std::vector<std::uint32_t>>
{
    static SettingValue To(const std::vector<std::uint32_t> &v);
    static std::vector<std::uint32_t> From(const SettingValue &v);
};

template <>
struct SettingConverter<std::bitset<128>>
{
    static SettingValue To(const std::bitset<128> &v);
    static std::bitset<128> From(const SettingValue &v);
};

template <>
struct SettingConverter<zik::UUID>
{
    static SettingValue To(const zik::UUID &v) { return SettingValue(zik::Guid::ToText(v)); }
    static zik::UUID From(const SettingValue &v) { return zik::Guid::FromText(v.AsString()); }
};

template <>
struct SettingConverter<UTCTime>
{
    static SettingValue To(const UTCTime &v);
    static UTCTime From(const SettingValue &v);
};

template <>
struct SettingConverter<EQPreset>
{
    static constexpr std::size_t StoredSize = 60;
    static SettingValue To(const EQPreset &v);
    static EQPreset From(const SettingValue &v);
};

template <>
struct SettingConverter<PlugVolumeHandling>
{
    static SettingValue To(PlugVolumeHandling v)
    {
        return SettingValue(static_cast<std::int32_t>(v), "PlugVolumeHandling");
    }
    static PlugVolumeHandling From(const SettingValue &v)
    {
        const auto stored = static_cast<std::uint32_t>(v.AsInteger());
        return stored > PLUGIN_VOLUMEHANDLING_MAX ? PLUGIN_VOLUMEHANDLING_IGNORE
                                                  : static_cast<PlugVolumeHandling>(stored);
    }
};

template <>
struct SettingConverter<SoundDevice::ChannelMapping>
{
    static SettingValue To(const SoundDevice::ChannelMapping &v) { return SettingValue(v.Format(), "ChannelMapping"); }
    static SoundDevice::ChannelMapping From(const SettingValue &v)
    {
        return SoundDevice::ChannelMapping::Parse(v.AsString());
    }
};
