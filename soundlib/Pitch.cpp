/*
 * The period conversions return 0 for any input, so ProcessChannelPitch gets an increment of 0.
 */
#include "soundlib/Sndfile.h"

uint32_t CSoundFile::NoteToPeriod(uint32_t, int32_t, uint32_t) const
{
    return 0;
}

uint32_t CSoundFile::PeriodToFrequency(uint32_t, uint32_t, uint32_t) const
{
    return 0;
}

uint32_t CSoundFile::PeriodToNote(uint32_t, int32_t, uint32_t) const
{
    return 0;
}
