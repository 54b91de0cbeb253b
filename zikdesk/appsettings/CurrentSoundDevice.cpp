/*
 * Keeps one atomic pointer to the installed source and asks it for its device at each call, so
 * nothing is cached here.
 */
#include "zikdesk/appsettings/CurrentSoundDevice.h"

#include <atomic>

namespace
{
std::atomic<const ICurrentSoundDevice *> g_Source{nullptr};
}

SoundDevice::IBase *CurrentSoundDevice()
{
    const ICurrentSoundDevice *source = g_Source.load();
    return source ? source->GetSoundDevice() : nullptr;
}

void SetCurrentSoundDeviceSource(const ICurrentSoundDevice *source)
{
    g_Source.store(source);
}
