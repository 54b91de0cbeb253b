#pragma once

// The plug-in chain of the render loop: after the voices, OPL and reverb have filled the dry mix, each chunk runs
// the song's plug-ins in slot order with their routing (to the master mix, into a later slot, as a master effect
// that takes over the master mix, bypassed) and suspends idle auto-suspend plug-ins until something reaches them.

#include "soundlib/engine/RenderState.h"
#include "soundlib/plugins/PluginSlot.h"

#include <array>
#include <cstdint>

// The master mix in float while the chain runs; kept by the song so that the chain allocates nothing.
struct PluginMasterMix
{
    alignas(16) std::array<float, kPluginBufferFrames> left{};
    alignas(16) std::array<float, kPluginBufferFrames> right{};
};

// Output values strictly inside this band count as silence for auto-suspend.
inline constexpr float kPluginSilenceThreshold = 1.1920929e-7f;
// Seconds of silent output after which an auto-suspend plug-in is bypassed.
inline constexpr uint32_t kPluginAutoSuspendSeconds = 4;

// Whether the slot takes part in the chain: it has an instance with audio channels.
bool IsUsablePluginSlot(const MixPluginSlot &slot);

// The render loop's plug-in stage: CSoundFile::RunPluginChain for the chunk.
class PluginChainStage final : public IRenderStage
{
public:
    static PluginChainStage &Instance();
    void Process(CSoundFile &song, uint32_t frames) override;

private:
    PluginChainStage() = default;
};
