/*
 * Turns program types into a SettingValue and back. A To method fixes the kind and, for some
 * types, the tag; its From counterpart asks for the payload of that same kind and throws
 * std::bad_variant_access on another. The typed Read of SettingsContainer keeps the two in step,
 * since it hands To(def) to the backend, which answers in the kind of that default. Text or bytes
 * that can't be used lead to a fallback value, not to an error. The undo buffer functions at the
 * end derive a byte limit from a percentage and the machine's memory.
 */
#include "zikdesk/settings/SettingConverters.h"

#include "common/NumberText.h"
#include "common/OSInfo.h"
#include "common/TimeUtils.h"
#include "soundlib/model/FormatSpecification.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>

SettingValue SettingConverter<ModTypeSetting>::To(const ModTypeSetting &v)
{
    const char16_t *text = u"mod";
    switch (v.type)
    {
    case MOD_TYPE_S3M:
        text = u"s3m";
        break;
    case MOD_TYPE_XM:
        text = u"xm";
        break;
    case MOD_TYPE_IT:
        text = u"it";
        break;
    case MOD_TYPE_NATIVE:
        text = u"zikm";
        break;
    // MOD_TYPE_NONE and types without a case of their own keep the "mod" set above.
    default:
        break;
    }
    return SettingValue(text, "MODTYPE");
}

ModTypeSetting SettingConverter<ModTypeSetting>::From(const SettingValue &v)
{
    std::string text = zik::EncodeUTF8(v.AsString());
    if (text.empty())
        return {};
    // One leading dot is dropped and the case ignored, so ".XM" is looked up as "xm".
    if (text.front() == '.')
        text.erase(0, 1);
    text = zik::LowerAscii(text);
    static const FormatSpecification *const records[] = {&ModSpecs::mod,  &ModSpecs::xm,    &ModSpecs::xmEx,
                                                         &ModSpecs::s3m,  &ModSpecs::s3mEx, &ModSpecs::it,
                                                         &ModSpecs::itEx, &ModSpecs::native};
    // The first record with a matching extension decides the type, so the order of the list
    // matters if two records share one.
    for (const FormatSpecification *record : records)
    {
        if (text == record->extension)
            return {record->type};
    }
    // Text that matches no record gives the default, MOD_TYPE_NONE.
    return {};
}

SettingValue SettingConverter<DefaultSampleFormat>::To(DefaultSampleFormat v)
{
    switch (v)
    {
    case DefaultSampleFormat::WAV:
        return SettingValue(u"wav");
    case DefaultSampleFormat::RAW:
        return SettingValue(u"raw");
    case DefaultSampleFormat::S3I:
        return SettingValue(u"s3i");
    // FLAC and values outside the enumeration share this branch; From mirrors it by reading
    // unknown text as FLAC.
    default:
        return SettingValue(u"flac");
    }
}

DefaultSampleFormat SettingConverter<DefaultSampleFormat>::From(const SettingValue &v)
{
    const std::string text = zik::LowerAscii(zik::EncodeUTF8(v.AsString()));
    if (text == "wav")
        return DefaultSampleFormat::WAV;
    if (text == "raw")
        return DefaultSampleFormat::RAW;
    if (text == "s3i")
        return DefaultSampleFormat::S3I;
    return DefaultSampleFormat::FLAC;
}

SettingValue SettingConverter<FontSetting>::To(const FontSetting &v)
{
    return SettingValue(v.name + u"," + zik::ToText(v.size) + u"|" + zik::ToText(v.flags));
}

FontSetting SettingConverter<FontSetting>::From(const SettingValue &v)
{
    const zik::ustring &text = v.AsString();
    FontSetting font;
    // The last comma is the separator, so a face name may contain commas itself: "A,B,120|1" gives
    // the name "A,B", size 120 and flags 1.
    const auto comma = text.rfind(u',');
    if (comma == zik::ustring::npos)
    {
        // Without a comma the whole text is the name, and size and flags keep their defaults of
        // 120 and 0.
        font.name = text;
        return font;
    }
    font.name = text.substr(0, comma);
    const zik::ustring_view rest = zik::ustring_view(text).substr(comma + 1);
    const auto bar = rest.find(u'|');
    // When the bar is missing, find returns npos and substr takes all of the rest as the size.
    font.size = zik::ParseNumber<std::int32_t>(rest.substr(0, bar));
    font.flags = bar == zik::ustring_view::npos ? 0 : zik::ParseNumber<std::int32_t>(rest.substr(bar + 1));
    return font;
}

SampleFormat SettingConverter<SampleFormat>::From(const SettingValue &v)
{
    // Older versions wrote unsigned 8-bit as -8; the bits of 2 and 4 never belong to a format code.
    const std::int32_t stored = v.AsInteger();
    if (stored == -8)
        return SampleFormat::Unsigned8;
    // Only the low 8 bits count: 22 (0x16) becomes 16 (0x10), while 248 (0xF8) has neither bit set
    // and passes through to the check below.
    const auto code = static_cast<std::uint8_t>(static_cast<std::uint8_t>(stored) & ~0x06u);
    return code == 0xF8 ? SampleFormat::Unsigned8 : static_cast<SampleFormat>(code);
}

SettingValue SettingConverter<std::vector<std::uint32_t>>::To(const std::vector<std::uint32_t> &v)
{
    zik::ustring text;
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        if (i)
            text += u',';
        text += zik::ToText(v[i]);
    }
    return SettingValue(std::move(text));
}

std::vector<std::uint32_t> SettingConverter<std::vector<std::uint32_t>>::From(const SettingValue &v)
{
    const zik::ustring_view text = v.AsString();
    std::vector<std::uint32_t> list;
    // An empty list is stored as empty text; without this test the loop would read that text back
    // as one number.
    if (text.empty())
        return list;
    std::size_t start = 0;
    for (;;)
    {
        const auto comma = text.find(u',', start);
        // For the last number comma is npos, and substr cuts the oversized count at the end of the
        // text. "7,12" is read as 7 from position 0, then 12 from position 2.
        list.push_back(zik::ParseNumber<std::uint32_t>(text.substr(start, comma - start)));
        if (comma == zik::ustring_view::npos)
            return list;
        start = comma + 1;
    }
}

SettingValue SettingConverter<std::bitset<128>>::To(const std::bitset<128> &v)
{
    zik::ustring text;
    for (std::size_t bit = 0; bit < v.size(); ++bit)
    {
        if (!v[bit])
            continue;
        if (!text.empty())
            text += u',';
        text += zik::ToText(bit);
    }
    return SettingValue(std::move(text), "IgnoredCCs");
}

std::bitset<128> SettingConverter<std::bitset<128>>::From(const SettingValue &v)
{
    const zik::ustring_view text = v.AsString();
    std::bitset<128> bits;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        // Commas and blanks both separate and may repeat. pos moves to the next number here and to
        // its end below, so every round advances: "1, 5,200" sets bits 1 and 5.
        pos = text.find_first_not_of(u", ", pos);
        if (pos == zik::ustring_view::npos)
            break;
        const auto end = std::min(text.find_first_of(u", ", pos), text.size());
        const auto number = zik::ParseNumber<std::int64_t>(text.substr(pos, end - pos));
        // Numbers outside 0 to 127 are skipped, because bitset::set throws for a position it
        // doesn't have.
        if (number >= 0 && number < 128)
            bits.set(static_cast<std::size_t>(number));
        pos = end;
    }
    return bits;
}

SettingValue SettingConverter<UTCTime>::To(const UTCTime &v)
{
    std::tm utc{};
    const auto seconds = static_cast<std::time_t>(v.seconds);
    // A time that doesn't fit time_t, that gmtime_r can't convert, or whose year would overflow
    // int once 1900 is added is stored as empty text, which From reads as 0 seconds.
    if (static_cast<std::int64_t>(seconds) != v.seconds || !::gmtime_r(&seconds, &utc) ||
        utc.tm_year > std::numeric_limits<int>::max() - 1900)
        return SettingValue(zik::ustring(), "UTC");
    char text[64];
    // Seconds are cut off, so a time of 90 is written as "1970-01-01 00:01" and reads back as 60.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min);
    return SettingValue(zik::ToWide(zik::Charset::ASCII, text), "UTC");
}

UTCTime SettingConverter<UTCTime>::From(const SettingValue &v)
{
    const zik::LocaleString text = zik::FromWideLocale(v.AsString());
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // All five fields must be read; otherwise the result is 0 seconds.
    if (std::sscanf(text.c_str(), "%04d-%02d-%02d %02d:%02d", &year, &month, &day, &hour, &minute) != 5)
        return {};
    // Month and year follow the std::tm convention that To used: months count from 0, years from
    // 1900.
    const std::int64_t seconds = zik::Date::UnixFromUTC(0, minute, hour, day, month - 1, year - 1900);
    // Dates before 1970 are raised to 0.
    return {std::max<std::int64_t>(seconds, 0)};
}

SettingValue SettingConverter<EQPreset>::To(const EQPreset &v)
{
    SettingValue::Bytes bytes(StoredSize, 0);
    std::copy(v.name.begin(), v.name.end(), bytes.begin());
    // Writes the lowest byte first whatever the machine's byte order, so 300 becomes 2C 01 00 00.
    // The get lambda in From must stay its exact mirror.
    auto put = [&](std::size_t offset, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    for (std::size_t band = 0; band < EQPreset::kBands; ++band)
    {
        // The name starts at 0, the gains at 12 and the frequencies at 36; band 1 has its gain at
        // 16 and its frequency at 40. These offsets are the stored format, so changing them breaks
        // presets already saved.
        put(12 + 4 * band, v.gains[band]);
        put(36 + 4 * band, v.freqs[band]);
    }
    return SettingValue(std::move(bytes), "EQPreset");
}

EQPreset SettingConverter<EQPreset>::From(const SettingValue &v)
{
    EQPreset preset{};
    const SettingValue::Bytes &bytes = v.AsBinary();
    // The fixed offsets below need all 60 bytes. Shorter data gives a zeroed preset; bytes beyond
    // the 60 are ignored.
    if (bytes.size() < StoredSize)
        return preset;
    std::copy_n(bytes.begin(), preset.name.size(), preset.name.begin());
    auto get = [&](std::size_t offset)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
        return value;
    };
    for (std::size_t band = 0; band < EQPreset::kBands; ++band)
    {
        preset.gains[band] = get(12 + 4 * band);
        preset.freqs[band] = get(36 + 4 * band);
    }
    return preset;
}

std::uint32_t UndoBufferSetting::SizeFor(std::int32_t percent, std::uint32_t physicalMemory)
{
    if (percent <= 0)
        return 0;
    // Multiplying in 64 bits keeps the product from wrapping before the division.
    const std::uint64_t size = std::uint64_t(physicalMemory) * std::uint64_t(percent) / 100u;
    // One percent of 50 MiB is 524288 bytes and is raised to 1 MiB; a share above the 32-bit range
    // is held at 0xFFFFFFFF.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(size, 1u << 20, 0xFFFFFFFFu));
}

std::uint32_t UndoBufferSetting::PhysicalMemory32()
{
    // The limit is applied before the cast, which would otherwise turn 8 GiB into 0.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(zik::Windows::PhysicalMemoryBytes(), 0xFFFFFFFFu));
}

void UndoBufferSetting::CalculateSize()
{
    // A negative percentage is corrected in the field itself, so To stores 0 afterwards.
    percent = std::max(percent, 0);
    sizeInBytes = SizeFor(percent, PhysicalMemory32());
}
