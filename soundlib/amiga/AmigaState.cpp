/*
 * Derives a voice's clock timing per output frame from the output rate.
 */
#include "soundlib/amiga/AmigaState.h"

void AmigaState::Init(uint32_t rate)
{
    *this = AmigaState{};
    const double cyclesPerFrame = double(kAmigaClock) / double(rate);
    // At 44100 Hz, 80.43 cycles give 20 steps, leaving 0.43.
    numSteps = static_cast<int32_t>(cyclesPerFrame * 0.25);
    stepRemainder = static_cast<int64_t>((cyclesPerFrame - 4.0 * numSteps) * 4294967296.0);
}
