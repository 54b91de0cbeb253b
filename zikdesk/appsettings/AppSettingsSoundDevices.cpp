// The per-device sound settings, reached through the device manager's descriptions and capability defaults.
#include "zikdesk/appsettings/AppSettings.h"

#include "sounddev/SoundDeviceManager.h"
#include "zikdesk/appsettings/SoundDeviceSettingsStore.h"
#include "zikdesk/appsettings/CurrentSoundDevice.h"

// Without a device manager, or when the description found for the device has an empty type or
// internal ID, the caller gets default-constructed settings and the configuration is not read.
SoundDevice::DeviceSettings AppSettings::GetSoundDeviceSettings(const SoundDevice::Identifier &device) const
{
    if (!m_SoundDeviceManager)
        return {};
    const SoundDevice::DeviceInfo info = m_SoundDeviceManager->FindDeviceInfo(device);
    if (info.type.empty() || info.internalID.empty())
        return {};
    // The store is built with this device's own capability defaults, not with the general ones
    // used for the early returns above.
    const SoundDevice::DeviceCaps caps = m_SoundDeviceManager->GetDeviceCaps(device, CurrentSoundDevice());
    return SoundDeviceSettingsStore(m_Conf, info, caps.DefaultSettings).Load();
}

// Mirrors GetSoundDeviceSettings: the same checks and the same store arguments, so both address
// the same entry. An unknown device drops the settings silently.
void AppSettings::SetSoundDeviceSettings(const SoundDevice::Identifier &device,
                                         const SoundDevice::DeviceSettings &settings)
{
    if (!m_SoundDeviceManager)
        return;
    const SoundDevice::DeviceInfo info = m_SoundDeviceManager->FindDeviceInfo(device);
    if (info.type.empty() || info.internalID.empty())
        return;
    const SoundDevice::DeviceCaps caps = m_SoundDeviceManager->GetDeviceCaps(device, CurrentSoundDevice());
    SoundDeviceSettingsStore(m_Conf, info, caps.DefaultSettings).Store(settings);
}
