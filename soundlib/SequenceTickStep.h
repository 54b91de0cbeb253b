#pragma once

// The tick step the render loop uses until the row and effect engine exists: it counts ticks and rows and walks
// the order list (passing over skip items and missing patterns) so that playback advances, takes its time and
// ends where the pattern data ends. It interprets no effects, triggers no notes and does not loop the song.
// The row engine replaces it in RenderStages::Defaults().

#include "soundlib/RenderState.h"

class SequenceTickStep final : public ITickStep
{
public:
    bool PrepareTick(CSoundFile &song) override;

    static SequenceTickStep &Instance();

private:
    static bool AdvancePlayPosition(CSoundFile &song);
};
