/*
 * Provides the default stages of the render loop, the process-wide fault reporter and the stereo
 * width step. The stages are shared static objects that RenderStages points to but does not own.
 */
#include "soundlib/engine/RenderState.h"

#include "soundlib/engine/RowProcessingTickStep.h"
#include "soundlib/Sndfile.h"
#include "soundlib/mixer/ChannelMix.h"
#include "soundlib/opl/OPLStage.h"
#include "soundlib/plugins/PluginChain.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace
{

// Has no state, so one instance can fill several stage slots at once.
class InactiveStage final : public IRenderStage
{
public:
    void Process(CSoundFile &, uint32_t) override {}
};

class UnityGain final : public IAutoGainStage
{
public:
    uint32_t Process(CSoundFile &, uint32_t, uint32_t gain) override { return gain; }
};

InactiveStage g_Inactive;
UnityGain g_UnityGain;

void IgnoreFault(const char *, const char *, const char *, int) {}
// Atomic, because one thread may replace the reporter while another loads it. It never holds null:
// the setter swaps null for IgnoreFault.
std::atomic<RenderFaultReporter> g_FaultReporter{&IgnoreFault};

} // namespace

RenderStages RenderStages::Defaults()
{
    // reverbSend stays null, which matches the inactive reverb stage.
    RenderStages stages;
    stages.tickStep = &RowProcessingTickStep::Instance();
    stages.channelMix = &ChannelMixStage::Instance();
    stages.opl = &OPLStage::Instance();
    stages.reverb = &g_Inactive;
    stages.pluginChain = &PluginChainStage::Instance();
    stages.surround = &g_Inactive;
    stages.bassExpansion = &g_Inactive;
    stages.equaliser = &g_Inactive;
    stages.autoGain = &g_UnityGain;
    return stages;
}

void SetRenderFaultReporter(RenderFaultReporter reporter)
{
    g_FaultReporter.store(reporter != nullptr ? reporter : &IgnoreFault);
}

RenderFaultReporter GetRenderFaultReporter()
{
    return g_FaultReporter.load();
}

void ApplyStereoSeparation(int32_t *buffer, uint32_t frames, int32_t separation)
{
    auto saturate = [](int64_t v)
    {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    for (uint32_t f = 0; f < frames; f++)
    {
        // Sums and differences of two 32-bit samples can overflow 32 bits, so the work is done in
        // 64 bits and saturated. Left 100 and right 20 have mid 60; separation 128 gives side 40
        // and returns 100 and 20, while 256 gives side 80 and 140 and -20. Division truncates, so
        // even 128 can change odd values: 3 and 0 become 2 and 0.
        const int64_t left = buffer[2 * f], right = buffer[2 * f + 1];
        const int64_t mid = (left + right) / 2;
        const int64_t side = saturate((left - right) * separation / 256);
        buffer[2 * f] = saturate(mid + side);
        buffer[2 * f + 1] = saturate(mid - side);
    }
}
