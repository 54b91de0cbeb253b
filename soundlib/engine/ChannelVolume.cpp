/*
 * Turns a voice's stored volume, panning and instrument state into the tick's loudness, meter
 * levels and left and right gain targets. ApplySwing starts the tick by setting realPan and the
 * instrument volume, and ApplyInstrument then scales the volume and shifts realPan.
 * ComputeRealVolume folds in the channel, instrument and global levels. UpdateVUMeters and
 * ComputeTargetGains read realVolume and realPan, so they must run after the steps that write
 * them.
 */
#include "soundlib/engine/ChannelVolume.h"
#include "common/NumberText.h"

#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <algorithm>

namespace ChannelVolume
{
namespace
{
// The tick an envelope is read at. IT's positions run one ahead of the tick they show, and position 0 means
// the envelope has not started: false.
bool ReadPosition(const CSoundFile &song, const EnvelopeState &state, uint32_t &p)
{
    p = state.position;
    if (!song.m_CompatFlags[VolumeCompat::ITEnvelopes])
    {
        return true;
    }
    // Leaving here also keeps the unsigned decrement below from wrapping to a huge tick.
    if (p == 0)
    {
        return false;
    }
    p--;
    return true;
}

// The envelope value 0..512 on a scale of 256. After a release-node jump the envelope continues relative to the
// level the note had when it was released.
int32_t VolumeEnvelopeValue(const CSoundFile &song, const PlaybackChannel &chn, const Envelope &env, uint32_t p)
{
    int32_t e = env.ValueAt(p, 256);
    const int32_t released = chn.volumeEnvelope.valueAtRelease;
    if (env.m_ReleaseNode != Envelope::NoReleaseNode && env.m_ReleaseNode < env.size() && released != -1)
    {
        const EnvelopePoint &node = env[env.m_ReleaseNode];
        const int32_t nodeValue = node.m_Value * 4;
        // On the node itself e is forced to the node's value, so the level starts from exactly the
        // released one.
        if (p == node.m_Tick)
        {
            e = nodeValue;
        }
        // The old scaling adds twice the distance from the node, the other one is proportional.
        // With released 100, a node value of 128 and e 96, the old one gives 100 - 64 = 36 and the
        // other 100 * 96 / 128 = 75.
        if (song.m_CompatFlags[VolumeCompat::OldReleaseNodeScaling])
        {
            e = released + (e - nodeValue) * 2;
        }
        else
        {
            // A node value of 0 has no ratio to scale by, so the result is silence instead of a
            // division by zero.
            e = nodeValue == 0 ? 0 : static_cast<int32_t>(int64_t(released) * e / nodeValue);
        }
    }
    return std::clamp(e, 0, 512);
}

// A fade level of 65536 is full volume. With m_FadeOut 1024 the first tick takes off 2048, leaving
// 63488, and a volume of 16384 becomes 15872.
void ApplyFadeOut(PlaybackChannel &chn, const Instrument &ins, int32_t &volume)
{
    if (!(chn.flags & ChannelFlag::NoteFade))
    {
        return;
    }
    if (ins.m_FadeOut != 0)
    {
        const uint64_t step = uint64_t(ins.m_FadeOut) * 2;
        // The level is unsigned, so the last step stops at 0 instead of wrapping.
        chn.fadeOutLevel = chn.fadeOutLevel > step ? static_cast<uint32_t>(chn.fadeOutLevel - step) : 0;
        volume = static_cast<int32_t>(int64_t(volume) * chn.fadeOutLevel / 65536);
    }
    else if (chn.fadeOutLevel == 0)
    {
        // Without a fade speed the level never moves, and the voice is silent only if something
        // else, such as EndVolumeEnvelope, has zeroed it.
        volume = 0;
    }
}

void ApplyPanningEnvelope(const CSoundFile &song, PlaybackChannel &chn, const Instrument &ins)
{
    uint32_t p = 0;
    if (!song.EnvelopeApplies(chn, PanningEnvelope) || !ReadPosition(song, chn.panningEnvelope, p))
    {
        return;
    }
    const int32_t e = ins.m_PanningEnvelope.ValueAt(p, 64) - 32;
    // The envelope swings between the current panning and the nearer edge.
    const int32_t room = chn.realPan >= 128 ? 256 - chn.realPan : chn.realPan;
    // At realPan 192 the room is 64, so e = 16 moves it to 224 and e = -32 back to 128. Only from
    // the centre can the envelope reach both edges.
    chn.realPan = std::clamp(chn.realPan + room * e / 32, 0, 256);
}

void ApplyPitchPanSeparation(PlaybackChannel &chn, const Instrument &ins)
{
    if (ins.m_PitchPanSeparation == 0 || chn.note == 0)
    {
        return;
    }
    // A note one above the centre number is the neutral one. Note 73 with centre 60 and separation
    // 8 gives 12 * 8 / 2 = 48, moving realPan from 128 to 176.
    const int32_t offset = (int32_t(chn.note) - int32_t(ins.m_PitchPanCentre) - 1) * ins.m_PitchPanSeparation / 2;
    chn.realPan = std::clamp(chn.realPan + offset, 0, 256);
}

// `base` is taken by value, so a caller may pass the same variable as `base` and `into`.
void ApplyDeviation(int32_t swing, int32_t base, int32_t high, int32_t &into)
{
    into = std::clamp(base + swing, 0, high);
}
} // namespace

// Each branch sets realPan afresh from pan, so what envelopes and panbrello did to realPan on the
// last tick does not pile up.
int32_t ApplySwing(const CSoundFile &song, PlaybackChannel &chn, int32_t &instrumentVolume)
{
    instrumentVolume = chn.instrumentVolume;
    int32_t volume = chn.volume;
    if (song.m_CompatFlags[VolumeCompat::ITRandomVariation])
    {
        // IT varies the sample volume and keeps the swing for the whole note.
        ApplyDeviation(chn.volumeSwing, instrumentVolume, 64, instrumentVolume);
        ApplyDeviation(chn.panSwing, chn.pan, 256, chn.realPan);
    }
    else if (song.m_CompatFlags[VolumeCompat::OldRandomVariation])
    {
        // Here the note volume varies, not the instrument volume, and chn.volume itself stays
        // unchanged.
        ApplyDeviation(chn.volumeSwing, chn.volume, 256, volume);
        ApplyDeviation(chn.panSwing, chn.pan, 256, chn.realPan);
    }
    else
    {
        // Applied for good: later volume and panning commands start from the varied values.
        chn.volume = std::clamp(chn.volume + chn.volumeSwing, 0, 256);
        // The swing is now part of the volume; left in place, it would be added again on the next
        // tick.
        chn.volumeSwing = 0;
        volume = chn.volume;
        chn.pan = std::clamp(chn.pan + chn.panSwing, 0, 256);
        chn.panSwing = 0;
        chn.realPan = chn.pan;
    }
    return volume;
}

void AdvanceEnvelopes(CSoundFile &song, PlaybackChannel &chn)
{
    if (chn.instrument == nullptr || (song.GetType() == MOD_TYPE_MED && chn.firstTick))
    {
        return;
    }
    song.StepEnvelopePosition(chn, VolumeEnvelope);
    song.StepEnvelopePosition(chn, PanningEnvelope);
    song.StepEnvelopePosition(chn, PitchEnvelope);
}

// The instrument must not be null. The panning envelope runs before the pitch-pan separation
// because its room is measured from realPan as it stands then.
void ApplyInstrument(CSoundFile &song, PlaybackChannel &chn, int32_t &volume)
{
    const Instrument &ins = *chn.instrument;
    // IT positions move before they are read: a started envelope goes from 0 to 1 and so shows
    // tick 0. In the classic model the caller has to advance them.
    if (song.m_CompatFlags[VolumeCompat::ITEnvelopes])
    {
        AdvanceEnvelopes(song, chn);
    }
    uint32_t p = 0;
    if (song.EnvelopeApplies(chn, VolumeEnvelope) && ReadPosition(song, chn.volumeEnvelope, p))
    {
        const int32_t e = VolumeEnvelopeValue(song, chn, ins.m_VolumeEnvelope, p);
        volume = static_cast<int32_t>(int64_t(volume) * e / 256);
    }
    ApplyFadeOut(chn, ins, volume);
    ApplyPanningEnvelope(song, chn, ins);
    ApplyPitchPanSeparation(chn, ins);
}

// A volume of 0 writes only calcVolume and leaves realVolume as it was before the call.
void ComputeRealVolume(const CSoundFile &song, PlaybackChannel &chn, int32_t volume, int32_t instrumentVolume)
{
    if (volume != 0)
    {
        if (chn.flags & ChannelFlag::SyncMute)
        {
            chn.realVolume = 0;
        }
        else
        {
            // When the master carries the global volume, 256 takes its place here. Volume 16384
            // with 256 and channel and instrument volumes of 64 comes out as 16384 again.
            const int64_t global = song.m_Render.mixLevelProfile.globalVolumeAppliesToMaster
                                       ? int64_t(volume) * 256
                                       : int64_t(volume) * song.m_PlayState.globalVolume;
            chn.realVolume = zik::saturate_cast<int32_t>(global * (int64_t(chn.channelVolume) * instrumentVolume) /
                                                         (int64_t(1) << 20));
        }
    }
    chn.calcVolume = volume;
}

void UpdateVUMeters(PlaybackChannel &chn)
{
    const int64_t volume = chn.realVolume;
    const auto candidate = [volume](int32_t pan)
    { return static_cast<uint8_t>(std::clamp<int64_t>(int64_t(pan) * volume / 16384, 0, 127)); };
    // Above 127 is the mark of a plug-in note: the meter shows the sample level from now on.
    const auto update = [](uint8_t &meter, uint8_t value)
    {
        if (meter > 127)
        {
            meter = value;
        }
        // Sample levels count half and can only raise the meter: 16384 at the centre gives 128,
        // clamped to 127, and shows as 63.
        meter = std::max<uint8_t>(meter, value / 2);
    };
    update(chn.leftVU, candidate(256 - chn.realPan));
    update(chn.rightVU, candidate(chn.realPan));
}

void ComputeTargetGains(const CSoundFile &song, PlaybackChannel &chn)
{
    const MixLevelProfile &profile = song.m_Render.mixLevelProfile;
    const uint32_t master =
        (chn.flags & ChannelFlag::PlayAt0dB) ? static_cast<uint32_t>(profile.normalSamplePreAmp) : song.m_MasterVolume;
    const uint32_t level = master * static_cast<uint32_t>(chn.realVolume);
    if (song.m_MixerSettings.outputChannels < 2)
    {
        chn.targetVolumeLeft = chn.targetVolumeRight = static_cast<int32_t>(level >> 8);
        return;
    }
    // The global pre-amp keeps one more bit, doubling the gain: a level of 25600 gives 200 instead
    // of 100.
    const uint32_t v = level >> (profile.useGlobalPreAmp ? 7 : 8);
    uint32_t law = profile.panningMode;
    // Law 0 means that the profile leaves the choice to the mixer's soft panning flag.
    if (law == 0)
    {
        law = (song.m_MixerSettings.mixerFlags & MixerSettings::SoftPanning) ? SoftPanningLaw : LinearPanningLaw;
    }
    const StereoGains gains = PanGains(v, chn.realPan, law);
    chn.targetVolumeLeft = gains.left;
    chn.targetVolumeRight = gains.right;
}
} // namespace ChannelVolume
