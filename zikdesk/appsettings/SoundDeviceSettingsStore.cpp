/*
 * Translates between a device's opening settings and its keys in [Sound Settings]. The constructor
 * binds each key and then repairs the channel mapping, so Load and Store can work on values that
 * agree. Times are whole microseconds in the file and seconds in the program. The settings
 * container is held by reference and must outlive the store, while the device description is a
 * member of its own.
 */
#include "zikdesk/appsettings/SoundDeviceSettingsStore.h"

#include "common/NumberText.h"

#include <algorithm>

namespace
{

constexpr char16_t Section[] = u"Sound Settings";

// Rounded, because a product such as 0.0029 * 1000000 may land just below the whole number and
// would lose a microsecond if cut. 0.05 s is stored as 50000.
std::int32_t Microseconds(double seconds)
{
    return zik::saturate_round<std::int32_t>(seconds * 1000000.0);
}

// A free function, so that the constructor can build the keys from its argument while the members
// are still being initialised.
zik::ustring KeyOf(const SoundDevice::DeviceInfo &info, const char16_t *field)
{
    return info.GetIdentifier() + u"_" + field;
}

// The count is stored in one byte, hence the limit of 255; without it 256 channels would wrap to
// 0.
std::uint8_t ChannelCount(const SoundDevice::ChannelMapping &mapping)
{
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(mapping.GetNumHostChannels(), 255));
}

} // namespace

SoundDeviceSettingsStore::SoundDeviceSettingsStore(SettingsContainer &conf, const SoundDevice::DeviceInfo &info,
                                                   const SoundDevice::DeviceSettings &d)
    : m_Conf(conf), m_Info(info), m_Latency(conf, Section, KeyOf(info, u"Latency"), Microseconds(d.Latency)),
      m_UpdateInterval(conf, Section, KeyOf(info, u"UpdateInterval"), Microseconds(d.UpdateInterval)),
      m_SampleRate(conf, Section, KeyOf(info, u"SampleRate"), d.Samplerate),
      m_Channels(conf, Section, KeyOf(info, u"Channels"), ChannelCount(d.Channels)),
      m_ChannelMapping(conf, Section, KeyOf(info, u"ChannelMapping"), d.Channels),
      m_InputChannels(conf, Section, KeyOf(info, u"InputChannels"), d.InputChannels),
      m_SampleFormat(conf, Section, KeyOf(info, u"SampleFormat"), d.sampleFormat),
      m_ExclusiveMode(conf, Section, KeyOf(info, u"ExclusiveMode"), d.ExclusiveMode),
      m_BoostThreadPriority(conf, Section, KeyOf(info, u"BoostThreadPriority"), d.BoostThreadPriority),
      m_KeepDeviceRunning(conf, Section, KeyOf(info, u"KeepDeviceRunning"), d.KeepDeviceRunning),
      m_UseHardwareTiming(conf, Section, KeyOf(info, u"UseHardwareTiming"), d.UseHardwareTiming),
      m_DitherType(conf, Section, KeyOf(info, u"DitherType"), d.DitherType),
      m_InputSourceID(conf, Section, KeyOf(info, u"InputSourceID"), d.InputSourceID)
{
    const SoundDevice::ChannelMapping mapping = conf.Read<SoundDevice::ChannelMapping>(
        Section, Key(u"ChannelMapping"), SoundDevice::ChannelMapping::Identity(2));
    const std::uint8_t channels = conf.Read<std::uint8_t>(Section, Key(u"Channels"), 0);
    // The channel count wins over the mapping. If the file says 2 channels but the mapping lists
    // 4, the mapping becomes the plain one for 2, so editing the count by hand is enough to change
    // it.
    if (mapping.GetNumHostChannels() != channels)
        m_ChannelMapping = SoundDevice::ChannelMapping::Identity(channels);
    // For the reader of the settings file, since the identifier in the keys may say little about
    // the device; Load does not use these four values.
    conf.Write<zik::ustring>(Section, Key(u"Type"), m_Info.type);
    conf.Write<zik::ustring>(Section, Key(u"InternalID"), m_Info.internalID);
    conf.Write<zik::ustring>(Section, Key(u"API"), m_Info.apiName);
    conf.Write<zik::ustring>(Section, Key(u"Name"), m_Info.name);
}

zik::ustring SoundDeviceSettingsStore::Key(const char16_t *field) const
{
    return KeyOf(m_Info, field);
}

SoundDevice::DeviceSettings SoundDeviceSettingsStore::Load() const
{
    SoundDevice::DeviceSettings s;
    s.Latency = static_cast<std::uint32_t>(m_Latency.Get()) * 0.000001;
    s.UpdateInterval = static_cast<std::uint32_t>(m_UpdateInterval.Get()) * 0.000001;
    s.Samplerate = m_SampleRate.Get();
    // The mapping alone decides the channels here. The stored count needs no second look, because
    // the constructor has already made the two agree.
    s.Channels = m_Conf.Read<SoundDevice::ChannelMapping>(Section, Key(u"ChannelMapping"),
                                                          SoundDevice::ChannelMapping::Identity(2));
    s.InputChannels = m_InputChannels.Get();
    s.sampleFormat = m_SampleFormat.Get();
    s.ExclusiveMode = m_ExclusiveMode.Get();
    s.BoostThreadPriority = m_BoostThreadPriority.Get();
    s.KeepDeviceRunning = m_KeepDeviceRunning.Get();
    s.UseHardwareTiming = m_UseHardwareTiming.Get();
    s.DitherType = m_DitherType.Get();
    s.InputSourceID = m_InputSourceID.Get();
    return s;
}

void SoundDeviceSettingsStore::Store(const SoundDevice::DeviceSettings &s)
{
    m_Latency = Microseconds(s.Latency);
    m_UpdateInterval = Microseconds(s.UpdateInterval);
    m_SampleRate = s.Samplerate;
    // Count and mapping must be written together; with only one of them changed, the next store
    // built for this device would see a mismatch and replace the mapping.
    m_Channels = ChannelCount(s.Channels);
    m_ChannelMapping = s.Channels;
    m_InputChannels = s.InputChannels;
    m_SampleFormat = s.sampleFormat;
    m_ExclusiveMode = s.ExclusiveMode;
    m_BoostThreadPriority = s.BoostThreadPriority;
    m_KeepDeviceRunning = s.KeepDeviceRunning;
    m_UseHardwareTiming = s.UseHardwareTiming;
    m_DitherType = s.DitherType;
    m_InputSourceID = s.InputSourceID;
}
