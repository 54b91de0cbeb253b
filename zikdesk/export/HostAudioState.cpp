#include "zikdesk/export/HostAudioState.h"

#include <atomic>

namespace HostAudioState
{

namespace
{
std::atomic<std::uint32_t> g_MixerRate{48000};
std::atomic<double> g_OutputLatency{0.0};
// A count: an export may run while another (the per-channel export's passes) is still winding down.
std::atomic<int> g_FileRenders{0};
} // namespace

void SetMixerRate(std::uint32_t rate)
{
    if (rate > 0)
        g_MixerRate.store(rate);
}

std::uint32_t MixerRate()
{
    return g_MixerRate.load();
}

void SetOutputLatency(double seconds)
{
    g_OutputLatency.store(seconds);
}

double OutputLatency()
{
    return g_OutputLatency.load();
}

bool IsRenderingToFile()
{
    return g_FileRenders.load() > 0;
}

FileRender::FileRender()
{
    g_FileRenders.fetch_add(1);
}

FileRender::~FileRender()
{
    g_FileRenders.fetch_sub(1);
}

} // namespace HostAudioState
