#pragma once

// The render loop's tick step once the row engine is in place: the song's own PrepareTick.

#include "soundlib/engine/RenderState.h"

class RowProcessingTickStep final : public ITickStep
{
public:
    bool PrepareTick(CSoundFile &song) override;

    static RowProcessingTickStep &Instance();
};
