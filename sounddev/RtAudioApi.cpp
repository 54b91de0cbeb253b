/*
 * Passes the seam's calls to the real RtAudio library and keeps the process's current seam in one
 * slot behind a mutex. CurrentRtAudioApi fills an empty slot with the library's own
 * implementation, whose Create gives a wrapper owning one RtAudio object; errors thrown by the
 * library pass through it unchanged. SetRtAudioApi swaps the slot and hands back what was there,
 * so that a scope can restore it.
 */
#include "sounddev/RtAudioApi.h"

#include <mutex>

namespace SoundDevice
{

namespace
{

class LibraryStream final : public RtAudioInstance
{
public:
    explicit LibraryStream(RtAudio::Api api) : m_RtAudio(api)
    {
        // Failures come back as exceptions, which the device reports; the library's own printing would only
        // repeat them on stderr.
        m_RtAudio.showWarnings(false);
    }
    RtAudio::Api getCurrentApi() override { return m_RtAudio.getCurrentApi(); }
    unsigned int getDeviceCount() override { return m_RtAudio.getDeviceCount(); }
    RtAudio::DeviceInfo getDeviceInfo(unsigned int device) override { return m_RtAudio.getDeviceInfo(device); }
    void openStream(RtAudio::StreamParameters *output, RtAudio::StreamParameters *input, RtAudioFormat format,
                    unsigned int sampleRate, unsigned int *bufferFrames, RtAudioCallback callback, void *userData,
                    RtAudio::StreamOptions *options) override
    {
        m_RtAudio.openStream(output, input, format, sampleRate, bufferFrames, callback, userData, options);
    }
    void closeStream() override { m_RtAudio.closeStream(); }
    void startStream() override { m_RtAudio.startStream(); }
    void stopStream() override { m_RtAudio.stopStream(); }
    void abortStream() override { m_RtAudio.abortStream(); }
    bool isStreamOpen() override { return m_RtAudio.isStreamOpen(); }
    double getStreamTime() override { return m_RtAudio.getStreamTime(); }
    unsigned int getStreamSampleRate() override { return m_RtAudio.getStreamSampleRate(); }
    long getStreamLatency() override { return m_RtAudio.getStreamLatency(); }

private:
    RtAudio m_RtAudio;
};

class LibraryRtAudioApi final : public RtAudioApi
{
public:
    std::vector<RtAudio::Api> getCompiledApi() override
    {
        std::vector<RtAudio::Api> apis;
        RtAudio::getCompiledApi(apis);
        return apis;
    }
    std::string getApiName(RtAudio::Api api) override { return RtAudio::getApiName(api); }
    std::string getApiDisplayName(RtAudio::Api api) override { return RtAudio::getApiDisplayName(api); }
    std::unique_ptr<RtAudioInstance> Create(RtAudio::Api api) override { return std::make_unique<LibraryStream>(api); }
};

std::mutex &ApiMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Null until something fills it; read or written only with ApiMutex held.
std::shared_ptr<RtAudioApi> &ApiSlot()
{
    static std::shared_ptr<RtAudioApi> api;
    return api;
}

} // namespace

// The lock covers the lookup alone. The reference shares no ownership, so it is valid only while
// the slot, or whoever took the object from SetRtAudioApi, still holds it.
RtAudioApi &CurrentRtAudioApi()
{
    const std::lock_guard lock(ApiMutex());
    auto &slot = ApiSlot();
    if (!slot)
        slot = std::make_shared<LibraryRtAudioApi>();
    return *slot;
}

// A null argument empties the slot, and the next CurrentRtAudioApi makes a new library object. A
// swap before any use returns null, so restoring that value brings back creation on demand.
std::shared_ptr<RtAudioApi> SetRtAudioApi(std::shared_ptr<RtAudioApi> api)
{
    const std::lock_guard lock(ApiMutex());
    auto previous = std::move(ApiSlot());
    ApiSlot() = std::move(api);
    return previous;
}

} // namespace SoundDevice
