#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/opl/OPL.h"

#include <algorithm>
#include <limits>

// An OPL voice is not mixed from sample data: each tick its pitch, level and outputs go to the chip instead.

namespace
{
// The chip plays C-5 at 261.625 Hz where a sample plays it at its C-5 rate (8363 Hz x 16 in our frequency unit).
uint32_t ToMilliHertz(uint64_t frequency)
{
    return static_cast<uint32_t>(
        std::min<uint64_t>((frequency * 261625 + 66904) / 133808, std::numeric_limits<uint32_t>::max()));
}

// The chip can only switch its left and right outputs: the panning snaps to left, right or both.
int32_t SnappedPan(int32_t pan)
{
    const bool left = pan <= 170, right = pan >= 85;
    return left == right ? 128 : (left ? 0 : 256);
}

// A volume envelope that simply ends at zero ends the FM note: the chip would otherwise hold it silently.
bool EnvelopeEndedSilent(const PlaybackChannel &chn)
{
    if (chn.instrument == nullptr)
    {
        return false;
    }
    const Envelope &env = chn.instrument->m_VolumeEnvelope;
    return env.m_Flags == EnvelopeFlag::On && !env.empty() && chn.volumeEnvelope.position >= env.back().m_Tick &&
           env.back().m_Value == 0;
}
} // namespace

void CSoundFile::UpdateOPLVoice(CHANNELINDEX channel, uint32_t period, int32_t filterCutoff)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (m_OPL == nullptr || !(chn.flags & ChannelFlag::OPL) ||
        (chn.flags & (ChannelFlag::Mute | ChannelFlag::SyncMute)))
    {
        return;
    }
    const bool s3m = GetType() == MOD_TYPE_S3M;
    const bool fullControl = m_CompatFlags[VolumeCompat::FullOPLControlAfterNoteOff];
    const bool fading = (chn.flags & ChannelFlag::NoteFade) != 0;
    if (fullControl || !fading || s3m)
    {
        if (!(s3m && (chn.flags & ChannelFlag::KeyOff)))
        {
            const bool tuning =
                chn.instrument != nullptr && chn.instrument->m_Tuning != nullptr && GetType() == MOD_TYPE_NATIVE;
            const uint64_t frequency = tuning ? uint32_t(chn.period) : PeriodToFrequency(period, uint32_t(chn.c5Rate));
            const bool keyOff = (chn.flags & ChannelFlag::KeyOff) || (fading && chn.fadeOutLevel == 0);
            m_OPL->SetFrequency(channel, ToMilliHertz(frequency), keyOff, m_CompatFlags[VolumeCompat::BeatingOPL]);
        }
        const uint64_t level = uint64_t(std::max(chn.channelVolume, 0)) * uint64_t(std::max(chn.instrumentVolume, 0)) *
                               uint64_t(std::max(chn.calcVolume, 0)) * 63;
        m_OPL->SetVolume(channel, static_cast<uint8_t>(std::min<uint64_t>((level + (1u << 25)) >> 26, 63)), false);
        m_OPL->SetPan(channel, chn.realPan);
        chn.realPan = SnappedPan(chn.realPan);
    }
    if (EnvelopeEndedSilent(chn))
    {
        m_OPL->SilenceVoice(channel, false);
        chn.flags &= ~ChannelFlag::OPL;
        chn.flags |= ChannelFlag::NoteFade;
        chn.fadeOutLevel = 0;
    }
    else if (fullControl && (chn.flags & ChannelFlag::NoteFade) && chn.fadeOutLevel == 0)
    {
        m_OPL->SilenceVoice(channel, false);
        chn.flags &= ~ChannelFlag::OPL;
    }
    if (filterCutoff >= 0 && (chn.flags & ChannelFlag::OPL))
    {
        m_OPL->SetVolume(channel, static_cast<uint8_t>(std::min(filterCutoff / 4, 63)), true);
    }
}
