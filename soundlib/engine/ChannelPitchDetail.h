#pragma once

// What the pieces of the per-channel pitch pass share: the song modes they test and the fixed-point scaling of
// periods by 16.16 factors. Internal to ChannelPitch*.cpp.

#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/engine/Pitch.h"
#include "soundlib/Sndfile.h"

#include <cstdint>
#include <limits>

namespace ChannelPitch
{
inline constexpr std::size_t ZumbrelFrequencyLimits = 81; // notes that go too high stop
inline constexpr std::size_t FT2ArpeggioFlag = 51;
inline constexpr std::size_t ITEnvelopeAdvance = 31;
inline constexpr std::size_t PanSustainNeverReleased = 93;
inline constexpr uint8_t InstrumentMuted = 0x2;
inline constexpr int32_t SilentPeriod = std::numeric_limits<int32_t>::max();

// Songs that compute in Hertz: the period field holds a frequency and rises with the pitch.
inline bool InFrequencyMode(const CSoundFile &song)
{
    return (song.m_SongFlags & SongFlag::LinearSlides) && song.m_CompatFlags[EffectCompat::HertzPitch] &&
           song.GetType() != MOD_TYPE_XM;
}

inline bool IsITLike(const CSoundFile &song)
{
    return (song.GetType() & EffectFormats::ITLike) != 0;
}

inline bool HasTuning(const PlaybackChannel &chn)
{
    return chn.instrument != nullptr && chn.instrument->m_Tuning != nullptr;
}

inline int32_t SaturateI32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min())
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// value x factor / 65536, truncated toward zero and saturated.
inline int32_t Scale16(int64_t value, uint32_t factor)
{
    return SaturateI32(value * int64_t(factor) / 65536);
}

// The plug-in an instrument plays through, when notes and pitch bends may be sent to it: the slot exists and is
// loaded, the instrument is not muted, the voice is neither muted nor sync-muted, and the instrument
// has a MIDI channel.
IMixPlugin *ReachablePlugin(const CSoundFile &song, const PlaybackChannel &chn);
} // namespace ChannelPitch
