/*
 * Shifts a channel's pitch for the current arpeggio step, as a new period, a tuning step count or
 * notes sent to a plug-in. ApplyArpeggio is the entry: it serves the plug-in first, then stops
 * unless the channel runs an arpeggio. Tuned instruments only get a step count and a request to
 * recompute their frequency; the rest go to one of three period models picked by the song's
 * compatibility flags. The period passed by reference is the tick's working value, and chn.period
 * changes only in the formats that keep the step.
 */
#include "soundlib/engine/ChannelPitchDetail.h"
#include "soundlib/engine/EffectHelpersTables.h"

#include <algorithm>

using namespace ChannelPitch;

namespace
{
// The arpeggio's semitone offset for a tick: 0, the high nibble, the low nibble.
uint32_t ArpeggioNibble(uint8_t param, uint32_t tick)
{
    // The offsets repeat every three ticks: parameter 0x47 gives 0, 4, 7, then 0 again.
    switch (tick % 3)
    {
    case 1:
        return param >> 4;
    case 2:
        return param & 0x0F;
    default:
        return 0;
    }
}

bool IsNote(uint8_t note)
{
    return note >= Notes::Min && note <= Notes::Max;
}

// IT multiplies the period by the semitone factor instead of reading the note table.
void ITArpeggio(const CSoundFile &song, const PlaybackChannel &chn, int32_t &period)
{
    if (chn.arpeggioParam == 0)
    {
        return;
    }
    const PlaybackState &state = song.m_PlayState;
    // Fine delay ticks lengthen the row, so they count in the cycle; the minimum of 1 keeps the
    // modulo from dividing by zero.
    const uint32_t ticksPerRow = std::max<uint32_t>(state.speed + state.fineDelayTicks, 1);
    const uint32_t t = state.tickCount % ticksPerRow;
    const uint32_t nibble = ArpeggioNibble(chn.arpeggioParam, t);
    if (t % 3 == 0)
    {
        return; // factor 1: the base pitch
    }
    // Sixteen table entries make a semitone, so nibble 12 reads entry 192, an octave up, whose
    // 16.16 factor is 131072. The largest nibble, 15, reads entry 240.
    const int64_t factor = EffectTables::LinearSlideUp[16 * nibble];
    // A frequency rises with the pitch and is multiplied; a period falls and is divided. Adding
    // half the divisor first rounds to nearest.
    if (InFrequencyMode(song))
    {
        period = SaturateI32((int64_t(period) * factor + 32768) / 65536);
    }
    else
    {
        period = SaturateI32((int64_t(period) * 65536 + factor / 2) / factor);
    }
}

// FastTracker 2 counts the ticks down from the speed, and from tick 16 on reads its table out of bounds, which
// amounts to the low nibble; the note never goes above its last octave.
void FT2Arpeggio(const CSoundFile &song, const PlaybackChannel &chn, int32_t &period)
{
    const PlaybackState &state = song.m_PlayState;
    if ((song.m_SongFlags & SongFlag::FirstTick) || state.speed == 0)
    {
        return;
    }
    // At speed 6, ticks 1 to 5 give r = 5, 4, 3, 2, 1, which play low nibble, high nibble, base,
    // low nibble, high nibble. The check above keeps speed 0 out of the modulo.
    const uint32_t r = state.speed - (state.tickCount % state.speed);
    uint32_t nibble;
    if (r == 16)
    {
        return;
    }
    else if (r > 16)
    {
        nibble = chn.arpeggioParam & 0x0F;
    }
    else if (r % 3 == 0)
    {
        return;
    }
    else
    {
        nibble = r % 3 == 1 ? chn.arpeggioParam >> 4 : chn.arpeggioParam & 0x0F;
    }
    // The note comes from the running period instead of chn.note, so a slide made so far carries
    // into the arpeggio.
    const uint32_t note =
        song.PeriodToNote(static_cast<uint32_t>(std::max(period, 0)), chn.finetune, chn.c5Rate) + nibble;
    period = static_cast<int32_t>(song.NoteToPeriod(note, chn.finetune, chn.c5Rate));
    if (note >= 109)
    {
        // A smaller period is a higher pitch, so the larger of the two periods is the cap.
        period = std::max(period, static_cast<int32_t>(song.NoteToPeriod(109, 0, chn.c5Rate)));
    }
}

// The other trackers play the note table: base note plus the nibble.
void NoteArpeggio(const CSoundFile &song, PlaybackChannel &chn, int32_t &period)
{
    const MODTYPE type = song.GetType();
    const bool digi = (type & (MOD_TYPE_DIGI | MOD_TYPE_DBM)) != 0;
    uint32_t note = type == MOD_TYPE_MOD
                        ? song.PeriodToNote(static_cast<uint32_t>(std::max(period, 0)), chn.finetune, chn.c5Rate)
                        : chn.note;
    // The two extra ticks rotate the cycle: 0x47 plays 7, 0, 4 there instead of 0, 4, 7.
    note += ArpeggioNibble(chn.arpeggioParam, song.m_PlayState.tickCount + (digi ? 2 : 0));
    const bool keepsPeriod = (type & (MOD_TYPE_DIGI | MOD_TYPE_DBM | MOD_TYPE_STM)) != 0;
    const bool continuesPorta = song.m_CompatFlags[NoteCompat::PortaAfterArpeggioContinues];
    // A step that lands on the channel's own note leaves the period alone, so slides and glissando
    // stay audible, unless the format stores the period or the step has to be recorded.
    if (note == chn.note && !keepsPeriod && !continuesPorta)
    {
        return;
    }
    if (song.m_SongFlags & SongFlag::ProTrackerMode)
    {
        // ProTracker reads past its period table: one note up there is silence, the next ones wrap around.
        if (note == 85)
        {
            // ApplyAmigaLimits passes this value through untouched; any other period would be
            // clamped back into the audible range.
            period = SilentPeriod;
            return;
        }
        if (note > 85)
        {
            // Note 86 becomes 49, note 87 becomes 50.
            note -= 37;
        }
    }
    period = static_cast<int32_t>(song.NoteToPeriod(note, chn.finetune, chn.c5Rate));
    if (type & (MOD_TYPE_DIGI | MOD_TYPE_DBM | MOD_TYPE_PSM | MOD_TYPE_STM))
    {
        // Storing the step makes it the starting point of the next tick.
        chn.period = period;
    }
    else if (continuesPorta)
    {
        chn.arpeggioLastNote = static_cast<uint8_t>(note);
    }
}
} // namespace

// An arpeggio on an instrument plug-in plays real notes: each step stops the previous one.
void CSoundFile::ApplyPluginArpeggio(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (ReachablePlugin(*this, chn) == nullptr)
    {
        return;
    }
    const Instrument &instrument = *chn.instrument;
    // Notes count from 1 and the map from 0. Without a valid last note the base is 0.
    const uint8_t base = IsNote(chn.lastNote) ? instrument.m_NoteMap[chn.lastNote - 1] : 0;
    const bool arpeggioRow = chn.rowCell.command == EffectCommand::Arpeggio;
    const bool firstTick = (m_SongFlags & SongFlag::FirstTick) != 0;
    const bool rowHasNote = IsNote(chn.rowCell.note);
    uint32_t step = 0;
    bool send = false;
    if (arpeggioRow)
    {
        step = ArpeggioNibble(chn.arpeggioParam, m_PlayState.tickCount);
        chn.arpeggioBaseNote = base;
        // Nothing is sent while the step repeats the note already recorded, nor on a first tick
        // whose row brings its own note.
        send = chn.arpeggioLastNote != chn.arpeggioBaseNote + step && !(firstTick && rowHasNote);
    }
    else
    {
        // The first row without arpeggio returns to the base note, as step is still 0, unless the
        // row has a note entry.
        send = chn.rowCell.note == Notes::None && chn.arpeggioLastNote != 0;
    }
    if (send)
    {
        const uint32_t note = chn.arpeggioBaseNote + step;
        SendPluginNote(channel, note, static_cast<uint32_t>(std::max(chn.volume, 0)));
        if (chn.arpeggioLastNote != 0)
        {
            // The new note goes out before the old one stops. A stop is the note number plus 255
            // at velocity 0, so note 60 is sent as 315.
            SendPluginNote(channel, chn.arpeggioLastNote + 255u, 0);
        }
        else if (arpeggioRow && firstTick && !rowHasNote && IsNote(base))
        {
            // With no earlier step recorded, the note held from before the arpeggio has to stop,
            // or it would sound along with the steps.
            SendPluginNote(channel, base + 255u, 0);
        }
    }
    // Zero marks that no arpeggio is running, which keeps later rows from sending the return note
    // again.
    chn.arpeggioLastNote = arpeggioRow ? static_cast<uint8_t>(chn.arpeggioBaseNote + step) : uint8_t(0);
}

void CSoundFile::ApplyArpeggio(CHANNELINDEX channel, int32_t &period, int16_t &arpeggioSteps)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    // This has to come before the command check, because it also ends an arpeggio on the row after
    // it.
    ApplyPluginArpeggio(channel);
    if (chn.command != static_cast<uint8_t>(EffectCommand::Arpeggio))
    {
        return;
    }
    if (HasTuning(chn))
    {
        arpeggioSteps = static_cast<int16_t>(ArpeggioNibble(chn.arpeggioParam, m_PlayState.tickCount));
        chn.calculateFrequency = true;
        // This flag outlives the current tick, so the frequency is recomputed on a later tick 0
        // and the last step does not linger.
        chn.recalcFrequencyOnFirstTick = true;
        return;
    }
    if (GetType() == MOD_TYPE_MT2 && (m_SongFlags & SongFlag::FirstTick))
    {
        // MT2 restarts each arpeggio row from the plain note, dropping any slide from both the
        // working and the stored period.
        period = chn.period = static_cast<int32_t>(NoteToPeriod(chn.note, chn.finetune, chn.c5Rate));
    }
    if (m_CompatFlags[EffectCompat::ITArpeggio])
    {
        ITArpeggio(*this, chn, period);
    }
    else if (m_CompatFlags[FT2ArpeggioFlag])
    {
        FT2Arpeggio(*this, chn, period);
    }
    else
    {
        NoteArpeggio(*this, chn, period);
    }
}
