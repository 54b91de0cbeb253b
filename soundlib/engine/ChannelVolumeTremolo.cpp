/*
 * Modulates the tick's volume with tremolo and realPan with panbrello. Both take a waveform value
 * at the voice's current phase, scale it by the depth and move the phase on for a later tick.
 * Tremolo changes the caller's volume without clamping it, while panbrello keeps realPan within
 * 0..256 and leaves pan alone.
 */
#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/EffectCommand.h"
#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/Sndfile.h"

#include <algorithm>

// The volume and panning oscillators. Their waveforms are the vibrato's; the depth scales and the moments the
// position moves differ from tracker to tracker.

namespace
{
// FT2 builds its ramp-down tremolo from the vibrato's position, so a tremolo next to a vibrato follows it.
int32_t FT2RampDownDelta(const PlaybackChannel &chn, bool firstTick)
{
    // Phase 10 gives 40, or 87 when the vibrato is in its second half; phase 42 gives the same
    // sizes with a minus sign.
    const int32_t t = (chn.tremoloPhase * 4) & 0x7F;
    uint32_t q = chn.vibratoPhase;
    if (!firstTick && (chn.flags & ChannelFlag::Vibrato))
    {
        q += chn.vibratoSpeed;
    }
    q &= 0x3F;
    const int32_t d = q < 32 ? t : (t ^ 0x7F);
    return (chn.tremoloPhase & 0x3F) >= 32 ? -d : d;
}
} // namespace

void CSoundFile::ApplyTremolo(PlaybackChannel &chn, int32_t &volume)
{
    if (!(chn.flags & ChannelFlag::Tremolo))
    {
        return;
    }
    const bool firstTick = (m_SongFlags & SongFlag::FirstTick) != 0;
    // Leaving here skips the phase step as well, so the waveform stands still on this tick.
    if ((m_SongFlags & SongFlag::ProTrackerMode) && firstTick)
    {
        return;
    }
    const bool itWaveforms = m_CompatFlags[VolumeCompat::ITVibratoTremoloPanbrello];
    // A silent voice stays silent except with IT waveforms, but its phase still moves below.
    if (volume > 0 || itWaveforms)
    {
        // With d = 64 and depth 8 the volume moves by 16 at a range of 32, and by 8 at 64.
        const int32_t range = ((GetType() & (MOD_TYPE_MOD | MOD_TYPE_XM)) || itWaveforms) ? 32 : 64;
        int32_t d = GetVibratoDelta(chn.tremoloType, chn.tremoloPhase);
        if (m_CompatFlags[VolumeCompat::FT2TremoloRampDown] && (chn.tremoloType & 3) == 1)
        {
            d = FT2RampDownDelta(chn, firstTick);
        }
        // In DMF a d of 64 changes nothing, and -64 at depth 16 takes off a quarter of the volume.
        if (GetType() == MOD_TYPE_DMF)
        {
            // X-Tracker's tremolo only ever lowers the volume.
            volume -= static_cast<int32_t>(int64_t(64 - d) * volume * chn.tremoloDepth / 8192);
        }
        else
        {
            volume += d * chn.tremoloDepth / range;
        }
    }
    const bool itLike = (GetType() & EffectFormats::ITLike) && !(m_SongFlags & SongFlag::ITOldEffects);
    if (!firstTick || itLike)
    {
        // IT waveform phases move in steps four times as large and wrap at 256.
        chn.tremoloPhase = static_cast<uint8_t>(chn.tremoloPhase + chn.tremoloSpeed * (itWaveforms ? 4 : 1));
    }
}

void CSoundFile::ApplyPanbrello(PlaybackChannel &chn)
{
    // On rows without the command the stored offset still shifts the panning.
    int32_t d = chn.panbrelloOffset;
    if (chn.command == static_cast<uint8_t>(EffectCommand::Panbrello))
    {
        const bool itWaveforms = m_CompatFlags[VolumeCompat::ITVibratoTremoloPanbrello];
        const auto position =
            static_cast<uint8_t>(itWaveforms ? chn.panbrelloPhase : (uint32_t(chn.panbrelloPhase) + 16) >> 2);
        d = GetVibratoDelta(chn.panbrelloType, position);
        if (m_CompatFlags[VolumeCompat::ITPanbrelloHold] && (chn.panbrelloType & 3) == 3)
        {
            // IT's random panbrello holds each value for `speed` ticks.
            if (chn.panbrelloPhase >= 1 && chn.panbrelloPhase < chn.panbrelloSpeed)
            {
                chn.panbrelloPhase++;
                d = chn.panbrelloRandomMemory;
            }
            else
            {
                chn.panbrelloRandomMemory = static_cast<int8_t>(d);
                // With speed 4 a new value is followed by three ticks that repeat it, at phases 1,
                // 2 and 3; speeds 0 and 1 take a new one each tick.
                chn.panbrelloPhase = 1;
            }
        }
        else
        {
            chn.panbrelloPhase = static_cast<uint8_t>(chn.panbrelloPhase + chn.panbrelloSpeed);
        }
        if (m_CompatFlags[VolumeCompat::KeepPanbrelloOffset])
        {
            chn.panbrelloOffset = static_cast<int8_t>(d);
        }
    }
    if (d != 0)
    {
        // The 2 shifts the rounding: a product of 30 moves realPan by 4, but -30 by only -3.
        chn.realPan = std::clamp(chn.realPan + (d * chn.panbrelloDepth + 2) / 8, 0, 256);
    }
}
