/*
 * Both methods return 0xFFFF for any channel and change nothing.
 */
#include "soundlib/Sndfile.h"

CHANNELINDEX CSoundFile::ApplyNewNoteAction(CHANNELINDEX, uint32_t, uint32_t, bool)
{
    return 0xFFFF;
}

CHANNELINDEX CSoundFile::FindBackgroundVoice(CHANNELINDEX) const
{
    return 0xFFFF;
}
