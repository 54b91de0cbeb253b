#pragma once

// The sound device the main window has open, for the code that must not ask a device's driver twice at once
// (capability queries of the device manager). None until the main window exists and opens one.

namespace SoundDevice
{
class IBase;
}

class ICurrentSoundDevice
{
public:
    virtual SoundDevice::IBase *GetSoundDevice() const = 0;
    virtual ~ICurrentSoundDevice() = default;
};

// The open device, or null.
SoundDevice::IBase *CurrentSoundDevice();
// The main window installs itself (null removes it); it must outlive its installation.
void SetCurrentSoundDeviceSource(const ICurrentSoundDevice *source);
