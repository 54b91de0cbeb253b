#include "soundlib/Sndfile.h"

void CSoundFile::ComputeMasterVolume()
{
}

void CSoundFile::ProcessChannelVolume(CHANNELINDEX)
{
}

void CSoundFile::ProcessChannelSurround(CHANNELINDEX)
{
}

void CSoundFile::ProcessChannelPitch(CHANNELINDEX)
{
}

void CSoundFile::ProcessChannelGains(CHANNELINDEX)
{
}
