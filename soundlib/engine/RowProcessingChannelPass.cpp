#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <algorithm>

// The volume side of the per-tick channel pass: what the effects left in a voice becomes its final volume and
// panning, then the gains the mixer ramps to. The pitch side (ChannelPitch*.cpp) runs in between.

void CSoundFile::ComputeMasterVolume()
{
    if (m_Render.mixLevelProfile.useGlobalPreAmp)
    {
        const bool agc = (m_MixerSettings.dspMask & MixerSettings::DSPAGC) != 0;
        m_MasterVolume =
            ChannelVolume::GlobalPreAmpMasterVolume(GetNumChannels(), m_MixerSettings.preAmp, m_SamplePreAmp, agc);
    }
    else
    {
        m_MasterVolume = m_SamplePreAmp;
    }
}

void CSoundFile::ProcessChannelVolume(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    int32_t instrumentVolume = 0;
    int32_t volume = ChannelVolume::ApplySwing(*this, chn, instrumentVolume);
    ApplyTremolo(chn, volume);
    ApplyTremor(channel, volume);
    volume = std::clamp(volume, 0, 256) * 64;
    if (chn.instrument != nullptr)
    {
        ChannelVolume::ApplyInstrument(*this, chn, volume);
    }
    else if (chn.flags & ChannelFlag::NoteFade)
    {
        chn.fadeOutLevel = 0;
        volume = 0;
    }
    ChannelVolume::ComputeRealVolume(*this, chn, volume, instrumentVolume);
    // The first pitch steps belong here: they also drive the plug-in notes of silent channels.
    BeginChannelPitch(channel);
    ApplyPanbrello(chn);
}

void CSoundFile::ProcessChannelSurround(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if ((chn.flags & ChannelFlag::Surround) && !(m_SongFlags & SongFlag::SurroundPanning) &&
        m_CompatFlags[VolumeCompat::NoSurroundModulation])
    {
        chn.realPan = 128;
    }
}

namespace
{
bool HasSampleData(const PlaybackChannel &chn)
{
    return chn.sample != nullptr && chn.sample->GetData() != nullptr && chn.sample->m_Length != 0 && chn.length != 0 &&
           chn.increment != 0;
}

bool DrivesMidiOutput(const PlaybackChannel &chn)
{
    return chn.instrument != nullptr && chn.instrument->m_MidiChannel >= 1 && chn.instrument->m_MidiChannel <= 17 &&
           !(chn.flags & (ChannelFlag::KeyOff | ChannelFlag::NoteFade));
}

// Level and pan law are applied; what is left is the mix-level attenuation, surround and direction.
void FinishGains(const CSoundFile &song, PlaybackChannel &chn)
{
    const int32_t attenuation = int32_t(1)
                                << std::min<uint32_t>(song.m_Render.mixLevelProfile.extraSampleAttenuation, 30);
    chn.targetVolumeLeft /= attenuation;
    chn.targetVolumeRight /= attenuation;
    // In stereo a surround voice plays with an inverted right side; with four outputs it goes to the rear.
    if ((chn.flags & ChannelFlag::Surround) && song.m_MixerSettings.outputChannels == 2)
    {
        chn.targetVolumeRight = -chn.targetVolumeRight;
    }
    if (chn.flags & ChannelFlag::Backwards)
    {
        chn.increment = -chn.increment;
    }
}
} // namespace

void CSoundFile::ProcessChannelGains(CHANNELINDEX channel)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (!m_CompatFlags[VolumeCompat::ITEnvelopes])
    {
        ChannelVolume::AdvanceEnvelopes(*this, chn);
    }
    if (chn.realVolume != 0 || chn.volumeLeft != 0 || chn.volumeRight != 0)
    {
        chn.flags |= ChannelFlag::VolumeRamp;
    }
    else
    {
        chn.flags &= ~ChannelFlag::VolumeRamp;
    }
    chn.leftVU = static_cast<uint8_t>(std::max(chn.leftVU - 4, 0));
    chn.rightVU = static_cast<uint8_t>(std::max(chn.rightVU - 4, 0));
    chn.targetVolumeLeft = chn.targetVolumeRight = 0;

    const bool hasData = HasSampleData(chn);
    chn.sampleData = hasData ? chn.sample->GetData() : nullptr;
    if (hasData || DrivesMidiOutput(chn))
    {
        ChannelVolume::UpdateVUMeters(chn);
    }
    if (!hasData)
    {
        if (chn.leftVU > 128)
        {
            chn.leftVU = 0;
        }
        if (chn.rightVU > 128)
        {
            chn.rightVU = 0;
        }
        chn.volumeLeft = chn.volumeRight = 0;
        chn.length = 0;
        return;
    }
    ChannelVolume::ComputeTargetGains(*this, chn);
    FinishGains(*this, chn);
    SetupVolumeRamp(chn);
}
