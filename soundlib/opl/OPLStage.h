#pragma once

// The render loop's OPL stage: adds the song's FM voices to the dry mix of each chunk, and follows the mix rate
// when the player is prepared for new mixer settings.

#include "soundlib/engine/RenderState.h"

#include <cstdint>

class OPLStage final : public IRenderStage
{
public:
    static OPLStage &Instance();

    void Process(CSoundFile &song, uint32_t frames) override;
    void Prepare(CSoundFile &song, bool reset) override;

    // The gain the chip's 16-bit output is mixed with: 6169 at unity OPL volume and the default pre-amp (48).
    static uint32_t MixGain(uint32_t oplVolumeFactor, uint32_t pluginPreAmp);
};
