// Where the effect engine meets plug-ins, OPL voices, the per-channel MIDI output step and tunings. The engine
// calls these at the right moments; those whose owners have not landed yet (pitch bends and note-offs for
// plug-ins, MIDI output) do nothing, so playback of songs without them is already complete. The visited
// rows are here too: a pattern loop rewinds them.

#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Tuning.h"
#include "soundlib/opl/OPL.h"

bool CSoundFile::EffectPluginLoaded(uint32_t plugin) const
{
    return plugin >= 1 && plugin <= kMaxMixPlugins && m_MixPlugins[plugin - 1].instance != nullptr;
}

void CSoundFile::EffectPluginSetParameter(uint32_t plugin, uint32_t index, float value)
{
    if (EffectPluginLoaded(plugin))
        m_MixPlugins[plugin - 1].instance->SetParameter(index, value);
}

float CSoundFile::EffectPluginGetParameter(uint32_t plugin, uint32_t index) const
{
    return EffectPluginLoaded(plugin) ? m_MixPlugins[plugin - 1].instance->GetParameter(index) : 0.0f;
}

void CSoundFile::EffectPluginChangeParameterBy(uint32_t plugin, uint32_t index, float step)
{
    if (EffectPluginLoaded(plugin))
        m_MixPlugins[plugin - 1].instance->ChangeParameterBy(index, step);
}

void CSoundFile::EffectPluginPitchBend(uint32_t, int32_t, int8_t, CHANNELINDEX) {}

void CSoundFile::EffectPluginNoteOff(uint32_t, uint8_t, CHANNELINDEX) {}

void CSoundFile::EffectOPLSetPatch(CHANNELINDEX channel, const Sample &sample)
{
    if (m_OPL)
        m_OPL->AssignVoice(channel, sample.GetOPLPatch());
}

void CSoundFile::EffectOPLKeyOff(CHANNELINDEX channel)
{
    if (m_OPL)
        m_OPL->NoteOff(channel);
}

void CSoundFile::EffectOPLCut(CHANNELINDEX channel)
{
    if (m_OPL)
        m_OPL->SilenceVoice(channel, false);
}

bool CSoundFile::EffectOPLVoiceActive(CHANNELINDEX channel) const
{
    return m_OPL && m_OPL->GetVoice(channel) != OPL::kNoVoice;
}

void CSoundFile::EffectChannelMidiOutput(CHANNELINDEX) {}

uint32_t CSoundFile::EffectTuningFineSteps(const Instrument &instrument) const
{
    return instrument.m_Tuning != nullptr ? instrument.m_Tuning->GetFineStepCount() : 0;
}

void CSoundFile::EffectPatternLoopRestarted(uint16_t order, uint32_t row)
{
    // The looped rows are played again on purpose: they must not count as the song coming back to them.
    m_VisitedRows.ResetPatternLoop(order, row);
}
