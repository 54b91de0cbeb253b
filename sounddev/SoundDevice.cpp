/*
 * Turns the device records into the values the rest of the program stores, shows and sorts by:
 * checked channel mappings and their text, identifiers, display names, the list order, frame sizes
 * and system descriptions. The functions keep no state between calls; each works from its
 * arguments or its own record. Bad input gives an empty or invalid value instead of an error, so
 * callers test for that.
 */
#include "sounddev/SoundDevice.h"

#include "common/Charset.h"
#include "common/HexText.h"
#include "common/NumberText.h"
#include "common/StringUtils.h"

#include <algorithm>
#include <set>

namespace SoundDevice
{

// Only the listed codes reach the cast; any other number, such as 0 or 12, ends as Invalid.
SampleFormat SampleFormatFromInt(int32_t value)
{
    switch (value)
    {
    case 8:
    case 9:
    case 16:
    case 24:
    case 32:
    case 0xA0:
    case 0xC0:
        return static_cast<SampleFormat>(value);
    case -8:
    case 248:
        return SampleFormat::Unsigned8;
    default:
        return SampleFormat::Invalid;
    }
}

ChannelMapping ChannelMapping::Identity(uint32_t channels)
{
    return Consecutive(channels, 0);
}

// Consecutive(2, 4) gives 4,5. The entries do not pass through FromList, so its range limit is not
// applied here.
ChannelMapping ChannelMapping::Consecutive(uint32_t channels, int32_t first)
{
    ChannelMapping mapping;
    mapping.m_Channels.reserve(channels);
    for (uint32_t i = 0; i < channels; i++)
        mapping.m_Channels.push_back(first + static_cast<int32_t>(i));
    return mapping;
}

ChannelMapping ChannelMapping::FromList(const std::vector<int32_t> &list)
{
    std::set<int32_t> seen;
    for (const int32_t channel : list)
    {
        // insert reports false for a channel already seen, so one repeat or one entry out of range
        // rejects the whole list: 0,2,0 gives an empty mapping, not 0,2.
        if (channel < 0 || channel > MaxDeviceChannel || !seen.insert(channel).second)
            return {};
    }
    ChannelMapping mapping;
    mapping.m_Channels = list;
    return mapping;
}

ustring ChannelMapping::Format() const
{
    ustring text;
    for (std::size_t i = 0; i < m_Channels.size(); i++)
    {
        if (i > 0)
            text += u',';
        text += zik::ToText<ustring>(m_Channels[i]);
    }
    return text;
}

ChannelMapping ChannelMapping::Parse(const ustring &text)
{
    // Without this an empty text would yield one empty piece, read as 0, and so a mapping of one
    // channel.
    if (text.empty())
        return {};
    std::vector<int32_t> list;
    std::size_t start = 0;
    while (true)
    {
        // Empty pieces count too: "1,,3" becomes 1,0,3, while "0," becomes 0,0, which FromList
        // rejects as a repeat.
        const std::size_t comma = text.find(u',', start);
        const ustring piece = text.substr(start, comma == ustring::npos ? ustring::npos : comma - start);
        list.push_back(zik::ParseNumber<int32_t>(zik::ustring_view(piece)));
        if (comma == ustring::npos)
            break;
        start = comma + 1;
    }
    return FromList(list);
}

uint32_t ChannelMapping::DeviceChannelsNeeded() const
{
    // max_element of an empty list returns end(), which must not be dereferenced.
    if (m_Channels.empty())
        return 0;
    // Channels are numbered from 0, so the mapping 4,1 needs 5 device channels though it uses two.
    return static_cast<uint32_t>(*std::max_element(m_Channels.begin(), m_Channels.end())) + 1;
}

ustring DeviceInfo::GetIdentifier() const
{
    if (!IsValid())
        return {};
    ustring id = type + u"_";
    // Settings are found again by this text, so a change of its form loses the link to stored
    // ones. With the name in use, "AB" of type T gives "T_4142", and the identifier stays the same
    // when only internalID changes; internalID must still not be empty.
    if (useNameAsIdentifier)
    {
        const std::string utf8 = zik::FromWide(zik::Charset::UTF8, name);
        id += zik::EncodeHex(std::span(reinterpret_cast<const std::uint8_t *>(utf8.data()), utf8.size()));
    }
    else
    {
        id += internalID;
    }
    return id;
}

namespace
{
// Off Windows the WaveOut and ASIO back ends are this program's own layers: WaveOut over ALSA, ASIO drivers as
// shared objects. Their grade still marks them as another system's API, which sorts them after the native back
// ends and keeps them among the deprecated devices; their names say what they are here instead of that grade.
bool IsOwnLayer(const DeviceInfo &info)
{
    return info.flags.usability == DeviceFlags::UsabilityAlien && (info.type == u"WaveOut" || info.type == u"ASIO");
}
} // namespace

ustring DeviceInfo::GetDisplayName() const
{
    // Decides both the WaveOut prefix below and the missing "alien" tag; an ASIO layer keeps its
    // apiName and loses only the tag.
    const bool ownLayer = IsOwnLayer(*this);
    ustring shownName = zik::Trim(name, u" \n\r\t");
    ustring result;
    if (ownLayer && type == u"WaveOut")
    {
        // The layer names its devices after the ALSA PCM they open, "ALSA default" for the default one.
        if (shownName.starts_with(u"ALSA ") && shownName.size() > 5)
            shownName.erase(0, 5);
        result = u"WaveOut over ALSA - " + shownName;
    }
    else
    {
        result = apiName + u" - " + shownName;
    }
    switch (flags.usability)
    {
    case DeviceFlags::UsabilityExperimental:
        result += u" [experimental]";
        break;
    case DeviceFlags::UsabilityDeprecated:
        result += u" [deprecated]";
        break;
    case DeviceFlags::UsabilityBroken:
        result += u" [broken]";
        break;
    case DeviceFlags::UsabilityAlien:
        if (!ownLayer)
            result += u" [alien]";
        break;
    default:
        break;
    }
    if (default_ == 1)
        result += u" [default]";
    if (!apiPath.empty())
        result += u" (" + zik::Join(apiPath, u"/") + u")";
    return result;
}

namespace
{
// Packs the grades into one number, most important first, as signed digits in base 256.
// Multiplying and adding keeps the order for negative grades, where joining raw bytes would rank
// -3 (0xFD) above 1. A higher earlier digit wins over what follows: 1,-128 gives 128, still above
// 0,127 with 127.
int64_t FlagKey(const DeviceInfo &info)
{
    const int8_t bytes[] = {info.managerFlags.defaultFor, info.flags.usability, info.flags.level,
                            info.flags.compatible,        info.flags.api,       info.flags.io,
                            info.flags.mixing,            info.flags.implementor};
    int64_t key = 0;
    for (const int8_t b : bytes)
        key = key * 256 + b;
    return key;
}
} // namespace

// Equal records give false both ways, as std::sort requires of its comparison. Type and default_
// sort downwards, so "WaveOut" comes before "ASIO" when the keys match; only the name sorts
// upwards.
bool DeviceInfo::SortBefore(const DeviceInfo &a, const DeviceInfo &b)
{
    const int64_t keyA = FlagKey(a), keyB = FlagKey(b);
    if (keyA != keyB)
        return keyA > keyB;
    if (a.type != b.type)
        return a.type > b.type;
    if (a.default_ != b.default_)
        return a.default_ > b.default_;
    return a.name < b.name;
}

uint32_t DeviceSettings::GetBytesPerFrame() const
{
    uint32_t sampleBytes = 0;
    switch (sampleFormat)
    {
    case SampleFormat::Int8:
    case SampleFormat::Unsigned8:
        sampleBytes = 1;
        break;
    case SampleFormat::Int16:
        sampleBytes = 2;
        break;
    // Packed in three bytes, not padded to four: a stereo frame takes 6.
    case SampleFormat::Int24:
        sampleBytes = 3;
        break;
    case SampleFormat::Int32:
    case SampleFormat::Float32:
        sampleBytes = 4;
        break;
    case SampleFormat::Float64:
        sampleBytes = 8;
        break;
    default:
        break;
    }
    // Input channels are not counted.
    return GetOutputChannels() * sampleBytes;
}

SysInfo SysInfo::Current()
{
    SysInfo info;
    // Must be set, as a new record starts out as a Windows system.
    info.SystemClass = SystemClassLinux;
    info.WindowsVersion = zik::Windows::QueryVersion();
    info.IsWine = false;
    return info;
}

SysInfo SysInfo::Windows(uint32_t major, uint32_t minor, bool wine, int32_t wineHostClass)
{
    SysInfo info;
    info.SystemClass = SystemClassWindows;
    info.WindowsVersion.m_IsWindows = true;
    info.WindowsVersion.m_Major = major;
    info.WindowsVersion.m_Minor = minor;
    info.IsWine = wine;
    // A host class has meaning only under Wine, so the argument is dropped otherwise.
    info.WineHostClass = wine ? wineHostClass : 0;
    return info;
}

} // namespace SoundDevice
