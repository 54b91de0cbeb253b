/*
 * Checks the plain records of the sound device layer: device descriptions, channel mappings,
 * sample formats, settings and their defaults. No device is opened and no fixture is used; a test
 * builds its records, calls a method on them and compares the result with a literal. Longer lists
 * of inputs sit in local tables whose rows pair an input with its expected result. The expected
 * strings are exact, so a changed separator, tag or order in an identifier or display name shows
 * up here.
 */
#include "sounddev/SoundDevice.h"
#include "common/Charset.h"
#include "soundlib/engine/Dither.h"

#include <gtest/gtest.h>

using namespace SoundDevice;

namespace
{

// With the last two arguments left out, the record has no name and is identified by its internal
// ID.
DeviceInfo Describe(zik::ustring type, zik::ustring internalID, zik::ustring name = {}, bool byName = false)
{
    DeviceInfo info;
    info.type = std::move(type);
    info.internalID = std::move(internalID);
    info.name = std::move(name);
    info.useNameAsIdentifier = byName;
    return info;
}

TEST(SoundDeviceRecords, IdentifierFromIdOrFromNameBytes)
{
    EXPECT_EQ(Describe(u"WaveOut", u"3").GetIdentifier(), u"WaveOut_3");
    // The name enters the identifier as the hex of its UTF-8 bytes: "Ab" is 0x41 0x62 and gives
    // 4162, and U+00E9 is the two bytes C3 A9. The ID "3" then no longer appears.
    EXPECT_EQ(Describe(u"WaveOut", u"3", u"Ab", true).GetIdentifier(), u"WaveOut_4162");
    EXPECT_EQ(Describe(u"WaveOut", u"3", u"\u00E9", true).GetIdentifier(), u"WaveOut_C3A9");
    // The name stands in for the id only when there is an id at all.
    EXPECT_EQ(Describe(u"WaveOut", u"", u"Ab", true).GetIdentifier(), u"");
    // An empty type empties the whole identifier too, so no half-built "_3" comes out.
    EXPECT_EQ(Describe(u"", u"3").GetIdentifier(), u"");
}

TEST(SoundDeviceRecords, DisplayNameTags)
{
    DeviceInfo info;
    info.apiName = u"WASAPI";
    // The blanks and the line end around the name must be gone from the display name.
    info.name = u"  Speakers\r\n";
    info.flags.usability = DeviceFlags::UsabilityDeprecated;
    info.default_ = 1;
    info.apiPath = {u"PortAudio", u"WASAPI"};
    EXPECT_EQ(info.GetDisplayName(), u"WASAPI - Speakers [deprecated] [default] (PortAudio/WASAPI)");

    // Only the value 1 earns the "[default]" tag here; 2 shows nothing. The cleared API path takes
    // its parentheses with it.
    info.default_ = 2;
    info.apiPath.clear();
    info.flags.usability = DeviceFlags::UsabilityAlien;
    EXPECT_EQ(info.GetDisplayName(), u"WASAPI - Speakers [alien]");
    info.flags.usability = 2; // not a named grade
    EXPECT_EQ(info.GetDisplayName(), u"WASAPI - Speakers");
}

// Off Windows, WaveOut and ASIO are the program's own layers over the native APIs: their names say so, without
// the "alien" tag; on Windows (deprecated there) and for anything else the grade's tag stays.
TEST(SoundDeviceRecords, DisplayNamesOfTheOwnLayers)
{
    // The first rows show how the name is cut: a leading "ALSA " goes because the API part says it
    // already, but "ALSA " with nothing behind it is kept as "ALSA", so the device part is not
    // left empty. The deprecated row keeps its "MME" label although its type is WaveOut.
    const struct
    {
        const char16_t *type, *apiName, *name;
        int8_t usability;
        int32_t default_;
        const char16_t *shown;
    } cases[] = {
        {u"WaveOut", u"MME", u"ALSA default", DeviceFlags::UsabilityAlien, 2, u"WaveOut over ALSA - default"},
        {u"WaveOut", u"MME", u"hw:CARD=PCH,DEV=0", DeviceFlags::UsabilityAlien, 0,
         u"WaveOut over ALSA - hw:CARD=PCH,DEV=0"},
        {u"WaveOut", u"MME", u"ALSA ", DeviceFlags::UsabilityAlien, 0, u"WaveOut over ALSA - ALSA"},
        {u"WaveOut", u"MME", u"Speakers", DeviceFlags::UsabilityDeprecated, 0, u"MME - Speakers [deprecated]"},
        {u"ASIO", u"ASIO", u"Test driver", DeviceFlags::UsabilityAlien, 0, u"ASIO - Test driver"},
        {u"ASIO", u"ASIO", u"Test driver", 2, 1, u"ASIO - Test driver [default]"},
        {u"PortAudio-2", u"DirectSound", u"Speakers", DeviceFlags::UsabilityAlien, 0,
         u"DirectSound - Speakers [alien]"},
    };
    for (const auto &c : cases)
    {
        DeviceInfo info;
        info.type = c.type;
        info.apiName = c.apiName;
        info.name = c.name;
        info.flags.usability = c.usability;
        info.default_ = c.default_;
        EXPECT_EQ(info.GetDisplayName(), c.shown);
    }
}

TEST(SoundDeviceRecords, ChannelMappingParse)
{
    // One bad entry discards the whole mapping: a repeated channel, a negative one, or one above
    // 32000. An empty field counts as channel 0, so "1,,2" gives 1, 0, 2, and a number is read up
    // to its first foreign character, so " 4x" gives 4.
    const struct
    {
        const char16_t *text;
        std::vector<int32_t> entries;
    } cases[] = {
        {u"", {}},         {u"2,3", {2, 3}}, {u"0,0", {}},          {u"0,-1", {}},
        {u"32001", {}},    {u"32000", {32000}}, {u"1,,2", {1, 0, 2}}, {u"1,", {1, 0}},
        {u" 4x,5", {4, 5}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChannelMapping::Parse(c.text).Entries(), c.entries) << zik::FromWide(zik::Charset::UTF8, c.text);
}

TEST(SoundDeviceRecords, ChannelMappingFormatAndSize)
{
    EXPECT_EQ(DeviceSettings().Channels.Format(), u"0,1");
    EXPECT_EQ(ChannelMapping().Format(), u"");
    // The need follows from the highest channel, not from the number of entries: channels 4 and 5
    // need a device with 6 channels.
    EXPECT_EQ(ChannelMapping::FromList({4, 5}).DeviceChannelsNeeded(), 6u);
    EXPECT_EQ(ChannelMapping().DeviceChannelsNeeded(), 0u);
    // The count comes first and the starting channel second, so (3, 2) is 2, 3, 4.
    EXPECT_EQ(ChannelMapping::Consecutive(3, 2).Entries(), (std::vector<int32_t>{2, 3, 4}));
    // Formatting and parsing must be inverse, with the order of the entries kept.
    EXPECT_EQ(ChannelMapping::Parse(ChannelMapping::FromList({7, 1, 3}).Format()).Entries(),
              (std::vector<int32_t>{7, 1, 3}));
}

TEST(SoundDeviceRecords, SampleFormatFromInt)
{
    // Several integers map to one format: 248 is the unsigned byte reading of -8, and 9 is
    // accepted as well. An integer that matches no format, such as 7, gives Invalid.
    EXPECT_EQ(SampleFormatFromInt(-8), SampleFormat::Unsigned8);
    EXPECT_EQ(SampleFormatFromInt(248), SampleFormat::Unsigned8);
    EXPECT_EQ(SampleFormatFromInt(9), SampleFormat::Unsigned8);
    EXPECT_EQ(SampleFormatFromInt(160), SampleFormat::Float32);
    EXPECT_EQ(SampleFormatFromInt(192), SampleFormat::Float64);
    EXPECT_EQ(SampleFormatFromInt(24), SampleFormat::Int24);
    EXPECT_EQ(SampleFormatFromInt(7), SampleFormat::Invalid);
    EXPECT_EQ(Dither::GetModeName(3), u"1 bit");
    // A mode past the last named one yields an empty name.
    EXPECT_EQ(Dither::GetModeName(4), u"");
}

TEST(SoundDeviceRecords, Defaults)
{
    const DeviceCaps caps;
    EXPECT_FALSE(caps.Available);
    EXPECT_TRUE(caps.CanUpdateInterval);
    EXPECT_EQ(caps.ExclusiveModeDescription, u"Use device exclusively");
    EXPECT_EQ(caps.DefaultSettings, DeviceSettings());
    const DeviceSettings settings;
    EXPECT_EQ(settings.sampleFormat, SampleFormat::Float32);
    // Two channels of 4-byte floats make 8 bytes per frame.
    EXPECT_EQ(settings.GetBytesPerFrame(), 8u);
    EXPECT_EQ(AppInfo().BoostedThreadMMCSSClassVista, u"Pro Audio");
    EXPECT_EQ(TimeInfo().Speed, 1.0);

    // These values describe the machine the test runs on, so they hold on Linux only.
    const SysInfo here = SysInfo::Current();
    EXPECT_EQ(here.SystemClass, SystemClassLinux);
    EXPECT_FALSE(here.WindowsVersion.m_IsWindows);
    EXPECT_FALSE(here.IsWine);
}

TEST(SoundDeviceRecords, BytesPerFrame)
{
    // The default settings have two channels, so an expected size is twice the sample size: Int24
    // takes 3 bytes and gives 6. Invalid has size 0, which callers must not divide by.
    DeviceSettings settings;
    const struct
    {
        SampleFormat format;
        uint32_t bytes;
    } cases[] = {{SampleFormat::Unsigned8, 2}, {SampleFormat::Int8, 2},    {SampleFormat::Int16, 4},
                 {SampleFormat::Int24, 6},     {SampleFormat::Int32, 8},   {SampleFormat::Float64, 16},
                 {SampleFormat::Invalid, 0}};
    for (const auto &c : cases)
    {
        settings.sampleFormat = c.format;
        EXPECT_EQ(settings.GetBytesPerFrame(), c.bytes) << int(c.format);
    }
}

} // namespace
