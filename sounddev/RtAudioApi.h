#pragma once

// The RtAudio calls the RtAudio back end makes, behind one seam: the library itself (RtAudio 5, which reports
// failures as RtAudioError exceptions), or a scripted fake with APIs this system's build lacks (WASAPI). The process
// has one current seam; tests swap it with ScopedRtAudioApi. A seam object is what one RtAudio object is: the library
// for one API.

#include <rtaudio/RtAudio.h>

#include <memory>
#include <string>
#include <vector>

namespace SoundDevice
{

class RtAudioInstance
{
public:
    virtual ~RtAudioInstance() = default;
    virtual RtAudio::Api getCurrentApi() = 0;
    virtual unsigned int getDeviceCount() = 0;
    virtual RtAudio::DeviceInfo getDeviceInfo(unsigned int device) = 0;
    virtual void openStream(RtAudio::StreamParameters *output, RtAudio::StreamParameters *input, RtAudioFormat format,
                            unsigned int sampleRate, unsigned int *bufferFrames, RtAudioCallback callback,
                            void *userData, RtAudio::StreamOptions *options) = 0;
    virtual void closeStream() = 0;
    virtual void startStream() = 0;
    virtual void stopStream() = 0;
    virtual void abortStream() = 0;
    virtual bool isStreamOpen() = 0;
    virtual double getStreamTime() = 0;
    virtual unsigned int getStreamSampleRate() = 0;
    virtual long getStreamLatency() = 0;
};

class RtAudioApi
{
public:
    virtual ~RtAudioApi() = default;
    virtual std::vector<RtAudio::Api> getCompiledApi() = 0;
    virtual std::string getApiName(RtAudio::Api api) = 0;
    virtual std::string getApiDisplayName(RtAudio::Api api) = 0;
    // May throw RtAudioError.
    virtual std::unique_ptr<RtAudioInstance> Create(RtAudio::Api api) = 0;
};

RtAudioApi &CurrentRtAudioApi();
std::shared_ptr<RtAudioApi> SetRtAudioApi(std::shared_ptr<RtAudioApi> api);

class ScopedRtAudioApi
{
public:
    explicit ScopedRtAudioApi(std::shared_ptr<RtAudioApi> api) : m_Previous(SetRtAudioApi(std::move(api))) {}
    ~ScopedRtAudioApi() { SetRtAudioApi(std::move(m_Previous)); }
    ScopedRtAudioApi(const ScopedRtAudioApi &) = delete;
    ScopedRtAudioApi &operator=(const ScopedRtAudioApi &) = delete;

private:
    std::shared_ptr<RtAudioApi> m_Previous;
};

} // namespace SoundDevice
