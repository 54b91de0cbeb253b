// Where the effect engine meets parts that land later: plug-in parameters and pitch bends, OPL voices, the
// per-channel MIDI output step and tunings. The engine calls these at the right moments; until their owners exist
// they do nothing, so playback of songs without plug-ins, OPL voices or tunings is already complete. The visited
// rows are here too: a pattern loop rewinds them.

#include "soundlib/EffectsContext.h"

bool CSoundFile::EffectPluginLoaded(uint32_t plugin) const
{
    return plugin >= 1 && plugin <= kMaxMixPlugins && m_MixPlugins[plugin - 1].instance != nullptr;
}

void CSoundFile::EffectPluginSetParameter(uint32_t, uint32_t, float) {}

float CSoundFile::EffectPluginGetParameter(uint32_t, uint32_t) const
{
    return 0.0f;
}

void CSoundFile::EffectPluginChangeParameterBy(uint32_t, uint32_t, float) {}

void CSoundFile::EffectPluginPitchBend(uint32_t, int32_t, int8_t, CHANNELINDEX) {}

void CSoundFile::EffectPluginNoteOff(uint32_t, uint8_t, CHANNELINDEX) {}

void CSoundFile::EffectOPLSetPatch(CHANNELINDEX, const Sample &) {}

void CSoundFile::EffectOPLKeyOff(CHANNELINDEX) {}

void CSoundFile::EffectOPLCut(CHANNELINDEX) {}

bool CSoundFile::EffectOPLVoiceActive(CHANNELINDEX) const
{
    return false;
}

void CSoundFile::EffectChannelMidiOutput(CHANNELINDEX) {}

uint32_t CSoundFile::EffectTuningFineSteps(const Instrument &) const
{
    return 0;
}

void CSoundFile::EffectPatternLoopRestarted(uint16_t order, uint32_t row)
{
    // The looped rows are played again on purpose: they must not count as the song coming back to them.
    m_VisitedRows.ResetPatternLoop(order, row);
}
