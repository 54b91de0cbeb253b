/*
 * Turns a note number into channel state that is ready to play. StartNote looks the note up in the
 * instrument's maps, then hands it either to HandleSpecialNote or to StartNoteBody, which runs the
 * helpers in a fixed order: pitch data, note and period, panning, envelopes and variation, sample,
 * fade-out, resets and muting. The helpers share nothing but the channel and the song, so a later
 * one relies on fields an earlier one has written. The porta argument runs through nearly all of
 * them and decides how much of the old note survives.
 */
#include "soundlib/engine/NoteTriggerDetail.h"
#include "soundlib/engine/NoteTriggerFlags.h"

#include <algorithm>

// Starting a note on a channel: special notes (key-off, cut, fade), the period, random variation, the sample
// (re)start with its loop, the fade-out state and the per-note resets.

using namespace NoteTrigger;

namespace
{
// Notes above 120: key-off, note cut and note fade.
void HandleSpecialNote(const CSoundFile &song, PlaybackChannel &chn, uint32_t note, bool porta)
{
    const MODTYPE type = song.GetType();
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    // In IT-like formats a cut or fade note does not release the key; it starts the fade, and only
    // if the song has instruments. In other formats each special note goes through ReleaseNote,
    // cuts included.
    if (IsITLike(type) && note != Notes::KeyOff)
    {
        if (song.GetNumInstruments() != 0)
        {
            chn.flags |= ChannelFlag::NoteFade;
        }
    }
    else
    {
        song.ReleaseNote(chn);
        // Takes back the key-off and fade that ReleaseNote has just set when the row carries an
        // instrument number. A sustain loop that ReleaseNote has left stays left.
        if (!porta && compat[NoteCompat::NoteOffRetriggersEnvelopes] && (song.m_SongFlags & SongFlag::ITOldEffects) &&
            chn.rowCell.instr != 0)
        {
            chn.flags &= ~(ChannelFlag::KeyOff | ChannelFlag::NoteFade);
        }
    }
    if (note != Notes::NoteCut)
    {
        return;
    }
    if ((chn.flags & ChannelFlag::OPL) && type == MOD_TYPE_S3M)
    {
        chn.flags |= ChannelFlag::KeyOff;
    }
    else
    {
        chn.flags |= ChannelFlag::NoteFade | ChannelFlag::FastVolumeRamp;
        const bool recallVolume = compat[NoteCompat::NoteOffRecallsDefaultVolume];
        // Outside IT-like formats a cut zeroes the volume. Inside them that needs instruments and
        // a clear flag 50; otherwise the volume survives and the zero fade level below does the
        // silencing.
        if (!IsITLike(type) || (song.GetNumInstruments() != 0 && !recallVolume))
        {
            chn.volume = 0;
        }
        if (recallVolume)
        {
            chn.increment = 0;
        }
        // Together with NoteFade, level 0 is the state HandleFadeOut recognises as fully faded out
        // when the next note arrives.
        chn.fadeOutLevel = 0;
    }
    if (compat[NoteCompat::ForgetNoteAfterCut])
    {
        chn.newNote = 0;
        chn.note = 0;
    }
}

// Random variation of volume, panning, cutoff and resonance; each variation that is set draws once.
void ApplyRandomVariation(CSoundFile &song, PlaybackChannel &chn, const Instrument &instrument)
{
    // The draws advance one shared random sequence, so the order volume, panning, cutoff,
    // resonance decides which value each variation gets.
    const bool itLike = song.m_CompatFlags[NoteCompat::ITRandomVariation];
    if (instrument.m_VolumeRandomVariation != 0)
    {
        const int32_t r = DrawRandom(song);
        const int32_t base = itLike ? chn.instrumentVolume : (chn.volume + 1) / 2;
        // With a variation of 50, a draw of 127 and a base of 64: 50 * 127 / 64 is 99, plus 1 is
        // 100, and 100 * 64 / 199 gives a swing of 32. A draw of -128 gives -31.
        chn.volumeSwing = static_cast<int16_t>(((instrument.m_VolumeRandomVariation * r) / 64 + 1) * base / 199);
    }
    if (instrument.m_PanningRandomVariation != 0)
    {
        const int32_t r = DrawRandom(song);
        chn.panSwing = static_cast<int16_t>(instrument.m_PanningRandomVariation * r * 4 / 128);
        // The pan is saved one higher than it is, so that 0 can mean nothing is saved. A value
        // already waiting is kept, since the current pan may not be the one to go back to.
        if (!itLike && chn.restorePan == 0)
        {
            chn.restorePan = static_cast<uint16_t>(chn.pan + 1);
        }
    }
    if (instrument.m_CutoffRandomVariation != 0)
    {
        const int32_t r = DrawRandom(song);
        // With a variation of 32, a draw of 127 and a cutoff of 100, the inner part is 128 * 32 /
        // 128 = 32, and (3200 + 1) / 128 gives a swing of 25.
        chn.cutoffSwing =
            static_cast<int16_t>((((r + 1) * instrument.m_CutoffRandomVariation) / 128 * chn.cutoff + 1) / 128);
        chn.restoreCutoff = static_cast<uint8_t>(chn.cutoff + 1);
    }
    if (instrument.m_ResonanceRandomVariation != 0)
    {
        const int32_t r = DrawRandom(song);
        chn.resonanceSwing =
            static_cast<int16_t>((((r + 1) * instrument.m_ResonanceRandomVariation) / 128 * chn.resonance + 1) / 128);
        chn.restoreResonance = static_cast<uint8_t>(chn.resonance + 1);
    }
}

// Gives the vibrato phase a restarted sample begins with. RestartSample stores the result
// unconditionally, so formats that let vibrato run on across notes must return the current phase.
uint8_t RestartVibratoPhase(const CSoundFile &song, const PlaybackChannel &chn)
{
    const MODTYPE type = song.GetType();
    if (IsITLike(type) && !song.m_CompatFlags[NoteCompat::ITVibratoTremoloPanbrello] &&
        !(song.m_SongFlags & SongFlag::ITOldEffects))
    {
        return 16;
    }
    if (type == MOD_TYPE_MTM)
    {
        return 32;
    }
    if (type & (MOD_TYPE_DIGI | MOD_TYPE_DBM))
    {
        return chn.vibratoPhase;
    }
    return 0;
}

// Points the channel at the sample and works out where playback begins. The upper 32 bits of
// position count whole frames. Length and loop have to be final before the backwards case picks
// its starting frame.
void RestartSample(const CSoundFile &song, PlaybackChannel &chn, const Sample &sample)
{
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    chn.sample = &sample;
    chn.sampleData = sample.GetData();
    chn.length = chn.loopEnd = sample.m_Length;
    chn.loopStart = 0;
    chn.position = 0;
    const bool resume = (song.m_SongFlags & SongFlag::ProTrackerMode) || compat[NoteCompat::ReuseSampleOffset];
    // A note without an instrument number resumes at the last sample offset, held to the last
    // frame: offset 5000 in a sample of 1000 frames starts at 999. An empty sample takes the other
    // branch, as it has no last frame.
    if (resume && chn.rowCell.instr == 0 && chn.length != 0)
    {
        chn.position = int64_t(std::min(chn.length - 1, chn.lastNoteOffset)) << 32;
    }
    else
    {
        chn.lastNoteOffset = 0;
    }
    // The masked bits are cleared before the sample's own are set, so none is left over from the
    // earlier sample.
    chn.flags = (chn.flags & ~(kSampleFlags | ChannelFlag::Portamento)) | (sample.m_Flags & kSampleFlags);
    SetLoopFromSample(chn, sample);
    // A loop from frame 0 is widened to the whole sample: with 8000 frames and a loop of 0 to
    // 2000, length and loopEnd both become 8000. This must follow SetLoopFromSample, which would
    // otherwise set the loop again.
    if (compat[NoteCompat::ProTrackerOneShotLoops] && (chn.flags & ChannelFlag::Loop) && chn.loopStart == 0)
    {
        chn.length = chn.loopEnd = sample.m_Length;
    }
    // Starting backwards replaces a resumed offset with the last frame.
    if ((chn.flags & ChannelFlag::Backwards) && chn.length != 0)
    {
        chn.position = int64_t(chn.length - 1) << 32;
    }
    if (chn.vibratoType < 4)
    {
        chn.vibratoPhase = RestartVibratoPhase(song, chn);
    }
    if (!compat[NoteCompat::ITVibratoTremoloPanbrello] && chn.tremoloType < 4)
    {
        chn.tremoloPhase = 0;
    }
}

// Decides whether a fade begun by the previous note carries on under the new one. It reads the old
// NoteFade and fadeOutLevel, so nothing may reset them earlier in the note start.
void HandleFadeOut(const CSoundFile &song, PlaybackChannel &chn, bool porta)
{
    const MODTYPE type = song.GetType();
    const bool compatGxx = (song.m_SongFlags & SongFlag::ITCompatGxx) != 0;
    const bool instrumentNumber = chn.rowCell.instr != 0;
    const bool fadedOut = (chn.flags & ChannelFlag::NoteFade) && chn.fadeOutLevel == 0;
    // In these formats a portamento leaves a running fade alone. It goes on to the reset only if
    // the note has already faded out, or if compatible Gxx meets an instrument number.
    if (IsITEnvelopeFormat(type) && porta && !fadedOut && !(compatGxx && instrumentNumber))
    {
        return;
    }
    if (IsITEnvelopeFormat(type) && fadedOut)
    {
        RestartEnvelopes(chn, chn.instrument, true);
        if (!song.m_CompatFlags[NoteCompat::ITVibratoTremoloPanbrello])
        {
            chn.autoVibratoDepth = 0;
            chn.autoVibratoPhase = 0;
        }
    }
    // XM-like notes without an instrument number keep their fade, and so does a portamento without
    // one under compatible Gxx. Otherwise the level returns to its full 65536.
    if (!(porta && compatGxx && !instrumentNumber) && !(IsXMLike(type) && !instrumentNumber))
    {
        chn.flags &= ~ChannelFlag::NoteFade;
        chn.fadeOutLevel = 65536;
    }
}

// The top bit of cutoff and resonance says whether the instrument sets the value, and the lower
// seven bits hold it: 0xC0 sets 64, while 0x40 leaves the channel's value as it was.
void ApplyInitialFilter(PlaybackChannel &chn, const Instrument &instrument)
{
    if (instrument.m_FilterResonance & 0x80)
    {
        chn.resonance = instrument.m_FilterResonance & 0x7F;
    }
    if (instrument.m_FilterCutoff & 0x80)
    {
        chn.cutoff = instrument.m_FilterCutoff & 0x7F;
    }
    if (instrument.m_FilterMode != Instrument::FilterModeUnchanged)
    {
        chn.filterMode = instrument.m_FilterMode;
    }
}

void ResetNoteState(const CSoundFile &song, PlaybackChannel &chn, bool porta, bool resetEnvelopes)
{
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    // With flag 40 a portamento keeps a released key released, unless compatible Gxx is on and the
    // row has an instrument number.
    if (compat[NoteCompat::ResetNoteOffOnPortaWithInstrument] && porta &&
        !((song.m_SongFlags & SongFlag::ITCompatGxx) && chn.rowCell.instr != 0))
    {
        return;
    }
    chn.flags &= ~(ChannelFlag::KeyOff | ChannelFlag::PlayAt0dB);
    // A portamento continues the old note, so its filter, counters and current volumes must not be
    // reset.
    if (porta)
    {
        return;
    }
    chn.flags &= ~ChannelFlag::Filter;
    chn.flags |= ChannelFlag::FastVolumeRamp;
    chn.leftVU = chn.rightVU = 0xFF;
    if (!compat[NoteCompat::ITTremor] && !compat[NoteCompat::ITRetrigger] && !compat[NoteCompat::FT2Retrigger] &&
        !compat[NoteCompat::FT2Tremor])
    {
        chn.retriggerCount = 0;
        chn.tremorCount = 0;
    }
    if (resetEnvelopes)
    {
        chn.autoVibratoDepth = 0;
        chn.autoVibratoPhase = 0;
    }
    chn.volumeLeft = chn.volumeRight = 0;
    if (chn.instrument != nullptr)
    {
        ApplyInitialFilter(chn, *chn.instrument);
    }
}

// The note after mapping and transposition, and the period for it.
uint32_t SetNoteAndPeriod(const CSoundFile &song, PlaybackChannel &chn, uint32_t note, uint32_t triggered, bool porta)
{
    const MODTYPE type = song.GetType();
    int32_t played = static_cast<int32_t>(note);
    // The transposed note is held to 12..131: note 20 with a transpose of -12 gives 8 and plays as
    // 12.
    if (type & MOD_TYPE_PITCH_AS_TRANSPOSE)
    {
        played = std::clamp(played + chn.transpose, 12, 131);
    }
    // IsDuplicate later compares this stored note, so it must be of the same kind, mapped or as
    // triggered, as the one FullNewNoteAction looks for.
    chn.note = song.m_CompatFlags[NoteCompat::TriggeredNoteForDuplicateCheck]
                   ? static_cast<uint8_t>(std::min<uint32_t>(triggered, Notes::Max))
                   : static_cast<uint8_t>(played);
    chn.calculateFrequency = true;
    if (!porta || type == MOD_TYPE_S3M || IsITLike(type))
    {
        chn.newInstrument = 0;
    }
    chn.panbrelloOffset = 0;
    // Uses the finetune and c5Rate that TakeSamplePitch may just have replaced, so that call has
    // to come first.
    return song.NoteToPeriod(static_cast<uint32_t>(played), chn.finetune, static_cast<uint32_t>(chn.c5Rate));
}

void StoreNotePeriod(const CSoundFile &song, PlaybackChannel &chn, uint32_t period, bool porta)
{
    // A portamento keeps the current period as the start of its slide; if there is none, the new
    // period applies at once. A period of 0 is not stored here.
    if (period != 0 && !(porta && chn.period != 0))
    {
        chn.period = static_cast<int32_t>(period);
    }
    // StartTuningPortamento has already set the target in fine steps, which a period would
    // overwrite.
    if (IsTuningInstrument(song, chn.instrument))
    {
        return;
    }
    const bool keepTarget = song.m_CompatFlags[NoteCompat::PortaTargetNotReset] ||
                            song.m_CompatFlags[NoteCompat::ITPortaTargetReset] || song.GetType() == MOD_TYPE_MOD;
    if (porta || !keepTarget)
    {
        chn.portamentoTarget = static_cast<int32_t>(period);
    }
}

// Mutes by clearing the period, so it must run after StoreNotePeriod. A manual note lifts the
// channel mute and skips both mute tests.
void SilenceIfMuted(const CSoundFile &song, PlaybackChannel &chn, bool manual)
{
    if (manual)
    {
        chn.flags &= ~ChannelFlag::Mute;
        return;
    }
    if ((chn.flags & ChannelFlag::Mute) && (song.m_MixerSettings.mixerFlags & MixerSettings::MuteChannelMode))
    {
        chn.period = 0;
    }
    // A sample or instrument muted in the editors stays silent wherever the song is rendered (live or exported);
    // previews of it still sound.
    if ((chn.sample != nullptr && (chn.sample->m_Flags & SampleFlag::Muted)) ||
        (chn.instrument != nullptr && (chn.instrument->m_Flags & NoteTrigger::InstrumentMute)))
    {
        chn.period = 0;
    }
}

// The tuning of a tuning instrument measures portamento in its own fine steps.
void StartTuningPortamento(const CSoundFile &song, PlaybackChannel &chn, uint32_t note, bool porta)
{
    // The old note is still in chn.note here, because SetNoteAndPeriod runs later. With 15 fine
    // steps, sliding from 60 to 62 gives 2 * 16 = 32, and the offset of -32 holds the pitch at 60
    // under the new note. If a slide still has -10 to go, that distance is added: 42.
    if (porta && chn.note >= Notes::Min && chn.note <= Notes::Max && IsPlaying(chn))
    {
        const int32_t fineSteps = static_cast<int32_t>(song.EffectTuningFineSteps(*chn.instrument));
        chn.portamentoTarget = (int32_t(note) - chn.note) * (fineSteps + 1) - chn.portamentoFineSteps;
        chn.portamentoFineSteps = -chn.portamentoTarget;
    }
    else
    {
        chn.portamentoTarget = 0;
    }
}

// The sample's own pitch for a new note; a portamento without a playing note may be dropped. False: stop.
bool TakeSamplePitch(const CSoundFile &song, PlaybackChannel &chn, const Sample *sample, bool &porta)
{
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    if (!porta)
    {
        if ((song.GetType() & (MOD_TYPE_XM | MOD_TYPE_MED | MOD_TYPE_MT2)) && sample != nullptr)
        {
            chn.transpose = sample->m_Transpose;
            chn.finetune = sample->m_Finetune;
        }
        if (compat[NoteCompat::UpdateC5RateOnNoteChange] && sample != nullptr)
        {
            chn.c5Rate = static_cast<int32_t>(sample->m_C5Rate);
        }
    }
    else if (!IsPlaying(chn))
    {
        // Returning false makes StartNoteBody stop before the note, envelopes or sample are
        // touched.
        if (compat[NoteCompat::NoPortaNoteWithoutPlayingNote])
        {
            chn.period = 0;
            return false;
        }
        if (compat[NoteCompat::NoPortaWithoutPlayingNote])
        {
            // porta is the caller's own variable, so clearing it makes the later steps in
            // StartNoteBody treat this as a plain new note.
            porta = false;
        }
    }
    return true;
}

void ResetForNewNote(CSoundFile &song, PlaybackChannel &chn, const Instrument *instrument)
{
    // Cleared before the instrument test, so that a note without an instrument, or with a
    // variation of 0, does not inherit the last note's swing.
    chn.volumeSwing = chn.panSwing = chn.cutoffSwing = chn.resonanceSwing = 0;
    if (instrument == nullptr)
    {
        return;
    }
    if (song.m_CompatFlags[NoteCompat::NewNoteActionOnNoteChange])
    {
        // Stored for the time this note is itself replaced: FullNewNoteAction reads it from the
        // channel.
        chn.newNoteAction = instrument->m_NewNoteAction;
    }
    RestartEnvelopes(chn, instrument, false);
    ApplyRandomVariation(song, chn, *instrument);
}

void StartNoteBody(CSoundFile &song, PlaybackChannel &chn, uint32_t note, uint32_t triggered, const Sample *sample,
                   bool porta, bool resetEnvelopes, bool manual)
{
    const MODTYPE type = song.GetType();
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    const Instrument *instrument = chn.instrument;
    if (IsTuningInstrument(song, instrument))
    {
        StartTuningPortamento(song, chn, note, porta);
    }
    if (!TakeSamplePitch(song, chn, sample, porta))
    {
        return;
    }
    const uint32_t period = SetNoteAndPeriod(song, chn, note, triggered, porta);
    if (compat[NoteCompat::PanningOnNoteChangeOnly])
    {
        song.UseInstrumentPanning(chn, instrument, sample);
    }
    if (resetEnvelopes && !porta)
    {
        ResetForNewNote(song, chn, instrument);
    }
    // Without a sample the note number, panning and envelopes are already set, but the period and
    // the playing position stay as they were.
    if (sample == nullptr)
    {
        return;
    }
    StoreNotePeriod(song, chn, period, porta);
    // A portamento normally lets the sample run on. With no length left there is nothing to slide,
    // so the sample is started after all, except in S3M.
    if (!porta || (chn.length == 0 && type != MOD_TYPE_S3M))
    {
        RestartSample(song, chn, *sample);
    }
    if ((chn.position >> 32) >= int64_t(chn.length))
    {
        chn.position = int64_t(chn.loopStart) << 32;
    }
    HandleFadeOut(song, chn, porta);
    ResetNoteState(song, chn, porta, resetEnvelopes);
    SilenceIfMuted(song, chn, manual);
    if (!porta)
    {
        chn.amigaState.Reset(); // the model's steps belong to the note that made them
    }
}
} // namespace

void CSoundFile::UseInstrumentPanning(PlaybackChannel &chn, const Instrument *instrument, const Sample *sample) const
{
    bool apply = false;
    int32_t pan = chn.pan;
    if (instrument != nullptr && (instrument->m_Flags & InstrumentFlag::Panning))
    {
        pan = static_cast<int32_t>(instrument->m_Panning);
        apply = true;
    }
    // Tested second, so the sample's panning wins over the instrument's: 64 from the instrument
    // and 192 from the sample give 192. With neither flag set, pan and surround stay unchanged.
    if (sample != nullptr && (sample->m_Flags & SampleFlag::Panning))
    {
        pan = sample->m_Panning;
        apply = true;
    }
    if (!apply)
    {
        return;
    }
    chn.SetPanningFrom(pan, *this);
    if (m_CompatFlags[NoteCompat::PanningOverridesSurround] && !(m_SongFlags & SongFlag::SurroundPanning))
    {
        chn.flags &= ~ChannelFlag::Surround;
    }
}

void CSoundFile::StartNote(PlaybackChannel &chn, uint32_t note, bool porta, bool resetEnvelopes, bool manual,
                           CHANNELINDEX)
{
    if (note < 1)
    {
        return;
    }
    const uint32_t triggered = note;
    const Instrument *instrument = chn.instrument;
    const Sample *sample = chn.sample;
    // Notes beyond the map skip the lookup and keep the channel's current sample.
    if (instrument != nullptr && note <= Instrument::NoteCount)
    {
        const uint16_t slot = instrument->m_SampleMap[note - 1];
        if (slot == 0 && m_CompatFlags[NoteCompat::IgnoreEmptyNoteMapEntries] && !HasMidiChannel(instrument))
        {
            return;
        }
        // A slot that is 0 or out of range gives a null sample. The note still goes on, so an
        // instrument with a MIDI channel gets its note and envelopes without a sample.
        sample = SampleAt(*this, slot);
        note = instrument->m_NoteMap[note - 1];
    }
    // Tested after the mapping, so a map entry above Notes::Max is also handled as a special note.
    if (note > Notes::Max)
    {
        HandleSpecialNote(*this, chn, note, porta);
        return;
    }
    StartNoteBody(*this, chn, note, triggered, sample, porta, resetEnvelopes, manual);
}
