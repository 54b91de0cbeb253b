// The row-level commands that decide the shape of a channel's row before anything triggers: note delay and
// cut, pattern loop and pattern delay.

#include "soundlib/engine/EffectsContext.h"

#include <algorithm>

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
// SDx / EDx. False when the channel's row is skipped.
bool HandleNoteDelay(ChannelTick &tick, uint32_t delay)
{
    // A zero delay becomes 1 in the IT-like formats, skips the channel in S3M and stays 0
    // elsewhere, so the note then starts on the first tick.
    if (delay == 0)
    {
        if (tick.Is(EF::ITLike))
        {
            delay = 1;
        }
        else if (tick.Is(MOD_TYPE_S3M))
        {
            return false; // Scream Tracker ignores the whole channel on SD0
        }
    }
    tick.startTick = delay;
    // A delay this long never comes due: at speed 6 without fine delay the ticks are 0 to 5, so a
    // delay of 6 is too late. The instrument number is still stored, and StartRowNote applies it
    // to a later note that has no number of its own.
    if (tick.Flag(EC::LateDelayQueuesInstrument) && delay >= tick.state.speed + tick.state.fineDelayTicks)
    {
        if (tick.instr != 0)
        {
            tick.chn.newInstrument = tick.instr;
        }
        return false;
    }
    return true;
}

void HandlePatternDelay(ChannelTick &tick, uint32_t param)
{
    PlaybackState &state = tick.state;
    if (tick.Is(EF::S3MITLike) && state.patternDelayRows != 0)
    {
        return; // only the first delay of the row counts
    }
    const uint32_t rows = param & 0x0F;
    if (rows == 0 && tick.Is(MOD_TYPE_S3M))
    {
        return;
    }
    // Stored one higher than the parameter, so 0 can mean that no delay was set: a parameter of 3
    // stores 4. Outside S3M a parameter of 0 stores 1, which in IT also blocks later delays on the
    // row.
    state.patternDelayRows = rows + 1;
}

bool HandleExtended(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    // The recalled value is written back to the tick, so later steps see the real command. Other
    // formats store every parameter, zero included, and recall nothing here.
    if (tick.Is(EF::S3MITLike) && tick.param == 0)
    {
        tick.param = chn.extendedCommandMemory;
    }
    else
    {
        chn.extendedCommandMemory = static_cast<uint8_t>(tick.param);
    }
    const uint32_t x = Nibble(tick.param, true);
    if (x == 0xD)
    {
        return HandleNoteDelay(tick, Nibble(tick.param, false));
    }
    // The note delay above must be worked out on every tick, because a ChannelTick starts out with
    // startTick 0. Loops and pattern delays count once per row and so stop here on later ticks.
    if (!tick.RowFirstTick())
    {
        return true;
    }
    const bool loop = tick.command == EffectCommand::ModExtended ? x == 0x6 : x == 0xB;
    if (loop)
    {
        RunPatternLoopCommand(tick.song, tick.state, tick.navigation, tick.channel, tick.param);
    }
    else if (x == 0xE)
    {
        HandlePatternDelay(tick, tick.param);
    }
    return true;
}
} // namespace

namespace effects
{
void RunPatternLoopCommand(const CSoundFile &song, PlaybackState &state, RowNavigation &navigation,
                           CHANNELINDEX channel, uint32_t param)
{
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    if (compat.Test(EC::NoEffectsOnMutedChannels) && channel < kMaxPatternChannels &&
        (song.m_ChannelSettings[channel].flags & ChannelSettings::FlagMute))
    {
        return;
    }
    PlaybackChannel &chn = state.channels[channel];
    const uint32_t loopRow = HandlePatternLoop(song, state, chn, param & 0x0F);
    if (loopRow != CSoundFile::kNoRow)
    {
        navigation.loopRow = loopRow;
        // A break found earlier on the row would otherwise compete with the loop, so it is pointed
        // at the loop's row.
        if (compat.Test(EC::BreakOrJumpEndsE6xLoop) && navigation.breakRow != CSoundFile::kNoRow)
        {
            navigation.breakRow = loopRow;
        }
        if (compat.Test(EC::BreakRightOfLoopEndsLoop))
        {
            navigation.jumpOrder = CSoundFile::kNoRow;
        }
    }
    if (song.GetType() == MOD_TYPE_S3M)
    {
        // Scream Tracker keeps one loop for the whole song.
        const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), kMaxPatternChannels);
        for (CHANNELINDEX c = 0; c < channels; c++)
        {
            state.channels[c].patternLoopRow = chn.patternLoopRow;
            state.channels[c].patternLoopCount = chn.patternLoopCount;
        }
    }
}

bool HandleRowSpecials(ChannelTick &tick)
{
    if (tick.volcmd == VolumeCommand::DelayCut)
    {
        tick.volcmd = VolumeCommand::None; // this volume command does nothing
    }
    if (tick.command == EffectCommand::DelayCut)
    {
        // With parameter 0x32 the note starts on tick 3 and is cut on tick 3 + 2 = 5.
        tick.startTick = Nibble(tick.param, true);
        tick.song.ScheduleNoteCut(tick.channel, tick.startTick + Nibble(tick.param, false),
                                  tick.Flag(EC::NoteCutReallyStops));
    }
    else if (tick.command == EffectCommand::ModExtended || tick.command == EffectCommand::S3MExtended)
    {
        if (!HandleExtended(tick))
        {
            return false;
        }
    }
    // HandleExtended has already taken this command for a note delay, so the start tick is put
    // back to 0. The parameter 0xD3 becomes 0x93 for the effect column.
    if (tick.Is(MOD_TYPE_MTM) && tick.command == EffectCommand::ModExtended && Nibble(tick.param, true) == 0xD)
    {
        // MultiTracker plays EDx as a retrigger.
        tick.param = 0x90 | Nibble(tick.param, false);
        tick.startTick = 0;
    }
    if (tick.Flag(EC::DelayedNoteOffPanningIgnored) && tick.startTick > 0 && tick.note == Notes::KeyOff &&
        tick.volcmd == VolumeCommand::Panning)
    {
        tick.volcmd = VolumeCommand::None;
    }
    return true;
}
} // namespace effects
