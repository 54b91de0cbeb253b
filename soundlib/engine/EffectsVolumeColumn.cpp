// The volume column's commands after the trigger tick (Volume and Panning act in the trigger steps).

#include "soundlib/engine/EffectsContext.h"

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
// With a delay of 3 at speed 6 and an instrument number, the FastTracker rule runs the column on
// ticks 1, 2, 4 and 5. Without a number tick 3 is included too, except for tone portamento.
// TriggerNote runs earlier in the pass and may have cleared tick.instr by then.
bool VolumeColumnRunsNow(const ChannelTick &tick)
{
    const uint32_t tickCount = tick.state.tickCount;
    if (tick.Flag(EC::FT2VolColDelay) && tick.startTick > 0)
    {
        // FastTracker II runs the volume column of a delayed note on the other ticks only.
        return tickCount != 0 &&
               (tickCount != tick.startTick || (tick.instr == 0 && tick.volcmd != VolumeCommand::TonePortamento));
    }
    return tickCount >= tick.startTick;
}

// False when the command is dropped for this tick.
bool ApplyVolumeColumnMemory(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    if (tick.Flag(EC::NoVolColMemory))
    {
        // Without memory a zero parameter drops the command, except for vibrato depth, where it is
        // passed on as a depth of 0.
        if (tick.vol != 0 || tick.volcmd == VolumeCommand::VibratoDepth)
        {
            return true;
        }
        if (tick.volcmd == VolumeCommand::PanSlideLeft && !tick.RowFirstTick())
        {
            // A zero slide to the left jumps fully left on the ticks after the row's first,
            // instead of doing nothing.
            chn.pan = 0;
        }
        return false;
    }
    if (tick.Flag(EC::VolColSharesEffectMemory))
    {
        // Zero is passed through here; the commands deal with it themselves, as VolumeSlide does.
        return true;
    }
    // One memory serves all the commands that get here: a slide of 5 followed by a different
    // command with 0 runs that command with 5.
    if (tick.vol == 0)
    {
        tick.vol = chn.volumeColumnMemory;
    }
    else
    {
        chn.volumeColumnMemory = tick.vol;
    }
    return true;
}

void VolumeSlide(ChannelTick &tick, bool up)
{
    uint32_t value = tick.vol;
    PlaybackChannel &chn = tick.chn;
    if (tick.Flag(EC::VolColSharesEffectMemory))
    {
        if (value == 0)
        {
            value = chn.volumeColumnMemory;
            if (value == 0)
            {
                return;
            }
        }
        else
        {
            chn.volumeColumnMemory = static_cast<uint8_t>(value);
        }
    }
    // SlideVolume takes an effect-style parameter with the upward speed in the high nibble: 3
    // becomes 0x30 for up and stays 0x03 for down.
    tick.song.SlideVolume(chn, up ? value * 16 : value);
}

void FineVolume(ChannelTick &tick, bool up)
{
    const bool shared = tick.Flag(EC::VolColSharesEffectMemory);
    // With shared memory the step is taken once, on the start tick; otherwise the call is made on
    // every tick the column runs.
    if (shared && tick.state.tickCount != tick.startTick)
    {
        return;
    }
    if (up)
    {
        tick.song.FineVolumeStepUp(tick.chn, tick.vol, shared);
    }
    else
    {
        tick.song.FineVolumeStepDown(tick.chn, tick.vol, shared);
    }
}

void VolumeColumnOffset(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    // The offset belongs to a note that starts on this tick, so other ticks leave the position
    // alone. Values 1 to 9 pick cue points 0 to 8 and store them, 0 repeats the stored offset, and
    // larger values are ignored.
    if (!tick.triggers || chn.sample == nullptr || tick.vol > 9)
    {
        return;
    }
    if (tick.vol != 0)
    {
        chn.offsetMemory = chn.sample->m_CuePoints[tick.vol - 1];
    }
    tick.song.ApplySampleOffset(chn, chn.offsetMemory);
}
} // namespace

namespace effects
{
void RunVolumeColumn(ChannelTick &tick)
{
    // The memory test must come last: it writes the channel's memory, which a tick that does not
    // run the column must not do. The comparison relies on the enumerators up to Panning being the
    // ones that need no work here.
    if (tick.volcmd <= VolumeCommand::Panning || !VolumeColumnRunsNow(tick) || !ApplyVolumeColumnMemory(tick))
    {
        return;
    }
    CSoundFile &song = tick.song;
    PlaybackChannel &chn = tick.chn;
    const uint32_t vol = tick.vol;
    switch (tick.volcmd)
    {
    case VolumeCommand::VolSlideUp:
        VolumeSlide(tick, true);
        break;
    case VolumeCommand::VolSlideDown:
        VolumeSlide(tick, false);
        break;
    case VolumeCommand::FineVolUp:
        FineVolume(tick, true);
        break;
    case VolumeCommand::FineVolDown:
        FineVolume(tick, false);
        break;
    case VolumeCommand::VibratoSpeed:
        if (tick.Flag(EC::VolColVibratoSpeedOnly))
        {
            chn.vibratoSpeed = static_cast<uint8_t>(vol & 0x0F);
        }
        else
        {
            // The speed goes into the high nibble and leaves the depth nibble 0; the VibratoDepth
            // case passes the low nibble instead.
            song.SetVibratoParameters(chn, vol * 16);
        }
        break;
    case VolumeCommand::VibratoDepth:
        song.SetVibratoParameters(chn, vol);
        break;
    case VolumeCommand::PanSlideLeft:
        song.SlidePanning(chn, vol, !tick.Flag(EC::NoVolColMemory));
        break;
    case VolumeCommand::PanSlideRight:
        song.SlidePanning(chn, vol * 16, !tick.Flag(EC::NoVolColMemory));
        break;
    case VolumeCommand::TonePortamento:
    {
        // Works on a copy, because tick.vol may hold a recalled value that must not end up in the
        // channel's row cell. The drop flag is left in the tick for the effect column, which runs
        // next.
        PatternCell cell = chn.rowCell;
        cell.vol = tick.vol;
        const CSoundFile::VolumeColumnPorta porta = song.VolumeColumnPortaSpeed(cell, tick.startTick);
        tick.dropEffectCommand = porta.dropEffectCommand;
        song.SlideToNote(chn, porta.speed);
        break;
    }
    case VolumeCommand::PortaUp:
        song.SlidePitchUp(tick.channel, vol * 4, tick.Flag(EC::VolColPortaNeverFine));
        break;
    case VolumeCommand::PortaDown:
        song.SlidePitchDown(tick.channel, vol * 4, tick.Flag(EC::VolColPortaNeverFine));
        break;
    case VolumeCommand::Offset:
        VolumeColumnOffset(tick);
        break;
    default:
        break;
    }
}
} // namespace effects
