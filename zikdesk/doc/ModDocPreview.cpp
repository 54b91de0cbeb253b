// Note previews on spare voices (those above the song's pattern channels) and the per-channel switches the
// editors and the channel manager change. Voice changes happen under the audio mutex; the main frame is asked to
// play before the mutex is taken.

#include "zikdesk/doc/ModDoc.h"

#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/plugins/PluginSlot.h"

#include <algorithm>
#include <vector>

namespace
{

// Plays, releases and queries preview notes on the voices from GetNumChannels() up, and keeps the
// stored settings of the pattern channels in step with the voices that play them. PlayNote marks
// its voice with previewNote and records a one-based parent channel. NoteOff, IsPreviewNoteActive
// and ApplyNewNoteActionToPreviews find previews by that mark, and UpdateChannelMuteStatus finds
// them by the parent. The channel setters check the index, write under the audio lock, and some
// then let the song type decide whether the document counts as modified. The lookups at the end
// search instrument sample maps and change nothing.
constexpr uint32_t kNoteMax = 120;

// The OPL flag alone is enough, so a voice that IsSilent() reports as silent still receives
// releases and special notes while it carries that flag.
bool IsPlayingVoice(const PlaybackChannel &voice)
{
    return !voice.IsSilent() || (voice.flags & ChannelFlag::OPL);
}

} // namespace

// Returns the voice used, or 0xFFFF when there is no main frame or no spare voice. A note of 0 or
// above 120 starts no new preview: it is handed to the spare voices already in use, and the first
// spare voice is returned.
CHANNELINDEX CModDoc::PlayNote(const NotePlayParams &params, std::array<std::uint16_t, 120> *noteChannels)
{
    CSoundFile &song = *m_SndFile;
    const CHANNELINDEX firstPreview = song.GetNumChannels();
    if (params.note == 0 || params.note > kNoteMax)
    {
        AudioCriticalSection lock;
        for (CHANNELINDEX v = firstPreview; v < kMaxPlaybackChannels; v++)
        {
            PlaybackChannel &voice = song.m_PlayState.channels[v];
            // The first spare voice gets the note even when idle, the others only while they sound
            // a preview. In a song of 32 channels, voice 32 is served in any case and voices 33
            // and up on that condition.
            if (v == firstPreview || (voice.previewNote && IsPlayingVoice(voice)))
                song.StartNote(voice, params.note, false, true, true, v);
        }
        return firstPreview;
    }
    if (!m_Host.HasMainFrame() || firstPreview >= kMaxPlaybackChannels)
        return 0xFFFF;

    if (!IsPlaying())
    {
        // Start the song paused, so that only the previews sound.
        {
            AudioCriticalSection lock;
            song.StopAllVoices();
            song.m_SongFlags |= SongFlag::Paused;
        }
        // The inner lock has ended by now, so PlayMod runs without it. It must also come before a
        // voice is set up, because the amigaState kept below is filled in when playback starts.
        m_Host.PlayMod(*this);
    }

    // Held until the return, so the audio thread cannot mix a voice that is only half set up.
    AudioCriticalSection lock;
    CHANNELINDEX v = song.FindBackgroundVoice(0xFFFF);
    // If the search yields a pattern channel or an index past the table, the first spare voice is
    // taken over, even if it is still sounding.
    if (v < firstPreview || v >= kMaxPlaybackChannels)
        v = firstPreview;
    PlaybackChannel &voice = song.m_PlayState.channels[v];
    // The Amiga output model's timing for the output rate is the voice's, set when playback started; a voice
    // without it plays silence, as every preview of an Amiga-era song did.
    const AmigaState amiga = voice.amigaState;
    voice.Reset();
    voice.amigaState = amiga;
    voice.note = voice.newNote = params.note;
    voice.volume = 256;

    // Null for number 0, a number out of range or an empty slot. The preview then falls back to
    // params.sample; with a usable instrument, the sample's own data is not loaded here.
    const Instrument *instrument = (params.instrument > 0 && params.instrument < kMaxInstruments)
                                       ? song.m_Instruments[params.instrument]
                                       : nullptr;
    const bool validSample = params.sample > 0 && params.sample <= song.GetNumSamples();
    if (instrument)
    {
        voice.volumeEnvelope.Reset();
        voice.panningEnvelope.Reset();
        voice.pitchEnvelope.Reset();
        song.ApplyInstrument(voice, params.instrument, false, true, true);
    }
    else if (validSample)
    {
        const Sample &sample = song.m_Samples[params.sample];
        voice.sample = &sample;
        voice.sampleData = sample.GetData();
        voice.length = sample.m_Length;
        voice.loopStart = sample.m_LoopStart;
        voice.loopEnd = sample.m_LoopEnd;
        // The low ten bits come from the sample and the higher ones stay the voice's own, so voice
        // state is not overwritten by sample properties.
        voice.flags = (voice.flags & ~0x3FFu) | (sample.m_Flags & 0x3FFu);
        // Panning runs from 0 to 256, so a sample without a panning of its own plays at the
        // centre, 128.
        voice.pan = (sample.m_Flags & SampleFlag::Panning) ? sample.m_Panning : 128;
        voice.instrumentVolume = sample.m_GlobalVolume;
        if (sample.IsOPL() && song.m_OPL)
            song.m_OPL->AssignVoice(v, sample.GetOPLPatch());
    }
    voice.previewNote = true;
    voice.fadeOutLevel = 65536;
    // Stored one-based, with 0 for no parent: a preview for channel 3 stores 4.
    // UpdateChannelMuteStatus compares against channel + 1, so muting that channel also mutes its
    // previews.
    voice.parentChannel = (params.channel < firstPreview) ? static_cast<uint16_t>(params.channel + 1) : 0;

    song.StartNote(voice, params.note, false, true, true, v);
    // Set after StartNote so that the requested volume has the last word. A negative value keeps
    // what the voice has by then, and 300 is cut to 256.
    if (params.volume >= 0)
        voice.volume = std::min(params.volume, 256);
    if (validSample && !instrument && voice.length != 0)
    {
        // The range must be longer than 16: from 100 to 117 counts, from 100 to 116 does not and
        // falls through to startPosition.
        if (params.sampleEnd > params.sampleStart + 16)
        {
            // Only the range plays, once.
            const uint32_t end = std::min(params.sampleEnd, voice.length);
            const uint32_t start = std::min(params.sampleStart, end);
            // The position has 32 fractional bits, so the whole part is shifted up. With a sample
            // length of 1000 and a range from 200 to 1500, the end is cut to 1000 and playback
            // starts at 200 << 32.
            voice.position = static_cast<int64_t>(start) << 32;
            voice.length = end;
            voice.loopStart = start;
            voice.loopEnd = end;
            // With a loop flag left on, the voice would repeat the range instead of stopping at
            // its end.
            voice.flags &= ~(ChannelFlag::Loop | ChannelFlag::PingPongLoop | ChannelFlag::SustainLoop |
                             ChannelFlag::PingPongSustain);
        }
        else if (params.startPosition != 0 && params.startPosition < voice.length)
        {
            // Only the starting point moves here; the length and loops of the sample stay in
            // force.
            voice.position = static_cast<int64_t>(params.startPosition) << 32;
        }
    }
    // The sample number alone decides this, even when an instrument was applied above.
    if (params.sample != 0 && !(m_Host.Settings().patternSetup & 0x1000))
        voice.flags |= ChannelFlag::PlayAt0dB;

    if (instrument && instrument->m_MidiChannel >= 1 && instrument->m_MidiChannel <= 17)
    {
        // Plug-in numbers are one-based, hence the - 1 at each slot access. The instrument's own
        // plug-in wins; if its number is out of range, the pattern channel's plug-in is used,
        // provided params.channel names a pattern channel.
        uint32_t plugin = instrument->m_MixPlugin;
        if ((plugin < 1 || plugin > kMaxMixPlugins) && params.channel < firstPreview)
            plugin = song.m_ChannelSettings[params.channel].mixPlugin;
        if (plugin >= 1 && plugin <= kMaxMixPlugins && song.m_MixPlugins[plugin - 1].instance)
        {
            // The map is indexed from note 1, so note 61 reads entry 60. The plug-in gets the
            // mapped note, while the voice and noteChannels keep the one that was asked for.
            const uint32_t mapped = instrument->m_NoteMap[params.note - 1];
            song.m_MixPlugins[plugin - 1].instance->PlayMidiNote(*instrument, mapped, voice.volume, v);
        }
    }
    if (noteChannels)
        (*noteChannels)[params.note - 1] = v;
    return v;
}

// Previews of the same instrument give way to the new note unless their own note is in held. With
// 60 in held, starting 64 leaves 60 sounding, while a sounding 55 that is not in held gives way.
// The new note joins held afterwards, even if the instrument was not valid.
void CModDoc::ApplyNewNoteActionToPreviews(std::uint32_t note, INSTRUMENTINDEX instrument, std::bitset<128> &held)
{
    CSoundFile &song = *m_SndFile;
    if (note >= 1 && note <= kNoteMax && instrument > 0 && instrument < kMaxInstruments &&
        song.m_Instruments[instrument] != nullptr)
    {
        const Instrument *ins = song.m_Instruments[instrument];
        // Collected first: a voice that gives way moves to a free voice further up, which must not give way again.
        std::vector<CHANNELINDEX> giving;
        for (CHANNELINDEX v = song.GetNumChannels(); v < kMaxPlaybackChannels; v++)
        {
            const PlaybackChannel &voice = song.m_PlayState.channels[v];
            // The comparison with held.size() has to precede test(), which throws for an index
            // outside the bitset. Special notes of 128 and above are thereby left alone.
            if (voice.previewNote && voice.instrument == ins && IsPlayingVoice(voice) && voice.note >= 1 &&
                voice.note < held.size() && !held.test(voice.note))
                giving.push_back(v);
        }
        for (const CHANNELINDEX v : giving)
            song.ApplyNewNoteAction(v, instrument, note, false);
    }
    if (note < held.size())
        held.set(note);
}

// Releases a preview, or with note 0 every matching voice in the range, and tells the instrument's
// plug-in as well. The result is true whether or not a voice matched.
bool CModDoc::NoteOff(std::uint32_t note, bool fade, INSTRUMENTINDEX instrument, CHANNELINDEX channel)
{
    CSoundFile &song = *m_SndFile;
    AudioCriticalSection lock;
    const Instrument *ins =
        (instrument > 0 && instrument < kMaxInstruments) ? song.m_Instruments[instrument] : nullptr;
    if (ins && note >= 1 && note <= kNoteMax && ins->m_MidiChannel >= 1 && ins->m_MidiChannel <= 17)
    {
        uint32_t plugin = ins->m_MixPlugin;
        if ((plugin < 1 || plugin > kMaxMixPlugins) && channel < song.GetNumChannels())
            plugin = song.m_ChannelSettings[channel].mixPlugin;
        if (plugin >= 1 && plugin <= kMaxMixPlugins && song.m_MixPlugins[plugin - 1].instance)
            song.m_MixPlugins[plugin - 1].instance->PlayMidiNote(*ins, 0xFF, 0, channel);
    }

    // Channel 0xFFFF stands for all spare voices; any other value limits the search to one voice,
    // so 5 gives the range 5 to 6. A channel beyond the table gives an empty range.
    const CHANNELINDEX first = (channel == 0xFFFF) ? song.GetNumChannels() : channel;
    const CHANNELINDEX last = (channel == 0xFFFF) ? kMaxPlaybackChannels : std::min<CHANNELINDEX>(channel + 1, kMaxPlaybackChannels);
    // Flags that mark a voice as already dealt with. A fade request still reaches a voice that
    // only has its key off, whereas a plain release skips both kinds.
    const uint32_t released = fade ? ChannelFlag::NoteFade : (ChannelFlag::KeyOff | ChannelFlag::NoteFade);
    for (CHANNELINDEX v = first; v < last; v++)
    {
        PlaybackChannel &voice = song.m_PlayState.channels[v];
        // A pattern channel's voice needs no preview mark, but it comes up here only when the
        // caller named that channel.
        const bool ours = voice.previewNote || v < song.GetNumChannels();
        if (!ours || (voice.flags & released) || !IsPlayingVoice(voice) || (note != 0 && voice.note != note))
            continue;
        song.ReleaseNote(voice);
        // In a song without instruments, dropping the loop lets the sample run on to its end
        // instead of repeating.
        if (song.GetNumInstruments() == 0)
            voice.flags &= ~ChannelFlag::Loop;
        if (fade)
            voice.flags |= ChannelFlag::NoteFade;
        // Without a volume envelope there is nothing to shape the release, so the fade level drops
        // from its starting 65536 straight to 0.
        if (voice.instrument && voice.instrument->m_VolumeEnvelope.empty())
            voice.fadeOutLevel = 0;
        if (voice.flags & ChannelFlag::OPL)
            song.EffectOPLKeyOff(v);
        // A given note ends one voice per call, the lowest match first. If the same note sounds on
        // two voices, the other one keeps playing.
        if (note != 0)
            break;
    }
    return true;
}

// Zero acts as a wildcard for each argument, and the arguments that are set must all match the
// same voice.
bool CModDoc::IsPreviewNoteActive(std::uint32_t note, SAMPLEINDEX sample, INSTRUMENTINDEX instrument) const
{
    const CSoundFile &song = *m_SndFile;
    const Sample *wantSample = (sample != 0 && sample < kMaxSamples) ? &song.m_Samples[sample] : nullptr;
    const Instrument *wantInstrument =
        (instrument != 0 && instrument < kMaxInstruments) ? song.m_Instruments[instrument] : nullptr;
    // The voices are the player's while the song plays.
    AudioCriticalSection lock;
    for (CHANNELINDEX v = song.GetNumChannels(); v < kMaxPlaybackChannels; v++)
    {
        const PlaybackChannel &voice = song.m_PlayState.channels[v];
        if (!voice.previewNote || (voice.flags & 0x1C00))
            continue;
        if ((note == 0 || voice.note == note) && (sample == 0 || voice.sample == wantSample) &&
            (instrument == 0 || voice.instrument == wantInstrument))
            return true;
    }
    return false;
}

// Says whether a channel change counts as a document change for this song type. Callers pass true
// for mute, solo and panning, where S3M counts too, and false for surround and global volume.
bool CModDoc::MarksModifiedOnChannelChange(bool includeS3M) const
{
    const MODTYPE type = m_SndFile->GetType();
    return type == MOD_TYPE_IT || type == MOD_TYPE_NATIVE || (includeS3M && type == MOD_TYPE_S3M);
}

// Changes only the stored settings and drops the lock on return. Callers that also touch a voice
// take the lock again themselves.
bool CModDoc::SetChannelFlag(CHANNELINDEX channel, std::uint32_t flag, bool on)
{
    if (channel >= m_SndFile->GetNumChannels())
        return false;
    // The audio thread changes the same flag words while it plays; a plain read-modify-write could lose its change.
    AudioCriticalSection lock;
    uint32_t &flags = m_SndFile->m_ChannelSettings[channel].flags;
    flags = on ? (flags | flag) : (flags & ~flag);
    return true;
}

bool CModDoc::MuteChannel(CHANNELINDEX channel, bool mute)
{
    if (!SetChannelFlag(channel, ChannelSettings::FlagMute, mute))
        return false;
    // The stored flag must be written first, because this call reads it back to decide what the
    // voices get.
    const bool ok = UpdateChannelMuteStatus(channel);
    if (ok && MarksModifiedOnChannelChange(true) && m_Host.Settings().saveChannelMuteStatus)
        SetModified(true);
    return ok;
}

bool CModDoc::UpdateChannelMuteStatus(CHANNELINDEX channel)
{
    CSoundFile &song = *m_SndFile;
    if (channel >= song.GetNumChannels())
        return false;
    AudioCriticalSection lock;
    const bool mute = (song.m_ChannelSettings[channel].flags & ChannelSettings::FlagMute) != 0;
    for (CHANNELINDEX v = 0; v < kMaxPlaybackChannels; v++)
    {
        PlaybackChannel &voice = song.m_PlayState.channels[v];
        // Covers the channel's own voice and those started on its behalf. For channel 3 that means
        // voice 3 and every voice whose parentChannel is 4.
        if (v != channel && voice.parentChannel != channel + 1)
            continue;
        if (mute)
            voice.flags |= ChannelFlag::Mute;
        else
            voice.flags &= ~(ChannelFlag::Mute | ChannelFlag::SyncMute);
    }
    return true;
}

bool CModDoc::IsChannelMuted(CHANNELINDEX channel) const
{
    return channel < m_SndFile->GetNumChannels() &&
           (m_SndFile->m_ChannelSettings[channel].flags & ChannelSettings::FlagMute);
}

// Only stores the flag; no voice or mute state changes here. When mute status is saved with the
// song, the document is marked modified even if the flag already had this value.
bool CModDoc::SetChannelSolo(CHANNELINDEX channel, bool solo)
{
    const bool marks = MarksModifiedOnChannelChange(true) && m_Host.Settings().saveChannelMuteStatus;
    if (!SetChannelFlag(channel, kChannelSolo, solo))
        return false;
    if (marks)
        SetModified(true);
    return true;
}

bool CModDoc::IsChannelSolo(CHANNELINDEX channel) const
{
    return channel < m_SndFile->GetNumChannels() && (m_SndFile->m_ChannelSettings[channel].flags & kChannelSolo);
}

// Writes the stored flag, then the channel's own voice, so a note already playing follows at once.
// Other voices with this parent are not touched, and the document is not marked modified.
bool CModDoc::SetChannelNoFx(CHANNELINDEX channel, bool noFx)
{
    if (!SetChannelFlag(channel, ChannelSettings::FlagNoPluginRouting, noFx))
        return false;
    AudioCriticalSection lock;
    uint32_t &flags = m_SndFile->m_PlayState.channels[channel].flags;
    flags = noFx ? (flags | ChannelFlag::BypassPlugins) : (flags & ~ChannelFlag::BypassPlugins);
    return true;
}

bool CModDoc::IsChannelNoFx(CHANNELINDEX channel) const
{
    return channel < m_SndFile->GetNumChannels() &&
           (m_SndFile->m_ChannelSettings[channel].flags & ChannelSettings::FlagNoPluginRouting);
}

// For song types other than IT and native, a request for surround is turned into switching it off,
// and the result is still true. False means only that the channel does not exist.
bool CModDoc::SetChannelSurround(CHANNELINDEX channel, bool surround)
{
    CSoundFile &song = *m_SndFile;
    if (channel >= song.GetNumChannels())
        return false;
    if (!MarksModifiedOnChannelChange(false))
        surround = false;
    ChannelSettings &settings = song.m_ChannelSettings[channel];
    PlaybackChannel &voice = song.m_PlayState.channels[channel];
    bool was = false;
    {
        AudioCriticalSection lock;
        was = (settings.flags & ChannelSettings::FlagSurround) != 0;
        if (surround)
        {
            // Surround goes with centred panning. Switching it off later does not bring the
            // earlier panning back, so both values stay at 128.
            settings.panning = 128;
            voice.pan = 128;
            settings.flags |= ChannelSettings::FlagSurround;
            voice.flags |= ChannelFlag::Surround;
        }
        else
        {
            settings.flags &= ~ChannelSettings::FlagSurround;
            voice.flags &= ~ChannelFlag::Surround;
        }
    }
    if (was != surround && MarksModifiedOnChannelChange(false))
        SetModified(true);
    return true;
}

// The result tells whether the stored volume differed, not whether the call was accepted: setting
// 64 again returns false, like a volume above 64. The voice is still written in the first case,
// which undoes a change made during playback.
bool CModDoc::SetChannelGlobalVolume(CHANNELINDEX channel, std::uint16_t volume)
{
    CSoundFile &song = *m_SndFile;
    if (channel >= song.GetNumChannels() || volume > 64)
        return false;
    const bool changed = song.m_ChannelSettings[channel].volume != volume;
    {
        // The player changes the voice's volume as it plays.
        AudioCriticalSection lock;
        song.m_ChannelSettings[channel].volume = volume;
        song.m_PlayState.channels[channel].channelVolume = volume;
    }
    if (changed && MarksModifiedOnChannelChange(false))
        SetModified(true);
    return changed;
}

bool CModDoc::SetChannelDefaultPan(CHANNELINDEX channel, std::uint16_t pan)
{
    CSoundFile &song = *m_SndFile;
    if (channel >= song.GetNumChannels() || pan > 256)
        return false;
    ChannelSettings &settings = song.m_ChannelSettings[channel];
    PlaybackChannel &voice = song.m_PlayState.channels[channel];
    bool changed = false;
    {
        AudioCriticalSection lock;
        // Setting a pan ends surround, so the same pan value still counts as a change if surround
        // was on.
        changed = settings.panning != pan || (settings.flags & ChannelSettings::FlagSurround);
        settings.panning = pan;
        settings.flags &= ~ChannelSettings::FlagSurround;
        voice.flags &= ~ChannelFlag::Surround;
        voice.pan = pan;
    }
    if (changed && MarksModifiedOnChannelChange(true))
        SetModified(true);
    return changed;
}

// Gives 1 or 2 for the channel's group and 0 for none.
int CModDoc::GetChannelRecordGroup(CHANNELINDEX channel) const
{
    if (channel >= 128)
        return 0;
    if (m_RecordGroups[0].test(channel))
        return 1;
    if (m_RecordGroups[1].test(channel))
        return 2;
    return 0;
}

void CModDoc::SetChannelRecordGroup(CHANNELINDEX channel, int group)
{
    if (channel >= kMaxPatternChannels)
        return;
    // Both sets are written on each call, so a channel is never in two groups. Any value other
    // than 1 or 2 takes it out of both.
    m_RecordGroups[0].set(channel, group == 1);
    m_RecordGroups[1].set(channel, group == 2);
}

bool CModDoc::MuteSample(SAMPLEINDEX sample, bool mute)
{
    // Sample numbers start at 1, so 0 is refused along with numbers past the count.
    if (sample < 1 || sample > m_SndFile->GetNumSamples())
        return false;
    // The player reads the flag at every note it starts.
    AudioCriticalSection lock;
    uint16_t &flags = m_SndFile->m_Samples[sample].m_Flags;
    flags = mute ? (flags | SampleFlag::Muted) : (flags & ~SampleFlag::Muted);
    return true;
}

bool CModDoc::MuteInstrument(INSTRUMENTINDEX instrument, bool mute)
{
    // A slot within the count can still be empty, hence the null test after the range checks.
    if (instrument < 1 || instrument > m_SndFile->GetNumInstruments() || !m_SndFile->m_Instruments[instrument])
        return false;
    static_assert(InstrumentFlagMute == NoteTrigger::InstrumentMute, "the player silences what the editors mute");
    AudioCriticalSection lock;
    uint8_t &flags = m_SndFile->m_Instruments[instrument]->m_Flags;
    flags = mute ? (flags | InstrumentFlagMute) : (flags & ~InstrumentFlagMute);
    return true;
}

bool CModDoc::InstrumentUsesSample(INSTRUMENTINDEX instrument, SAMPLEINDEX sample) const
{
    if (instrument < 1 || instrument >= kMaxInstruments || !m_SndFile->m_Instruments[instrument])
        return false;
    const auto &map = m_SndFile->m_Instruments[instrument]->m_SampleMap;
    // Only the first 120 entries, one per note, are searched; a sample number in a later entry
    // does not count as used.
    return std::find(map.begin(), map.begin() + kNoteMax, sample) != map.begin() + kNoteMax;
}

INSTRUMENTINDEX CModDoc::FindInstrumentUsingSample(SAMPLEINDEX sample) const
{
    // An entry of 0 means the note has no sample, so a search for 0 would hit almost any
    // instrument with unmapped notes.
    if (sample == 0)
        return 0xFFFF;
    for (INSTRUMENTINDEX i = 1; i <= m_SndFile->GetNumInstruments(); i++)
    {
        if (InstrumentUsesSample(i, sample))
            return i;
    }
    return 0xFFFF;
}

// Goes through the map in note order and returns the first number that names an existing sample.
// Entries of 0 or past the sample count are skipped, and 0 is returned if nothing remains.
SAMPLEINDEX CModDoc::FirstMappedSample(INSTRUMENTINDEX instrument) const
{
    if (instrument < 1 || instrument >= kMaxInstruments || !m_SndFile->m_Instruments[instrument])
        return 0;
    for (uint16_t sample : m_SndFile->m_Instruments[instrument]->m_SampleMap)
    {
        if (sample >= 1 && sample <= m_SndFile->GetNumSamples())
            return sample;
    }
    return 0;
}
