#pragma once

// The mute state of the song's channels as the pattern view shows it. The player changes it by itself while it
// plays: at the end of a pattern it flips the mute flag of every channel marked for the transition and clears the
// mark. The view therefore reads flags and marks together, under the audio lock, once per paint or menu.

#include "soundlib/engine/PlayState.h"

#include <array>
#include <cstdint>

class CSoundFile;

class ChannelMuteSnapshot
{
public:
    // Takes the audio lock for the copy.
    explicit ChannelMuteSnapshot(const CSoundFile &song);

    // False for a channel beyond the song's.
    bool Muted(std::uint32_t channel) const { return channel < m_Channels && m_Muted[channel]; }
    // Marked to change its mute state when the next pattern starts.
    bool Marked(std::uint32_t channel) const { return channel < m_Channels && m_Marked[channel]; }

private:
    std::uint32_t m_Channels = 0;
    std::array<bool, kMaxPatternChannels> m_Muted{}, m_Marked{};
};
