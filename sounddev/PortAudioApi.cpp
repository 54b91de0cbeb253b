#include "sounddev/PortAudioApi.h"

#include <jack/jack.h>
#include <pa_jack.h>

#include <mutex>

namespace SoundDevice
{

namespace
{

class LibraryPaApi final : public PaApi
{
public:
    PaError Initialize() override { return Pa_Initialize(); }
    PaError Terminate() override { return Pa_Terminate(); }
    PaDeviceIndex GetDeviceCount() override { return Pa_GetDeviceCount(); }
    const PaDeviceInfo *GetDeviceInfo(PaDeviceIndex device) override { return Pa_GetDeviceInfo(device); }
    const PaHostApiInfo *GetHostApiInfo(PaHostApiIndex hostApi) override { return Pa_GetHostApiInfo(hostApi); }
    PaHostApiIndex HostApiTypeIdToHostApiIndex(PaHostApiTypeId type) override
    {
        return Pa_HostApiTypeIdToHostApiIndex(type);
    }
    PaError IsFormatSupported(const PaStreamParameters *input, const PaStreamParameters *output,
                              double sampleRate) override
    {
        return Pa_IsFormatSupported(input, output, sampleRate);
    }
    PaError OpenStream(PaStream **stream, const PaStreamParameters *input, const PaStreamParameters *output,
                       double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                       PaStreamCallback *callback, void *userData) override
    {
        return Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
    }
    PaError CloseStream(PaStream *stream) override { return Pa_CloseStream(stream); }
    PaError StartStream(PaStream *stream) override { return Pa_StartStream(stream); }
    PaError StopStream(PaStream *stream) override { return Pa_StopStream(stream); }
    PaError AbortStream(PaStream *stream) override { return Pa_AbortStream(stream); }
    PaError IsStreamStopped(PaStream *stream) override { return Pa_IsStreamStopped(stream); }
    PaError IsStreamActive(PaStream *stream) override { return Pa_IsStreamActive(stream); }
    const PaStreamInfo *GetStreamInfo(PaStream *stream) override { return Pa_GetStreamInfo(stream); }
    bool JackClientLost() override
    {
        const char *name = nullptr;
        if (Pa_HostApiTypeIdToHostApiIndex(paJACK) < 0 || PaJack_GetClientName(&name) != paNoError || !name)
            return false;
        // A client of our own asks the server whether the library's client is still in its graph: a server
        // started again under the same name does not know it either.
        jack_status_t status{};
        jack_client_t *probe = jack_client_open("quaviro-check", JackNoStartServer, &status);
        if (!probe)
            return true;
        char *uuid = jack_get_uuid_for_client_name(probe, name);
        const bool lost = uuid == nullptr;
        jack_free(uuid);
        jack_client_close(probe);
        return lost;
    }
};

std::mutex &ApiMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<PaApi> &ApiSlot()
{
    static std::shared_ptr<PaApi> api;
    return api;
}

} // namespace

PaApi &CurrentPaApi()
{
    return *CurrentPaApiShared();
}

std::shared_ptr<PaApi> CurrentPaApiShared()
{
    const std::lock_guard lock(ApiMutex());
    auto &slot = ApiSlot();
    if (!slot)
        slot = std::make_shared<LibraryPaApi>();
    return slot;
}

std::shared_ptr<PaApi> SetPaApi(std::shared_ptr<PaApi> api)
{
    const std::lock_guard lock(ApiMutex());
    auto previous = std::move(ApiSlot());
    ApiSlot() = std::move(api);
    return previous;
}

} // namespace SoundDevice
