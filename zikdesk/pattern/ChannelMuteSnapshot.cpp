/*
 * Copies the mute flags and transition marks of the song's channels into fixed arrays under one
 * hold of the audio lock.
 */
#include "zikdesk/pattern/ChannelMuteSnapshot.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/Sndfile.h"

#include <algorithm>

ChannelMuteSnapshot::ChannelMuteSnapshot(const CSoundFile &song)
{
    AudioCriticalSection lock;
    // The smallest of three sizes bounds the loop, keeping the index inside both arrays.
    m_Channels = std::min<std::uint32_t>({song.GetNumChannels(), kMaxPatternChannels,
                                          static_cast<std::uint32_t>(song.m_MuteOnTransition.size())});
    for (std::uint32_t ch = 0; ch < m_Channels; ch++)
    {
        m_Muted[ch] = (song.m_ChannelSettings[ch].flags & ChannelSettings::FlagMute) != 0;
        m_Marked[ch] = song.m_MuteOnTransition[ch];
    }
}
