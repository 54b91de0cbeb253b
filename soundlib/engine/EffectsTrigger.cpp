// The trigger steps of a channel's row: which note and instrument number survive, which sample settings are
// reloaded, and then the instrument and note operations of note triggering.

#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
// Bit in a sample's flags: when set, the sample's own volume is not loaded into the channel.
constexpr uint16_t kIgnoreDefaultVolume = 0x8000;

// Decisions that TriggerNote makes up front and its helpers revise before the instrument and note
// are applied.
struct TriggerState
{
    // The row has an instrument number but no note.
    bool instrumentOnly = false;
    // Reload the volume even if the row has a note, and the sample's panning as well.
    bool reloadSampleSettings = false;
    // Lets a lone instrument number survive HandleLoneInstrument, so that ApplyRowInstrument still
    // runs for it.
    bool keepInstrument = false;
};

// Slots count from 1. Zero and numbers past the song's instruments give null, so a row's raw
// number can be passed in.
const Instrument *InstrumentAt(const CSoundFile &song, uint32_t instr)
{
    return (instr >= 1 && instr < kMaxInstruments && instr <= song.GetNumInstruments()) ? song.m_Instruments[instr]
                                                                                        : nullptr;
}

void DropOutOfRangeNotes(ChannelTick &tick)
{
    CSoundFile &song = tick.song;
    if (tick.Flag(EC::IgnoreOutOfRangeTransposedNotes))
    {
        if (!IsRealNote(tick.note))
        {
            return;
        }
        int32_t transpose = tick.chn.transpose;
        // The row's instrument brings its own transpose, which the channel does not hold yet at
        // this point. Under portamento, or without a number, the channel's current transpose
        // counts.
        if (tick.instr != 0 && !tick.porta)
        {
            const Sample *sample = SampleForInstrumentNote(song, tick.instr, tick.note);
            transpose = sample != nullptr ? sample->m_Transpose : 0;
        }
        const int32_t transposed = int32_t(tick.note) + transpose;
        // Note 100 with transpose 31 gives 131 and is kept; with transpose 32 it gives 132 and is
        // dropped.
        if (transposed < 12 || transposed > 131)
        {
            tick.note = Notes::None;
        }
        return;
    }
    const bool impulseLike = tick.Is(MOD_TYPE_IT | MOD_TYPE_J2B | MOD_TYPE_NATIVE) && tick.InstrumentMode();
    // A row without a number is checked against the channel's previous instrument. Key-offs and
    // other special notes pass, so they can still end a sounding note.
    if (impulseLike && (tick.note == Notes::None || IsRealNote(tick.note)))
    {
        const uint32_t instr = tick.instr != 0 ? tick.instr : tick.chn.oldInstrument;
        if (InstrumentAt(song, instr) == nullptr)
        {
            tick.note = tick.instr = 0;
        }
    }
}

// FastTracker II: a key-off cuts a note without volume envelope; delayed notes without a note retrigger.
void HandleXMNoteSpecials(ChannelTick &tick, TriggerState &trigger)
{
    PlaybackChannel &chn = tick.chn;
    if (tick.note == Notes::KeyOff)
    {
        const bool envelope =
            chn.instrument != nullptr && (chn.instrument->m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
        const bool ft2Exception =
            tick.Flag(EC::FT2KeyOff) &&
            (tick.instr != 0 || tick.volcmd == VolumeCommand::Volume || tick.command == EffectCommand::SetVolume);
        if (!envelope && !ft2Exception)
        {
            // The key-off is used up here: with the note and number cleared, neither
            // ApplyRowInstrument nor StartRowNote runs for it. Clearing instrumentOnly also keeps
            // HandleLoneInstrument from restarting the envelopes.
            chn.volume = 0;
            chn.flags |= ChannelFlag::FastVolumeRamp;
            if (tick.RowFirstTick() && tick.Flag(EC::FT2NoteOffFade))
            {
                chn.flags |= ChannelFlag::NoteFade;
            }
            tick.note = tick.instr = 0;
            trigger.instrumentOnly = false;
        }
        return;
    }
    // Triggering on a tick other than the row's first means the note was delayed; the rest applies
    // to that case alone.
    if (!tick.Flag(EC::DelayWithoutNoteRetriggersEnvelopes) || tick.RowFirstTick())
    {
        return;
    }
    trigger.instrumentOnly = true;
    tick.porta = false;
    if (IsRealNote(tick.note))
    {
        trigger.keepInstrument = true;
        if (tick.instr != 0 || !tick.Flag(EC::DelayedNoteNoRecall))
        {
            trigger.reloadSampleSettings = true;
        }
    }
    else if (tick.note > Notes::Max)
    {
        tick.note = Notes::None;
        trigger.keepInstrument = false;
        trigger.reloadSampleSettings = true;
    }
    else
    {
        // A delayed row without a note plays the channel's last one again. The transpose is taken
        // off to get back to the pattern's note: 65 with transpose 5 gives 60.
        tick.note = static_cast<uint8_t>(chn.note - chn.transpose);
    }
}

// Runs before ApplyRowInstrument, so in instrument mode chn.sample is still the sample from before
// this row. The row's number cannot be used there, since it names an instrument; in sample mode it
// indexes the samples directly.
void ReloadSampleSettings(ChannelTick &tick, const TriggerState &trigger)
{
    PlaybackChannel &chn = tick.chn;
    const Sample *sample = nullptr;
    if (tick.InstrumentMode())
    {
        sample = chn.sample;
    }
    else if (tick.instr >= 1 && tick.instr < kMaxSamples)
    {
        sample = &tick.song.m_Samples[tick.instr];
    }
    if (sample == nullptr)
    {
        return;
    }
    // In S3M an empty sample slot leaves the channel's volume alone.
    if (!(sample->m_Flags & kIgnoreDefaultVolume) && (!tick.Is(MOD_TYPE_S3M) || sample->HasData()))
    {
        chn.volume = sample->m_Volume;
    }
    if (trigger.reloadSampleSettings && (sample->m_Flags & SampleFlag::Panning))
    {
        chn.SetPanningFrom(sample->m_Panning, tick.song);
    }
}

// Puts the envelopes, fade-out and auto-vibrato back to their start without touching the sample
// position. The key-off state is cleared only on request, so a released note can stay released.
void ResetForInstrumentRetrigger(PlaybackChannel &chn, bool clearKeyOff)
{
    ResetEnvelopes(chn);
    chn.flags |= ChannelFlag::FastVolumeRamp;
    chn.flags &= ~ChannelFlag::NoteFade;
    chn.autoVibratoDepth = 0;
    chn.autoVibratoPhase = 0;
    chn.fadeOutLevel = 65536;
    if (clearKeyOff)
    {
        chn.flags &= ~ChannelFlag::KeyOff;
    }
}

void HandleLoneInstrument(ChannelTick &tick, TriggerState &trigger)
{
    CSoundFile &song = tick.song;
    PlaybackChannel &chn = tick.chn;
    if (tick.InstrumentMode() && tick.Flag(EC::NoteOffRetriggersEnvelopes) && tick.instr != 0 && !IsRealNote(tick.note))
    {
        const bool oldEffects = song.m_SongFlags & SongFlag::ITOldEffects;
        const bool compatGxx = song.m_SongFlags & SongFlag::ITCompatGxx;
        // Without portamento the old-effects setting is required, with portamento the compatible
        // Gxx setting; the other combinations keep the envelopes running.
        if ((!tick.porta && oldEffects) || (tick.porta && compatGxx))
        {
            ResetEnvelopes(chn);
            chn.flags |= ChannelFlag::FastVolumeRamp;
            chn.fadeOutLevel = 65536;
        }
    }
    if (!trigger.instrumentOnly)
    {
        return;
    }
    if (tick.Flag(EC::RetriggerEnvelopesOnInstrumentChange) || tick.Is(MOD_TYPE_PLM))
    {
        // Compared by pointer: a number for an empty or missing instrument gives null and so
        // differs from a loaded instrument.
        const bool changed = tick.InstrumentMode()
                                 ? InstrumentAt(song, tick.instr) != chn.instrument
                                 : (tick.instr < kMaxSamples && &song.m_Samples[tick.instr] != chn.sample);
        if (changed || (tick.Flag(EC::LoneInstrumentSetsTargetSample) && chn.increment == 0))
        {
            // From here on the row counts as having a note, so TriggerNote goes on to start the
            // channel's last note with the new instrument.
            tick.note = chn.note;
        }
    }
    if (tick.InstrumentMode() && tick.Is(MOD_TYPE_XM | MOD_TYPE_MED | MOD_TYPE_MT2))
    {
        ResetForInstrumentRetrigger(chn, tick.Flag(EC::FT2NoteOffFade));
    }
    // With the number cleared, ApplyRowInstrument is skipped and the channel keeps its current
    // sample.
    if (!trigger.keepInstrument)
    {
        tick.instr = 0;
    }
}

// Handles rows whose note is above Notes::Max. The default volume is looked up through the last
// real note, because a special note has no sample of its own to map to.
void HandleSpecialNoteInstrument(ChannelTick &tick)
{
    CSoundFile &song = tick.song;
    if (tick.Flag(EC::NoteOffRecallsDefaultVolume) && tick.instr != 0)
    {
        const Sample *sample = SampleForInstrumentNote(song, tick.instr, tick.chn.lastNote);
        if (sample != nullptr && !(sample->m_Flags & kIgnoreDefaultVolume))
        {
            tick.chn.volume = sample->m_Volume;
        }
    }
    if (!(tick.Flag(EC::NoteOffRetriggersEnvelopes) && (song.m_SongFlags & SongFlag::ITOldEffects)))
    {
        tick.instr = 0;
    }
}

// Each saved value is stored one higher than the real one, so 0 means there is nothing to restore,
// and it is cleared once used. In restorePan the top bit stands for surround: 0x8081 sets surround
// and a pan of 0x81 - 1 = 128.
void RestoreChannelSettings(PlaybackChannel &chn)
{
    if (chn.restorePan != 0)
    {
        const uint32_t value = chn.restorePan;
        if (value & 0x8000)
        {
            chn.flags |= ChannelFlag::Surround;
        }
        chn.pan = int32_t(value & 0x7FFF) - 1;
        chn.restorePan = 0;
    }
    if (chn.restoreResonance != 0)
    {
        chn.resonance = static_cast<uint8_t>(chn.restoreResonance - 1);
        chn.restoreResonance = 0;
    }
    if (chn.restoreCutoff != 0)
    {
        chn.cutoff = static_cast<uint8_t>(chn.restoreCutoff - 1);
        chn.restoreCutoff = 0;
    }
}

void ApplyRowInstrument(ChannelTick &tick)
{
    CSoundFile &song = tick.song;
    PlaybackChannel &chn = tick.chn;
    // The sample and position are taken before ApplyInstrument, which may replace the sample; the
    // swap rules below compare against them.
    const Sample *oldSample = chn.sample;
    const int64_t oldPosition = chn.position;
    song.ApplyInstrument(chn, tick.instr, tick.porta, true, true);
    if (chn.sample != nullptr && chn.sample->IsOPL())
    {
        song.EffectOPLSetPatch(tick.channel, *chn.sample);
    }
    // When true, the number stays pending, and a later note without one picks it up in
    // StartRowNote.
    const bool keepNew = tick.Is(MOD_TYPE_MOD) ? (tick.porta && tick.Flag(EC::SampleSwapping))
                                               : (tick.Flag(EC::NoteOffRecallsDefaultVolume) && !IsRealNote(tick.note));
    if (!keepNew)
    {
        chn.newInstrument = 0;
    }
    const bool sampleChanged = chn.sample != oldSample;
    const bool realNote = IsRealNote(tick.note);
    if (tick.Flag(EC::PortaSampleSwapRestarts) && realNote && sampleChanged)
    {
        chn.position = 0;
    }
    else if (tick.Is(EF::ITLike) && realNote && sampleChanged)
    {
        // A changed sample ends the portamento for this tick, so StartRowNote passes the note on
        // as a fresh one.
        tick.porta = false;
    }
    else if (sampleChanged && (tick.porta || !realNote))
    {
        // The upper 32 bits of the position are whole sample frames. An old position of 5000 in a
        // new sample of 4000 frames lies past the end, so the length is set to 0. A channel that
        // stands still instead starts the swapped sample from its beginning.
        if (tick.Flag(EC::SampleSwappingSoundBlaster) && (oldPosition >> 32) >= int64_t(chn.length))
        {
            chn.length = 0;
        }
        else if (tick.Flag(EC::SampleSwapping) && chn.increment == 0)
        {
            chn.position = 0;
        }
    }
}

void StartRowNote(ChannelTick &tick)
{
    CSoundFile &song = tick.song;
    PlaybackChannel &chn = tick.chn;
    const bool xmLike = tick.Is(EF::XMLike);
    const Instrument *oldInstrument = chn.instrument;
    // Applies a number left pending by an earlier row and clears it, so it is used once.
    if (tick.instr == 0 && chn.newInstrument != 0 && IsRealNote(tick.note))
    {
        song.ApplyInstrument(chn, chn.newInstrument, tick.porta, chn.sample == nullptr && chn.instrument == nullptr,
                             !xmLike);
        chn.newInstrument = 0;
    }
    // The patch goes out before StartNote, and only if the instrument changed or the channel holds
    // no OPL voice; otherwise the voice keeps the one it has.
    if (chn.sample != nullptr && chn.sample->IsOPL() &&
        (chn.instrument != oldInstrument || !song.EffectOPLVoiceActive(tick.channel)))
    {
        song.EffectOPLSetPatch(tick.channel, *chn.sample);
    }
    song.StartNote(chn, tick.note, tick.porta, !xmLike, false, tick.channel);
    // A portamento onto a row with an instrument number still restarts the envelopes and
    // auto-vibrato in the XM-like formats.
    if (xmLike && tick.porta && tick.instr != 0)
    {
        chn.flags |= ChannelFlag::FastVolumeRamp;
        ResetEnvelopes(chn);
        chn.autoVibratoDepth = 0;
        chn.autoVibratoPhase = 0;
    }
    const bool keyOffOPL = tick.note == Notes::NoteCut || tick.note == Notes::KeyOff ||
                           (tick.note == Notes::Fade && !tick.Flag(EC::FullOPLControlAfterNoteOff));
    if ((chn.flags & ChannelFlag::OPL) && keyOffOPL)
    {
        song.EffectOPLKeyOff(tick.channel);
    }
}

// Runs after the instrument and note steps, so the row's volume or panning wins over the sample's
// defaults. Volume 64 becomes 256, and anything above 64 is capped to the same.
void TriggerVolumeColumn(ChannelTick &tick)
{
    PlaybackChannel &chn = tick.chn;
    if (tick.volcmd == VolumeCommand::Volume)
    {
        chn.volume = std::min<int32_t>(tick.vol, 64) * 4;
        chn.flags |= ChannelFlag::FastVolumeRamp;
    }
    else if (tick.volcmd == VolumeCommand::Panning)
    {
        tick.song.SetChannelPanning(chn, tick.vol, 6);
    }
}
} // namespace

namespace effects
{
// Settles the row's note and number first, reloads sample settings, then applies the instrument
// and starts the note. The helpers pass their results on by changing tick.note and tick.instr:
// clearing either skips the later steps that test it, so the order matters.
void TriggerNote(ChannelTick &tick)
{
    CSoundFile &song = tick.song;
    PlaybackChannel &chn = tick.chn;
    // Stored before any helper can clear the row's number, so a later note can still pick it up.
    if (tick.instr != 0)
    {
        chn.newInstrument = tick.instr;
    }
    DropOutOfRangeNotes(tick);
    if (tick.Flag(EC::FT2KeyOff) && tick.command == EffectCommand::KeyOff && tick.param == 0)
    {
        tick.note = tick.instr = 0;
    }
    TriggerState trigger;
    trigger.instrumentOnly = tick.note == Notes::None && tick.instr != 0;
    trigger.reloadSampleSettings = tick.Flag(EC::ReloadSampleSettingsWithNoteOff) && tick.instr != 0;
    const bool silentSample = chn.sample == nullptr || !chn.sample->HasData();
    // IT-like formats swap samples on a lone number. With plain sample swapping this happens only
    // when the channel stands still and its sample is missing or empty.
    trigger.keepInstrument = tick.Is(EF::ITLike) || tick.Flag(EC::SampleSwappingSoundBlaster) ||
                             (tick.Flag(EC::SampleSwapping) && chn.increment == 0 && silentSample);
    if (tick.Is(EF::XMLike))
    {
        HandleXMNoteSpecials(tick, trigger);
    }
    const bool reloadFor65 = !tick.Flag(EC::ReloadSampleSettingsWithNoteOff) || trigger.reloadSampleSettings;
    if ((trigger.instrumentOnly && reloadFor65) || trigger.reloadSampleSettings)
    {
        ReloadSampleSettings(tick, trigger);
    }
    if (tick.Flag(EC::FT2Tremor) && tick.instr != 0)
    {
        chn.tremorCount = 32;
    }
    HandleLoneInstrument(tick, trigger);
    if (tick.note > Notes::Max)
    {
        HandleSpecialNoteInstrument(tick);
    }
    if (IsRealNote(tick.note))
    {
        chn.lastNote = chn.newNote = tick.note;
        // Comes before ApplyRowInstrument and StartRowNote, while the channel still holds the old
        // note. A portamento carries that note on, so no new-note action is due.
        if (!tick.porta)
        {
            song.ApplyNewNoteAction(tick.channel, tick.instr, tick.note, false);
        }
    }
    // Special notes such as key-offs also restore the saved panning and filter settings, not just
    // real notes.
    if (tick.note != Notes::None)
    {
        RestoreChannelSettings(chn);
    }
    if (tick.instr != 0)
    {
        ApplyRowInstrument(tick);
    }
    if (tick.note != Notes::None)
    {
        StartRowNote(tick);
    }
    TriggerVolumeColumn(tick);
    if (tick.InstrumentMode())
    {
        song.EffectChannelMidiOutput(tick.channel);
    }
}
} // namespace effects
