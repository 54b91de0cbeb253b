/*
 * Mixes active FM voices into the dry buffer and passes rate changes on; a song without an OPL
 * object is left alone.
 */
#include "soundlib/opl/OPLStage.h"

#include "soundlib/Sndfile.h"

#include <algorithm>

OPLStage &OPLStage::Instance()
{
    static OPLStage stage;
    return stage;
}

uint32_t OPLStage::MixGain(uint32_t oplVolumeFactor, uint32_t pluginPreAmp)
{
    // Half the default pre-amp halves the gain: factor 65536 with pre-amp 24 gives 32768, then
    // 3084.
    const uint64_t scaled = uint64_t(oplVolumeFactor) * pluginPreAmp / 48;
    return static_cast<uint32_t>(std::min<uint64_t>((scaled * 6169) >> 16, 0xFFFFFFFFu));
}

void OPLStage::Process(CSoundFile &song, uint32_t frames)
{
    if (song.m_OPL == nullptr || !song.m_OPL->IsActive())
    {
        return;
    }
    song.m_OPL->Mix(song.m_Render.dryBuffer.data(), frames, MixGain(song.m_OPLVolumeFactor, song.m_PluginPreAmp));
}

void OPLStage::Prepare(CSoundFile &song, bool)
{
    if (song.m_OPL != nullptr)
    {
        song.m_OPL->Initialize(song.m_MixerSettings.mixRate);
    }
}
