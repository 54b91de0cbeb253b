#pragma once

// Shared pieces of note triggering: format groups, the sample lookup through an instrument, and small channel
// operations the trigger steps repeat.

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

namespace NoteTrigger
{
// The sample flags a channel takes over from its sample. The surround bit stays the channel's own.
inline constexpr uint32_t kSampleFlags = 0x3FF & ~ChannelFlag::Surround;
// A sample that keeps the channel's volume when it starts.
inline constexpr uint16_t kIgnoreDefaultVolume = 0x8000;
inline constexpr SAMPLEINDEX kNoSample = 0;

inline bool IsITLike(MODTYPE type)
{
    return (type & (MOD_TYPE_IT | MOD_TYPE_NATIVE)) != 0;
}
inline bool IsXMLike(MODTYPE type)
{
    return (type & (MOD_TYPE_XM | MOD_TYPE_MT2)) != 0;
}
// Formats whose instruments restart their envelopes the way Impulse Tracker does.
inline bool IsITEnvelopeFormat(MODTYPE type)
{
    return (type & (MOD_TYPE_IT | MOD_TYPE_DBM | MOD_TYPE_NATIVE)) != 0;
}
inline bool HasMidiChannel(const Instrument *instrument)
{
    return instrument != nullptr && instrument->m_MidiChannel >= 1 && instrument->m_MidiChannel <= 17;
}
inline bool IsPlaying(const PlaybackChannel &chn)
{
    return chn.increment != 0;
}
inline bool IsTuningInstrument(const CSoundFile &song, const Instrument *instrument)
{
    return instrument != nullptr && instrument->m_Tuning != nullptr && song.GetType() == MOD_TYPE_NATIVE;
}
inline const Sample *SampleAt(const CSoundFile &song, uint32_t slot)
{
    return slot >= 1 && slot < kMaxSamples ? &song.m_Samples[slot] : nullptr;
}
inline const Instrument *InstrumentAt(const CSoundFile &song, uint32_t slot)
{
    return slot >= 1 && slot <= song.GetNumInstruments() && slot < kMaxInstruments ? song.m_Instruments[slot] : nullptr;
}
// The next value of the song's random sequence: bits 16..23 of the state before the step, as a signed byte.
inline int32_t DrawRandom(CSoundFile &song)
{
    const int32_t value = static_cast<int8_t>((song.m_RandomSeed >> 16) & 0xFF);
    song.m_RandomSeed = song.m_RandomSeed * 214013u + 2531011u;
    return value;
}
inline void RestartEnvelope(EnvelopeState &state)
{
    state.position = 0;
    state.valueAtRelease = -1;
}
// Restarts all three envelopes, or only those the instrument does not carry over.
void RestartEnvelopes(PlaybackChannel &chn, const Instrument *instrument, bool all);
// The loop a sample starts with: its sustain loop while the key is held, else its normal loop.
void SetLoopFromSample(PlaybackChannel &chn, const Sample &sample);
} // namespace NoteTrigger
