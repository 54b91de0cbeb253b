/*
 * Feeds settings of older versions to the settings object and checks what the upgrade makes of
 * them. A case fills an in-memory store with a version and some old keys, then builds the settings
 * object over it, which runs the conversion. The results are read through the object or straight
 * from the store. The store shows what a read with a default would hide: whether an old key was
 * really removed and a new one really written. A file of the current version serves as the
 * counter-check, since it must get repairs but no conversions.
 */
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/appsettings/ConfigPaths.h"

#include "tests/settings/MemoryBackend.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// A settings file as an older version left it, and the settings object built over it.
struct OldFile
{
    explicit OldFile(const char16_t *version) { Set(u"Version", u"Version", SettingValue(zik::ustring(version))); }
    void Set(const char16_t *section, const char16_t *key, SettingValue value)
    {
        backend.stored[SettingPath(section, key)] = std::move(value);
    }
    void Sound(const char16_t *key, std::int32_t value) { Set(u"Sound Settings", key, SettingValue(value)); }
    // The upgrade runs inside the constructor of AppSettings, so the old keys have to be set
    // before this call. The returned reference is good for as long as the OldFile lives.
    AppSettings &Load()
    {
        settings = std::make_unique<AppSettings>(conf, paths, macros);
        return *settings;
    }
    // Gives null for a key that isn't stored, so a test can tell a missing key from one that holds
    // a default. The pointer leads into the store itself.
    const SettingValue *Stored(const char16_t *section, const char16_t *key) const
    {
        const auto it = backend.stored.find(SettingPath(section, key));
        return it == backend.stored.end() ? nullptr : &it->second;
    }
    // Only for keys that are known to be stored, because the pointer is used without a check.
    std::int32_t StoredSound(const char16_t *key) const { return Stored(u"Sound Settings", key)->AsInteger(); }

    zik::test::MemoryBackend backend;
    SettingsContainer conf{&backend};
    ConfigPaths paths;
    MacroConfiguration macros;
    // Declared last and so destroyed first, while the container, paths and macros it was built
    // with still exist.
    std::unique_ptr<AppSettings> settings;
};

TEST(SettingsUpgrade, OldBufferLengthsBecomeLatencyAndUpdateInterval)
{
    OldFile file(u"1.21.00.00");
    file.Sound(u"BufferLength", 2000);
    const AppSettings &s = file.Load();
    EXPECT_EQ(file.StoredSound(u"Latency"), 3000);
    EXPECT_EQ(file.StoredSound(u"UpdateInterval"), 125);
    EXPECT_EQ(file.Stored(u"Sound Settings", u"BufferLength"), nullptr);
    EXPECT_TRUE(s.m_LegacySoundSettingsConverted);
    // The store holds milliseconds and this record holds seconds: 3000 becomes 3.0 and 125 becomes
    // 0.125.
    EXPECT_DOUBLE_EQ(s.m_LegacyDeviceSettings.Latency, 3.0);
    EXPECT_DOUBLE_EQ(s.m_LegacyDeviceSettings.UpdateInterval, 0.125);
    EXPECT_EQ(file.Stored(u"Version", u"Version")->AsString(), u"1.30.00.05");

    OldFile tiny(u"1.21.00.00");
    tiny.Sound(u"BufferLength", 4);
    tiny.Load();
    // The interval has a floor: an old buffer length of 4 still gives 5.
    EXPECT_EQ(tiny.StoredSound(u"UpdateInterval"), 5);
}

TEST(SettingsUpgrade, OldChannelSettingsBecomeTheLegacyDeviceRecord)
{
    OldFile file(u"1.22.01.02");
    file.Sound(u"SoundSetup", 192);
    file.Sound(u"ChannelMode", 4);
    file.Sound(u"ASIOBaseChannel", 2);
    const AppSettings &s = file.Load();
    // The default passed here is true, so false can only come from a value the upgrade has stored.
    EXPECT_FALSE(file.conf.Read<bool>(u"Sound Settings", u"ExclusiveMode", true));
    ASSERT_NE(file.Stored(u"Sound Settings", u"BoostThreadPriority"), nullptr);
    EXPECT_FALSE(file.Stored(u"Sound Settings", u"BoostThreadPriority")->AsBool());
    ASSERT_NE(file.Stored(u"Sound Settings", u"ChannelMapping"), nullptr);
    // Four channels counted up from base channel 2 give 2,3,4,5.
    EXPECT_EQ(file.Stored(u"Sound Settings", u"ChannelMapping")->AsString(), u"2,3,4,5");
    // The base channel goes only into the stored mapping. The record for old devices keeps four
    // channels mapped one to one, without the offset.
    EXPECT_EQ(s.m_LegacyDeviceSettings.Channels, SoundDevice::ChannelMapping::Identity(4));
    EXPECT_FALSE(s.m_LegacyDeviceSettings.BoostThreadPriority);
    EXPECT_EQ(file.StoredSound(u"SoundSetup"), 0) << "the old bits are cleared";

    // A hostile channel count or base channel is bounded, not allocated or overflowed.
    OldFile hostile(u"1.22.01.02");
    hostile.Sound(u"ChannelMode", -1);
    hostile.Sound(u"ASIOBaseChannel", 2147483647);
    EXPECT_EQ(hostile.Load().m_LegacyDeviceSettings.Channels.GetNumHostChannels(),
              std::uint32_t(SoundDevice::ChannelMapping::MaxDeviceChannel));
}

TEST(SettingsUpgrade, OldRampLengthsInSamplesBecomeMicroseconds)
{
    OldFile file(u"1.20.00.00");
    // The old length counts samples, so the conversion needs the mixing rate as well.
    file.Sound(u"Mixing_Rate", 44100);
    file.Sound(u"VolumeRampSamples", 42);
    const AppSettings &s = file.Load();
    // 42 samples at 44100 Hz last 952.38 microseconds, cut to 952. The single old length fills
    // both the up and the down ramp.
    EXPECT_EQ(s.m_VolumeRampUpMicroseconds.Get(), 952);
    EXPECT_EQ(s.m_VolumeRampDownMicroseconds.Get(), 952);
    EXPECT_EQ(file.Stored(u"Sound Settings", u"VolumeRampSamples"), nullptr);
    EXPECT_EQ(s.m_ResamplerWFIRCutoff.Get(), 97);
}

TEST(SettingsUpgrade, UpdateSettingsChooseTheirChannel)
{
    OldFile file(u"1.28.00.00");
    file.Set(u"Update", u"UpdateURL",
             SettingValue(u"http://" + zik::ustring(AppSettings::UpdateHost) + u"/check/testing/$VERSION/$GUID"));
    file.Set(u"Update", u"UpdateCheckPeriod", SettingValue(std::int32_t(0)));
    file.Set(u"Update", u"Enabled", SettingValue(false));
    const AppSettings &s = file.Load();
    // The old address on the known host picks the channel by its path, here testing, and is kept
    // for that channel with https in place of http.
    EXPECT_EQ(s.m_UpdateChannel.Get(), 3u);
    EXPECT_EQ(s.m_UpdateChannelDevelopmentURL.Get(),
              u"https://" + zik::ustring(AppSettings::UpdateHost) + u"/check/testing/$VERSION/$GUID");
    // An old period of 0 becomes -1, and Enabled comes back true although false was stored. A
    // positive period, such as the 3 below, is kept.
    EXPECT_EQ(s.m_UpdateIntervalDays.Get(), -1);
    EXPECT_TRUE(s.m_UpdateEnabled.Get());

    OldFile custom(u"1.28.00.00");
    custom.Set(u"Update", u"UpdateURL", SettingValue(u"https://example.org/check"));
    custom.Set(u"Update", u"UpdateCheckPeriod", SettingValue(std::int32_t(3)));
    const AppSettings &c = custom.Load();
    // An address on a foreign host also ends up in channel 3 and keeps its text unchanged.
    EXPECT_EQ(c.m_UpdateChannel.Get(), 3u);
    EXPECT_EQ(c.m_UpdateChannelDevelopmentURL.Get(), u"https://example.org/check");
    EXPECT_EQ(c.m_UpdateIntervalDays.Get(), 3);
}

TEST(SettingsUpgrade, AsioDeviceIdentifiersAreUpperCased)
{
    OldFile file(u"1.29.00.00");
    file.Set(u"Sound Settings", u"Device", SettingValue(u"ASIO_{abc}"));
    EXPECT_EQ(file.Load().m_Device.Get(), u"ASIO_{ABC}");
    OldFile other(u"1.29.00.00");
    other.Set(u"Sound Settings", u"Device", SettingValue(u"asio_x"));
    // The prefix is compared with its case, so a lower-case asio_ isn't taken for such a device
    // and stays as it was.
    EXPECT_EQ(other.Load().m_Device.Get(), u"asio_x");
}

TEST(SettingsUpgrade, OldMacroSyntaxIsConvertedOnlyForItsVersions)
{
    for (const char16_t *version : {u"1.18.00.00", u"1.20.00.00"})
    {
        OldFile file(version);
        file.Set(u"Zxx Macros", u"SF0", SettingValue(u"9c n v"));
        file.Set(u"Zxx Macros", u"Z80", SettingValue(u"Kxx"));
        file.Load();
        // The fourth character tells the two versions apart: it is 8 in 1.18 and 0 in 1.20.
        const bool converted = version[3] == u'8';
        // Only the hex digits become upper case. The letters n and v stay lower case.
        EXPECT_EQ(MacroConfiguration::Text(file.macros.SFx[0]), converted ? "9C n v" : "9c n v");
        EXPECT_EQ(MacroConfiguration::Text(file.macros.Zxx[0]), converted ? "czz" : "Kxx");
    }
}

TEST(SettingsUpgrade, UndoSizesInMegabytesBecomePercentages)
{
    // 64 MiB of just under 4 GiB is about 1.56 percent, cut to 1.
    EXPECT_EQ(AppSettings::ConvertOldUndoBufferSize(64, 4294967295u), 1);
    // 10 MiB would be 0.24 percent and so come out as 0, but a value this small is passed through
    // unchanged.
    EXPECT_EQ(AppSettings::ConvertOldUndoBufferSize(10, 4294967295u), 10);
    EXPECT_EQ(AppSettings::ConvertOldUndoBufferSize(0, 4294967295u), 0);
    // 64 MiB against 1 MiB is 6400 percent, so the result isn't limited to 100.
    EXPECT_EQ(AppSettings::ConvertOldUndoBufferSize(64, 0), 6400) << "no memory reading still divides by 1 MiB";
}

TEST(SettingsUpgrade, AFileOfThisVersionOnlyGetsItsRepairs)
{
    OldFile file(u"1.30.00.05");
    file.Sound(u"Mixing_Rate", 0);
    file.Set(u"Misc", u"DefaultModType", SettingValue(u"xyz"));
    file.Set(u"Display", u"PlugSelectWindowHeight", SettingValue(std::int32_t(540)));
    file.Set(u"Pattern Editor", u"PatternSetup", SettingValue(std::int32_t(0x200)));
    const AppSettings &s = file.Load();
    EXPECT_EQ(s.m_MixingRate.Get(), 48000u);
    // The unknown type is replaced in the store as well, not only in the value the program works
    // with.
    EXPECT_EQ(file.Stored(u"Misc", u"DefaultModType")->AsString(), u"it");
    EXPECT_EQ(s.m_PlugSelectWindowHeight.Get(), 540);
    // The upgrade from 1.23 clears this bit, as the next test shows. A file of the current version
    // must keep it.
    EXPECT_EQ(s.m_PatternSetup.Get(), 0x200u);
    EXPECT_FALSE(s.m_LegacySoundSettingsConverted);
    // A key that was never set stays absent, so the repairs don't fill the file with defaults.
    EXPECT_EQ(file.Stored(u"Sound Settings", u"Latency"), nullptr);
}

TEST(SettingsUpgrade, OlderPatternAndWindowSettings)
{
    OldFile file(u"1.23.00.00");
    file.Set(u"Pattern Editor", u"PatternSetup", SettingValue(std::int32_t(0x2 | 0x200 | 0x100000)));
    file.Set(u"Display", u"MDIGeneralHeight", SettingValue(std::int32_t(200)));
    const AppSettings &s = file.Load();
    EXPECT_EQ(s.m_CommentsFont.Get(), (FontSetting{u"Courier New", 120, 0}));
    EXPECT_EQ(s.m_PatternFont.Get(), (FontSetting{u"@2", 0, 0}));
    // The upgrade adds 44 to the stored height of 200.
    EXPECT_EQ(s.m_MDIGeneralHeight.Get(), 244);
    EXPECT_TRUE(s.m_CreateBackupFiles.Get());
    EXPECT_TRUE(s.m_MidiSetup.Get() & 0x200);
    // The three bits set above are all cleared. Other bits may be set, so the mask leaves them
    // out.
    EXPECT_EQ(s.m_PatternSetup.Get() & (0x2 | 0x200 | 0x100000), 0u);
    EXPECT_EQ(s.m_PlugSelectWindowHeight.Get(), 580);
}

} // namespace
