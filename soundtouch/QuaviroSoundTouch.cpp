// quaviro-soundtouch: the time stretcher's C interface over libsoundtouch. The program loads this library at run
// time (ComponentSoundTouch), so that it starts, and every other edit works, on a system without SoundTouch.
// Samples cross the interface as interleaved 32-bit floats.

#include <soundtouch/SoundTouch.h>

#include <new>

#define QUAVIRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
soundtouch::SoundTouch *Instance(void *handle)
{
    return static_cast<soundtouch::SoundTouch *>(handle);
}
} // namespace

QUAVIRO_EXPORT void *soundtouch_createInstance()
{
    return new (std::nothrow) soundtouch::SoundTouch();
}

QUAVIRO_EXPORT void soundtouch_destroyInstance(void *handle)
{
    delete Instance(handle);
}

QUAVIRO_EXPORT void soundtouch_setSampleRate(void *handle, unsigned int rate)
{
    Instance(handle)->setSampleRate(rate);
}

QUAVIRO_EXPORT void soundtouch_setChannels(void *handle, unsigned int channels)
{
    Instance(handle)->setChannels(channels);
}

QUAVIRO_EXPORT void soundtouch_setTempoChange(void *handle, float percent)
{
    Instance(handle)->setTempoChange(percent);
}

QUAVIRO_EXPORT int soundtouch_setSetting(void *handle, int setting, int value)
{
    return Instance(handle)->setSetting(setting, value) ? 1 : 0;
}

QUAVIRO_EXPORT int soundtouch_getSetting(void *handle, int setting)
{
    return Instance(handle)->getSetting(setting);
}

QUAVIRO_EXPORT void soundtouch_putSamples(void *handle, const float *samples, unsigned int frames)
{
    Instance(handle)->putSamples(samples, frames);
}

QUAVIRO_EXPORT unsigned int soundtouch_numSamples(void *handle)
{
    return Instance(handle)->numSamples();
}

QUAVIRO_EXPORT unsigned int soundtouch_receiveSamples(void *handle, float *out, unsigned int maxFrames)
{
    return Instance(handle)->receiveSamples(out, maxFrames);
}

QUAVIRO_EXPORT void soundtouch_flush(void *handle)
{
    Instance(handle)->flush();
}

QUAVIRO_EXPORT void soundtouch_clear(void *handle)
{
    Instance(handle)->clear();
}
