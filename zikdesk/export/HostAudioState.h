#pragma once

// What plug-ins are told of the audio around them: the mixer's rate, the output latency of the sound device for
// the buffer being rendered, and whether a song is being rendered into a file. The playback controller and the
// export write these; plug-ins ask from any thread (the rendering thread included), so every value is atomic.

#include <cstdint>

namespace HostAudioState
{

void SetMixerRate(std::uint32_t rate);
// The rate the mixer settings give, 48000 until they are known.
std::uint32_t MixerRate();

void SetOutputLatency(double seconds);
double OutputLatency();

bool IsRenderingToFile();

// A file export's rendering, from its start to its end.
class FileRender
{
public:
    FileRender();
    ~FileRender();
    FileRender(const FileRender &) = delete;
    FileRender &operator=(const FileRender &) = delete;
};

} // namespace HostAudioState
