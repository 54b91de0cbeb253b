// Following sample positions through the length search, so that playback started at the target continues every
// sample where it would be. Commands whose pitch the walk cannot follow exactly stop following the channel.

#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/engine/LengthSearchWalk.h"

#include <algorithm>
#include <cstdlib>

namespace lengthsearch
{
namespace
{
uint32_t Nibble(uint32_t param, bool high)
{
    return high ? (param >> 4) & 0x0F : param & 0x0F;
}

// True for a cell that makes the walk abandon its channel. FollowSamples then stops the channel,
// and it stays silent until a later note gives it a pitch again.
bool StopsFollowing(const PatternCell &cell, bool instruments)
{
    switch (cell.command)
    {
    case EffectCommand::Arpeggio:
        // With a zero parameter no arpeggio is played, so the pitch stays known.
        return cell.param != 0;
    case EffectCommand::PortamentoUp:
    case EffectCommand::PortamentoDown:
    case EffectCommand::ExtraFinePortamento:
    case EffectCommand::NoteSlideUp:
    case EffectCommand::NoteSlideDown:
    case EffectCommand::NoteSlideUpRetrigger:
    case EffectCommand::NoteSlideDownRetrigger:
    case EffectCommand::KeyOff:
    case EffectCommand::DelayCut:
        return true;
    case EffectCommand::ModExtended:
    case EffectCommand::S3MExtended:
        return Nibble(cell.param, true) == 0xC; // note cut within the row
    default:
        break;
    }
    if (cell.volcmd == VolumeCommand::PortaUp || cell.volcmd == VolumeCommand::PortaDown)
    {
        return true;
    }
    return cell.note == Notes::NoteCut || cell.note == Notes::KeyOff || (cell.note == Notes::Fade && instruments);
}

bool HasTonePortamento(const PatternCell &cell)
{
    return cell.command == EffectCommand::TonePortamento || cell.command == EffectCommand::TonePortaVolSlide ||
           cell.volcmd == VolumeCommand::TonePortamento;
}

// Leaves the sample and its length in place. It is the zero period that makes
// AdvanceSamplePosition return early on later rows, until a new note sets incrementChanged.
void StopChannel(PlaybackChannel &chn)
{
    chn.period = 0;
    chn.increment = 0;
    chn.position = 0;
    chn.volume = 0;
    chn.leftVU = chn.rightVU = 0;
    chn.sampleData = nullptr;
    chn.portamentoTarget = 0;
}

// Samples moved per output frame, as a fixed-point number with 32 fraction bits. The frequency
// counts in sixteenths of a hertz, hence the 16 in the divisor: at a mix rate of 44100, a
// frequency of 705600 gives exactly 1 << 32, one sample a frame.
int64_t Increment(const CSoundFile &song, const PlaybackChannel &chn)
{
    // A negative period is raised to zero first, since the cast to unsigned would turn it into a
    // huge one.
    const uint64_t frequency = song.PeriodToFrequency(static_cast<uint32_t>(std::max(chn.period, 0)), chn.c5Rate);
    const uint64_t rate = uint64_t(SegmentMixRate(song)) * 16;
    // The cap is 256 samples a frame. It also bounds the product that MovePosition forms from the
    // increment and the frame count, so that it fits 128 bits.
    return static_cast<int64_t>(std::min<uint64_t>((frequency << 32) / rate, uint64_t(1) << 40));
}

// Moves the position by `frames` frames at the channel's increment and keeps it inside the sample or its loop;
// false when the sample has ended. A stretch of many ticks at a high pitch moves further than the position can
// hold, so the move is made in wider numbers and folded back into the loop.
bool MovePosition(PlaybackChannel &chn, uint64_t frames, bool pingPongNoRepeat)
{
    using Wide = __int128;
    const Wide one = Wide(1) << 32;
    const Wide advance = Wide(chn.increment) * Wide(frames);
    const Wide position = Wide(chn.position) + ((chn.flags & ChannelFlag::Backwards) ? -advance : advance);
    // A loop that is empty or reversed counts as no loop, so the span used as a divisor below is
    // above zero.
    const bool loop = (chn.flags & ChannelFlag::Loop) && chn.loopEnd > chn.loopStart;
    if (!loop)
    {
        // A sample can end at either side: a backwards one runs out below zero, a forward one on
        // reaching its length. The stored position is left alone then, and the caller stops the
        // channel.
        if (position < 0 || position >= Wide(chn.length) * one)
        {
            return false;
        }
        chn.position = static_cast<int64_t>(position);
        return true;
    }
    const Wide start = Wide(chn.loopStart) * one, end = Wide(chn.loopEnd) * one;
    // A forward sample may still be in the part before the loop, so its lower bound is 0. A
    // backwards one must stay at or above the loop start.
    if (position < end && position >= (chn.flags & ChannelFlag::Backwards ? start : 0))
    {
        chn.position = static_cast<int64_t>(position);
        return true;
    }
    const Wide span = end - start;
    if (!(chn.flags & ChannelFlag::PingPongLoop))
    {
        // With a loop from 100 to 300, position 750 has offset 650, which leaves 50 and lands on
        // 150. Running backwards to 90 gives offset -10, which the next line lifts to 190, landing
        // on 290.
        const Wide offset = (position - start) % span;
        chn.position = static_cast<int64_t>(start + (offset < 0 ? offset + span : offset));
        chn.flags |= ChannelFlag::LoopWrapped;
        return true;
    }
    // The turning sample plays once (or, like Impulse Tracker's mixer, not at all).
    const Wide turn = pingPongNoRepeat ? 0 : one;
    const Wide period = 2 * span - turn;
    Wide offset = (position - start) % period;
    offset = offset < 0 ? offset + period : offset;
    if (offset < span)
    {
        chn.position = static_cast<int64_t>(start + offset);
        chn.flags &= ~ChannelFlag::Backwards;
    }
    else
    {
        chn.position = static_cast<int64_t>(end - turn - (offset - span));
        chn.flags |= ChannelFlag::Backwards;
    }
    return true;
}
} // namespace

// Fills the ignored flags that FollowSamples reads, so it has to run before the first row is
// followed. Muted channels are left out in every mode, while the cell at the target row counts
// only when seeking to a position.
void Walk::PrepareIgnoredChannels()
{
    const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), kMaxPatternChannels);
    const Pattern *pattern = nullptr;
    // The order of these tests matters: the order is checked before it indexes the sequence, and
    // the pattern before its row count is read. If one fails, the pattern stays null and only
    // muting decides.
    if (target.mode == ScanLengthTarget::SeekPosition && target.order < sequence.size() &&
        song.m_Patterns.IsValidPat(sequence[target.order]) &&
        target.row < song.m_Patterns[sequence[target.order]].GetNumRows())
    {
        pattern = &song.m_Patterns[sequence[target.order]];
    }
    for (CHANNELINDEX c = 0; c < channels; c++)
    {
        ignored[c] = (song.m_ChannelSettings[c].flags & ChannelSettings::FlagMute) != 0;
        if (pattern != nullptr && c < pattern->GetNumChannels())
        {
            // The sample starts afresh at the target: there is nothing to follow.
            const PatternCell &cell = pattern->GetCell(target.row, c);
            // A note with a tone portamento slides the sample already playing instead of
            // restarting it, so that channel must still be followed.
            const bool fresh = cell.note == Notes::NoteCut || cell.note == Notes::KeyOff ||
                               (cell.note == Notes::Fade && song.GetNumInstruments() != 0) ||
                               (cell.IsNote() && !HasTonePortamento(cell));
            ignored[c] = ignored[c] || fresh;
        }
    }
}

// Carries each followed channel over one whole row: the old note up to a delayed start, then the
// new note, then any offset, then the remaining ticks. The cells come from the channels' rowCell,
// which must hold this row already; the pattern only limits the channel count. An exhausted budget
// ends the loop between channels.
void Walk::FollowSamples(const Pattern &pattern, const RowInfo &row)
{
    const CHANNELINDEX channels =
        std::min<CHANNELINDEX>({song.GetNumChannels(), kMaxPatternChannels, pattern.GetNumChannels()});
    const bool instruments = song.GetNumInstruments() != 0;
    for (CHANNELINDEX c = 0; c < channels && !budget.Exhausted(); c++)
    {
        ScanLengthState::ChannelRecord &record = scan.channels[c];
        if (ignored[c])
        {
            // The marker makes AdvanceSamplePosition and RenderRemainingTicks pass over the
            // channel.
            record.ticksToRender = ScanLengthState::kIgnore;
            continue;
        }
        PlaybackChannel &chn = state.channels[c];
        const PatternCell cell = chn.rowCell;
        if (cell.instr != 0)
        {
            chn.lastNoteOffset = 0;
        }
        if (StopsFollowing(cell, instruments))
        {
            StopChannel(chn);
            record.ticksToRender = 0;
            continue;
        }
        // Tick on which a delayed note starts, 0 without a delay. With parameter 0xD3 on a row of
        // 6 ticks, the old note gets 3 ticks and the new one the other 3.
        uint32_t startTick = 0;
        if ((cell.command == EffectCommand::ModExtended || cell.command == EffectCommand::S3MExtended) &&
            Nibble(cell.param, true) == 0xD)
        {
            const uint32_t perRow = state.speed + row.extraTicks;
            const bool repetitionsCount = (song.GetType() & EffectFormats::S3MITLike) != 0;
            startTick = std::min(Nibble(cell.param, false), repetitionsCount ? row.ticks : perRow);
        }
        uint32_t ticks = row.ticks;
        if (cell.IsNote())
        {
            // The old note sounds until the delayed one starts.
            budget.Spend(scan.AdvanceSamplePosition(c, framesPerTick, std::min(startTick, ticks)));
            ticks -= std::min(startTick, ticks);
            const bool porta = HasTonePortamento(cell);
            chn.newNote = cell.note;
            if (!porta && cell.instr != 0)
            {
                song.ApplyInstrument(chn, cell.instr, false, true, true);
            }
            // This has to come after the old note's ticks are spent, because it changes the pitch
            // they were played at. With a tone portamento the position and direction are kept.
            song.StartNote(chn, cell.note, porta, !porta, false, c);
            if (!porta)
            {
                chn.position = 0;
                chn.flags &= ~ChannelFlag::Backwards;
            }
            // Forces a fresh increment on the next advance, which would otherwise go on using the
            // old note's.
            record.incrementChanged = true;
        }
        bool extended = false;
        // Offsets are applied after the note start, which would otherwise put the position back to
        // zero.
        switch (cell.command)
        {
        case EffectCommand::SampleOffset:
            if (cell.IsNote())
            {
                uint32_t offset = song.WidenedParameter(state.pattern, state.row, c, extended);
                if (!extended)
                {
                    // A plain parameter counts in steps of 256 samples, and zero recalls the
                    // remembered offset. Parameter 0x12 with a high offset of 1 gives 4608 + 65536
                    // = 70144. An extended parameter is used as it stands.
                    offset = offset != 0 ? offset * 256 : chn.offsetMemory;
                    offset += uint32_t(chn.highOffsetMemory) * 65536u;
                }
                song.ApplySampleOffset(chn, offset);
            }
            break;
        case EffectCommand::OffsetPercentage:
            if (cell.IsNote())
            {
                // The parameter is a fraction of 255: 128 on a sample of 51000 gives 25600. The
                // product is formed in 64 bits because a long sample would overflow 32.
                song.ApplySampleOffset(chn, static_cast<uint32_t>(uint64_t(chn.length) * cell.param / 255u));
            }
            break;
        case EffectCommand::ReverseOffset:
            song.ApplyReverseOffset(chn, cell.param);
            break;
        default:
            break;
        }
        if (cell.volcmd == VolumeCommand::Offset && cell.IsNote() && cell.vol > 0 && chn.sample != nullptr)
        {
            song.ApplySampleOffset(chn, static_cast<uint32_t>(uint64_t(cell.vol) * 256));
        }
        // The advance below clears this count once it has moved the channel. When it returns early
        // the count stays, and RenderRemainingTicks tries it again.
        record.ticksToRender = ticks;
        budget.Spend(scan.AdvanceSamplePosition(c, framesPerTick, ticks));
    }
}

void Walk::RenderRemainingTicks()
{
    const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), kMaxPatternChannels);
    for (CHANNELINDEX c = 0; c < channels; c++)
    {
        // The ignore marker shares the field with real tick counts, so it must be ruled out before
        // the value is used as one.
        if (scan.channels[c].ticksToRender != ScanLengthState::kIgnore && scan.channels[c].ticksToRender != 0)
        {
            budget.Spend(scan.AdvanceSamplePosition(c, framesPerTick, scan.channels[c].ticksToRender));
        }
    }
}

} // namespace lengthsearch

// Moves one channel on by the given ticks and returns the number of steps taken, which callers
// charge to the walk's budget. An early return costs nothing and leaves the record as it was,
// including a pending increment change.
uint32_t ScanLengthState::AdvanceSamplePosition(uint16_t channel, uint32_t framesPerTick, uint32_t ticks)
{
    if (channel >= kMaxPatternChannels)
    {
        return 0;
    }
    ChannelRecord &record = channels[channel];
    PlaybackChannel &chn = state->channels[channel];
    // A zero period marks a stopped channel, but a note that has just started is let through by
    // its pending increment change.
    if (record.ticksToRender == kIgnore || ticks == 0 || chn.length == 0 || chn.sample == nullptr ||
        (chn.period == 0 && !record.incrementChanged))
    {
        return 0;
    }
    const bool porta = (chn.rowCell.command == EffectCommand::TonePortamento ||
                        chn.rowCell.command == EffectCommand::TonePortaVolSlide ||
                        chn.rowCell.volcmd == VolumeCommand::TonePortamento) &&
                       chn.portamentoTarget != 0 && chn.portamentoSpeed != 0;
    const bool fading = (chn.flags & ChannelFlag::NoteFade) && chn.instrument != nullptr;
    const bool pingPongNoRepeat = song.m_CompatFlags.Test(lengthsearch::ITPingPongNoRepeat);
    bool recompute = record.incrementChanged || chn.increment == 0;
    // The pitch changes from tick to tick only while a portamento slides towards its note: each of those ticks is a
    // step of its own. Once the pitch holds (from the start, or when the portamento arrives), the rest of the stretch
    // is one step.
    uint32_t steps = 0;
    for (uint32_t t = 0; t < ticks;)
    {
        // The first tick of a stretch never slides. From period 400 towards 350 at speed 20 over 6
        // ticks, the periods are 400, 380, 360 and 350; the last is held for the remaining 3
        // ticks, so 4 steps are counted.
        const bool sliding = porta && t > 0 && chn.period != chn.portamentoTarget;
        if (sliding)
        {
            // Limiting the step to the distance left keeps the slide from overshooting its target
            // and swinging around it.
            const int32_t step = std::min(std::abs(chn.portamentoTarget - chn.period), chn.portamentoSpeed);
            chn.period += chn.portamentoTarget > chn.period ? step : -step;
            recompute = true;
        }
        if (recompute)
        {
            chn.increment = lengthsearch::Increment(song, chn);
            recompute = false;
        }
        const bool holds = !porta || (t > 0 && !sliding) || chn.period == chn.portamentoTarget;
        const uint32_t stretch = holds ? ticks - t : 1;
        steps++;
        t += stretch;
        if (!lengthsearch::MovePosition(chn, uint64_t(framesPerTick) * stretch, pingPongNoRepeat))
        {
            lengthsearch::StopChannel(chn);
            break;
        }
    }
    if (fading)
    {
        // The fade covers the whole stretch at once: a fade-out of 256 over 6 ticks takes off
        // 3072. A level at or below that becomes zero, as the unsigned subtraction would wrap
        // around.
        const uint64_t fade = 2ull * chn.instrument->m_FadeOut * ticks;
        chn.fadeOutLevel = chn.fadeOutLevel > fade ? static_cast<uint32_t>(chn.fadeOutLevel - fade) : 0;
    }
    record.incrementChanged = false;
    record.ticksToRender = 0;
    return steps;
}
