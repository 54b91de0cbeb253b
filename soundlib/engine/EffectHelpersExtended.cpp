// The extended commands: Exy of MOD and XM, Sxy of S3M and IT, and the channel modes of S9x.

#include "soundlib/engine/EffectHelpersTables.h"
#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
// The song's own record of the sample a channel plays, for the commands that change it.
Sample *SongSample(CSoundFile &song, const Sample *sample)
{
    // The channel holds a const pointer, so its index in m_Samples is worked out to reach the
    // writable record. A pointer outside that array gives null, which callers have to check before
    // they write.
    if (sample < song.m_Samples.data() || sample >= song.m_Samples.data() + song.m_Samples.size())
    {
        return nullptr;
    }
    return &song.m_Samples[static_cast<std::size_t>(sample - song.m_Samples.data())];
}

void SetEnvelope(EnvelopeState &envelope, bool on)
{
    envelope.flags = on ? (envelope.flags | EnvelopeFlag::On) : (envelope.flags & ~EnvelopeFlag::On);
}

// Applies E5x in one of three scales. The Amiga formats read the nibble as signed, so 7 gives 112,
// 8 gives -128 and 15 gives -16. The last branch centres it on 8 instead: 0 gives -128, 8 gives 0
// and 15 gives 112. Outside the Amiga formats, a row without a real note changes nothing.
void ModFinetune(CSoundFile &song, PlaybackChannel &chn, uint32_t y)
{
    const bool realNote = IsRealNote(chn.rowCell.note);
    if (song.GetType() & EF::AmigaFinetune)
    {
        chn.finetune = static_cast<int8_t>(y << 4);
    }
    else if (realNote && song.GetType() == MOD_TYPE_MTM)
    {
        if (Sample *sample = SongSample(song, chn.sample))
        {
            // MTM keeps the raw nibble in the sample as well as in the channel, so the value
            // outlasts this note.
            sample->m_Finetune = static_cast<int8_t>(y);
            sample->m_Flags |= SampleFlag::Modified; // the change shows before the song is saved
        }
        chn.finetune = static_cast<int32_t>(y);
    }
    else if (realNote)
    {
        chn.finetune = (static_cast<int32_t>(y) - 8) * 16;
    }
    // Without a note on the row the sounding pitch stays as it is, even where the Amiga branch has
    // already stored a new finetune.
    if (chn.period != 0 && realNote)
    {
        chn.period = static_cast<int32_t>(song.NoteToPeriod(chn.note, chn.finetune, uint32_t(chn.c5Rate)));
    }
}

void S3MFinetune(CSoundFile &song, PlaybackChannel &chn, uint32_t y)
{
    if (song.GetType() == MOD_TYPE_669)
    {
        // Counts from the sample's own rate and not from the channel's current one, so repeated
        // commands don't add up. With a sample rate of 8000, y = 3 gives 8240 each time. This
        // branch returns without recomputing the period.
        const int32_t base = chn.sample != nullptr ? int32_t(chn.sample->m_C5Rate) : 0;
        chn.c5Rate = int32_t(80 * y) + base;
        return;
    }
    chn.c5Rate = EffectTables::S3MFinetuneRates[y & 0x0F];
    chn.finetune = static_cast<int8_t>(y << 4);
    // Unlike ModFinetune, this retunes a note that is already sounding, with no new note needed on
    // the row.
    if (chn.period != 0)
    {
        chn.period = static_cast<int32_t>(song.NoteToPeriod(chn.note, chn.finetune, uint32_t(chn.c5Rate)));
    }
}

// Turns a waveform nibble into the stored type, and formats differ on values above 3. For y = 5,
// S3M masks it to 1, the IT-compatible mode falls back to 0, and the rest keep 5.
uint8_t Waveform(const CSoundFile &song, uint32_t y)
{
    if (song.GetType() == MOD_TYPE_S3M)
    {
        return static_cast<uint8_t>(y & 3);
    }
    if (song.m_CompatFlags.Test(EC::ITVibratoTremoloPanbrello))
    {
        return static_cast<uint8_t>(y < 4 ? y : 0);
    }
    return static_cast<uint8_t>(y & 7);
}

// S70..S72: what happens to the notes this channel left playing in the background.
void PastNoteAction(CSoundFile &song, CHANNELINDEX channel, uint32_t action)
{
    PlaybackState &state = song.m_PlayState;
    // Background voices sit after the pattern channels, so the search starts at GetNumChannels.
    for (uint32_t v = song.GetNumChannels(); v < kMaxPlaybackChannels; v++)
    {
        PlaybackChannel &voice = state.channels[v];
        // parentChannel counts from one, with zero for a voice that has no parent; hence the + 1
        // on the zero-based channel.
        if (voice.parentChannel != channel + 1u)
        {
            continue;
        }
        const CHANNELINDEX index = static_cast<CHANNELINDEX>(v);
        if (action == 0)
        {
            voice.flags |= ChannelFlag::NoteFade;
            // A level of zero leaves nothing to fade, so the voice is silenced. Action 2 sets the
            // same flag but keeps the level, and the voice fades from where it is.
            voice.fadeOutLevel = 0;
            song.EffectOPLCut(index);
        }
        else if (action == 1)
        {
            song.ReleaseNote(voice);
            song.EffectOPLKeyOff(index);
        }
        else
        {
            voice.flags |= ChannelFlag::NoteFade;
            song.EffectOPLKeyOff(index);
        }
        // A plugin instrument gets its note-off for all three actions, as the fade flags above act
        // only on the voice's own state.
        if (voice.instrument != nullptr && voice.instrument->m_MixPlugin != 0)
        {
            song.EffectPluginNoteOff(voice.instrument->m_MixPlugin, voice.GetPluginNote(false), index);
        }
    }
}

void InstrumentControl(CSoundFile &song, CHANNELINDEX channel, uint32_t y)
{
    PlaybackChannel &chn = song.m_PlayState.channels[channel];
    switch (y)
    {
    case 0x0:
    case 0x1:
    case 0x2:
        PastNoteAction(song, channel, y);
        break;
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
        // Maps S73..S76 to the actions 0..3. This changes only what the channel stores for later
        // notes, while S70..S72 act on voices already playing.
        chn.newNoteAction = static_cast<uint8_t>(y - 3);
        break;
    case 0x7:
    case 0x8:
        SetEnvelope(chn.volumeEnvelope, y == 0x8);
        break;
    case 0x9:
    case 0xA:
        SetEnvelope(chn.panningEnvelope, y == 0xA);
        break;
    case 0xB:
    case 0xC:
        SetEnvelope(chn.pitchEnvelope, y == 0xC);
        break;
    case 0xD:
    case 0xE:
        if (song.GetType() == MOD_TYPE_NATIVE)
        {
            // Both values switch the envelope on; they differ in what it drives. SE as y selects
            // the filter and D clears that choice, leaving pitch.
            SetEnvelope(chn.pitchEnvelope, true);
            chn.pitchEnvelope.flags = y == 0xE ? (chn.pitchEnvelope.flags | EnvelopeFlag::Filter)
                                               : (chn.pitchEnvelope.flags & ~EnvelopeFlag::Filter);
        }
        break;
    default:
        break;
    }
}

// Schedules the cut for tick y. Zero is the special case: S3M drops the command, the IT-like
// formats treat it as tick 1, and other formats pass the zero on.
void NoteCut(CSoundFile &song, CHANNELINDEX channel, uint32_t y)
{
    const bool s3m = song.GetType() == MOD_TYPE_S3M;
    if (y == 0)
    {
        if (s3m)
        {
            return; // Scream Tracker ignores SC0
        }
        if (song.GetType() & EF::ITLike)
        {
            y = 1;
        }
    }
    song.ScheduleNoteCut(channel, y, song.m_CompatFlags.Test(EC::NoteCutReallyStops) || s3m);
}
} // namespace

// Splits the parameter into a command (high nibble) and its value y (low nibble). Commands that
// must act once per row test rowFirstTick here; the fine pitch slides have no test because
// FineStep checks the channel's own firstTick.
void CSoundFile::RunModExtendedCommand(CHANNELINDEX channel, uint32_t param)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    const uint32_t y = param & 0x0F;
    const bool rowFirstTick = m_SongFlags & SongFlag::FirstTick;
    const bool xmLike = GetType() & EF::XMLike;
    switch ((param >> 4) & 0x0F)
    {
    case 0x0:
        // The filter is switched for the whole song, so the flag goes to every pattern channel and
        // not just the one with the command. The low bit is inverted: E00 turns it on, E01 off.
        for (CHANNELINDEX c = 0; c < std::min<CHANNELINDEX>(GetNumChannels(), kMaxPatternChannels); c++)
        {
            uint32_t &flags = m_PlayState.channels[c].flags;
            flags = (y & 1) ? (flags & ~ChannelFlag::AmigaFilter) : (flags | ChannelFlag::AmigaFilter);
        }
        break;
    case 0x1:
        // A zero asks for the remembered step, which only the XM-like formats recall here. Others
        // skip the call.
        if (y != 0 || xmLike)
        {
            FineSlidePitchUp(chn, y);
        }
        break;
    case 0x2:
        if (y != 0 || xmLike)
        {
            FineSlidePitchDown(chn, y);
        }
        break;
    case 0x3:
        chn.flags = y ? (chn.flags | ChannelFlag::Glissando) : (chn.flags & ~ChannelFlag::Glissando);
        break;
    case 0x4:
        chn.vibratoType = static_cast<uint8_t>(y & 7);
        break;
    case 0x5:
        if (rowFirstTick)
        {
            ModFinetune(*this, chn, y);
        }
        break;
    case 0x7:
        chn.tremoloType = static_cast<uint8_t>(y & 7);
        break;
    case 0x8:
        if (rowFirstTick)
        {
            SetChannelPanning(chn, y, 4);
        }
        break;
    case 0x9:
        RetriggerNote(channel, y, 0);
        break;
    case 0xA:
        if (y != 0 || xmLike)
        {
            FineVolumeStepUp(chn, y, false);
        }
        break;
    case 0xB:
        if (y != 0 || xmLike)
        {
            FineVolumeStepDown(chn, y, false);
        }
        break;
    case 0xC:
        ScheduleNoteCut(channel, y, false);
        break;
    case 0xF:
        if (GetType() == MOD_TYPE_MOD)
        {
            // Stored before the step below because StepInvertLoop reads the speed from the
            // channel; EF0 therefore stops the effect at once.
            chn.invertLoopSpeed = static_cast<uint8_t>(y);
            if (rowFirstTick)
            {
                StepInvertLoop(chn);
            }
        }
        else
        {
            chn.activeMacro = static_cast<uint8_t>(y);
        }
        break;
    default:
        break; // 6, D and E shape the row and are handled before the note triggers
    }
}

// Same nibble split as RunModExtendedCommand, but several values are read differently by S3M and
// IT, so the format or a compatibility flag picks the meaning inside the cases.
void CSoundFile::RunS3MExtendedCommand(CHANNELINDEX channel, uint32_t param)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    const uint32_t y = param & 0x0F;
    const bool rowFirstTick = m_SongFlags & SongFlag::FirstTick;
    switch ((param >> 4) & 0x0F)
    {
    case 0x1:
        chn.flags = y ? (chn.flags | ChannelFlag::Glissando) : (chn.flags & ~ChannelFlag::Glissando);
        break;
    case 0x2:
        if (rowFirstTick)
        {
            S3MFinetune(*this, chn, y);
        }
        break;
    case 0x3:
        chn.vibratoType = Waveform(*this, y);
        break;
    case 0x4:
        chn.tremoloType = Waveform(*this, y);
        break;
    case 0x5:
        if (m_CompatFlags.Test(EC::ITVibratoTremoloPanbrello))
        {
            // Only the IT-compatible mode restarts the wave when its type is set; otherwise the
            // phase runs on under the new shape.
            chn.panbrelloPhase = 0;
            chn.panbrelloType = static_cast<uint8_t>(y < 4 ? y : 0);
        }
        else
        {
            chn.panbrelloType = static_cast<uint8_t>(y & 7);
        }
        break;
    case 0x6:
        if (rowFirstTick && m_PlayState.tickCount == 0)
        {
            // Added and not assigned, so S6x commands in several channels of a row combine: S62
            // and S63 give five extra ticks. The test for tick 0 keeps later ticks from adding
            // them again.
            m_PlayState.fineDelayTicks += y;
        }
        break;
    case 0x7:
        if (rowFirstTick)
        {
            InstrumentControl(*this, channel, y);
        }
        break;
    case 0x8:
        if (rowFirstTick)
        {
            SetChannelPanning(chn, y, 4);
        }
        break;
    case 0x9:
        RunChannelModeCommand(chn, y);
        break;
    case 0xA:
        if (rowFirstTick)
        {
            // The memory is set even when the jump below is refused, so a later offset command can
            // still use it.
            chn.highOffsetMemory = static_cast<uint8_t>(y);
            const uint64_t position = uint64_t(y) * 65536u;
            // SA2 stands for frame 131072. The jump needs a real note on the row and a target
            // inside the sample; otherwise the position is left alone.
            if (!m_CompatFlags.Test(EC::HighOffsetWithoutOffset) && IsRealNote(chn.rowCell.note) &&
                position < chn.length)
            {
                chn.position = int64_t(position) << 32;
            }
        }
        break;
    case 0xC:
        NoteCut(*this, channel, y);
        break;
    case 0xF:
        if (GetType() != MOD_TYPE_S3M)
        {
            chn.activeMacro = static_cast<uint8_t>(y);
        }
        break;
    default:
        break; // 0 does nothing; B, D and E shape the row and are handled before the note triggers
    }
}

// Runs S9x, and RunS3MExtendedCommand leaves the first-tick test to it. Values 0, 1, 8, 9, E and F
// change this channel, while A to D change song flags and so reach beyond it.
void CSoundFile::RunChannelModeCommand(PlaybackChannel &chn, uint32_t param)
{
    if (!(m_SongFlags & SongFlag::FirstTick))
    {
        return;
    }
    switch (param & 0x0F)
    {
    case 0x0:
        chn.flags &= ~ChannelFlag::Surround;
        break;
    case 0x1:
        chn.flags |= ChannelFlag::Surround;
        chn.pan = 128;
        break;
    case 0x8:
        // The two reverb flags exclude each other, so setting one has to clear the other.
        chn.flags |= ChannelFlag::NoReverb;
        chn.flags &= ~ChannelFlag::ForceReverb;
        break;
    case 0x9:
        chn.flags |= ChannelFlag::ForceReverb;
        chn.flags &= ~ChannelFlag::NoReverb;
        break;
    case 0xA:
        m_SongFlags &= ~SongFlag::SurroundPanning;
        break;
    case 0xB:
        m_SongFlags |= SongFlag::SurroundPanning;
        break;
    case 0xC:
        m_SongFlags &= ~SongFlag::KeepChannelFilters;
        break;
    case 0xD:
        m_SongFlags |= SongFlag::KeepChannelFilters;
        break;
    case 0xE:
        chn.flags &= ~ChannelFlag::Backwards;
        break;
    case 0xF:
        // Playing backwards from frame 0 would end at once, so the position moves to the end
        // first. A looped sample with no new note on the row is left at 0, and a sample already
        // under way turns round where it is.
        if (chn.position == 0 && chn.length != 0 && (IsRealNote(chn.rowCell.note) || !(chn.flags & ChannelFlag::Loop)))
        {
            // The full fraction places the position just below the length: for 100 frames it is a
            // hair under 100, still inside frame 99.
            chn.position = (int64_t(chn.length - 1) << 32) | 0xFFFFFFFFLL;
        }
        chn.flags |= ChannelFlag::Backwards;
        break;
    default:
        break;
    }
}

// Advances the invert-loop effect by one step. A per-speed amount builds up in invertLoopDelay,
// and once it reaches 128 the next byte of the loop is inverted in the song's sample data.
void CSoundFile::StepInvertLoop(PlaybackChannel &chn)
{
    if (GetType() != MOD_TYPE_MOD || chn.invertLoopSpeed == 0)
    {
        return;
    }
    Sample *sample = SongSample(*this, chn.sample);
    // The write further down relies on these tests: they ensure there is data, that it is 8-bit,
    // and that the loop is non-empty and lies within the sample.
    if (sample == nullptr || !sample->HasData() || !(sample->m_Flags & SampleFlag::Loop) ||
        (sample->m_Flags & SampleFlag::SixteenBit) || sample->m_LoopEnd <= sample->m_LoopStart ||
        sample->m_LoopEnd > sample->m_Length)
    {
        return;
    }
    chn.invertLoopDelay =
        static_cast<uint8_t>(chn.invertLoopDelay + EffectTables::InvertLoopSpeeds[chn.invertLoopSpeed & 0x0F]);
    if (chn.invertLoopDelay < 128)
    {
        return;
    }
    chn.invertLoopDelay = 0;
    const uint32_t loopLength = sample->m_LoopEnd - sample->m_LoopStart;
    // The offset moves before it is used, so from 0 the first byte inverted is the second of the
    // loop. With a loop of 32 bytes it runs 1 to 31, then 0.
    if (++chn.invertLoopOffset >= loopLength)
    {
        chn.invertLoopOffset = 0;
    }
    // ProTracker's "funk repeat" really rewrites the sample; songs rely on it, so it stays, but the sample is
    // marked so that the change is visible before the song is saved.
    int8_t &value = sample->GetSample8()[sample->m_LoopStart + chn.invertLoopOffset];
    // Inverting all bits turns 10 into -11, and a second pass over the loop turns it back.
    value = static_cast<int8_t>(~value);
    sample->m_Flags |= SampleFlag::Modified;
    sample->PrepareLoops(m_CompatFlags);
}

// Writes one parameter into the memory of many effects, for formats where they share it. Tremolo
// needs it split: 0x84 gives speed 8 and depth 16.
void CSoundFile::ShareEffectMemory(PlaybackChannel &chn, uint32_t param) const
{
    const uint8_t value = static_cast<uint8_t>(param);
    chn.volumeSlideMemory = chn.portaUpMemory = chn.portaDownMemory = value;
    chn.tremorParam = chn.arpeggioParam = value;
    chn.retriggerParam = value;
    chn.tremoloDepth = static_cast<uint8_t>(4 * (value & 0x0F));
    chn.tremoloSpeed = static_cast<uint8_t>(value >> 4);
}

// Mirrors a pitch slide as a pitch bend for plugin instruments. The amount is positive for up, and
// its size is the effect parameter. SlidePitch calls this on every tick, so the choice of ticks is
// made here.
void CSoundFile::SendPluginPitchSlide(CHANNELINDEX channel, int32_t amount, bool fineAllowed)
{
    const PlaybackChannel &chn = m_PlayState.channels[channel];
    const bool oldPitchWheel = m_CompatFlags.Test(EC::OldPitchWheel);
    const int32_t magnitude = amount < 0 ? -amount : amount;
    int32_t bend = 0;
    if (fineAllowed && magnitude >= 0xE0 && !oldPitchWheel)
    {
        if (!chn.firstTick)
        {
            return;
        }
        // A fine slide bends once, on the first tick: 0xF3 gives 12 and the extra-fine 0xE3 gives
        // 3.
        bend = (magnitude & 0x0F) * (magnitude >= 0xF0 ? 4 : 1);
        bend = amount < 0 ? -bend : bend;
    }
    else
    {
        // A regular slide skips the first tick, as the period slide usually does. The old pitch
        // wheel mode bends on that tick too and treats fine values as regular ones.
        if (chn.firstTick && !oldPitchWheel)
        {
            return;
        }
        bend = 4 * amount;
    }
    const Instrument *instrument = chn.instrument;
    if (bend == 0 || (chn.flags & ChannelFlag::Mute) || !HasValidMidiChannel(instrument))
    {
        return;
    }
    // Plugin numbers count from one; zero means the instrument has none.
    if (instrument->m_MixPlugin >= 1 && instrument->m_MixPlugin <= kMaxMixPlugins)
    {
        EffectPluginPitchBend(instrument->m_MixPlugin, bend, instrument->m_MidiPitchWheelDepth, channel);
    }
}

// Finds the one-based plugin of a channel, with 0 for none. A background voice has no settings of
// its own and takes its parent's: parentChannel 3 reads m_ChannelSettings[2].
uint32_t CSoundFile::ChannelPluginIndex(CHANNELINDEX channel, bool respectMute) const
{
    if (channel >= kMaxPlaybackChannels)
    {
        return 0;
    }
    const PlaybackChannel &chn = m_PlayState.channels[channel];
    if ((respectMute && (chn.flags & ChannelFlag::Mute)) || (chn.flags & ChannelFlag::BypassPlugins))
    {
        return 0;
    }
    uint32_t pattern = channel;
    if (channel >= GetNumChannels())
    {
        if (chn.parentChannel == 0)
        {
            return 0;
        }
        pattern = chn.parentChannel - 1u;
    }
    return pattern < kMaxPatternChannels ? m_ChannelSettings[pattern].mixPlugin : 0;
}
