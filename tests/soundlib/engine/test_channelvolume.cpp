#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/EffectCommand.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One voice on channel 0 of a four-channel song, playing a sample with data at full levels.
struct VoiceFixture
{
    SongBuilder song;
    PlaybackChannel *chn = nullptr;

    explicit VoiceFixture(MODTYPE type, uint32_t mixLevels = 4) : song(type)
    {
        song->m_CompatFlags.Reset();
        song->m_MixLevels = mixLevels;
        song->m_Render.mixLevelProfile.Initialize(mixLevels);
        song->m_SamplePreAmp = 48;
        song->m_PlayState.tickFramesLeft = 1000;
        Sample &sample = song.AddSample(1, 1000);
        chn = &song->m_PlayState.channels[0];
        chn->sample = &sample;
        chn->sampleData = sample.GetData();
        chn->length = 1000;
        chn->period = 1000;
        chn->increment = int64_t(1) << 31;
        chn->volume = 256;
        chn->instrumentVolume = 64;
        chn->channelVolume = 64;
        chn->pan = 128;
        chn->fadeOutLevel = 65536;
    }

    CSoundFile &Song() { return song.Song(); }

    Instrument &AddInstrument()
    {
        Instrument &ins = song.AddInstrument(1, 1);
        chn->instrument = &ins;
        return ins;
    }

    // The volume and gain side of one tick for channel 0, as the tick pass runs it.
    void Tick()
    {
        chn->realVolume = 0;
        chn->rampLength = 0;
        Song().ComputeMasterVolume();
        Song().ProcessChannelVolume(0);
        Song().ProcessChannelSurround(0);
        Song().ProcessChannelGains(0);
    }

    void Compat(std::size_t flag) { song->m_CompatFlags.Set(flag); }
};

Envelope MakeEnvelope(std::initializer_list<EnvelopePoint> points, uint8_t flags)
{
    Envelope env;
    env.assign(points.begin(), points.end());
    env.m_Flags = flags;
    return env;
}

// Positions after each of `ticks` steps.
std::vector<uint32_t> StepPositions(CSoundFile &song, PlaybackChannel &chn, int envelope, int ticks)
{
    std::vector<uint32_t> positions;
    const EnvelopeState &state = envelope == 1 ? chn.panningEnvelope : chn.volumeEnvelope;
    for (int t = 0; t < ticks; t++)
    {
        song.StepEnvelopePosition(chn, envelope);
        positions.push_back(state.position);
    }
    return positions;
}
} // namespace

TEST(ChannelVolume, MasterVolumeWithGlobalPreAmp)
{
    using ChannelVolume::GlobalPreAmpMasterVolume;
    // 4 channels, pre-amp 128: v = 48 x 128 / 64 = 96, attenuated by table entry 4 / 2 = 2 (96).
    EXPECT_EQ(GlobalPreAmpMasterVolume(4, 128, 48, false), 96u * 128 / 96);
    // Above 128 the pre-amp grows with the channel count: 8 channels, 256 -> 128 + 12 x 128 / 16 = 224.
    EXPECT_EQ(GlobalPreAmpMasterVolume(8, 256, 64, false), (64u * 224 / 64) * 128 / 128);
    EXPECT_EQ(GlobalPreAmpMasterVolume(8, 256, 64, true), (64u * 224 / 64) * 128 / 104);
    // The channel count is clamped to 1..31 before it picks the table entry.
    EXPECT_EQ(GlobalPreAmpMasterVolume(0, 128, 64, false), GlobalPreAmpMasterVolume(1, 128, 64, false));
    EXPECT_EQ(GlobalPreAmpMasterVolume(200, 128, 64, false), 128u * 128 / 188);

    VoiceFixture v(MOD_TYPE_IT, 4);
    v.Song().ComputeMasterVolume();
    EXPECT_EQ(v.Song().m_MasterVolume, 48u); // profiles without global pre-amp use the sample pre-amp as it is
    v.Song().m_Render.mixLevelProfile.Initialize(0);
    v.Song().ComputeMasterVolume();
    EXPECT_EQ(v.Song().m_MasterVolume, GlobalPreAmpMasterVolume(4, 128, 48, false));
}

TEST(ChannelVolume, PanLaws)
{
    using ChannelVolume::PanGains;
    struct Case
    {
        uint32_t law;
        int32_t pan;
        int32_t left, right;
    };
    const uint32_t v = 3072;
    for (const Case c : {
             Case{ChannelVolume::LinearPanningLaw, 128, 1536, 1536},
             Case{ChannelVolume::LinearPanningLaw, 0, 3072, 0},
             Case{ChannelVolume::LinearPanningLaw, 300, 0, 3072}, // clamped to 256
             Case{ChannelVolume::SoftPanningLaw, 0, 1536, 0},
             Case{ChannelVolume::SoftPanningLaw, 128, 1536, 1536},
             Case{ChannelVolume::SoftPanningLaw, 192, 768, 1536},
             Case{ChannelVolume::FT2PanningLaw, 128, int32_t(3072u * 46341 / 65536), int32_t(3072u * 46341 / 65536)},
             Case{ChannelVolume::FT2PanningLaw, 0, 3072, 0},
             Case{ChannelVolume::FT2PanningLaw, 256, int32_t(3072u * 4096 / 65536), int32_t(3072u * 65408 / 65536)},
         })
    {
        const auto gains = PanGains(v, c.pan, c.law);
        EXPECT_EQ(gains.left, c.left) << c.law << " pan " << c.pan;
        EXPECT_EQ(gains.right, c.right) << c.law << " pan " << c.pan;
    }
    EXPECT_EQ(ChannelVolume::FT2PanLaw[0], 0);
    EXPECT_EQ(ChannelVolume::FT2PanLaw[64], 32768);
    EXPECT_EQ(ChannelVolume::FT2PanLaw[128], 46341);
}

TEST(ChannelVolume, GainsFollowLevelsPanLawAndOutputLayout)
{
    // Mix-level mode 4: linear panning, one extra halving. 48 x 16384 >> 8 = 3072, half each side, halved again.
    VoiceFixture v(MOD_TYPE_IT, 4);
    v.Tick();
    EXPECT_EQ(v.chn->realVolume, 16384);
    EXPECT_EQ(v.chn->targetVolumeLeft, 768);
    EXPECT_EQ(v.chn->targetVolumeRight, 768);

    // Mode 3 (soft panning, no extra attenuation) at pan 0: the left side gets half, the right nothing.
    VoiceFixture soft(MOD_TYPE_IT, 3);
    soft.chn->pan = 0;
    soft.Tick();
    EXPECT_EQ(soft.chn->targetVolumeLeft, 1536);
    EXPECT_EQ(soft.chn->targetVolumeRight, 0);

    // Mono output: both sides get the whole level.
    VoiceFixture mono(MOD_TYPE_IT, 3);
    mono.Song().m_MixerSettings.outputChannels = 1;
    mono.Tick();
    EXPECT_EQ(mono.chn->targetVolumeLeft, 3072);
    EXPECT_EQ(mono.chn->targetVolumeRight, 3072);

    // A voice played at 0 dB uses the profile's normal pre-amp instead of the master volume.
    VoiceFixture loud(MOD_TYPE_IT, 3);
    loud.chn->flags |= ChannelFlag::PlayAt0dB;
    loud.Tick();
    EXPECT_EQ(loud.chn->targetVolumeLeft, (128 * 16384 >> 8) / 2);
}

TEST(ChannelVolume, SurroundAndDirection)
{
    VoiceFixture stereo(MOD_TYPE_IT, 4);
    stereo.chn->flags |= ChannelFlag::Surround | ChannelFlag::Backwards;
    const int64_t increment = stereo.chn->increment;
    stereo.Tick();
    EXPECT_EQ(stereo.chn->targetVolumeLeft, 768);
    EXPECT_EQ(stereo.chn->targetVolumeRight, -768);
    EXPECT_EQ(stereo.chn->increment, -increment);

    // Four outputs: the mixer sends surround voices to the rear, so the phase stays.
    VoiceFixture quad(MOD_TYPE_IT, 4);
    quad.Song().m_MixerSettings.outputChannels = 4;
    quad.chn->flags |= ChannelFlag::Surround;
    quad.Tick();
    EXPECT_EQ(quad.chn->targetVolumeRight, 768);

    // With compatibility flag 37 modulation cannot move a surround voice off the centre.
    VoiceFixture centred(MOD_TYPE_IT, 4);
    centred.Compat(VolumeCompat::NoSurroundModulation);
    centred.chn->flags |= ChannelFlag::Surround;
    centred.chn->pan = 40;
    centred.Tick();
    EXPECT_EQ(centred.chn->realPan, 128);
}

TEST(ChannelVolume, RealVolumeScalesWithChannelInstrumentAndGlobalVolume)
{
    VoiceFixture v(MOD_TYPE_IT, 1); // mode 1: the global volume scales voices
    v.chn->volume = 128;
    v.chn->channelVolume = 32;
    v.chn->instrumentVolume = 64;
    v.Song().m_PlayState.globalVolume = 128;
    v.Tick();
    // 128 x 64 = 8192, x 128 global x (32 x 64) / 2^20.
    EXPECT_EQ(v.chn->calcVolume, 8192);
    EXPECT_EQ(v.chn->realVolume, int64_t(8192) * 128 * 32 * 64 / (1 << 20));

    v.chn->flags |= ChannelFlag::SyncMute;
    v.Tick();
    EXPECT_EQ(v.chn->realVolume, 0);
    EXPECT_EQ(v.chn->calcVolume, 8192);
}

TEST(ChannelVolume, RandomVariation)
{
    struct Case
    {
        std::size_t flag; // 0: none
        int32_t volume, pan, realVolume;
        bool swingsKept;
    };
    for (const Case c :
         {Case{0, 226, 148, 226 * 64, false}, Case{VolumeCompat::OldRandomVariation, 256, 128, 226 * 64, true},
          Case{VolumeCompat::ITRandomVariation, 256, 128, 16384 * 34 / 64, true}})
    {
        VoiceFixture v(MOD_TYPE_IT, 3);
        if (c.flag != 0)
        {
            v.Compat(c.flag);
        }
        v.chn->volumeSwing = -30;
        v.chn->panSwing = 20;
        v.Tick();
        EXPECT_EQ(v.chn->volume, c.volume) << c.flag;
        EXPECT_EQ(v.chn->pan, c.pan) << c.flag;
        EXPECT_EQ(v.chn->realPan, 148) << c.flag;
        EXPECT_EQ(v.chn->realVolume, c.realVolume) << c.flag;
        EXPECT_EQ(v.chn->volumeSwing != 0, c.swingsKept) << c.flag;
    }
}

TEST(ChannelVolume, ClassicEnvelopeLoopsAndSustains)
{
    VoiceFixture v(MOD_TYPE_XM, 3);
    Instrument &ins = v.AddInstrument();
    ins.m_VolumeEnvelope = MakeEnvelope({{0, 64}, {2, 32}, {4, 16}, {6, 0}}, EnvelopeFlag::On | EnvelopeFlag::Loop);
    ins.m_VolumeEnvelope.m_LoopStart = 1;
    ins.m_VolumeEnvelope.m_LoopEnd = 2;
    v.chn->volumeEnvelope.flags = ins.m_VolumeEnvelope.m_Flags;
    // XM loops jump when the position reaches the loop end's tick.
    EXPECT_EQ(StepPositions(v.Song(), *v.chn, 0, 6), (std::vector<uint32_t>{1, 2, 3, 2, 3, 2}));

    // Elsewhere the loop end's tick itself is played before the jump.
    VoiceFixture it(MOD_TYPE_S3M, 3);
    Instrument &its = it.AddInstrument();
    its.m_VolumeEnvelope = ins.m_VolumeEnvelope;
    it.chn->volumeEnvelope.flags = its.m_VolumeEnvelope.m_Flags;
    EXPECT_EQ(StepPositions(it.Song(), *it.chn, 0, 6), (std::vector<uint32_t>{1, 2, 3, 4, 2, 3}));

    // A held sustain loop repeats; after the key-off the envelope runs to its last point and stays there.
    ins.m_VolumeEnvelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Sustain;
    ins.m_VolumeEnvelope.m_SustainStart = ins.m_VolumeEnvelope.m_SustainEnd = 1;
    v.chn->volumeEnvelope.position = 0;
    EXPECT_EQ(StepPositions(v.Song(), *v.chn, 0, 3), (std::vector<uint32_t>{1, 2, 2}));
    v.chn->flags |= ChannelFlag::KeyOff;
    EXPECT_EQ(StepPositions(v.Song(), *v.chn, 0, 6), (std::vector<uint32_t>{3, 4, 5, 6, 6, 6}));
    // The end of the envelope after the key-off fades the note.
    EXPECT_TRUE(v.chn->flags & ChannelFlag::NoteFade);
}

TEST(ChannelVolume, ITEnvelopeSustainReleaseAndEnd)
{
    VoiceFixture v(MOD_TYPE_IT, 3);
    v.Compat(VolumeCompat::ITEnvelopes);
    Instrument &ins = v.AddInstrument();
    ins.m_VolumeEnvelope = MakeEnvelope({{0, 64}, {2, 32}, {3, 32}, {5, 0}},
                                        EnvelopeFlag::On | EnvelopeFlag::Sustain | EnvelopeFlag::Loop);
    ins.m_VolumeEnvelope.m_SustainStart = ins.m_VolumeEnvelope.m_SustainEnd = 1;
    ins.m_VolumeEnvelope.m_LoopStart = 1;
    ins.m_VolumeEnvelope.m_LoopEnd = 2;
    v.chn->volumeEnvelope.flags = ins.m_VolumeEnvelope.m_Flags;
    // Positions run one ahead of the tick they show; the held sustain point repeats.
    EXPECT_EQ(StepPositions(v.Song(), *v.chn, 0, 4), (std::vector<uint32_t>{1, 2, 3, 3}));
    // Released, the sustain no longer holds and the normal loop (ticks 2..3) takes over.
    v.chn->flags |= ChannelFlag::KeyOff;
    v.chn->oldFlags |= ChannelFlag::KeyOff;
    EXPECT_EQ(StepPositions(v.Song(), *v.chn, 0, 4), (std::vector<uint32_t>{4, 3, 4, 3}));
    EXPECT_FALSE(v.chn->flags & ChannelFlag::NoteFade);

    // Without a loop, passing a last point of value 0 ends an IT note for good.
    ins.m_VolumeEnvelope.m_Flags = EnvelopeFlag::On;
    v.chn->volumeEnvelope.position = 5;
    v.chn->fadeOutLevel = 65536;
    v.Song().StepEnvelopePosition(*v.chn, 0);
    EXPECT_EQ(v.chn->volumeEnvelope.position, 6u);
    v.Song().StepEnvelopePosition(*v.chn, 0);
    EXPECT_EQ(v.chn->volumeEnvelope.position, 6u);
    EXPECT_TRUE(v.chn->flags & ChannelFlag::NoteFade);
    EXPECT_EQ(v.chn->fadeOutLevel, 0u);
}

TEST(ChannelVolume, VolumeEnvelopeScalesTheTick)
{
    VoiceFixture v(MOD_TYPE_XM, 3);
    Instrument &ins = v.AddInstrument();
    ins.m_VolumeEnvelope = MakeEnvelope({{0, 64}, {4, 0}}, EnvelopeFlag::On);
    v.chn->volumeEnvelope.flags = EnvelopeFlag::On;
    std::vector<int32_t> volumes;
    for (int t = 0; t < 6; t++)
    {
        v.Tick();
        volumes.push_back(v.chn->calcVolume);
    }
    // Read before the position moves: 64, 48, 32, 16, 0 of 64, then it stays at the end.
    EXPECT_EQ(volumes, (std::vector<int32_t>{16384, 12288, 8192, 4096, 0, 0}));

    // The IT model moves first and then reads the tick before its position: the same curve.
    VoiceFixture it(MOD_TYPE_IT, 3);
    it.Compat(VolumeCompat::ITEnvelopes);
    Instrument &its = it.AddInstrument();
    its.m_VolumeEnvelope = ins.m_VolumeEnvelope;
    it.chn->volumeEnvelope.flags = EnvelopeFlag::On;
    volumes.clear();
    for (int t = 0; t < 3; t++)
    {
        it.Tick();
        volumes.push_back(it.chn->calcVolume);
    }
    EXPECT_EQ(volumes, (std::vector<int32_t>{16384, 12288, 8192}));
}

TEST(ChannelVolume, ReleaseNodeContinuesFromTheReleasedLevel)
{
    struct Case
    {
        bool oldScaling;
        int32_t calcVolume;
    };
    // Envelope 64 -> node (32, i.e. 128 of 256) at tick 2 -> 16 at tick 4; released at level 200 of 256 and read
    // at tick 4 (64 of 256): 200 x 64 / 128 = 100, or the old way 200 + (64 - 128) x 2 = 72.
    for (const Case c : {Case{false, 16384 * 100 / 256}, Case{true, 16384 * 72 / 256}})
    {
        VoiceFixture v(MOD_TYPE_NATIVE, 3);
        if (c.oldScaling)
        {
            v.Compat(VolumeCompat::OldReleaseNodeScaling);
        }
        Instrument &ins = v.AddInstrument();
        ins.m_VolumeEnvelope = MakeEnvelope({{0, 64}, {2, 32}, {4, 16}}, EnvelopeFlag::On);
        ins.m_VolumeEnvelope.m_ReleaseNode = 1;
        v.chn->volumeEnvelope.flags = EnvelopeFlag::On;
        v.chn->volumeEnvelope.position = 4;
        v.chn->volumeEnvelope.valueAtRelease = 200;
        v.Tick();
        EXPECT_EQ(v.chn->calcVolume, c.calcVolume) << c.oldScaling;
    }
}

TEST(ChannelVolume, FadeOutReachesZero)
{
    VoiceFixture v(MOD_TYPE_XM, 3);
    Instrument &ins = v.AddInstrument();
    ins.m_FadeOut = 8192; // 65536 / (2 x 8192) = 4 ticks
    v.chn->flags |= ChannelFlag::NoteFade;
    std::vector<int32_t> volumes;
    for (int t = 0; t < 5; t++)
    {
        v.Tick();
        volumes.push_back(v.chn->calcVolume);
    }
    EXPECT_EQ(volumes, (std::vector<int32_t>{12288, 8192, 4096, 0, 0}));
    EXPECT_EQ(v.chn->fadeOutLevel, 0u);

    // Without fade-out amount the note holds until something else zeroes the level.
    ins.m_FadeOut = 0;
    v.chn->fadeOutLevel = 65536;
    v.Tick();
    EXPECT_EQ(v.chn->calcVolume, 16384);

    // A fading voice without instrument is silenced at once.
    VoiceFixture bare(MOD_TYPE_XM, 3);
    bare.chn->flags |= ChannelFlag::NoteFade;
    bare.Tick();
    EXPECT_EQ(bare.chn->calcVolume, 0);
    EXPECT_EQ(bare.chn->fadeOutLevel, 0u);
}

TEST(ChannelVolume, PanningEnvelopeAndPitchPanSeparation)
{
    VoiceFixture v(MOD_TYPE_IT, 3);
    Instrument &ins = v.AddInstrument();
    ins.m_PanningEnvelope = MakeEnvelope({{0, 64}, {1, 0}, {2, 32}}, EnvelopeFlag::On);
    v.chn->panningEnvelope.flags = EnvelopeFlag::On;
    v.chn->pan = 192;
    std::vector<int32_t> pans;
    for (int t = 0; t < 3; t++)
    {
        v.Tick();
        pans.push_back(v.chn->realPan);
    }
    // From 192 the envelope swings by up to the 64 that are left to the right edge.
    EXPECT_EQ(pans, (std::vector<int32_t>{256, 128, 192}));

    VoiceFixture sep(MOD_TYPE_IT, 3);
    Instrument &sepIns = sep.AddInstrument();
    sepIns.m_PitchPanSeparation = 8;
    sepIns.m_PitchPanCentre = 60;
    sep.chn->note = 73; // 12 semitones above the centre
    sep.Tick();
    EXPECT_EQ(sep.chn->realPan, 128 + 12 * 8 / 2);
    sep.chn->note = 1;
    sep.Tick();
    EXPECT_EQ(sep.chn->realPan, 0);
}

TEST(ChannelVolume, TremorCounts)
{
    struct Case
    {
        std::string name;
        MODTYPE type;
        std::size_t flag; // 0: none
        uint8_t param;
        uint8_t count;
        std::string pattern; // per tick: 1 audible, 0 muted; ticks are 0..5 of one row at speed 6
    };
    for (const Case &c : {
             // XM counts on + 1 and off + 1 ticks; the first tick repeats the state of the previous tick.
             Case{"xm", MOD_TYPE_XM, 0, 0x21, 0,
                  "111100"
                  "011100"},
             // S3M counts through the cycle too.
             Case{"s3m", MOD_TYPE_S3M, 0, 0x21, 0,
                  "111001"
                  "110011"},
             // IT's phase counter: 0x80 starts the on phase of x + 1 ticks, then y + 1 ticks off (the effect
             // lowers both nibbles when the row starts).
             Case{"it", MOD_TYPE_IT, VolumeCompat::ITTremor, 0x21, 0x80,
                  "111001"
                  "110011"},
             // FT2's counter does not move on the first tick.
             Case{"ft2", MOD_TYPE_XM, VolumeCompat::FT2Tremor, 0x21, 0x80,
                  "011100"
                  "011100"},
         })
    {
        VoiceFixture v(c.type, 3);
        if (c.flag != 0)
        {
            v.Compat(c.flag);
        }
        v.chn->command = static_cast<uint8_t>(EffectCommand::Tremor);
        v.chn->tremorParam = c.param;
        v.chn->tremorCount = c.count;
        std::string played;
        for (int t = 0; t < 12; t++)
        {
            if (t % 6 == 0)
            {
                v.Song().m_SongFlags |= SongFlag::FirstTick;
            }
            else
            {
                v.Song().m_SongFlags &= ~SongFlag::FirstTick;
            }
            v.Tick();
            played += v.chn->calcVolume != 0 ? '1' : '0';
        }
        EXPECT_EQ(played, c.pattern) << c.name;
    }
}

TEST(ChannelVolume, RampFromSilenceAndWithinTheTick)
{
    VoiceFixture v(MOD_TYPE_IT, 4);
    v.Song().m_MixerSettings.mixRate = 48000;
    v.Tick();
    // From silence: the ramp-up length, 363 us at 48 kHz.
    EXPECT_EQ(v.chn->rampLength, 17u);
    EXPECT_EQ(v.chn->volumeLeft + int64_t(v.chn->rampStepLeft) * 17 / 4096, 768);
    EXPECT_EQ(v.chn->rampAccumLeft, v.chn->volumeLeft * 4096);

    // An audible voice that gets louder ramps over the rest of the tick, at most 2048 frames.
    for (const auto &[framesLeft, expected] : {std::pair{1000u, 1000u}, {5u, 17u}, {5000u, 2048u}})
    {
        v.chn->volumeLeft = v.chn->volumeRight = 200;
        v.chn->volume = 256;
        v.Song().m_PlayState.tickFramesLeft = framesLeft;
        v.Tick();
        EXPECT_EQ(v.chn->rampLength, expected) << framesLeft;
        EXPECT_EQ(v.chn->volumeLeft + int64_t(v.chn->rampStepLeft) * expected / 4096, 768) << framesLeft;
    }

    // A fast ramp (tremor, note cut) does not spread; a falling gain takes the ramp-down length.
    v.chn->volumeLeft = v.chn->volumeRight = 2000;
    v.chn->flags |= ChannelFlag::FastVolumeRamp;
    v.Tick();
    EXPECT_EQ(v.chn->rampLength, uint32_t(MixerSettings::MicrosecondsToFrames(952, 48000)));
    EXPECT_FALSE(v.chn->flags & ChannelFlag::FastVolumeRamp);

    // Nothing audible before or after: the gains jump and no ramp runs.
    VoiceFixture quiet(MOD_TYPE_IT, 4);
    quiet.chn->volume = 0;
    quiet.Tick();
    EXPECT_EQ(quiet.chn->rampLength, 0u);
    EXPECT_FALSE(quiet.chn->flags & ChannelFlag::VolumeRamp);
    EXPECT_EQ(quiet.chn->volumeLeft, 0);
}

TEST(ChannelVolume, RampLengthOfFT2AndOfTheInstrument)
{
    VoiceFixture ft2(MOD_TYPE_XM, 4);
    ft2.Compat(VolumeCompat::FT2VolumeRamping);
    ft2.Song().m_MixerSettings.mixRate = 44100;
    ft2.Tick();
    EXPECT_EQ(ft2.chn->rampLength, 221u); // 5 ms

    VoiceFixture own(MOD_TYPE_IT, 4);
    own.AddInstrument().m_VolumeRamping = 1000; // 10 ms
    own.chn->volumeLeft = own.chn->volumeRight = 100;
    own.Tick();
    EXPECT_EQ(own.chn->rampLength, 480u); // not spread over the tick
}

TEST(ChannelVolume, VoiceWithoutDataStopsAndKeepsMeters)
{
    VoiceFixture v(MOD_TYPE_IT, 4);
    v.chn->increment = 0;
    v.chn->leftVU = 200;
    v.chn->rightVU = 50;
    v.chn->volumeLeft = 300;
    v.Tick();
    EXPECT_EQ(v.chn->sampleData, nullptr);
    EXPECT_EQ(v.chn->length, 0u);
    EXPECT_EQ(v.chn->volumeLeft, 0);
    EXPECT_EQ(v.chn->leftVU, 0);   // a plug-in note mark (above 128) goes
    EXPECT_EQ(v.chn->rightVU, 46); // meters fall by 4 per tick

    VoiceFixture meters(MOD_TYPE_IT, 4);
    meters.chn->pan = 0;
    meters.chn->leftVU = 255;
    meters.Tick();
    EXPECT_EQ(meters.chn->leftVU, 127);
    EXPECT_EQ(meters.chn->rightVU, 0);
}

TEST(ChannelVolume, OPLVoiceFollowsTheTick)
{
    VoiceFixture v(MOD_TYPE_S3M, 4);
    CSoundFile &song = v.Song();
    song.CreateOPL();
    const OPLPatch patch{0x01, 0x21, 0x3F, 0x00, 0x00, 0xF0, 0x0F, 0x00, 0x00, 0x00, 0x30, 0x00};
    song.m_OPL->AssignVoice(0, patch);
    const uint8_t voice = song.m_OPL->GetVoice(0);
    ASSERT_NE(voice, OPL::kNoVoice);
    v.chn->flags |= ChannelFlag::OPL;
    v.chn->calcVolume = 16384;

    // The chip has only output switches: the panning snaps to left, both or right.
    for (const auto &[pan, snapped] : {std::pair{40, 0}, {128, 128}, {200, 256}})
    {
        v.chn->realPan = pan;
        song.UpdateOPLVoice(0, 428, -1);
        EXPECT_EQ(v.chn->realPan, snapped) << pan;
        EXPECT_TRUE(song.m_OPL->StoredKeyRegister(voice) & 0x20) << pan; // keyed on
    }

    // A faded note keys the voice off (S3M keeps controlling faded voices).
    v.chn->flags |= ChannelFlag::NoteFade;
    v.chn->fadeOutLevel = 0;
    song.UpdateOPLVoice(0, 428, -1);
    EXPECT_FALSE(song.m_OPL->StoredKeyRegister(voice) & 0x20);

    // A plain volume envelope that has reached its last point at 0 ends the FM note for good.
    v.chn->flags &= ~ChannelFlag::NoteFade;
    v.chn->fadeOutLevel = 65536;
    Instrument &ins = v.AddInstrument();
    ins.m_VolumeEnvelope = MakeEnvelope({{0, 64}, {3, 0}}, EnvelopeFlag::On);
    v.chn->volumeEnvelope.position = 3;
    song.UpdateOPLVoice(0, 428, -1);
    EXPECT_FALSE(v.chn->flags & ChannelFlag::OPL);
    EXPECT_TRUE(v.chn->flags & ChannelFlag::NoteFade);
    EXPECT_EQ(v.chn->fadeOutLevel, 0u);
}

TEST(ChannelVolume, TremoloWaveformsAndDepthScales)
{
    struct Case
    {
        std::string name;
        MODTYPE type;
        std::size_t flag; // 0: none
        uint8_t waveform, phase;
        int32_t volume;     // from 128, depth 32
        uint8_t phaseAfter; // speed 4
    };
    for (const Case &c : {
             // Classic waveforms over 64 positions; S3M scales by depth / 64, MOD and XM by depth / 32.
             Case{"s3m sine", MOD_TYPE_S3M, 0, 0, 16, 128 + 127 * 32 / 64, 20},
             Case{"s3m ramp", MOD_TYPE_S3M, 0, 1, 8, 128 - 32 * 32 / 64, 12},
             Case{"s3m square", MOD_TYPE_S3M, 0, 2, 40, 128 - 127 * 32 / 64, 44},
             Case{"xm sine", MOD_TYPE_XM, 0, 0, 16, 128 + 127, 20},
             // IT waveforms over 256 positions, depth / 32, and the position moves four times as fast.
             Case{"it sine", MOD_TYPE_IT, VolumeCompat::ITVibratoTremoloPanbrello, 0, 64, 128 + 64, 80},
             // FT2 builds its ramp-down from the vibrato position (0 here): rising instead of falling.
             Case{"ft2 ramp", MOD_TYPE_XM, VolumeCompat::FT2TremoloRampDown, 1, 8, 128 + 32, 12},
             // X-Tracker only ever lowers the volume, by (64 - d) x volume x depth / 8192.
             Case{"dmf", MOD_TYPE_DMF, 0, 0, 16, 128 - (-63 * 128 * 32 / 8192), 20},
         })
    {
        VoiceFixture v(c.type, 3);
        if (c.flag != 0)
        {
            v.Compat(c.flag);
        }
        v.chn->flags |= ChannelFlag::Tremolo;
        v.chn->tremoloType = c.waveform;
        v.chn->tremoloPhase = c.phase;
        v.chn->tremoloDepth = 32;
        v.chn->tremoloSpeed = 4;
        int32_t volume = 128;
        v.Song().ApplyTremolo(*v.chn, volume);
        EXPECT_EQ(volume, c.volume) << c.name;
        EXPECT_EQ(v.chn->tremoloPhase, c.phaseAfter) << c.name;
    }
}

TEST(ChannelVolume, TremoloOnTheFirstTickAndInTheFullPass)
{
    struct Case
    {
        MODTYPE type;
        uint32_t songFlags;
        bool changes, advances;
    };
    for (const Case c : {Case{MOD_TYPE_S3M, 0, true, false}, Case{MOD_TYPE_IT, 0, true, true},
                         Case{MOD_TYPE_IT, SongFlag::ITOldEffects, true, false},
                         Case{MOD_TYPE_MOD, SongFlag::ProTrackerMode, false, false}})
    {
        VoiceFixture v(c.type, 3);
        v.Song().m_SongFlags |= SongFlag::FirstTick | c.songFlags;
        v.chn->flags |= ChannelFlag::Tremolo;
        v.chn->tremoloPhase = 16;
        v.chn->tremoloDepth = 32;
        v.chn->tremoloSpeed = 4;
        int32_t volume = 128;
        v.Song().ApplyTremolo(*v.chn, volume);
        EXPECT_EQ(volume != 128, c.changes) << c.type;
        EXPECT_EQ(v.chn->tremoloPhase != 16, c.advances) << c.type;
    }

    // Through the pass the volume is clamped to 0..256 before it is scaled.
    VoiceFixture v(MOD_TYPE_XM, 3);
    v.chn->flags |= ChannelFlag::Tremolo;
    v.chn->tremoloPhase = 16;
    v.chn->tremoloDepth = 32;
    v.Tick();
    EXPECT_EQ(v.chn->calcVolume, 16384);
    v.chn->tremoloPhase = 48; // sine -127
    v.chn->volume = 64;
    v.Tick();
    EXPECT_EQ(v.chn->calcVolume, 0);
}

TEST(ChannelVolume, Panbrello)
{
    VoiceFixture v(MOD_TYPE_S3M, 3);
    v.chn->command = static_cast<uint8_t>(EffectCommand::Panbrello);
    v.chn->panbrelloPhase = 48; // classic position (48 + 16) / 4 = 16: sine 127
    v.chn->panbrelloDepth = 4;
    v.chn->panbrelloSpeed = 5;
    v.Tick();
    EXPECT_EQ(v.chn->realPan, 128 + (127 * 4 + 2) / 8);
    EXPECT_EQ(v.chn->panbrelloPhase, 53);

    // On rows without panbrello the last offset stays (the row engine clears it unless flag 47 keeps it).
    v.chn->command = 0;
    v.chn->panbrelloOffset = -20;
    v.Tick();
    EXPECT_EQ(v.chn->realPan, 128 + (-20 * 4 + 2) / 8);

    // IT's random panbrello holds each drawn value for `speed` ticks.
    VoiceFixture it(MOD_TYPE_IT, 3);
    it.Compat(VolumeCompat::ITVibratoTremoloPanbrello);
    it.Compat(VolumeCompat::ITPanbrelloHold);
    it.Song().m_RandomSeed = 0x12345678;
    it.chn->command = static_cast<uint8_t>(EffectCommand::Panbrello);
    it.chn->panbrelloType = 3;
    it.chn->panbrelloDepth = 16;
    it.chn->panbrelloSpeed = 3;
    std::vector<int32_t> pans;
    std::vector<uint8_t> phases;
    int32_t held = 0;
    for (int t = 0; t < 4; t++)
    {
        it.Tick();
        pans.push_back(it.chn->realPan);
        phases.push_back(it.chn->panbrelloPhase);
        if (t == 0)
        {
            held = it.chn->panbrelloRandomMemory;
        }
    }
    EXPECT_EQ(phases, (std::vector<uint8_t>{1, 2, 3, 1}));
    EXPECT_EQ(pans[0], std::clamp(128 + (held * 16 + 2) / 8, 0, 256));
    EXPECT_EQ(pans[1], pans[0]);
    EXPECT_EQ(pans[2], pans[0]);
}
