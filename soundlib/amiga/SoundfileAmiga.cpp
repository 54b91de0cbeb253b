/*
 * Initialises the Amiga state of every playback channel with the mixing rate, unless one of three
 * conditions rules it out.
 */
#include "soundlib/Sndfile.h"
#include "soundlib/amiga/AmigaState.h"

void CSoundFile::InitAmigaResamplers(uint32_t amigaSetting)
{
    if (!(m_SongFlags & SongFlag::AmigaEra) || amigaSetting == 0 || m_MixerSettings.mixRate == 0)
    {
        return;
    }
    for (PlaybackChannel &chn : m_PlayState.channels)
    {
        chn.amigaState.Init(m_MixerSettings.mixRate);
    }
}
