// Conversions of settings files written by older versions. Each step compares the version that last wrote the
// file with the version in which a setting changed its meaning, unit or key; a few repairs run whatever the
// version. They run during construction, before the version stamp, so each runs once for a file.
#include "zikdesk/appsettings/AppSettings.h"

#include "common/Charset.h"
#include "common/NumberText.h"
#include "common/Version.h"

#include <algorithm>

namespace
{

constexpr char16_t Sound[] = u"Sound Settings";

} // namespace

// The order matters where steps share a setting. UpgradeLegacySoundSettings reads bits 0x40 and
// 0x80 of m_SoundSetup, so it has to run before the step below that clears them. The percent value
// given to m_ResamplerWFIRCutoff is likewise set before UpgradeMixerSettings bounds it.
void AppSettings::UpgradeSettings()
{
    // Versions compare as plain numbers. A file stamped 0x01220103 skips the step for versions
    // below 0x01220103 but still takes the one for versions below 0x01220704.
    const std::uint32_t pv = m_PreviousVersion;

    if (pv < 0x01190301 &&
        IsProductName(std::string_view(m_VstHostProductString.Get().data(), m_VstHostProductString.Get().size())))
        m_VstHostVendorVersion = static_cast<std::int32_t>(zik::VersionNumber::Current().GetRawVersion());

    // The old yes/no key becomes a mode: true gives 2, while false or a missing key gives 1.
    if (pv < 0x01220730)
        m_StopMode = m_Conf.Read<bool>(Sound, u"KeepDeviceOpen", false) ? 2 : 1;

    if (pv < 0x01220704)
        UpgradeLegacySoundSettings();

    // The default cutoff is a fraction and the setting holds whole percent, so 0.9 would be stored
    // as 90. Whatever the file held before is replaced.
    if (pv < 0x01280041)
        m_ResamplerWFIRCutoff = zik::saturate_round<std::int32_t>(ResamplerSettings{}.firCutoff * 100.0);

    if (m_MixingRate.Get() == 0)
        m_MixingRate = MixerSettings{}.mixRate;

    if (pv < 0x01210126)
        m_SoundSetup = m_SoundSetup.Get() & ~0x20u;
    // Clears 0x40 and 0x80 together. Their meaning has by now been carried over to ExclusiveMode
    // and BoostThreadPriority.
    if (pv < 0x01220103)
        m_SoundSetup = m_SoundSetup.Get() & ~0xC0u;

    // Called for every file, since its last step does not depend on the version.
    UpgradeMixerSettings();

    if (pv < 0x01290011)
        m_MixChannels = MixerSettings{}.maxMixChannels;
    if (pv < 0x01290020)
        m_Quality = m_Quality.Get() & ~0x1u;

    if (m_DefaultModType.Get().type == MOD_TYPE_NONE)
        m_DefaultModType = ModTypeSetting{MOD_TYPE_IT};

    // The flag turns into an amplification value of 200. With the flag clear, m_MidiVelocityAmp
    // keeps what it has.
    if ((m_MidiSetup.Get() & 0x40) && pv < 0x01200086)
    {
        m_MidiVelocityAmp = std::uint16_t(200);
        m_MidiSetup &= ~0x40u;
    }

    UpgradePatternSettings();
    UpgradeUpdateSettings();

    // Only identifiers starting with "ASIO_" are put in upper case; those of other device types
    // stay untouched.
    if (pv < 0x01290039)
    {
        const zik::ustring device = m_Device.Get();
        if (device.starts_with(u"ASIO_"))
            m_Device = zik::UpperText(device);
    }
}

// Gathers the old settings, which were shared by all devices, into m_LegacyDeviceSettings. Older
// files pass through several conversions first, each changing the local settings that the final
// block reads.
void AppSettings::UpgradeLegacySoundSettings()
{
    const std::uint32_t pv = m_PreviousVersion;
    std::vector<std::uint32_t> rates = m_SampleRates.Get();
    // A rate missing from the list is added and the list kept in descending order: 48000 joining
    // 96000 and 44100 gives 96000, 48000, 44100.
    if (CountSettingValueIn(m_MixingRate, rates) == 0)
    {
        rates.push_back(m_MixingRate.Get());
        std::sort(rates.begin(), rates.end());
        std::reverse(rates.begin(), rates.end());
        m_SampleRates = rates;
    }
    m_LegacyWaveDevice = m_Conf.Read<std::uint16_t>(Sound, u"WaveDevice", 0);

    const SoundDevice::DeviceSettings defaults;
    Setting<std::int32_t> bufferLength(m_Conf, Sound, u"BufferLength", 50);
    Setting<std::int32_t> latency(m_Conf, Sound, u"Latency",
                                  zik::saturate_round<std::int32_t>(defaults.Latency * 1000.0));
    Setting<std::int32_t> updateInterval(m_Conf, Sound, u"UpdateInterval",
                                         zik::saturate_round<std::int32_t>(defaults.UpdateInterval * 1000.0));
    Setting<SampleFormat> bitsPerSample(m_Conf, Sound, u"BitsPerSample", defaults.sampleFormat);
    Setting<bool> exclusiveMode(m_Conf, Sound, u"ExclusiveMode", false);
    Setting<bool> boostThreadPriority(m_Conf, Sound, u"BoostThreadPriority", true);
    Setting<bool> useHardwareTiming(m_Conf, Sound, u"UseHardwareTiming", false);
    Setting<SoundDevice::ChannelMapping> channelMapping(m_Conf, Sound, u"ChannelMapping", defaults.Channels);

    if (pv < 0x01210126)
    {
        // Latency and interval are derived from the one old buffer length, capped at 1000. A
        // length of 50 gives a latency of 150 and an interval of 6. A length of 0 leaves both as
        // they were read.
        if (const std::uint32_t length = std::min<std::uint32_t>(bufferLength.Get(), 1000); length != 0)
        {
            latency = static_cast<std::int32_t>(length * 3);
            updateInterval = static_cast<std::int32_t>(length / 8);
            // The integer division gives 0 for lengths below 8, so these take the default
            // interval, converted from seconds to milliseconds.
            if (updateInterval.Get() == 0)
                updateInterval = static_cast<std::int32_t>(defaults.UpdateInterval * 1000.0);
        }
        m_Conf.Remove(Sound, u"BufferLength");
    }
    if (pv < 0x01220103)
    {
        // The old bits had the opposite sense: a set 0x40 meant no exclusive mode, and a set 0x80
        // meant no priority boost.
        exclusiveMode = !(m_SoundSetup.Get() & 0x40);
        boostThreadPriority = !(m_SoundSetup.Get() & 0x80);
    }
    // A channel count or base channel from the file sizes a list: keep both within what a device can have.
    constexpr std::int32_t maxChannel = SoundDevice::ChannelMapping::MaxDeviceChannel;
    const std::uint32_t channels = std::min<std::uint32_t>(m_ChannelMode.Get(), maxChannel);
    if (pv < 0x01220703)
    {
        const std::int32_t base = std::clamp(m_Conf.Read<std::int32_t>(Sound, u"ASIOBaseChannel", 0), 0, maxChannel);
        channelMapping = SoundDevice::ChannelMapping::Consecutive(channels, base);
    }

    SoundDevice::DeviceSettings &legacy = m_LegacyDeviceSettings;
    legacy = SoundDevice::DeviceSettings();
    // The file holds milliseconds and DeviceSettings holds seconds, so 150 becomes 0.15.
    legacy.Latency = static_cast<std::uint32_t>(latency.Get()) * 0.001;
    legacy.UpdateInterval = static_cast<std::uint32_t>(updateInterval.Get()) * 0.001;
    legacy.Samplerate = m_MixingRate.Get();
    if (legacy.Channels.GetNumHostChannels() != m_ChannelMode.Get())
        legacy.Channels = SoundDevice::ChannelMapping::Identity(channels);
    legacy.InputChannels = 0;
    legacy.sampleFormat = bitsPerSample.Get();
    legacy.ExclusiveMode = exclusiveMode.Get();
    legacy.BoostThreadPriority = boostThreadPriority.Get();
    legacy.UseHardwareTiming = useHardwareTiming.Get();
    legacy.InputSourceID = 0;
    // Set only once m_LegacyDeviceSettings is completely filled, so the flag tells that its values
    // come from the file.
    m_LegacySoundSettingsConverted = true;
}

void AppSettings::UpgradeMixerSettings()
{
    const std::uint32_t pv = m_PreviousVersion;
    // Ramp lengths are read as sample counts and handed to the mixer settings' own setters. Files
    // older than 0x01200022 have one key for both directions, with 42 as the fallback; later ones
    // have a key for each, with 17 for up and 46 for down.
    if (pv < 0x01220718)
    {
        MixerSettings mixer = GetMixerSettings();
        const bool oldest = pv < 0x01200022;
        const std::int32_t up =
            m_Conf.Read<std::int32_t>(Sound, oldest ? u"VolumeRampSamples" : u"VolumeRampUpSamples", oldest ? 42 : 17);
        const std::int32_t down = m_Conf.Read<std::int32_t>(
            Sound, oldest ? u"VolumeRampSamples" : u"VolumeRampDownSamples", oldest ? 42 : 46);
        mixer.SetVolumeRampUpSamples(up);
        mixer.SetVolumeRampDownSamples(down);
        SetMixerSettings(mixer);
        // The shared key can go only now, after both directions have been read from it.
        if (oldest)
            m_Conf.Remove(Sound, u"VolumeRampSamples");
    }
    // Stands outside the version test, so an out-of-range percentage is corrected in a file of any
    // version.
    ClampSettingToRange(m_ResamplerWFIRCutoff, 100);
}

// The first steps collect their bit changes in a local copy, which is written back once. The steps
// after that write work on the setting itself, because the copy no longer follows it.
void AppSettings::UpgradePatternSettings()
{
    const std::uint32_t pv = m_PreviousVersion;
    std::uint32_t setup = m_PatternSetup.Get();
    if (pv < 0x01170250)
        setup |= 0x04000000;
    if (pv < 0x01170301)
        setup |= 0x20000000;
    if (pv < 0x01190007)
        setup &= ~0x800u;
    if (pv < 0x01200004)
        setup &= ~0x200000u;
    if (pv < 0x01200007)
        setup &= ~0x400000u;
    if (pv < 0x01200039)
        setup &= ~0x10000000u;
    if (pv < 0x01240104)
    {
        // Both fonts are chosen from the old bits 0x2 and 0x8, so this has to come before the mask
        // 0xA clears the two.
        m_CommentsFont = FontSetting{u"Courier New", (setup & 0x2) ? 120 : 90, 0};
        m_PatternFont = FontSetting{(setup & 0x8) ? u"@1" : u"@2", 0, 0};
        setup &= ~0xAu;
    }
    if (setup != m_PatternSetup.Get())
        m_PatternSetup = setup;

    // Only heights below 222 grow: 200 becomes 244, while 222 stays.
    if (pv < 0x01250008 && m_MDIGeneralHeight.Get() < 222)
        m_MDIGeneralHeight += 44;
    if (pv < 0x01250016 && (m_PatternSetup.Get() & 0x100000))
    {
        // The option moves from one bit set to another: 0x100000 in the pattern setup becomes
        // 0x200 in the MIDI setup.
        m_PatternSetup &= ~0x100000u;
        m_MidiSetup |= 0x200u;
    }
    if (pv < 0x01270051)
    {
        // Bit 0x200 has to be read before it is cleared, as it decides the new separate setting.
        m_CreateBackupFiles = (m_PatternSetup.Get() & 0x200) != 0;
        m_PatternSetup &= ~0x200u;
    }
}

// Turns the old period, address and ID switch into the newer update settings. The old values are
// all read before their keys are forgotten at the end.
void AppSettings::UpgradeUpdateSettings()
{
    if (m_PreviousVersion >= 0x01280039)
        return;
    m_UpdateEnabled = true;
    const std::int32_t period = m_UpdateUpdateCheckPeriod_DEPRECATED.Get();
    // A period of 7 stays 7 days; 0 or a negative one becomes -1. Updates count as enabled in
    // either case.
    m_UpdateIntervalDays = period > 0 ? period : -1;
    const zik::ustring url = m_UpdateUpdateURL_DEPRECATED.Get();
    // Matches the whole address, with either http or https, so a standard address with anything
    // added counts as the user's own.
    const auto isAddress = [&](const char16_t *path)
    {
        const zik::ustring host = UpdateHost;
        return url == u"http://" + host + path || url == u"https://" + host + path;
    };
    if (url.empty() || isAddress(u"/check/$VERSION/$GUID"))
    {
        m_UpdateChannel = 1u;
    }
    else
    {
        // The testing address and a custom one both lead to channel 3, but only the custom one is
        // kept as the development URL.
        m_UpdateChannel = 3u;
        if (!isAddress(u"/check/testing/$VERSION/$GUID"))
            m_UpdateChannelDevelopmentURL = url;
    }
    m_UpdateStatistics = m_UpdateSendGUID_DEPRECATED.Get();
    m_Conf.Forget(u"Update", u"UpdateCheckPeriod");
    m_Conf.Forget(u"Update", u"UpdateURL");
    m_Conf.Forget(u"Update", u"SendGUID");
}

// Both ends of the range count: 0x01170000 and 0x011FFFFF are converted, 0x01160000 and 0x01200000
// are not.
void AppSettings::UpgradeMacros(MacroConfiguration &macros)
{
    if (m_PreviousVersion >= 0x01170000 && m_PreviousVersion <= 0x011FFFFF)
        macros.UpgradeMacros();
}

// Returns 10 and 0 unchanged; 10 is also what the caller reads when the key is missing. The factor
// 104857600 is 100 times the bytes in a MiB, so dividing by the full size in bytes gives percent,
// rounded down. With a full size of 1024 MiB, 64 MiB gives 6. That product already exceeds 32
// bits, hence the 64-bit arithmetic.
std::int32_t AppSettings::ConvertOldUndoBufferSize(std::int32_t stored, std::uint32_t physicalMemory)
{
    if (stored == 10 || stored == 0)
        return stored;
    // An old size in MiB, as a share of what 100 percent gives here.
    const std::uint64_t full = UndoBufferSetting::SizeFor(100, physicalMemory);
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(stored)) * 104857600u / full));
}

// Reads the undo size directly from the configuration, because the number there is still in MiB
// while UndoBufferSetting takes the converted one. The setting is written only if the conversion
// changed the number.
void AppSettings::UpgradeSettingsLate()
{
    if (m_PreviousVersion < 0x01220725)
    {
        const std::int32_t stored = m_Conf.Read<std::int32_t>(u"Sample Editor", u"UndoBufferSize", 10);
        const std::int32_t converted = ConvertOldUndoBufferSize(stored, UndoBufferSetting::PhysicalMemory32());
        if (converted != stored)
            m_SampleUndoBufferSize = UndoBufferSetting(converted);
    }
    if (m_PreviousVersion < 0x01260026)
        m_PlugSelectWindowHeight += 40;
}
