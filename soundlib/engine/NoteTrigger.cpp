#include "soundlib/engine/NoteTriggerDetail.h"
#include "soundlib/engine/NoteTriggerFlags.h"

// Applying an instrument (or, in sample mode, a sample) to a channel: which sample it selects for the channel's
// note, what volume, panning and envelopes it brings, and when a portamento keeps the old sample.

using namespace NoteTrigger;

void NoteTrigger::RestartEnvelopes(PlaybackChannel &chn, const Instrument *instrument, bool all)
{
    const bool carryVolume =
        !all && (instrument ? instrument->m_VolumeEnvelope.m_Flags : chn.volumeEnvelope.flags) & EnvelopeFlag::Carry;
    const bool carryPanning =
        !all && (instrument ? instrument->m_PanningEnvelope.m_Flags : chn.panningEnvelope.flags) & EnvelopeFlag::Carry;
    const bool carryPitch =
        !all && (instrument ? instrument->m_PitchEnvelope.m_Flags : chn.pitchEnvelope.flags) & EnvelopeFlag::Carry;
    if (!carryVolume)
    {
        RestartEnvelope(chn.volumeEnvelope);
    }
    if (!carryPanning)
    {
        RestartEnvelope(chn.panningEnvelope);
    }
    if (!carryPitch)
    {
        RestartEnvelope(chn.pitchEnvelope);
    }
}

void NoteTrigger::SetLoopFromSample(PlaybackChannel &chn, const Sample &sample)
{
    if (sample.m_Flags & SampleFlag::SustainLoop)
    {
        chn.loopStart = sample.m_SustainStart;
        chn.loopEnd = sample.m_SustainEnd;
        chn.flags |= ChannelFlag::Loop;
        chn.flags = (sample.m_Flags & SampleFlag::PingPongSustain) ? (chn.flags | ChannelFlag::PingPongLoop)
                                                                   : (chn.flags & ~ChannelFlag::PingPongLoop);
    }
    else if (sample.m_Flags & SampleFlag::Loop)
    {
        chn.loopStart = sample.m_LoopStart;
        chn.loopEnd = sample.m_LoopEnd;
    }
    if ((chn.flags & ChannelFlag::Loop) && chn.loopEnd < chn.length)
    {
        chn.length = chn.loopEnd;
    }
}

namespace
{
struct Change
{
    const Instrument *instrument = nullptr;
    const Sample *sample = nullptr;
    bool instrumentChanged = false;
    bool sampleChanged = false;
    bool volumeOnly = false;
};

// The sample the instrument number selects for the channel's note. False: nothing more happens.
bool LookUpSample(const CSoundFile &song, PlaybackChannel &chn, uint32_t number, Change &change)
{
    const uint32_t note = chn.newNote;
    const bool ignoreEmpty = song.m_CompatFlags[NoteCompat::IgnoreEmptyNoteMapEntries];
    change.instrument = InstrumentAt(song, number);
    if (change.instrument != nullptr && note >= Notes::Min && note <= Notes::Max)
    {
        const uint16_t slot = change.instrument->m_SampleMap[note - 1];
        if (ignoreEmpty && slot == 0 && !HasMidiChannel(change.instrument))
        {
            chn.instrument = change.instrument;
            return false;
        }
        if (change.instrument->m_NoteMap[note - 1] > Notes::Max)
        {
            return false;
        }
        change.sample = SampleAt(song, slot);
    }
    else if (song.GetNumInstruments() != 0)
    {
        if (note > 250)
        {
            return false;
        }
        if (ignoreEmpty && !HasMidiChannel(change.instrument))
        {
            chn.instrument = nullptr;
            chn.newInstrument = 0;
            return false;
        }
    }
    else
    {
        change.sample = SampleAt(song, number);
    }
    return true;
}

// Portamento onto another sample: some trackers take only its volume settings and keep the old sample playing.
void DecideVolumeOnly(const CSoundFile &song, const PlaybackChannel &chn, bool porta, Change &change)
{
    const MODTYPE type = song.GetType();
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    if (change.sampleChanged && porta)
    {
        if (compat[NoteCompat::CompatibleInstrumentPorta] && (song.m_SongFlags & SongFlag::ITCompatGxx) &&
            IsPlaying(chn))
        {
            change.sample = chn.sample;
            change.sampleChanged = false;
        }
        else
        {
            change.volumeOnly = (!change.instrumentChanged && IsXMLike(type) && change.instrument != nullptr) ||
                                type == MOD_TYPE_PLM || (type == MOD_TYPE_MOD && IsPlaying(chn)) ||
                                (compat[NoteCompat::PortaAppliesOnlyVolumeOfNewSampleGUS] && IsPlaying(chn));
        }
    }
    if (song.GetNumInstruments() != 0 && !change.instrumentChanged && change.sampleChanged &&
        change.sample != nullptr && change.sample->HasData() && compat[NoteCompat::LoneInstrumentSetsTargetSample] &&
        !chn.rowCell.IsNote())
    {
        change.volumeOnly = true;
    }
}

void ApplyDefaultVolume(const CSoundFile &song, PlaybackChannel &chn, const Change &change)
{
    const bool silentFormat = (song.GetType() & (MOD_TYPE_MOD | MOD_TYPE_S3M)) != 0;
    if (silentFormat && !(change.sample != nullptr && change.sample->HasData()) && !HasMidiChannel(change.instrument))
    {
        return;
    }
    if (change.sample != nullptr)
    {
        if (!(change.sample->m_Flags & kIgnoreDefaultVolume))
        {
            chn.volume = change.sample->m_Volume;
        }
    }
    else
    {
        chn.volume = (change.instrument != nullptr && change.instrument->m_MixPlugin != 0)
                         ? static_cast<int32_t>(change.instrument->m_GlobalVolume * 4)
                         : 0;
    }
}

void ResetEnvelopesForInstrument(const CSoundFile &song, PlaybackChannel &chn, bool porta, const Change &change)
{
    const MODTYPE type = song.GetType();
    const uint32_t songFlags = song.m_SongFlags;
    const bool keyOff = (chn.flags & ChannelFlag::KeyOff) != 0;
    const bool fading = (chn.flags & ChannelFlag::NoteFade) != 0;
    bool reset, all;
    if (song.m_CompatFlags[NoteCompat::ITEnvelopeReset])
    {
        reset = chn.length == 0 ||
                (chn.rowCell.instr != 0 && ((porta && (songFlags & SongFlag::ITCompatGxx)) ||
                                            (!porta && (keyOff || fading) && (songFlags & SongFlag::ITOldEffects))));
        all = !(chn.fadeOutLevel != 0 && !change.instrumentChanged && !keyOff);
    }
    else
    {
        reset = !(porta && IsITEnvelopeFormat(type) && !(songFlags & SongFlag::ITCompatGxx) && chn.length != 0 &&
                  !(fading && chn.fadeOutLevel == 0));
        all = !(IsITEnvelopeFormat(type) && !change.instrumentChanged && !keyOff && !fading);
    }
    if (reset)
    {
        chn.flags |= ChannelFlag::FastVolumeRamp;
        RestartEnvelopes(chn, change.instrument, change.instrument != nullptr && all);
        if (!song.m_CompatFlags[NoteCompat::ITVibratoTremoloPanbrello])
        {
            chn.autoVibratoDepth = 0;
            chn.autoVibratoPhase = 0;
        }
    }
    else if (change.instrument != nullptr && !(change.instrument->m_VolumeEnvelope.m_Flags & EnvelopeFlag::On))
    {
        RestartEnvelope(chn.volumeEnvelope);
        if (!song.m_CompatFlags[NoteCompat::CompatibleInstrumentPorta])
        {
            RestartEnvelope(chn.panningEnvelope);
            RestartEnvelope(chn.pitchEnvelope);
        }
    }
}

void ApplyInstrumentFilter(const CSoundFile &song, PlaybackChannel &chn, const Instrument &instrument)
{
    chn.volumeEnvelope.flags = instrument.m_VolumeEnvelope.m_Flags;
    chn.panningEnvelope.flags = instrument.m_PanningEnvelope.m_Flags;
    chn.pitchEnvelope.flags = instrument.m_PitchEnvelope.m_Flags;
    const uint8_t pitchFlags = instrument.m_PitchEnvelope.m_Flags;
    if ((pitchFlags & EnvelopeFlag::On) && (pitchFlags & EnvelopeFlag::Filter) &&
        !song.m_CompatFlags[NoteCompat::ITFilter] && chn.cutoff == 0)
    {
        chn.cutoff = 0x7F;
    }
    if (instrument.m_FilterCutoff & 0x80)
    {
        chn.cutoff = instrument.m_FilterCutoff & 0x7F;
    }
    if (instrument.m_FilterResonance & 0x80)
    {
        chn.resonance = instrument.m_FilterResonance & 0x7F;
    }
}

// The channel's flags before the new sample is set up. False: nothing more happens.
bool PrepareChannelFlags(const CSoundFile &song, PlaybackChannel &chn, bool porta, const Change &change)
{
    const MODTYPE type = song.GetType();
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    const bool dropPorta =
        compat[NoteCompat::NoPortaNoteWithoutPlayingNote] || compat[NoteCompat::NoPortaWithoutPlayingNote];
    if (porta && change.sample != nullptr && change.sample == chn.sample)
    {
        if ((type == MOD_TYPE_S3M || IsITLike(type)) && chn.length != 0)
        {
            return false;
        }
        if (type == MOD_TYPE_XM && compat[NoteCompat::ResetNoteOffOnPortaWithInstrument] && chn.rowCell.instr == 0)
        {
            chn.flags &= ~(0x7Fu | ChannelFlag::OPL);
        }
        else
        {
            chn.flags &= ~(ChannelFlag::KeyOff | ChannelFlag::NoteFade | (kSampleFlags & ~ChannelFlag::Backwards));
        }
        if (chn.length == 0 && dropPorta)
        {
            chn.increment = 0;
        }
        return true;
    }
    chn.flags &= ~(ChannelFlag::KeyOff | ChannelFlag::NoteFade);
    const bool keepDirection = (compat[NoteCompat::KeepPingPongDirection] || !IsITLike(type)) &&
                               !change.sampleChanged && !change.instrumentChanged;
    chn.flags &= ~(keepDirection ? (kSampleFlags & ~ChannelFlag::Backwards) : kSampleFlags);
    if (change.instrument != nullptr)
    {
        ApplyInstrumentFilter(song, chn, *change.instrument);
    }
    if (change.sample == nullptr)
    {
        chn.sample = nullptr;
        chn.sampleData = nullptr;
        chn.length = 0;
        return false;
    }
    if (porta && chn.length == 0 && dropPorta)
    {
        chn.increment = 0;
    }
    return true;
}

void SetUpSample(const CSoundFile &song, PlaybackChannel &chn, bool porta, const Change &change)
{
    const MODTYPE type = song.GetType();
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    const Sample &sample = *change.sample;
    chn.sample = &sample;
    chn.sampleData = sample.GetData();
    chn.length = sample.m_Length;
    chn.loopStart = sample.m_LoopStart;
    chn.loopEnd = sample.m_LoopEnd;
    if (compat[NoteCompat::ProTrackerOneShotLoops] && chn.loopStart == 0)
    {
        chn.loopEnd = sample.m_Length;
    }
    chn.flags |= sample.m_Flags & kSampleFlags;
    if (compat[NoteCompat::ITVibratoTremoloPanbrello])
    {
        chn.autoVibratoDepth = 0;
        chn.autoVibratoPhase = 0;
    }
    if (IsTuningInstrument(song, change.instrument))
    {
        chn.calculateFrequency = true;
        chn.c5Rate = static_cast<int32_t>(sample.m_C5Rate);
        chn.finetune = 0;
    }
    else if (!porta || change.sampleChanged || !(type & (MOD_TYPE_MOD | MOD_TYPE_XM)))
    {
        chn.c5Rate = static_cast<int32_t>(sample.m_C5Rate);
        chn.finetune = sample.m_Finetune;
    }
    chn.transpose = sample.m_Transpose;
    if (!compat[NoteCompat::PortaTargetNotReset] && type != MOD_TYPE_MOD)
    {
        chn.portamentoTarget = 0;
    }
    chn.portamentoFineSteps = 0;
    if (sample.m_Flags & SampleFlag::SustainLoop)
    {
        SetLoopFromSample(chn, sample);
    }
    else if ((chn.flags & ChannelFlag::Loop) && chn.loopEnd < chn.length)
    {
        chn.length = chn.loopEnd;
    }
    if (IsITLike(type) && (chn.position >> 32) >= int64_t(chn.length))
    {
        chn.position = 0;
    }
}

// New-note action, instrument volume and default panning of the new instrument; returns the old instrument
// volume.
int32_t ApplyInstrumentSettings(const CSoundFile &song, PlaybackChannel &chn, const Change &change, bool updateVolume)
{
    const int32_t previous = chn.instrumentVolume;
    const Instrument *instrument = change.instrument;
    chn.newInstrument = 0;
    if (instrument != nullptr &&
        ((!song.m_CompatFlags[NoteCompat::NewNoteActionOnNoteChange] && change.sample != nullptr) ||
         instrument->m_MixPlugin != 0 || change.instrumentChanged))
    {
        chn.newNoteAction = instrument->m_NewNoteAction;
    }
    const uint32_t sampleVolume = change.sample != nullptr ? change.sample->m_GlobalVolume : 64;
    chn.instrumentVolume = static_cast<int32_t>(sampleVolume * (instrument ? instrument->m_GlobalVolume : 64) / 64);
    if ((updateVolume || !IsXMLike(song.GetType())) && !song.m_CompatFlags[NoteCompat::PanningOnNoteChangeOnly])
    {
        song.UseInstrumentPanning(chn, instrument, change.sample);
    }
    return previous;
}

// A note-off next to a new instrument under old effects: the old sample goes on with the new one's volume.
bool KeepOldSampleOnNoteOff(const CSoundFile &song, PlaybackChannel &chn, const Change &change,
                            int32_t previousInstrumentVolume)
{
    if (!(chn.rowCell.note == Notes::KeyOff && song.m_CompatFlags[NoteCompat::NoteOffRetriggersEnvelopes] &&
          (song.m_SongFlags & SongFlag::ITOldEffects) && change.sampleChanged))
    {
        return false;
    }
    if (chn.sample != nullptr)
    {
        chn.flags |= chn.sample->m_Flags & kSampleFlags;
    }
    chn.instrumentVolume = previousInstrumentVolume;
    chn.volume = change.sample->m_Volume;
    if (change.sample->m_Flags & SampleFlag::Panning)
    {
        chn.SetPanningFrom(change.sample->m_Panning, song);
    }
    return true;
}
// Portamento onto another sample that only takes that sample's volume settings.
void ApplyVolumeOnly(const CSoundFile &song, PlaybackChannel &chn, const Change &change)
{
    if (!change.sampleChanged || change.sample == nullptr)
    {
        return;
    }
    if (song.m_CompatFlags[NoteCompat::SampleSwapping])
    {
        chn.finetune = change.sample->m_Finetune;
    }
    if (song.GetType() == MOD_TYPE_S3M && change.sample->HasData())
    {
        chn.c5Rate = static_cast<int32_t>(change.sample->m_C5Rate);
    }
}

void KeepOrTakeInstrument(const CSoundFile &song, PlaybackChannel &chn, bool porta, Change &change)
{
    if (IsITLike(song.GetType()) && !IsPlaying(chn) && !HasMidiChannel(change.instrument))
    {
        change.instrumentChanged = true;
    }
    if (porta && song.m_CompatFlags[NoteCompat::PortaAppliesOnlyVolumeOfNewSample] &&
        (chn.instrument != nullptr || chn.sample != nullptr))
    {
        change.instrument = chn.instrument;
        change.sample = chn.sample;
        change.instrumentChanged = false;
        change.sampleChanged = false;
    }
    else
    {
        chn.instrument = change.instrument;
    }
}
} // namespace

void CSoundFile::ApplyInstrument(PlaybackChannel &chn, uint32_t number, bool porta, bool updateVolume,
                                 bool resetEnvelopes)
{
    if (m_CompatFlags[NoteCompat::RetriggerEnvelopesOnInstrumentChange] && chn.newNote == 0)
    {
        return;
    }
    Change change;
    if (!LookUpSample(*this, chn, number, change))
    {
        return;
    }
    change.instrumentChanged = change.instrument != chn.instrument;
    change.sampleChanged = chn.sample != nullptr && change.sample != chn.sample;
    if (IsTuningInstrument(*this, change.instrument) && porta && !change.instrumentChanged && change.sampleChanged)
    {
        return;
    }
    DecideVolumeOnly(*this, chn, porta, change);
    KeepOrTakeInstrument(*this, chn, porta, change);
    if (updateVolume)
    {
        ApplyDefaultVolume(*this, chn, change);
    }
    if (change.volumeOnly)
    {
        ApplyVolumeOnly(*this, chn, change);
        return;
    }
    const int32_t previousInstrumentVolume = ApplyInstrumentSettings(*this, chn, change, updateVolume);
    if (resetEnvelopes)
    {
        ResetEnvelopesForInstrument(*this, chn, porta, change);
    }
    if (change.sample == nullptr && !HasMidiChannel(change.instrument))
    {
        chn.sample = nullptr;
        chn.instrumentVolume = 0;
        return;
    }
    if (!PrepareChannelFlags(*this, chn, porta, change))
    {
        return;
    }
    if (!KeepOldSampleOnNoteOff(*this, chn, change, previousInstrumentVolume))
    {
        SetUpSample(*this, chn, porta, change);
    }
}
