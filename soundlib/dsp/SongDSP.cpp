/*
 * Connects the render loop's stage interface to the DSP objects of one song. Each stage fetches
 * buffers, channel count or mixing rate from the song at the time of the call, so nothing goes
 * stale when these change. Settings travel in two steps: ApplySettings stores them, and the
 * Prepare calls carry them into the surround and bass filters.
 */
#include "soundlib/dsp/SongDSP.h"

#include "soundlib/Sndfile.h"

namespace
{

int32_t *Front(CSoundFile &song)
{
    return song.m_Render.dryBuffer.data();
}

int32_t *Rear(CSoundFile &song)
{
    return song.m_Render.rearBuffer.data();
}

uint32_t Channels(const CSoundFile &song)
{
    return song.m_MixerSettings.outputChannels;
}

uint32_t Rate(const CSoundFile &song)
{
    return song.m_MixerSettings.mixRate;
}

} // namespace

// The stages only bind a reference to this object here and don't use it yet. The equaliser starts
// flat at 48000 Hz, until ApplySettings supplies the song's own rate.
SongDSP::SongDSP() : m_ReverbStage(*this), m_SurroundStage(*this), m_BassStage(*this), m_EqualizerStage(*this)
{
    m_PlayerDSP.SetEQBands(EQPreset::Flat(), true, 48000);
}

// Hands out pointers into this object, so it must outlive their use by the render loop. The send
// is the Reverb itself, not a stage wrapper.
void SongDSP::Install(RenderStages &stages)
{
    stages.reverb = &m_ReverbStage;
    stages.reverbSend = &m_Reverb;
    stages.surround = &m_SurroundStage;
    stages.bassExpansion = &m_BassStage;
    stages.equaliser = &m_EqualizerStage;
    stages.autoGain = &m_AutoGainStage;
}

void SongDSP::ApplySettings(CSoundFile &song, const DSPSettings &settings)
{
    m_PlayerDSP.SetSettings(settings);
    m_PlayerDSP.SetEQBands(settings.eq, false, Rate(song));
    m_Reverb.SetSettings(settings.reverb);
    song.m_Render.bitCrushDepth = settings.bitCrush.bits;
}

// The reverb runs before the output layout is made: the dry buffer is still stereo here.
void SongDSP::ReverbStage::Process(CSoundFile &song, uint32_t frames)
{
    m_Owner.m_Reverb.Process(Front(song), frames);
}

void SongDSP::ReverbStage::Prepare(CSoundFile &song, bool reset)
{
    // Passing reset on is enough: Initialize itself notices a changed preset or rate.
    m_Owner.m_Reverb.Initialize(reset, Rate(song));
}

void SongDSP::SurroundStage::Process(CSoundFile &song, uint32_t frames)
{
    m_Owner.m_PlayerDSP.m_Surround.Process(Front(song), Rear(song), frames, Channels(song));
}

// The reset flag is ignored because Surround::Initialize clears its delay line and filter state on
// every call.
void SongDSP::SurroundStage::Prepare(CSoundFile &song, bool)
{
    m_Owner.m_PlayerDSP.m_Surround.Initialize(m_Owner.m_PlayerDSP.GetSettings().surround, Rate(song));
}

void SongDSP::BassStage::Process(CSoundFile &song, uint32_t frames)
{
    m_Owner.m_PlayerDSP.m_Bass.Process(Front(song), Rear(song), frames, Channels(song));
}

void SongDSP::BassStage::Prepare(CSoundFile &song, bool reset)
{
    m_Owner.m_PlayerDSP.m_Bass.Initialize(m_Owner.m_PlayerDSP.GetSettings().bass, Rate(song), reset);
}

void SongDSP::EqualizerStage::Process(CSoundFile &song, uint32_t frames)
{
    m_Owner.m_PlayerDSP.m_Equalizer.Process(Front(song), Rear(song), frames, Channels(song));
}

void SongDSP::EqualizerStage::Prepare(CSoundFile &song, bool reset)
{
    // No settings are passed, unlike surround and bass: the bands arrive through SetEQBands.
    m_Owner.m_PlayerDSP.m_Equalizer.Initialize(reset, Rate(song));
}

// The render loop keeps the gain and decides how fast it follows; the stage only scales and measures.
uint32_t SongDSP::AutoGainStage::Process(CSoundFile &song, uint32_t frames, uint32_t gain)
{
    return AutoGain::Process(Front(song), Rear(song), frames, Channels(song), gain);
}
