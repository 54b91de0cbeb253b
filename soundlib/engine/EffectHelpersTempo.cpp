// Speed, tempo and pattern loops.

#include "soundlib/engine/EffectHelpersTables.h"
#include "soundlib/engine/EffectsContext.h"

#include <algorithm>
#include <limits>

using namespace effects;
namespace EC = EffectCompat;

void CSoundFile::ApplySpeed(PlaybackState &state, uint32_t param) const
{
    // XM must be handled before the general zero test, which would ignore the command.
    if (GetType() == MOD_TYPE_XM && param == 0)
    {
        state.speed = 65535; // FastTracker II's F00 stops the song in its tracks
        return;
    }
    if (param == 0)
    {
        return;
    }
    if (GetType() == MOD_TYPE_STM)
    {
        // The high nibble is the speed, while the whole byte selects the tempo. Parameter 0x60
        // gives speed 6 and tempo 1225000, which is 122.5 BPM in units of 1/10000.
        state.speed = std::max<uint32_t>(param / 16, 1);
        state.tempo = StmTempoToTempo(param);
        return;
    }
    state.speed = param;
}

// The low nibble lowers the divisor by a share of the high nibble's factor. For 0x60 the divisor
// stays 49, k is 487 and the tempo 1225000.
uint32_t CSoundFile::StmTempoToTempo(uint32_t value)
{
    value &= 0xFF;
    int64_t divisor = 49 - (int64_t(EffectTables::StmTempoFactors[value >> 4]) * (value & 0x0F)) / 16;
    if (divisor == 0)
    {
        divisor = 1; // no byte reaches this; kept so that no value divides by zero
    }
    int64_t k = 23863 / divisor;
    if (k <= 0)
    {
        // Large factors make the divisor negative, and k then wraps as a 16-bit value would. For
        // 0x0F the divisor is -82, k goes from -291 to 65245 and the tempo is 9144.
        k += 65536;
    }
    // Adding k, half of the divisor 2k, rounds the quotient to nearest.
    const int64_t tempo = (1193150000LL + k) / (2 * k);
    return static_cast<uint32_t>(std::min<int64_t>(tempo, std::numeric_limits<uint32_t>::max()));
}

// Looks from the most specific source to the most general: a tempo stored for this very cell, one
// stored for the parameter, then the parameter read as BPM.
uint32_t CSoundFile::TempoOfCommand(uint32_t param, PATTERNINDEX pattern, uint32_t row, CHANNELINDEX channel) const
{
    if (GetType() == MOD_TYPE_MED && !m_MEDCommandTempi.empty())
    {
        const uint64_t cell = MEDTempoCell(pattern, row, channel);
        // The binary search relies on m_MEDCommandTempi being sorted by cell.
        const auto it = std::lower_bound(m_MEDCommandTempi.begin(), m_MEDCommandTempi.end(), cell,
                                         [](const MEDExactTempo &e, uint64_t key) { return e.cell < key; });
        // The parameter must match as well, so an entry for another value in the same cell is
        // passed over.
        if (it != m_MEDCommandTempi.end() && it->cell == cell && it->param == param)
        {
            return it->tempo;
        }
    }
    // An entry of 0 or the ambiguous marker gives no usable tempo, so the plain conversion below
    // is used.
    if (GetType() == MOD_TYPE_MED && param < m_MEDParamTempi.size() && m_MEDParamTempi[param] != 0 &&
        m_MEDParamTempi[param] != kMEDTempoAmbiguous)
    {
        return m_MEDParamTempi[param];
    }
    // 125 becomes 1250000. The product is 64-bit and is capped, so a huge parameter cannot wrap to
    // a slow tempo.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(param) * 10000u, 0xFFFFFFFFu));
}

void CSoundFile::ApplyTempo(uint32_t tempo, bool setByUser)
{
    // A tempo from the user is always an absolute value held within both limits; the path below
    // would take a small one for a slide.
    if (setByUser)
    {
        const FormatSpecification &specs = GetModSpecifications();
        m_PlayState.tempo = std::clamp(tempo, specs.tempoMinBPM * 10000u, specs.tempoMaxBPM * 10000u);
        return;
    }
    effects::ApplyTempoOnTick(*this, m_PlayState, tempo, (m_SongFlags & SongFlag::FirstTick) != 0);
}

void effects::ApplyTempoOnTick(const CSoundFile &song, PlaybackState &state, uint32_t tempo, bool rowFirstTick)
{
    const FormatSpecification &specs = song.GetModSpecifications();
    const uint32_t minimum = specs.tempoMinBPM * 10000u;
    const uint32_t maximum = specs.tempoMaxBPM * 10000u;
    // MED has no tempo slide: its set-tempo command sets whatever tempo it names, as low as the song's default
    // may be. Tempo 0 would stop the song, so it changes nothing.
    if (song.GetType() == MOD_TYPE_MED)
    {
        if (rowFirstTick && tempo != 0)
        {
            state.tempo = std::min(tempo, maximum);
        }
        return;
    }
    // Values below 32 BPM are slides, except in MDL, where the limit is 1 BPM.
    const uint32_t slideLimit = song.GetType() == MOD_TYPE_MDL ? 10000u : 320000u;
    if (tempo < slideLimit)
    {
        if (rowFirstTick)
        {
            return;
        }
        // High nibble 1 speeds up and 0 slows down, by the low nibble in BPM on each tick after
        // the first. Value 0x14 at six ticks per row adds 4 five times, so 125 BPM becomes 145.
        const uint32_t value = tempo / 10000u;
        const int64_t step = int64_t(value & 0x0F) * 10000;
        int64_t result = state.tempo;
        if ((value >> 4) == 1)
        {
            result += step;
        }
        else if ((value >> 4) == 0)
        {
            result -= step;
        }
        const int64_t upper = song.m_CompatFlags.Test(EC::ClampTempoTo255) ? 2550000 : int64_t(maximum);
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp does not allow.
        state.tempo = static_cast<uint32_t>(std::clamp<int64_t>(result, minimum, std::max<int64_t>(upper, minimum)));
        return;
    }
    // With the flag set the tempo is written on each later tick of the row. The repeats store the
    // same value, but a row with one tick never sets it.
    const bool setNow = song.m_CompatFlags.Test(EC::TempoChangeOnSecondTick) ? !rowFirstTick : rowFirstTick;
    if (setNow)
    {
        state.tempo = std::min(tempo, maximum);
    }
}

uint32_t CSoundFile::HandlePatternLoop(PlaybackChannel &chn, uint32_t param)
{
    return effects::HandlePatternLoop(*this, m_PlayState, chn, param);
}

// Returns the row to jump to, or kNoRow to play on. Parameter 0 marks the start of the loop, and
// another value is the number of repeats. With 2, the count goes 2, 1, 0 and the rows are heard
// three times.
uint32_t effects::HandlePatternLoop(const CSoundFile &song, PlaybackState &state, PlaybackChannel &chn, uint32_t param)
{
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    if (param == 0)
    {
        chn.patternLoopRow = state.row;
        return CSoundFile::kNoRow;
    }
    if (chn.patternLoopCount != 0)
    {
        if (--chn.patternLoopCount == 0)
        {
            if (compat.Test(EC::LoopTargetNextRowAfterLoop) || song.GetType() == MOD_TYPE_S3M)
            {
                // The start moves past the finished loop, so a later loop command without its own
                // start does not jump back into it.
                chn.patternLoopRow = state.row + 1;
            }
            return CSoundFile::kNoRow;
        }
    }
    else
    {
        const bool nested = compat.Test(EC::NestedPatternLoops) || (song.GetType() & (MOD_TYPE_MOD | MOD_TYPE_S3M));
        if (!nested)
        {
            // Only one channel loops at a time.
            const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), kMaxPatternChannels);
            for (CHANNELINDEX c = 0; c < channels; c++)
            {
                if (&state.channels[c] != &chn && state.channels[c].patternLoopCount != 0)
                {
                    // Another channel is still repeating, so this command is ignored and its count
                    // stays 0.
                    return CSoundFile::kNoRow;
                }
            }
        }
        chn.patternLoopCount = static_cast<uint8_t>(param);
    }
    // The start row is also left in the play state, not just returned to the caller.
    state.nextPatternStartRow = chn.patternLoopRow;
    return chn.patternLoopRow;
}
