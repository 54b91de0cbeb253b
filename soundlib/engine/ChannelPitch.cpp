#include "soundlib/engine/ChannelPitchDetail.h"

#include <algorithm>
#include <cstdlib>

using namespace ChannelPitch;

namespace
{
bool IsTonePortamentoRow(const PatternCell &cell)
{
    return cell.command == EffectCommand::TonePortamento || cell.command == EffectCommand::TonePortaVolSlide ||
           cell.volcmd == VolumeCommand::TonePortamento;
}

// Glissando: a tone portamento that moves in semitones plays the note nearest to where the slide is.
void ApplyGlissando(const CSoundFile &song, PlaybackChannel &chn, int32_t &period)
{
    constexpr uint32_t both = ChannelFlag::Portamento | ChannelFlag::Glissando;
    if ((chn.flags & both) != both)
    {
        return;
    }
    // ProTracker rounds only while its tone portamento command actually runs, and never on the first tick.
    if ((song.m_SongFlags & SongFlag::ProTrackerMode) &&
        (!IsTonePortamentoRow(chn.rowCell) || (song.m_SongFlags & SongFlag::FirstTick)))
    {
        return;
    }
    if (period != chn.glissandoSourcePeriod)
    {
        chn.glissandoSourcePeriod = period;
        const uint32_t note = song.PeriodToNote(static_cast<uint32_t>(std::max(period, 0)), chn.finetune, chn.c5Rate);
        chn.glissandoRoundedPeriod = static_cast<int32_t>(song.NoteToPeriod(note, chn.finetune, chn.c5Rate));
    }
    period = chn.glissandoRoundedPeriod;
}

// The Amiga could not play beyond its period table: the finetuned row of the sample bounds the pitch.
void ApplyAmigaLimits(const CSoundFile &song, PlaybackChannel &chn, int32_t &period)
{
    if (!(song.m_SongFlags & (SongFlag::AmigaLimits | SongFlag::ProTrackerMode)) || period == SilentPeriod)
    {
        return;
    }
    int32_t lower = 452, upper = 3424;
    if (song.GetType() != MOD_TYPE_S3M)
    {
        const auto &row = Pitch::FinetunedPeriods[(uint32_t(chn.finetune) & 0xFF) >> 4];
        upper = 2 * row.front();
        lower = std::max(452, row.back() / 2);
    }
    if (lower <= upper)
    {
        period = std::clamp(period, lower, upper);
        chn.period = std::clamp(chn.period, lower, upper);
    }
}

// Raises the period to the song's lowest when it went below it; frequencies and S3M have no such floor.
void ApplyPeriodFloor(const CSoundFile &song, PlaybackChannel &chn)
{
    if (int64_t(chn.period) < int64_t(song.m_MinPeriod) && song.GetType() != MOD_TYPE_S3M && !InFrequencyMode(song))
    {
        chn.period = static_cast<int32_t>(song.m_MinPeriod);
    }
}
} // namespace

void CSoundFile::BeginChannelPitch(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    m_TickPitch = TickPitch{};
    m_TickPitch.channel = channel;
    m_TickPitch.valid = true;
    ApplyPeriodFloor(*this, chn);
    m_TickPitch.period = chn.period;
    ApplyGlissando(*this, chn, m_TickPitch.period);
    ApplyArpeggio(channel, m_TickPitch.period, m_TickPitch.arpeggioSteps);
    ApplyAmigaLimits(*this, chn, m_TickPitch.period);
}

void CSoundFile::ProcessChannelPitch(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (!m_TickPitch.valid || m_TickPitch.channel != channel)
    {
        BeginChannelPitch(channel);
    }
    m_TickPitch.valid = false;
    if (chn.period == 0 || chn.length == 0)
    {
        return;
    }
    TickPitch &pitch = m_TickPitch;
    const int32_t cutoff = ApplyPitchFilterEnvelope(chn, pitch.period);

    const PatternCell &cell = chn.rowCell;
    if (cell.volcmd == VolumeCommand::VibratoDepth &&
        (cell.command == EffectCommand::Vibrato || cell.command == EffectCommand::VibratoVolSlide ||
         cell.command == EffectCommand::FineVibrato))
    {
        if (GetType() == MOD_TYPE_XM)
        {
            if (!(m_SongFlags & SongFlag::FirstTick))
            {
                chn.vibratoPhase = static_cast<uint8_t>(chn.vibratoPhase + chn.vibratoSpeed);
            }
        }
        else if (IsITLike(*this))
        {
            // IT runs a vibrato depth in the volume column as a second vibrato beside the effect column's.
            if (cell.vol & 0x0F)
            {
                chn.vibratoDepth = static_cast<uint8_t>((cell.vol & 0x0F) * 4);
            }
            if (cell.vol >> 4)
            {
                chn.vibratoSpeed = static_cast<uint8_t>(cell.vol >> 4);
            }
            chn.flags |= ChannelFlag::Vibrato;
            ApplyVibrato(channel, pitch.period, pitch.vibratoFactor);
        }
    }
    ApplyVibrato(channel, pitch.period, pitch.vibratoFactor);
    ApplyAutoVibrato(chn, pitch.period, pitch.vibratoFactor, pitch.periodFraction);

    if (int64_t(pitch.period) <= int64_t(m_MinPeriod))
    {
        if (m_CompatFlags[ZumbrelFrequencyLimits])
        {
            chn.length = 0;
        }
        pitch.period = static_cast<int32_t>(m_MinPeriod);
    }

    if (chn.calculateFrequency || (chn.recalcFrequencyOnFirstTick && m_PlayState.tickCount == 0))
    {
        chn.ApplyTuningToFrequency(pitch.vibratoFactor, pitch.arpeggioSteps, *this);
        if (chn.calculateFrequency)
        {
            chn.calculateFrequency = false;
        }
        else
        {
            chn.recalcFrequencyOnFirstTick = false;
        }
    }

    UpdateOPLVoice(channel, static_cast<uint32_t>(pitch.period), cutoff);

    const SamplePosition increment = ComputeChannelIncrement(chn, pitch.period, pitch.periodFraction);
    // A voice that plays must move: the smallest step keeps it alive where the pitch rounds to nothing.
    chn.increment = increment.IsZero() ? 1 : increment.Raw();
}

SamplePosition CSoundFile::ComputeChannelIncrement(const PlaybackChannel &chn, int32_t period,
                                                   uint8_t periodFraction) const
{
    uint64_t frequency; // 1/16 Hz
    if (HasTuning(chn))
    {
        frequency = static_cast<uint32_t>(std::max(chn.period, 0));
    }
    else
    {
        frequency = PeriodToFrequency(static_cast<uint32_t>(std::max(period, 0)), chn.c5Rate, periodFraction);
    }
    const uint32_t lock = chn.instrument != nullptr ? chn.instrument->m_PitchTempoLock : 0;
    if (lock != 0)
    {
        // A tempo-locked instrument plays faster as the song speeds up: at the lock tempo at its own speed.
        frequency =
            static_cast<uint64_t>(std::max(SaturateI32(int64_t((frequency * m_PlayState.tempo + lock / 2) / lock)), 0));
    }
    frequency = std::min<uint64_t>(frequency, 0x7FFFFFFF);
    const int64_t rate = int64_t(std::max<uint32_t>(m_MixerSettings.mixRate, 1)) * 16;
    return SamplePosition{static_cast<int64_t>(frequency << 32) / rate};
}
