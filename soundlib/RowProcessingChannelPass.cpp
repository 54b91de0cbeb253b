#include "soundlib/Instrument.h"
#include "soundlib/Sndfile.h"

#include <algorithm>

// The volume side of the per-tick channel pass in its simplest form: plain volume and panning and note fade-out.
// Envelopes, tremolo, ramps and the master stages replace these bodies when the per-channel processing is in
// place. The pitch side lives in ChannelPitch*.cpp.

void CSoundFile::ComputeMasterVolume()
{
    m_MasterVolume = m_SamplePreAmp;
}

void CSoundFile::ProcessChannelVolume(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (chn.flags & ChannelFlag::NoteFade)
    {
        const uint32_t step = chn.instrument != nullptr ? chn.instrument->m_FadeOut * 2 : 65536;
        chn.fadeOutLevel = chn.fadeOutLevel > step ? chn.fadeOutLevel - step : 0;
    }
    int64_t volume = int64_t(std::clamp(chn.volume, 0, 256)) * std::clamp(chn.channelVolume, 0, 64) *
                     std::clamp(chn.instrumentVolume, 0, 64) / 64 * std::clamp(m_PlayState.globalVolume, 0, 256) / 256;
    if (chn.flags & ChannelFlag::NoteFade)
    {
        volume = volume * chn.fadeOutLevel / 65536;
    }
    chn.realVolume = static_cast<int32_t>(volume);
    chn.calcVolume = chn.realVolume;
    chn.realPan = std::clamp(chn.pan, 0, 256);
}

void CSoundFile::ProcessChannelSurround(CHANNELINDEX) {}

void CSoundFile::ProcessChannelGains(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    chn.targetVolumeLeft = chn.realVolume * (256 - chn.realPan) / 256;
    chn.targetVolumeRight = chn.realVolume * chn.realPan / 256;
}
