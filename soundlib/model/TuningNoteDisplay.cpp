// Note names of the pattern display for instruments that play in their own tuning.

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Tuning.h"

zik::ustring CSoundFile::NoteDisplayName(uint8_t note, INSTRUMENTINDEX instrument) const
{
    if ((m_Type & MOD_TYPE_NATIVE) && note >= 1 && note <= 120 && instrument < kMaxInstruments)
    {
        const Instrument *ins = m_Instruments[instrument];
        if (ins != nullptr && ins->m_Tuning != nullptr)
            return ins->m_Tuning->GetNoteName(static_cast<NOTEINDEXTYPE>(note - 61));
    }
    return FormatNoteName(note);
}
