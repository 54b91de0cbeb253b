/*
 * Derives a channel's playback step per output frame from its period.
 */
#include "soundlib/Sndfile.h"

#include <algorithm>

void CSoundFile::ProcessChannelPitch(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    const uint64_t frequency = PeriodToFrequency(static_cast<uint32_t>(chn.period), chn.c5Rate); // 1/16 Hz
    const uint64_t rate = uint64_t(std::max<uint32_t>(m_MixerSettings.mixRate, 1)) * 16;
    // 32.32 fixed point; the cap limits the step to 256 frames.
    chn.increment = static_cast<int64_t>(std::min<uint64_t>((frequency << 32) / rate, uint64_t(1) << 40));
}
