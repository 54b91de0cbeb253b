#include "soundlib/model/Instrument.h"
#include "soundlib/engine/PlayState.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Tuning.h"

#include <cmath>
#include <limits>

void PlaybackChannel::ApplyTuningToFrequency(float vibratoFactor, int16_t arpeggioSteps, const CSoundFile &song)
{
    if (instrument == nullptr || instrument->m_Tuning == nullptr)
        return;
    constexpr size_t noteMapIsPlayed = 34;
    uint8_t played = (note >= Notes::Min && note <= Notes::Max) ? note : lastNote;
    if (song.m_CompatFlags.Test(noteMapIsPlayed) && note >= Notes::Min && note <= Notes::Max)
        played = instrument->m_NoteMap[note - 1];
    const auto index = static_cast<NOTEINDEXTYPE>(played - 61 + arpeggioSteps);
    const double ratio = instrument->m_Tuning->GetRatio(index, portamentoFineSteps + finetune);
    const double frequency = std::round(ratio * (double(c5Rate) * 16.0) * vibratoFactor);
    // The period is a signed field: a frequency beyond it is held at its largest value rather than
    // wrapping into a negative period.
    if (!(frequency > 0.0))
        period = 0;
    else if (frequency >= double(std::numeric_limits<int32_t>::max()))
        period = std::numeric_limits<int32_t>::max();
    else
        period = static_cast<int32_t>(frequency);
}
