/*
 * Decides whether an envelope is in force for a voice and moves its position by one tick.
 * StepEnvelopePosition works on a local copy of the position, lets StepClassic or StepIT apply
 * sustain, loop and end, and stores the result in the form that model expects. When a volume
 * envelope has run out, EndVolumeEnvelope starts the fade or silences the voice. Both models
 * depend on the key-off flags, so these must be up to date before the step.
 */
#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

// Envelope positions of a voice. Two models: the classic one moves first and tests loops by exact tick, IT's
// reads first and moves afterwards (its positions run one ahead), testing loops by "reached or passed".

namespace
{
EnvelopeState &StateOf(PlaybackChannel &chn, int envelope)
{
    return envelope == ChannelVolume::PanningEnvelope ? chn.panningEnvelope
           : envelope == ChannelVolume::PitchEnvelope ? chn.pitchEnvelope
                                                      : chn.volumeEnvelope;
}

const EnvelopeState &StateOf(const PlaybackChannel &chn, int envelope)
{
    return StateOf(const_cast<PlaybackChannel &>(chn), envelope);
}

// A point index past the end means the last point. The envelope must not be empty, or size() - 1
// would wrap.
uint32_t TickOf(const Envelope &env, uint8_t point)
{
    return env[std::min<std::size_t>(point, env.size() - 1)].m_Tick;
}

bool IsBackgroundVoice(const CSoundFile &song, const PlaybackChannel &chn)
{
    const PlaybackChannel *first = song.m_PlayState.channels.data();
    // A voice inside the song's array is judged by its index: those from GetNumChannels() on are
    // background voices. Any other object is judged by its parent channel.
    if (&chn >= first && &chn < first + kMaxPlaybackChannels)
    {
        return &chn - first >= song.GetNumChannels();
    }
    return chn.parentChannel != 0;
}

// The classic model; true when the position ran past the last point. False with `stored` when the position is
// final already (a held panning sustain that switches the envelope off).
bool StepClassic(const CSoundFile &song, PlaybackChannel &chn, int envelope, const Envelope &env, uint32_t &p,
                 bool &stored)
{
    const bool released = (chn.flags & ChannelFlag::KeyOff) != 0;
    const bool hasSustain = (env.m_Flags & EnvelopeFlag::Sustain) != 0;
    if (env.m_Flags & EnvelopeFlag::Loop)
    {
        const bool xmLoop = (song.GetType() & (MOD_TYPE_XM | MOD_TYPE_MT2)) != 0;
        // XM and MT2 jump on reaching the loop end, the others one tick later. With a loop from 10
        // to 20, XM goes from 19 straight to 10, while the others still show 20.
        const uint32_t loopEnd = TickOf(env, env.m_LoopEnd) + (xmLoop ? 0 : 1);
        // After key-off, a loop that ends on the sustain end is left, and the envelope runs on to
        // its last point.
        const bool sustainEndsLoop = song.m_CompatFlags[VolumeCompat::ReleasedSustainEndsLoop] &&
                                     env.m_LoopEnd == env.m_SustainEnd && hasSustain && released;
        if (p == loopEnd && !sustainEndsLoop)
        {
            p = TickOf(env, env.m_LoopStart);
        }
    }
    if (hasSustain && !released)
    {
        if (p == TickOf(env, env.m_SustainEnd) + 1)
        {
            p = TickOf(env, env.m_SustainStart);
            if (envelope == ChannelVolume::PanningEnvelope && song.m_CompatFlags[VolumeCompat::PanEnvelopeSustainHolds])
            {
                // Clearing the voice's flag stops further steps, yet EnvelopeApplies still accepts
                // an envelope whose instrument flag is on, so the held panning keeps being read.
                chn.panningEnvelope.flags &= ~EnvelopeFlag::On;
                stored = true;
            }
        }
        return false;
    }
    if (p > env.back().m_Tick)
    {
        // The position parks on the last tick, so each later step overruns again and reports the
        // end anew.
        p = env.back().m_Tick;
        return true;
    }
    return false;
}

bool StepIT(PlaybackChannel &chn, const EnvelopeState &state, const Envelope &env, bool sustainAfterRelease,
            uint32_t &p)
{
    // Key-off is read from oldFlags, so a release that has reached only flags does not end the
    // sustain in this step.
    const bool heldBefore = !(chn.oldFlags & ChannelFlag::KeyOff);
    if ((env.m_Flags & EnvelopeFlag::Sustain) && heldBefore && (state.valueAtRelease == -1 || sustainAfterRelease))
    {
        // Positions run one ahead: with a sustain end at 30, position 31 has just shown 30 and now
        // returns to the start.
        if (p >= TickOf(env, env.m_SustainEnd) + 1)
        {
            p = TickOf(env, env.m_SustainStart);
        }
    }
    else if (env.m_Flags & EnvelopeFlag::Loop)
    {
        if (p >= TickOf(env, env.m_LoopEnd) + 1)
        {
            p = TickOf(env, env.m_LoopStart);
        }
    }
    else if (p > env.back().m_Tick)
    {
        p = env.back().m_Tick;
        return true;
    }
    return false;
}

// The end of a volume envelope fades the note; an envelope that ends at zero silences it for good.
void EndVolumeEnvelope(const CSoundFile &song, PlaybackChannel &chn, const Envelope &env)
{
    const bool itLike = (song.GetType() & EffectFormats::ITLike) != 0;
    // IT-like formats fade even while the key is held; the others need a key-off, and MDL does not
    // fade here at all.
    if (itLike || ((chn.flags & ChannelFlag::KeyOff) && song.GetType() != MOD_TYPE_MDL))
    {
        chn.flags |= ChannelFlag::NoteFade;
    }
    if (env.back().m_Value == 0 && (IsBackgroundVoice(song, chn) || itLike))
    {
        chn.flags |= ChannelFlag::NoteFade;
        chn.fadeOutLevel = 0;
        // ComputeRealVolume does not write realVolume for a volume of 0, so these levels are
        // cleared directly.
        chn.realVolume = 0;
        chn.calcVolume = 0;
    }
}
} // namespace

bool CSoundFile::EnvelopeApplies(const PlaybackChannel &chn, int envelope) const
{
    if (chn.instrument == nullptr)
    {
        return false;
    }
    const Envelope &env = chn.instrument->GetEnvelope(envelope);
    // Under these two switches the instrument's own flag is enough, even if the voice's flag is
    // off.
    const bool insOn = (env.m_Flags & EnvelopeFlag::On) != 0 && (m_CompatFlags[VolumeCompat::ITEnvelopes] ||
                                                                 m_CompatFlags[VolumeCompat::PanEnvelopeSustainHolds]);
    return ((StateOf(chn, envelope).flags & EnvelopeFlag::On) || insOn) && !env.empty();
}

void CSoundFile::StepEnvelopePosition(PlaybackChannel &chn, int envelope)
{
    if (chn.instrument == nullptr)
    {
        return;
    }
    EnvelopeState &state = StateOf(chn, envelope);
    const Envelope &env = chn.instrument->GetEnvelope(envelope);
    // Unlike in EnvelopeApplies, only the voice's flag counts here, so an envelope can be readable
    // and still stand.
    if (!(state.flags & EnvelopeFlag::On) || env.empty())
    {
        return;
    }
    const bool itModel = m_CompatFlags[VolumeCompat::ITEnvelopes];
    uint32_t p = state.position + (itModel ? 0 : 1);
    bool ended = false;
    if (itModel)
    {
        ended = StepIT(chn, state, env, m_CompatFlags[VolumeCompat::ReleaseNodeAfterSustain], p);
    }
    else
    {
        bool stored = false;
        ended = StepClassic(*this, chn, envelope, env, p, stored);
        if (stored)
        {
            state.position = p;
            return;
        }
    }
    if (ended && envelope == ChannelVolume::VolumeEnvelope)
    {
        EndVolumeEnvelope(*this, chn, env);
    }
    // An IT envelope held at tick 40 is stored as 41, which ReadPosition turns back into 40.
    state.position = itModel ? p + 1 : p;
}
