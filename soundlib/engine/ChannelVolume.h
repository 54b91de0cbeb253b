#pragma once

// The volume side of the per-tick channel pass: the compatibility switches it reads, the fixed tables of the
// master volume and the FT2 pan law, and the small pure steps that the pass and its tests share.

#include <array>
#include <cstddef>
#include <cstdint>

class CSoundFile;
struct PlaybackChannel;

namespace VolumeCompat
{
inline constexpr std::size_t OldRandomVariation = 1;
inline constexpr std::size_t PluginVolumeControllerBug = 2;
inline constexpr std::size_t FT2VolumeRamping = 4;
inline constexpr std::size_t ITVibratoTremoloPanbrello = 21;
inline constexpr std::size_t ITTremor = 22;
inline constexpr std::size_t ITRandomVariation = 28;
inline constexpr std::size_t ITEnvelopes = 31;
inline constexpr std::size_t NoSurroundModulation = 37;
inline constexpr std::size_t ITPanbrelloHold = 45;
inline constexpr std::size_t KeepPanbrelloOffset = 47;
inline constexpr std::size_t ReleasedSustainEndsLoop = 70;
inline constexpr std::size_t FT2Tremor = 71;
inline constexpr std::size_t FT2TremoloRampDown = 89;
inline constexpr std::size_t PanEnvelopeSustainHolds = 93;
inline constexpr std::size_t OldReleaseNodeScaling = 94;
inline constexpr std::size_t BeatingOPL = 95;
inline constexpr std::size_t ReleaseNodeAfterSustain = 97;
inline constexpr std::size_t FullOPLControlAfterNoteOff = 99;
inline constexpr std::size_t PluginNoteOffCounts = 101;
} // namespace VolumeCompat

namespace ChannelVolume
{
// Envelope indices as EnvelopeApplies and StepEnvelopePosition take them.
inline constexpr int VolumeEnvelope = 0;
inline constexpr int PanningEnvelope = 1;
inline constexpr int PitchEnvelope = 2;

// round(65536 x sqrt(i / 256)).
extern const std::array<uint16_t, 256> FT2PanLaw;

// The master volume of a tick with the global pre-amplification: the mixer pre-amp grows with the channel count
// above 128, and a table by channel count (a gentler one under automatic gain control) attenuates it again.
uint32_t GlobalPreAmpMasterVolume(uint32_t channels, uint32_t mixerPreAmp, uint32_t samplePreAmp, bool agc);

struct StereoGains
{
    int32_t left, right;
};
// The gains of v at pan 0..256: 1 soft panning (the near side never exceeds half), 3 the FT2 pan law, anything
// else linear.
StereoGains PanGains(uint32_t v, int32_t pan, uint32_t law);
inline constexpr uint32_t SoftPanningLaw = 1;
inline constexpr uint32_t LinearPanningLaw = 2;
inline constexpr uint32_t FT2PanningLaw = 3;

// The steps of the pass, in the order the pass runs them (ChannelVolume.cpp).
// Random variation: returns the tick's volume 0..256 and sets the instrument volume it scales with.
int32_t ApplySwing(const CSoundFile &song, PlaybackChannel &chn, int32_t &instrumentVolume);
// Envelopes, fade-out and pitch-pan separation of a voice with an instrument; volume 0..16384 in and out.
void ApplyInstrument(CSoundFile &song, PlaybackChannel &chn, int32_t &volume);
// realVolume and calcVolume from the tick's volume 0..16384.
void ComputeRealVolume(const CSoundFile &song, PlaybackChannel &chn, int32_t volume, int32_t instrumentVolume);
// All three envelope positions, except on a MED voice's first tick of the row.
void AdvanceEnvelopes(CSoundFile &song, PlaybackChannel &chn);
// VU meters from the tick's volume and panning.
void UpdateVUMeters(PlaybackChannel &chn);
// targetVolumeLeft/Right from realVolume and realPan with the song's levels and pan law.
void ComputeTargetGains(const CSoundFile &song, PlaybackChannel &chn);
} // namespace ChannelVolume
