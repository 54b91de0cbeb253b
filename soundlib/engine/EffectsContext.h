#pragma once

// What one pattern channel's pass of the effect engine carries from step to step within one tick, and the
// navigation the row collects across channels. Both live on the stack of RunEffectPass.

#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/Sndfile.h"

namespace effects
{
// Breaks, jumps and loops found on the row; a later channel overrides an earlier one.
struct RowNavigation
{
    uint32_t breakRow = CSoundFile::kNoRow;
    uint32_t loopRow = CSoundFile::kNoRow;
    uint32_t jumpOrder = CSoundFile::kNoRow;
};

struct ChannelTick
{
    CSoundFile &song;
    PlaybackState &state;
    RowNavigation &navigation;
    CHANNELINDEX channel;
    PlaybackChannel &chn;

    uint32_t tickInRow = 0; // tick within the current repetition of the row
    uint32_t startTick = 0; // the tick the row's note triggers on
    uint8_t note = 0;
    uint8_t instr = 0;
    VolumeCommand volcmd = VolumeCommand::None;
    uint8_t vol = 0;
    EffectCommand command = EffectCommand::None;
    uint32_t param = 0;
    bool porta = false;             // tone portamento on this row
    bool triggers = false;          // the note triggers on this tick
    bool dropEffectCommand = false; // the volume column took over the effect column's portamento

    ChannelTick(CSoundFile &s, RowNavigation &nav, CHANNELINDEX c)
        : song(s), state(s.m_PlayState), navigation(nav), channel(c), chn(s.m_PlayState.channels[c])
    {
    }

    bool Is(MODTYPE types) const { return (song.GetType() & types) != 0; }
    bool Flag(std::size_t flag) const { return song.m_CompatFlags.Test(flag); }
    bool RowFirstTick() const { return (song.m_SongFlags & SongFlag::FirstTick) != 0; }
    bool InstrumentMode() const { return song.GetNumInstruments() != 0; }
    bool ChannelMuted() const
    {
        return channel < kMaxPatternChannels && (song.m_ChannelSettings[channel].flags & ChannelSettings::FlagMute);
    }
};

// The steps of a channel's pass, in the order they run (Effects*.cpp).
void ControlPluginParameters(ChannelTick &tick);
// False when the rest of the channel's pass is skipped for this tick.
bool HandleRowSpecials(ChannelTick &tick);
void DecideTrigger(ChannelTick &tick);
void TriggerNote(ChannelTick &tick);
void RunVolumeColumn(ChannelTick &tick);
void RunEffectColumn(ChannelTick &tick);
void ApplyNavigation(CSoundFile &song, const RowNavigation &navigation);

// Playback and the length search share these two, so that the search goes wherever playback goes: a row's
// pattern-loop command on one channel (the loop state in `state`, the jump back in `navigation`) and where the
// row's breaks, jumps and loops send the position. A song flag is the caller's to set: the search runs beside the
// audio thread and must not write the song.
// The loop state of one channel: the row to jump back to, or kNoRow (CSoundFile::HandlePatternLoop on `state`).
uint32_t HandlePatternLoop(const CSoundFile &song, PlaybackState &state, PlaybackChannel &chn, uint32_t param);
void RunPatternLoopCommand(const CSoundFile &song, PlaybackState &state, RowNavigation &navigation,
                           CHANNELINDEX channel, uint32_t param);
struct NavigationOutcome
{
    bool jumped = false;                   // a break or jump: the next row is entered as after a break
    uint32_t loopRow = CSoundFile::kNoRow; // a pattern loop went back to this row of the current order
};
NavigationOutcome Navigate(const CSoundFile &song, PlaybackState &state, const Sequence &sequence,
                           const RowNavigation &navigation, bool singlePatternLoop);

// A tempo command's value (1/10000 BPM) on one tick of its row, as playback applies it: values below 32 BPM slide
// the tempo on every tick but a row's first, others set it on the first (or, with the flag, on every later) tick.
void ApplyTempoOnTick(const CSoundFile &song, PlaybackState &state, uint32_t tempo, bool rowFirstTick);
// One tick of a volume slide at the given speed (DigiBooster slides on the first tick at speed 1), and one tick of
// a global volume slide on `globalVolume`: the player's steps, which the length search runs on its own play state.
void SlideVolumeAtSpeed(const CSoundFile &song, PlaybackChannel &chn, uint32_t param, uint32_t speed);
void SlideGlobalVolumeOnTick(const CSoundFile &song, int32_t &globalVolume, uint32_t param, uint8_t &memory,
                             bool rowFirstTick);

// Shared small helpers.
const Sample *SampleForInstrumentNote(const CSoundFile &song, uint32_t instr, uint32_t note);
bool HasValidMidiChannel(const Instrument *instrument);
void ResetEnvelopes(PlaybackChannel &chn);
inline bool IsRealNote(uint32_t note)
{
    return note >= Notes::Min && note <= Notes::Max;
}
inline uint32_t Nibble(uint32_t param, bool high)
{
    return high ? (param >> 4) & 0x0F : param & 0x0F;
}
} // namespace effects
