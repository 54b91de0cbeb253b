#include "soundlib/engine/NoteTriggerDetail.h"
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/opl/OPL.h"

// New-note actions: the note a pattern channel was playing moves to a background voice (127..255) and is cut,
// released, faded or left alone there, after the duplicate checks of the instrument have dealt with earlier
// copies of the same note.

using namespace NoteTrigger;

namespace
{
constexpr CHANNELINDEX kNoVoice = 0xFFFF;

enum NewNoteAction : uint8_t
{
    ActionCut = 0,
    ActionContinue = 1,
    ActionNoteOff = 2,
    ActionFade = 3,
};

enum DuplicateCheck : uint8_t
{
    CheckNone = 0,
    CheckNote = 1,
    CheckSample = 2,
    CheckInstrument = 3,
    CheckPlugin = 4,
};

int32_t Loudness(const PlaybackChannel &chn)
{
    return (chn.realVolume << 9) | chn.volume;
}

// The song's FM chip when the voice plays an OPL sample, else null.
OPL *VoiceOPL(const CSoundFile &song, const PlaybackChannel &chn)
{
    return (chn.flags & ChannelFlag::OPL) ? song.m_OPL.get() : nullptr;
}

// An FM voice keeps sounding after its channel is done with it: the voice is busy while it holds one.
bool IsFreeVoice(const CSoundFile &song, const PlaybackChannel &chn, CHANNELINDEX v)
{
    if (chn.flags & ChannelFlag::OPL)
    {
        return song.m_OPL == nullptr || song.m_OPL->GetVoice(v) == OPL::kNoVoice;
    }
    return chn.length == 0 && (chn.instrument == nullptr || !HasMidiChannel(chn.instrument) ||
                               (chn.flags & (ChannelFlag::KeyOff | ChannelFlag::NoteFade)));
}

// The pattern channel's note, copied into voice v to go on sounding there.
PlaybackChannel &MoveToBackground(CSoundFile &song, CHANNELINDEX c, CHANNELINDEX v)
{
    PlaybackChannel &voice = song.m_PlayState.channels[v];
    voice = song.m_PlayState.channels[c];
    voice.flags &= ~(ChannelFlag::Vibrato | ChannelFlag::Tremolo | ChannelFlag::Portamento);
    voice.panbrelloOffset = 0;
    voice.command = 0;
    voice.parentChannel = c < song.GetNumChannels() ? static_cast<uint16_t>(c + 1) : 0;
    return voice;
}

void StopPatternChannel(PlaybackChannel &chn)
{
    chn.length = 0;
    chn.position = 0;
    chn.leftOffset = chn.rightOffset = 0;
}

void FadeAtOnce(PlaybackChannel &chn)
{
    chn.flags |= ChannelFlag::NoteFade | ChannelFlag::FastVolumeRamp;
    chn.fadeOutLevel = 0;
}

CHANNELINDEX SimpleNewNoteAction(CSoundFile &song, CHANNELINDEX c)
{
    PlaybackChannel &chn = song.m_PlayState.channels[c];
    if (chn.length == 0 || (chn.flags & ChannelFlag::Mute) || (chn.volumeLeft == 0 && chn.volumeRight == 0))
    {
        return kNoVoice;
    }
    const CHANNELINDEX v = song.FindBackgroundVoice(c);
    if (v == kNoVoice)
    {
        return kNoVoice;
    }
    PlaybackChannel &voice = MoveToBackground(song, c, v);
    voice.flags &= ~ChannelFlag::Mute;
    voice.parentChannel = static_cast<uint16_t>(c + 1);
    voice.rowCell.Clear();
    FadeAtOnce(voice);
    StopPatternChannel(chn);
    chn.volumeLeft = chn.volumeRight = 0;
    if (OPL *opl = VoiceOPL(song, chn))
    {
        opl->SilenceVoice(c, true); // the old note fades at once; the FM note goes with it
    }
    return v;
}

bool IsDuplicate(const CSoundFile &song, const PlaybackChannel &voice, const Instrument *instrument,
                 const Sample *sample, uint32_t checkNote)
{
    switch (voice.instrument->m_DuplicateCheckType)
    {
    case CheckNote:
        return instrument == voice.instrument && voice.note == checkNote;
    case CheckSample:
        return sample == voice.sample &&
               (!song.m_CompatFlags[NoteCompat::StrictDuplicateCheck] || instrument == voice.instrument);
    case CheckInstrument:
        return instrument == voice.instrument;
    case CheckPlugin:
        return instrument != nullptr && instrument->m_MixPlugin != 0 &&
               instrument->m_MixPlugin == voice.instrument->m_MixPlugin;
    default:
        return false;
    }
}

void ApplyDuplicateAction(const CSoundFile &song, PlaybackChannel &voice, CHANNELINDEX v)
{
    OPL *const opl = VoiceOPL(song, voice);
    switch (voice.instrument->m_DuplicateCheckAction)
    {
    case 0: // cut
        song.ReleaseNote(voice);
        voice.volume = 0;
        if (opl != nullptr)
            opl->SilenceVoice(v, false);
        break;
    case 1: // note off
        song.ReleaseNote(voice);
        if (opl != nullptr)
            opl->NoteOff(v);
        break;
    case 2: // fade
        voice.flags |= ChannelFlag::NoteFade;
        if (opl != nullptr && song.m_CompatFlags[NoteCompat::NewNoteActionAffectsOPL])
            opl->NoteOff(v);
        break;
    default:
        break;
    }
    if (voice.volume == 0)
    {
        FadeAtOnce(voice);
    }
}

// Earlier copies of the note on this channel and its background voices, as the instruments' checks define them.
void RunDuplicateChecks(CSoundFile &song, CHANNELINDEX c, const Instrument *instrument, const Sample *sample,
                        uint32_t checkNote)
{
    for (CHANNELINDEX v = 0; v < kMaxPlaybackChannels; v++)
    {
        PlaybackChannel &voice = song.m_PlayState.channels[v];
        const bool ours = v == c || (v >= song.GetNumChannels() && voice.parentChannel == c + 1);
        if (ours && voice.instrument != nullptr && IsDuplicate(song, voice, instrument, sample, checkNote))
        {
            ApplyDuplicateAction(song, voice, v);
        }
    }
}

// The FM note of pattern channel c follows its sample note into background voice v, as far as the action lets
// it sound on; without flag 105 a released or fading FM note stays with c and is only keyed off.
void ApplyActionToOPL(const CSoundFile &song, CHANNELINDEX c, CHANNELINDEX v, uint8_t action)
{
    OPL *const opl = VoiceOPL(song, song.m_PlayState.channels[v]);
    if (opl == nullptr)
    {
        return;
    }
    const bool follows = song.m_CompatFlags[NoteCompat::NewNoteActionAffectsOPL];
    switch (action)
    {
    case ActionCut:
        opl->SilenceVoice(c, true);
        break;
    case ActionNoteOff:
        opl->NoteOff(c);
        if (follows)
            opl->MoveChannel(c, v);
        break;
    case ActionFade:
        if (follows)
            opl->MoveChannel(c, v);
        else
            opl->NoteOff(c);
        break;
    default: // continue
        opl->MoveChannel(c, v);
        break;
    }
}

void ApplyActionToVoice(const CSoundFile &song, PlaybackChannel &voice, uint8_t action)
{
    switch (action)
    {
    case ActionCut:
        voice.fadeOutLevel = 0;
        voice.flags |= ChannelFlag::NoteFade;
        break;
    case ActionNoteOff:
        song.ReleaseNote(voice);
        break;
    case ActionFade:
        voice.flags |= ChannelFlag::NoteFade;
        break;
    default: // continue
        break;
    }
    if (voice.volume == 0)
    {
        FadeAtOnce(voice);
    }
}

CHANNELINDEX FullNewNoteAction(CSoundFile &song, CHANNELINDEX c, uint32_t number, uint32_t note)
{
    PlaybackChannel &chn = song.m_PlayState.channels[c];
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    const Instrument *given = InstrumentAt(song, number);
    const Instrument *instrument = given != nullptr ? given : chn.instrument;
    const Sample *sample = chn.sample;
    uint32_t checkNote = note;
    if (instrument != nullptr)
    {
        const uint16_t slot = instrument->m_SampleMap[note - 1];
        if (slot == 0 && compat[NoteCompat::IgnoreEmptyNoteMapEntries] && !HasMidiChannel(instrument))
        {
            return kNoVoice;
        }
        if (const Sample *mapped = SampleAt(song, slot))
        {
            sample = mapped;
        }
        if (!(compat[NoteCompat::StrictDuplicateCheck] && compat[NoteCompat::TriggeredNoteForDuplicateCheck]))
        {
            checkNote = instrument->m_NoteMap[note - 1];
        }
    }
    if (chn.flags & ChannelFlag::Mute)
    {
        return kNoVoice;
    }
    RunDuplicateChecks(song, c, instrument, sample, checkNote);
    // Plug-in notes are not tracked yet, so only a sounding sample needs a background voice.
    if (!IsPlaying(chn))
    {
        return kNoVoice;
    }
    const CHANNELINDEX v = song.FindBackgroundVoice(c);
    if (v == kNoVoice)
    {
        return kNoVoice;
    }
    if (OPL *opl = VoiceOPL(song, song.m_PlayState.channels[v]))
    {
        opl->SilenceVoice(v, true); // whatever FM note v still held makes room for the one moving in
    }
    PlaybackChannel &voice = MoveToBackground(song, c, v);
    ApplyActionToVoice(song, voice, chn.newNoteAction);
    ApplyActionToOPL(song, c, v, chn.newNoteAction);
    StopPatternChannel(chn);
    return v;
}
} // namespace

CHANNELINDEX CSoundFile::ApplyNewNoteAction(CHANNELINDEX channel, uint32_t instrument, uint32_t note, bool forceCut)
{
    if (note < Notes::Min || note > Notes::Max || channel >= kMaxPlaybackChannels)
    {
        return kNoVoice;
    }
    const PlaybackChannel &chn = m_PlayState.channels[channel];
    const bool fullFormat = (GetType() & (MOD_TYPE_IT | MOD_TYPE_MT2 | MOD_TYPE_NATIVE)) && GetNumInstruments() != 0;
    if ((!fullFormat || forceCut) && !HasMidiChannel(chn.instrument))
    {
        return SimpleNewNoteAction(*this, channel);
    }
    return FullNewNoteAction(*this, channel, instrument, note);
}

CHANNELINDEX CSoundFile::FindBackgroundVoice(CHANNELINDEX channel) const
{
    const auto &channels = m_PlayState.channels;
    for (CHANNELINDEX v = GetNumChannels(); v < kMaxPlaybackChannels; v++)
    {
        if (IsFreeVoice(*this, channels[v], v))
        {
            return v;
        }
    }
    int32_t threshold = 0x800000;
    if (channel < GetNumChannels())
    {
        const PlaybackChannel &own = channels[channel];
        if (own.fadeOutLevel == 0 && own.length != 0)
        {
            return kNoVoice;
        }
        threshold = Loudness(own);
    }
    CHANNELINDEX best = kNoVoice;
    int32_t bestScore = threshold;
    for (CHANNELINDEX v = GetNumChannels(); v < kMaxPlaybackChannels; v++)
    {
        const PlaybackChannel &voice = channels[v];
        if (voice.length != 0 && voice.fadeOutLevel == 0)
        {
            return v;
        }
        int32_t score = Loudness(voice);
        if (voice.flags & ChannelFlag::Loop)
        {
            score >>= 1; // a looping note would go on for ever: it counts for less
        }
        const bool tieFurtherOn = best != kNoVoice && score == bestScore &&
                                  voice.volumeEnvelope.position > channels[best].volumeEnvelope.position;
        if (score < bestScore || tieFurtherOn)
        {
            best = v;
            bestScore = score;
        }
    }
    return best;
}
