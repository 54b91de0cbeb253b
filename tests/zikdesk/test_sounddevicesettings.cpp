/*
 * Checks how the settings of a sound device travel between memory and the settings file. The store
 * turns one device's settings into entries whose keys carry its identifier, and AppSettings goes
 * by the device list of a Manager to decide whose settings it reads and writes. The Manager is fed
 * with made-up devices, so no sound hardware is needed. Values written to a container have to be
 * flushed before the backend or the file is looked at.
 */
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"
#include "zikdesk/appsettings/SoundDeviceSettingsStore.h"

#include "sounddev/SoundDeviceManager.h"
#include "tests/common/FileTestFolder.h"
#include "tests/settings/MemoryBackend.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"

#include <gtest/gtest.h>

namespace
{

using namespace SoundDevice;

// Reports itself available but refuses to open or start, so a Manager can list and create it
// without any sound being played.
class QuietDevice final : public Base
{
public:
    QuietDevice(DeviceInfo info, SysInfo sys) : Base(std::move(info), std::move(sys)) {}

private:
    void InternalFillAudioBuffer() override {}
    bool InternalIsOpen() const override { return false; }
    bool InternalOpen() override { return false; }
    bool InternalStart() override { return false; }
    void InternalStop() override {}
    bool InternalClose() override { return true; }
    DeviceCaps InternalGetDeviceCaps() override
    {
        DeviceCaps caps;
        caps.Available = true;
        return caps;
    }
    BufferAttributes InternalGetEffectiveBufferAttributes() const override { return {}; }
};

// Type and internal ID together make the identifier "WaveOut_3", with which the keys below begin.
DeviceInfo WaveOut3()
{
    DeviceInfo info;
    info.type = u"WaveOut";
    info.internalID = u"3";
    info.name = u"Speakers";
    info.apiName = u"MME";
    return info;
}

// Reads through the container, so a value is seen before it is flushed. A missing key gives 0.
std::int32_t Stored(zik::test::MemoryBackend &, SettingsContainer &conf, const char16_t *key)
{
    return conf.Read<std::int32_t>(u"Sound Settings", key, 0);
}

TEST(SoundDeviceSettingsStore, KeysCarryTheIdentifierAndTimesAreMicroseconds)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    const DeviceSettings defaults;
    {
        SoundDeviceSettingsStore store(conf, WaveOut3(), defaults);
        // Latency is in seconds here and in whole microseconds in the settings: 0.1 is stored as
        // 100000.
        EXPECT_DOUBLE_EQ(store.Load().Latency, 0.1);
        store.Store(store.Load());
    }
    EXPECT_EQ(Stored(backend, conf, u"WaveOut_3_Latency"), 100000);
    // The next check looks into the backend itself, past the container.
    conf.Flush();
    EXPECT_EQ(backend.stored.at(SettingPath(u"Sound Settings", u"WaveOut_3_Name")).AsString(), u"Speakers");

    // The stored 32 bits are read as unsigned: -1 becomes 4294967295 microseconds, a long latency
    // and not a negative one.
    conf.Write<std::int32_t>(u"Sound Settings", u"WaveOut_3_Latency", -1);
    EXPECT_DOUBLE_EQ(SoundDeviceSettingsStore(conf, WaveOut3(), defaults).Load().Latency, 4294.967295);

    DeviceSettings longOne;
    // 3000 seconds are 3000000000 microseconds, more than a signed 32-bit entry holds, so the
    // largest value, 2147483647, is stored instead of a wrapped one. The 300 channels are likewise
    // cut to 255.
    longOne.Latency = 3000;
    longOne.Channels = ChannelMapping::Identity(300);
    SoundDeviceSettingsStore(conf, WaveOut3(), defaults).Store(longOne);
    EXPECT_EQ(Stored(backend, conf, u"WaveOut_3_Latency"), 2147483647);
    EXPECT_EQ(Stored(backend, conf, u"WaveOut_3_Channels"), 255);
}

TEST(SoundDeviceSettingsStore, AMappingThatDisagreesWithTheChannelCountIsRebuilt)
{
    zik::test::MemoryBackend backend;
    // Four channels, but a mapping for only two: the count wins, and the mapping becomes 0,1,2,3.
    backend.stored[SettingPath(u"Sound Settings", u"WaveOut_3_Channels")] = SettingValue(std::int32_t(4));
    backend.stored[SettingPath(u"Sound Settings", u"WaveOut_3_ChannelMapping")] =
        SettingValue(u"0,1", "ChannelMapping");
    SettingsContainer conf(&backend);
    const SoundDeviceSettingsStore store(conf, WaveOut3(), DeviceSettings());
    EXPECT_EQ(store.Load().Channels, ChannelMapping::Identity(4));
    conf.Flush();
    // The rebuilt mapping is written back as well, so the stored entries agree again.
    EXPECT_EQ(backend.stored.at(SettingPath(u"Sound Settings", u"WaveOut_3_ChannelMapping")).AsString(), u"0,1,2,3");
}

// A back end that is available and lists exactly the given devices. The lambda keeps its own copy
// of them, so the list can be asked for again after this function has returned.
Manager::BackEnd Listing(std::vector<DeviceInfo> devices)
{
    Manager::BackEnd row;
    row.refresh = [] {};
    row.isAvailable = [] { return true; };
    row.enumerate = [devices](const SysInfo &) { return devices; };
    row.create = [](const DeviceInfo &info, const SysInfo &sys) -> std::unique_ptr<IBase>
    { return std::make_unique<QuietDevice>(info, sys); };
    return row;
}

class LegacySoundSettingsTest : public zik::test::FileTestFolder
{
};

TEST_F(LegacySoundSettingsTest, AnOldFileConvertsOnceAndReachesEveryDevice)
{
    // The old layout has one set of values for all devices, under keys without an identifier.
    WriteFile("zikdesk.ini", "[Version]\r\nVersion=1.21.00.00\r\n[Sound Settings]\r\nBufferLength=200\r\n"
                             "Mixing_Rate=44100\r\nChannelMode=2\r\nWaveDevice=1\r\n");
    // A second device shows that the old values reach more than the first one in the list.
    DeviceInfo second = WaveOut3();
    second.internalID = u"4";
    Manager manager(SysInfo::Current(), AppInfo{}, {Listing({WaveOut3(), second})});
    ConfigPaths paths;
    MacroConfiguration macros;
    std::string afterFirst;
    {
        IniFileSettingsBackend backend(PathOf("zikdesk.ini"));
        SettingsContainer conf(&backend);
        {
            AppSettings settings(conf, paths, macros);
            // The conversion is done by the constructor; the flag and the converted record can be
            // read right after it.
            ASSERT_TRUE(settings.m_LegacySoundSettingsConverted);
            EXPECT_EQ(settings.m_LegacyWaveDevice, 1);
            // Has to come before the loop, because settings for a device that no manager lists are
            // not taken.
            settings.SetSoundDeviceManager(&manager);
            // What the start-up does with the record: every listed device gets it.
            for (const DeviceInfo &info : manager)
                settings.SetSoundDeviceSettings(info.GetIdentifier(), settings.m_LegacyDeviceSettings);
            // The old BufferLength of 200 has become 0.6 seconds, which the file shows below as
            // 600000 microseconds.
            EXPECT_DOUBLE_EQ(settings.GetSoundDeviceSettings(u"WaveOut_4").Latency, 0.6);
            EXPECT_EQ(settings.GetSoundDeviceSettings(u"WaveOut_3").Samplerate, 44100u);
        }
        // Brings the changes into the file before it is read.
        conf.Flush();
        afterFirst = ReadFile(Folder() / "zikdesk.ini");
    }
    EXPECT_NE(afterFirst.find("WaveOut_4_Latency=600000"), std::string::npos);
    // The old key is gone from the file, so the next start finds nothing of it to convert.
    EXPECT_EQ(afterFirst.find("BufferLength"), std::string::npos);

    // A second start on the same file, with a new backend and container, so that nothing is
    // remembered from the first.
    IniFileSettingsBackend backend(PathOf("zikdesk.ini"));
    SettingsContainer conf(&backend);
    {
        AppSettings settings(conf, paths, macros);
        EXPECT_FALSE(settings.m_LegacySoundSettingsConverted);
    }
    conf.Flush();
    // The whole text is compared: a start without a conversion leaves the file as it was.
    EXPECT_EQ(ReadFile(Folder() / "zikdesk.ini"), afterFirst);
}

TEST(SoundDeviceSettings, OnlyListedDevicesHaveSettings)
{
    zik::test::MemoryBackend backend;
    // Both devices have stored entries, but the manager further down lists only WaveOut_3. Each
    // rate differs from the default of 48000, so a result shows where it came from.
    backend.stored[SettingPath(u"Sound Settings", u"WaveOut_9_SampleRate")] = SettingValue(std::int32_t(22050));
    backend.stored[SettingPath(u"Sound Settings", u"WaveOut_3_SampleRate")] = SettingValue(std::int32_t(44100));
    SettingsContainer conf(&backend);
    ConfigPaths paths;
    MacroConfiguration macros;
    AppSettings settings(conf, paths, macros);
    // Without a manager no device counts as listed, so the stored 44100 is passed over for the
    // defaults.
    EXPECT_EQ(settings.GetSoundDeviceSettings(u"WaveOut_3"), DeviceSettings()) << "no manager yet";

    Manager::BackEnd row;
    row.refresh = [] {};
    row.isAvailable = [] { return true; };
    row.enumerate = [](const SysInfo &) { return std::vector<DeviceInfo>{WaveOut3()}; };
    row.create = [](const DeviceInfo &info, const SysInfo &sys) -> std::unique_ptr<IBase>
    { return std::make_unique<QuietDevice>(info, sys); };
    Manager manager(SysInfo::Current(), AppInfo{}, {row});
    settings.SetSoundDeviceManager(&manager);

    // The stored 22050 is not used either: an unlisted device gets the defaults, not an error.
    const DeviceSettings unlisted = settings.GetSoundDeviceSettings(u"WaveOut_9");
    EXPECT_EQ(unlisted, DeviceSettings());
    EXPECT_EQ(unlisted.Samplerate, 48000u);
    EXPECT_EQ(settings.GetSoundDeviceSettings(u"WaveOut_3").Samplerate, 44100u);
    DeviceSettings changed;
    changed.Samplerate = 96000;
    settings.SetSoundDeviceSettings(u"WaveOut_3", changed);
    // Dropped without a failure. The last check reads the entry through the container and still
    // finds the old 22050.
    settings.SetSoundDeviceSettings(u"WaveOut_9", changed);
    EXPECT_EQ(settings.GetSoundDeviceSettings(u"WaveOut_3").Samplerate, 96000u);
    EXPECT_EQ(conf.Read<std::uint32_t>(u"Sound Settings", u"WaveOut_9_SampleRate", 0), 22050u);
}

} // namespace
