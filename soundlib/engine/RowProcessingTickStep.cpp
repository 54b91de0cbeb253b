/*
 * Forwards each tick step to the song and hands out one shared instance.
 */
#include "soundlib/engine/RowProcessingTickStep.h"

#include "soundlib/Sndfile.h"

bool RowProcessingTickStep::PrepareTick(CSoundFile &song)
{
    return song.PrepareTick();
}

RowProcessingTickStep &RowProcessingTickStep::Instance()
{
    static RowProcessingTickStep step;
    return step;
}
