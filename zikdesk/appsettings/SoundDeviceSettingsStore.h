#pragma once

// One sound device's opening settings in [Sound Settings], under keys that start with its identifier
// ("WaveOut_3_Latency"). Built for one read or write and discarded.

#include "sounddev/SoundDevice.h"
#include "zikdesk/settings/Setting.h"

class SoundDeviceSettingsStore
{
public:
    // Declares the device's keys with the defaults of `defaults`, repairs a mapping that disagrees with the stored
    // channel count, and notes the device's type, id, API and name beside them.
    SoundDeviceSettingsStore(SettingsContainer &conf, const SoundDevice::DeviceInfo &info,
                             const SoundDevice::DeviceSettings &defaults);

    SoundDevice::DeviceSettings Load() const;
    void Store(const SoundDevice::DeviceSettings &settings);

private:
    zik::ustring Key(const char16_t *field) const;

    SettingsContainer &m_Conf;
    SoundDevice::DeviceInfo m_Info;
    Setting<std::int32_t> m_Latency;
    Setting<std::int32_t> m_UpdateInterval;
    Setting<std::uint32_t> m_SampleRate;
    Setting<std::uint8_t> m_Channels;
    Setting<SoundDevice::ChannelMapping> m_ChannelMapping;
    Setting<std::uint8_t> m_InputChannels;
    Setting<SampleFormat> m_SampleFormat;
    Setting<bool> m_ExclusiveMode;
    Setting<bool> m_BoostThreadPriority;
    Setting<bool> m_KeepDeviceRunning;
    Setting<bool> m_UseHardwareTiming;
    Setting<std::int32_t> m_DitherType;
    Setting<std::uint32_t> m_InputSourceID;
};
