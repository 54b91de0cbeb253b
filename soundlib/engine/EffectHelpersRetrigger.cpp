// Retriggers and sample offsets.

#include "soundlib/engine/EffectHelpersTables.h"
#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
// This bit lies above the 8-bit parameter, so one argument carries both the command's form and its
// value. The masks 0x0F and 0xFF strip it.
constexpr uint32_t kExtendedForm = 0x100;

struct RetriggerDecision
{
    bool retrigger = false;
    bool done = false; // the count was stored already, nothing else happens
};

// Impulse Tracker counts down from the note's tick and fires when the counter runs out.
RetriggerDecision DecideITRetrigger(const CSoundFile &song, const PlaybackChannel &chn, uint32_t speed, uint32_t &count)
{
    RetriggerDecision decision;
    // The row's own note already sounds on tick 0, so it loads the counter without firing. With
    // speed 3 the count then runs 3, 2, 1 and fires on tick 3, where it is loaded again.
    if (song.m_PlayState.tickCount == 0 && chn.rowCell.note != Notes::None)
    {
        count = speed;
    }
    else if (count == 0 || --count == 0)
    {
        count = speed;
        decision.retrigger = true;
    }
    return decision;
}

// FastTracker II's Rxy: an instrument number restarts the count, a volume command holds it for the row.
RetriggerDecision DecideFT2Retrigger(const CSoundFile &song, const PatternCell &cell, uint32_t speed, uint32_t &count)
{
    RetriggerDecision decision;
    const bool rowFirstTick = song.m_SongFlags & SongFlag::FirstTick;
    if (rowFirstTick)
    {
        if (cell.instr != 0 && (cell.note == Notes::None || IsRealNote(cell.note)))
        {
            // Starting from 1 makes this tick count as the first of the interval. At speed 3 the
            // ticks see 1, 2, 3, so the note fires on tick 2 and then three ticks later.
            count = 1;
        }
        if (cell.volcmd == VolumeCommand::Volume && cell.vol != 0)
        {
            // Setting done makes RetriggerNote skip its own increment too, which is what holds the
            // count.
            decision.done = true;
            return decision;
        }
    }
    if (count >= speed)
    {
        // A note on the row's first tick is being played anyway, so the count starts over without
        // a second trigger.
        decision.retrigger = !(rowFirstTick && IsRealNote(cell.note));
        count = 0;
    }
    return decision;
}

// Every other tracker: the short form fires on multiples of its speed, the extended one when the count is reached.
RetriggerDecision DecideOtherRetrigger(const CSoundFile &song, const PatternCell &cell, uint32_t param, uint32_t &count)
{
    const PlaybackState &state = song.m_PlayState;
    const bool extended = param & kExtendedForm;
    uint32_t speed = param & 0x0F;
    RetriggerDecision decision;
    if (extended && cell.volcmd == VolumeCommand::Volume && (param & 0xFF) >= 0x10)
    {
        // A volume command together with a nonzero high nibble lengthens the interval by one tick.
        speed++;
    }
    if ((song.m_SongFlags & SongFlag::FirstTick) && !extended && (song.GetType() & EF::XMLike))
    {
        count = 0;
        decision.done = true;
        return decision;
    }
    // Zero would divide by zero in the remainder below.
    speed = std::max<uint32_t>(speed, 1);
    count++;
    if (!extended)
    {
        // Parameter 3 at six ticks per row fires on ticks 0 and 3; XM-like formats have already
        // left on the row's first tick.
        decision.retrigger = state.speed != 0 && state.tickCount % speed == 0;
    }
    else
    {
        // The count can run on from earlier rows, so it may be due on tick 0. A note in the cell
        // suppresses it there.
        decision.retrigger = count >= speed && (state.tickCount != 0 || cell.note == Notes::None);
    }
    if (song.m_CompatFlags.Test(EC::FT2Retrigger) && (param & 0xFF) == 0)
    {
        decision.retrigger = state.tickCount == 0;
    }
    return decision;
}

// Whether the note retriggers on this tick; counts in `count`.
RetriggerDecision DecideRetrigger(const CSoundFile &song, const PlaybackChannel &chn, uint32_t param, uint32_t &count)
{
    const uint32_t speed = param & 0x0F;
    // The order matters: the compatibility flags are tested before the format, so an IT song with
    // ITRetrigger counts down and does not reach the remainder rule below.
    if (song.m_CompatFlags.Test(EC::ITRetrigger))
    {
        return DecideITRetrigger(song, chn, speed, count);
    }
    if (song.m_CompatFlags.Test(EC::FT2Retrigger) && (param & kExtendedForm))
    {
        return DecideFT2Retrigger(song, chn.rowCell, speed, count);
    }
    if (song.GetType() & EF::S3MITLike)
    {
        RetriggerDecision decision;
        // The count goes on across triggers, as RetriggerNote does not reset it for these formats.
        // Speed 3 fires at counts 3, 6 and 9, and count 0 is skipped.
        decision.retrigger = count != 0 && count % std::max<uint32_t>(speed, 1) == 0;
        count++;
        return decision;
    }
    if (song.GetType() == MOD_TYPE_MTM)
    {
        RetriggerDecision decision;
        // Equality with the tick allows at most one trigger per pass through the row's ticks, and
        // none for speed 0.
        decision.retrigger = speed != 0 && song.m_PlayState.tickCount == speed;
        return decision;
    }
    return DecideOtherRetrigger(song, chn.rowCell, param, count);
}

bool RetriggerBlocked(const CSoundFile &song, const PlaybackChannel &chn)
{
    // A channel without sample length may still drive a MIDI instrument, so that case is let
    // through.
    if (song.m_CompatFlags.Test(EC::NoRetriggerOfStoppedChannel) && chn.length == 0 &&
        !HasValidMidiChannel(chn.instrument))
    {
        return true;
    }
    return song.m_CompatFlags.Test(EC::NoRetriggerAfterCut) && (chn.flags & ChannelFlag::NoteFade) &&
           chn.fadeOutLevel == 0;
}

// Selector 0 means no offset, 1 repeats the remembered one, and 2 to 10 take cue points 0 to 8 and
// remember them for a later 1.
void RetriggerOffset(CSoundFile &song, PlaybackChannel &chn, uint32_t selector)
{
    if (selector < 1 || selector > 10 || chn.sample == nullptr)
    {
        return;
    }
    if (selector >= 2)
    {
        chn.offsetMemory = chn.sample->m_CuePoints[selector - 2];
    }
    song.ApplySampleOffset(chn, chn.offsetMemory);
}

void Retrigger(CSoundFile &song, CHANNELINDEX channel, uint32_t param, uint32_t offsetSelector)
{
    PlaybackChannel &chn = song.m_PlayState.channels[channel];
    // This has to be a copy: the note in chn.rowCell is overwritten further down, and the last
    // period check needs the note the pattern really held.
    const PatternCell cell = chn.rowCell;
    const MODTYPE type = song.GetType();
    const bool extended = param & kExtendedForm;
    // The volume is worked out before the note starts and written back afterwards, so whatever
    // StartNote leaves there does not count.
    int32_t volume = chn.volume;
    const uint32_t mode = (param >> 4) & 0x0F;
    if (mode != 0 && !(song.m_CompatFlags.Test(EC::FT2Retrigger) && cell.volcmd == VolumeCommand::Volume))
    {
        volume = std::clamp(EffectTables::RetriggerVolume(volume, mode), 0, 256);
        chn.flags |= ChannelFlag::FastVolumeRamp;
    }
    const uint32_t note = chn.newNote;
    // The new note action needs the old note still in place, so it runs before StartNote.
    if (IsRealNote(note) && chn.length != 0)
    {
        song.ApplyNewNoteAction(channel, 0, note, true);
    }
    bool resetEnvelopes = false;
    if (type & EF::XMLike)
    {
        if (cell.instr != 0)
        {
            if (!extended)
            {
                song.ApplyInstrument(chn, cell.instr, false, false, true);
            }
            resetEnvelopes = true;
        }
        else
        {
            // Without an instrument number the short form resets the envelopes and the extended
            // form leaves them running.
            resetEnvelopes = !extended;
        }
    }
    // XM keeps a fade that was under way: the flag is saved here and set again after StartNote.
    const uint32_t fadeKept = (type == MOD_TYPE_XM) ? (chn.flags & ChannelFlag::NoteFade) : 0;
    const int32_t oldPeriod = chn.period;
    const uint32_t savedOffset = chn.lastNoteOffset;
    // StartNote runs with offset 0. The old value comes back only when the cell has no instrument
    // number.
    chn.lastNoteOffset = 0;
    song.StartNote(chn, note, song.m_CompatFlags.Test(EC::ITRetrigger), resetEnvelopes, false, channel);
    if (cell.instr == 0)
    {
        chn.lastNoteOffset = savedOffset;
    }
    chn.flags |= fadeKept;
    chn.volume = volume;
    if (song.GetNumInstruments() != 0)
    {
        // The MIDI call is given just the channel number, so the note being repeated is placed in
        // the row cell first.
        chn.rowCell.note = static_cast<uint8_t>(note);
        song.EffectChannelMidiOutput(channel);
    }
    if ((type & EF::ITLike) && cell.note == Notes::None)
    {
        // Without a new note, IT-like formats keep the pitch that earlier slides had reached.
        chn.period = oldPeriod;
    }
    if (song.m_CompatFlags.Test(EC::ITRetrigger))
    {
        chn.position = 0;
    }
    // This comes last so that setting the position to 0 cannot undo the offset.
    RetriggerOffset(song, chn, offsetSelector);
}
} // namespace

void CSoundFile::RetriggerNote(CHANNELINDEX channel, uint32_t param, uint32_t offsetSelector)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    // The decision works on a local count, which both exits must store back.
    uint32_t count = chn.retriggerCount;
    const RetriggerDecision decision = DecideRetrigger(*this, chn, param, count);
    const bool ft2Extended = m_CompatFlags.Test(EC::FT2Retrigger) && (param & kExtendedForm);
    if (decision.done || !decision.retrigger || RetriggerBlocked(*this, chn))
    {
        if (ft2Extended && !decision.done)
        {
            // The extended FastTracker II form counts ticks here, not in its decision function. A
            // trigger sets the count to 0 and the increment makes it 1 for the next tick.
            count++;
        }
        chn.retriggerCount = static_cast<uint16_t>(count);
        return;
    }
    Retrigger(*this, channel, param, offsetSelector);
    // S3M and IT-like formats keep the count: it is either a running total or the interval just
    // loaded again.
    if (!(GetType() & EF::S3MITLike))
    {
        count = 0;
    }
    if (ft2Extended)
    {
        count++;
    }
    chn.retriggerCount = static_cast<uint16_t>(count);
}
