/*
 * PrepareTick passes on AdvancePlayPosition's result, which is always false.
 */
#include "soundlib/Sndfile.h"

bool CSoundFile::PrepareTick()
{
    return AdvancePlayPosition();
}

bool CSoundFile::AdvancePlayPosition()
{
    return false;
}

void CSoundFile::RunChannelMacros(CHANNELINDEX)
{
}
