#include "common/NumberText.h"
#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <limits>

// Gains never jump between ticks: the mixer walks from the current gains to the targets in steps with 12 fraction
// bits. Rising gains take the short ramp, falling ones the long one; a change on a voice that keeps sounding is
// spread over the rest of the tick so that envelopes and slides become smooth curves.

namespace
{
constexpr uint32_t kMaxSpreadFrames = 2048;

uint32_t RampFrames(const CSoundFile &song, const PlaybackChannel &chn, bool up, bool &ownLength)
{
    const MixerSettings &mixer = song.m_MixerSettings;
    int64_t r = MixerSettings::MicrosecondsToFrames(
        up ? mixer.volumeRampUpMicroseconds : mixer.volumeRampDownMicroseconds, mixer.mixRate);
    if (song.m_CompatFlags[VolumeCompat::FT2VolumeRamping] && song.GetType() == MOD_TYPE_XM)
    {
        r = zik::saturate_cast<int32_t>((5 * int64_t(mixer.mixRate) + 500) / 1000); // FT2 ramps every change over 5 ms
    }
    r = std::max<int64_t>(r, 0);
    uint64_t n = static_cast<uint64_t>(r);
    ownLength = up && chn.instrument != nullptr && chn.instrument->m_VolumeRamping != 0;
    if (ownLength)
    {
        n = uint64_t(mixer.mixRate) * chn.instrument->m_VolumeRamping / 100000;
    }
    n = std::clamp<uint64_t>(n, 1, std::numeric_limits<int32_t>::max());
    const bool audible = chn.volumeLeft != 0 || chn.volumeRight != 0;
    const bool staysAudible = chn.targetVolumeLeft != 0 || chn.targetVolumeRight != 0;
    if (!ownLength && audible && staysAudible && !(chn.flags & ChannelFlag::FastVolumeRamp) &&
        r <= int64_t(kMaxSpreadFrames))
    {
        n = std::clamp<uint64_t>(song.m_PlayState.tickFramesLeft, std::max<uint64_t>(r, 1), kMaxSpreadFrames);
    }
    return static_cast<uint32_t>(n);
}

int32_t RampStep(int32_t target, int32_t current, uint32_t frames)
{
    return zik::saturate_cast<int32_t>((int64_t(target) - current) * 4096 / int64_t(frames));
}
} // namespace

void CSoundFile::SetupVolumeRamp(PlaybackChannel &chn) const
{
    chn.rampStepLeft = chn.rampStepRight = 0;
    const bool changed = chn.targetVolumeLeft != chn.volumeLeft || chn.targetVolumeRight != chn.volumeRight;
    if ((chn.flags & ChannelFlag::VolumeRamp) && changed)
    {
        const bool up = chn.targetVolumeLeft > chn.volumeLeft || chn.targetVolumeRight > chn.volumeRight;
        bool ownLength = false;
        const uint32_t n = RampFrames(*this, chn, up, ownLength);
        chn.rampStepLeft = RampStep(chn.targetVolumeLeft, chn.volumeLeft, n);
        chn.rampStepRight = RampStep(chn.targetVolumeRight, chn.volumeRight, n);
        // Start where n whole steps land exactly on the targets.
        chn.volumeLeft =
            zik::saturate_cast<int32_t>(int64_t(chn.targetVolumeLeft) - int64_t(chn.rampStepLeft) * n / 4096);
        chn.volumeRight =
            zik::saturate_cast<int32_t>(int64_t(chn.targetVolumeRight) - int64_t(chn.rampStepRight) * n / 4096);
        if (chn.rampStepLeft != 0 || chn.rampStepRight != 0)
        {
            chn.rampLength = n;
        }
        else
        {
            chn.volumeLeft = chn.targetVolumeLeft;
            chn.volumeRight = chn.targetVolumeRight;
            chn.flags &= ~ChannelFlag::VolumeRamp;
        }
    }
    else
    {
        chn.volumeLeft = chn.targetVolumeLeft;
        chn.volumeRight = chn.targetVolumeRight;
        chn.flags &= ~ChannelFlag::VolumeRamp;
    }
    chn.flags &= ~ChannelFlag::FastVolumeRamp;
    // The accumulators wrap like the mixer's own.
    chn.rampAccumLeft = static_cast<int32_t>(static_cast<uint32_t>(chn.volumeLeft) * 4096u);
    chn.rampAccumRight = static_cast<int32_t>(static_cast<uint32_t>(chn.volumeRight) * 4096u);
}
