#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/TestPlugin.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace
{
constexpr size_t kHertzPitch = 7, kITArpeggio = 13, kITWaveforms = 21, kITEnvelopes = 31, kFT2Arpeggio = 51,
                 kZumbrelLimits = 81;

// One song with a sample playing on channel 0, compatibility flags and song flags chosen by the test.
class PitchSong
{
public:
    explicit PitchSong(MODTYPE type, std::initializer_list<size_t> flags = {}, uint32_t songFlags = 0)
        : m_Song(std::make_unique<CSoundFile>())
    {
        m_Song->InitializeForType(type);
        m_Song->m_NumChannels = 4;
        m_Song->m_CompatFlags.Reset();
        for (size_t flag : flags)
        {
            m_Song->m_CompatFlags.Set(flag);
        }
        m_Song->m_SongFlags = songFlags;
        m_Song->m_MixerSettings.mixRate = 48000;
        Sample &sample = m_Song->m_Samples[1];
        sample.m_Length = 1000;
        sample.AllocateData();
        m_Song->m_NumSamples = 1;
        m_Song->ResetPlayState();
        PlaybackChannel &chn = Chn();
        chn.sample = &sample;
        chn.length = 1000;
        chn.c5Rate = 8363;
        chn.note = 61;
        chn.period = static_cast<int32_t>(m_Song->NoteToPeriod(61, 0, 8363));
    }

    CSoundFile &Song() { return *m_Song; }
    PlaybackChannel &Chn() { return m_Song->m_PlayState.channels[0]; }
    Sample &Smp() { return m_Song->m_Samples[1]; }

    void SetTick(uint32_t tick, bool firstTick)
    {
        m_Song->m_PlayState.tickCount = tick;
        m_Song->m_SongFlags =
            firstTick ? (m_Song->m_SongFlags | SongFlag::FirstTick) : (m_Song->m_SongFlags & ~SongFlag::FirstTick);
    }

    // The period after the first half of the pass (floor, glissando, arpeggio, limits) on a tick.
    int32_t BasePeriod(uint32_t tick, bool firstTick)
    {
        SetTick(tick, firstTick);
        m_Song->BeginChannelPitch(0);
        return m_Song->m_TickPitch.period;
    }

    // Runs the whole pitch pass for a tick and returns the increment.
    int64_t Increment(uint32_t tick, bool firstTick)
    {
        SetTick(tick, firstTick);
        m_Song->ProcessChannelPitch(0);
        return Chn().increment;
    }

private:
    std::unique_ptr<CSoundFile> m_Song;
};

double Semitones(double ratio)
{
    return 12.0 * std::log2(ratio);
}
} // namespace

TEST(ChannelPitch, ItArpeggioPlaysItsThreeNotesInTurnThroughTheTick)
{
    SongBuilder b(MOD_TYPE_IT, 1);
    b.Orders({0}).Pattern(0, 4);
    b.AddSample(1, 5000, true);
    b.Note(0, 0, 0, 61, 1, EffectCommand::Arpeggio, 0x47);
    b->m_DefaultSpeed = 6;
    CSoundFile &song = b.Start();
    std::vector<int64_t> increments;
    for (int tick = 0; tick < 6; tick++)
    {
        ASSERT_TRUE(song.PrepareTick());
        increments.push_back(song.m_PlayState.channels[0].increment);
    }
    const double expected[6] = {0, 4, 7, 0, 4, 7};
    for (int tick = 0; tick < 6; tick++)
    {
        EXPECT_NEAR(Semitones(double(increments[tick]) / double(increments[0])), expected[tick], 0.01) << tick;
    }
}

TEST(ChannelPitch, Ft2ArpeggioCountsTicksDownFromTheSpeed)
{
    PitchSong s(MOD_TYPE_XM, {kFT2Arpeggio});
    PlaybackChannel &chn = s.Chn();
    chn.command = static_cast<uint8_t>(EffectCommand::Arpeggio);
    chn.arpeggioParam = 0x37;
    s.Song().m_PlayState.speed = 6;
    // Ticks 1..5 leave 5, 4, 3, 2, 1 ticks: low, high, none, low, high.
    const uint32_t offsets[6] = {0, 7, 3, 0, 7, 3};
    for (uint32_t tick = 0; tick < 6; tick++)
    {
        const int32_t period = s.BasePeriod(tick, tick == 0);
        EXPECT_EQ(s.Song().PeriodToNote(period, 0, 8363), 61 + offsets[tick]) << tick;
    }
}

TEST(ChannelPitch, ProTrackerArpeggioPastTheTableIsSilentForThatTick)
{
    PitchSong s(MOD_TYPE_MOD, {}, SongFlag::ProTrackerMode);
    PlaybackChannel &chn = s.Chn();
    chn.note = 73;
    chn.period = static_cast<int32_t>(s.Song().NoteToPeriod(73, 0, 8363));
    chn.command = static_cast<uint8_t>(EffectCommand::Arpeggio);
    chn.arpeggioParam = 0xC0;
    EXPECT_EQ(s.Increment(1, false), 1); // note 85: no audible pitch, the smallest step
    EXPECT_GT(s.Increment(2, false), 1); // low nibble 0: the note itself
}

TEST(ChannelPitch, TuningInstrumentArpeggioCountsNoteSteps)
{
    PitchSong s(MOD_TYPE_NATIVE, {kITArpeggio});
    auto tuning = Tuning::Create12TET(u"12TET");
    Instrument instrument;
    instrument.m_Tuning = tuning.get();
    PlaybackChannel &chn = s.Chn();
    chn.instrument = &instrument;
    chn.command = static_cast<uint8_t>(EffectCommand::Arpeggio);
    chn.arpeggioParam = 0xC0;
    s.Increment(0, true);
    EXPECT_EQ(chn.period, 8363 * 16);
    const int64_t base = chn.increment;
    s.Increment(1, false);
    EXPECT_EQ(chn.period, 8363 * 32); // an octave up: the tuning's frequency, not a period
    EXPECT_NEAR(double(chn.increment) / double(base), 2.0, 1e-6);
}

TEST(ChannelPitch, VibratoWaveforms)
{
    struct Case
    {
        MODTYPE type;
        bool itWaveforms;
        uint32_t waveform;
        uint8_t position;
        int32_t value;
    };
    const Case cases[] = {
        {MOD_TYPE_MOD, false, 0, 16, 127}, {MOD_TYPE_MOD, false, 0, 48, -127}, {MOD_TYPE_MOD, false, 0, 64 + 16, 127},
        {MOD_TYPE_MOD, false, 1, 0, 0},    {MOD_TYPE_MOD, false, 1, 31, -124}, {MOD_TYPE_MOD, false, 1, 32, 127},
        {MOD_TYPE_MOD, false, 2, 31, 127}, {MOD_TYPE_MOD, false, 2, 32, -127}, {MOD_TYPE_MOD, false, 3, 1, -127},
        {MOD_TYPE_MOD, false, 7, 63, -95}, {MOD_TYPE_IT, true, 0, 64, 64},     {MOD_TYPE_IT, true, 0, 192, -64},
        {MOD_TYPE_IT, true, 1, 0, 64},     {MOD_TYPE_IT, true, 1, 255, -64},   {MOD_TYPE_IT, true, 2, 127, 64},
        {MOD_TYPE_IT, true, 2, 128, 0},    {MOD_TYPE_DIGI, false, 0, 0, 33},   {MOD_TYPE_DBM, false, 2, 50, -128},
    };
    for (const Case &c : cases)
    {
        PitchSong s(c.type,
                    c.itWaveforms ? std::initializer_list<size_t>{kITWaveforms} : std::initializer_list<size_t>{});
        EXPECT_EQ(s.Song().GetVibratoDelta(c.waveform, c.position), c.value)
            << c.type << " " << c.waveform << " " << int(c.position);
    }
}

TEST(ChannelPitch, ItRandomWaveformDrawsFromTheSongSeed)
{
    PitchSong s(MOD_TYPE_IT, {kITWaveforms});
    s.Song().m_RandomSeed = 0;
    EXPECT_EQ(s.Song().GetVibratoDelta(3, 0), -64);
    EXPECT_EQ(s.Song().m_RandomSeed, 2531011u);
    EXPECT_EQ(s.Song().GetVibratoDelta(3, 0), ((2531011 >> 16) & 0x7F) - 64);
}

TEST(ChannelPitch, VibratoDepthByFormat)
{
    // Sine at position 16 (classic 127, IT 64), depth 8, on a tick after the first.
    struct Case
    {
        MODTYPE type;
        std::initializer_list<size_t> flags;
        uint32_t songFlags;
        int32_t offset;
    };
    const Case cases[] = {
        {MOD_TYPE_MOD, {}, 0, 8 * 127 / 64},
        {MOD_TYPE_S3M, {}, SongFlag::S3MStrictOnly, 8 * 127 / 32},
        {MOD_TYPE_IT, {}, 0, 8 * 127 / 128},
        {MOD_TYPE_IT, {}, SongFlag::ITOldEffects, 8 * 127 / 64},
        {MOD_TYPE_MDL, {}, 0, 8 * 127 / 256},
        {MOD_TYPE_IT, {kITWaveforms}, 0, -(8 * 64 / 64)}, // IT negates its sine
        {MOD_TYPE_IT, {kITWaveforms}, SongFlag::ITOldEffects, 8 * 64 / 32},
    };
    for (const Case &c : cases)
    {
        PitchSong s(c.type, c.flags, c.songFlags);
        PlaybackChannel &chn = s.Chn();
        chn.flags |= ChannelFlag::Vibrato;
        chn.vibratoDepth = 8;
        chn.vibratoSpeed = 0;
        chn.vibratoPhase = c.flags.size() ? 64 : 16; // IT's phase runs four times as fast: the same place
        int32_t period = 1000;
        float factor = 1.0f;
        s.SetTick(1, false);
        s.Song().ApplyVibrato(0, period, factor);
        EXPECT_EQ(period, 1000 + c.offset) << c.type << " " << c.songFlags;
    }
}

TEST(ChannelPitch, VibratoPositionAdvancesEvenWithoutDepth)
{
    PitchSong s(MOD_TYPE_XM);
    PlaybackChannel &chn = s.Chn();
    chn.flags |= ChannelFlag::Vibrato;
    chn.vibratoDepth = 0;
    chn.vibratoSpeed = 9;
    chn.vibratoPhase = 3;
    int32_t period = 1000;
    float factor = 1.0f;
    s.SetTick(0, true);
    s.Song().ApplyVibrato(0, period, factor);
    EXPECT_EQ(chn.vibratoPhase, 3); // the first tick does not move it outside IT
    s.SetTick(1, false);
    s.Song().ApplyVibrato(0, period, factor);
    EXPECT_EQ(period, 1000);
    EXPECT_EQ(chn.vibratoPhase, 12);
}

TEST(ChannelPitch, LinearVibratoBendsByOctaveFractions)
{
    // IT with linear slides: depth 64 x sine 64 / 128 = 32 sixty-fourths of a semitone... up or down.
    for (const bool hertz : {false, true})
    {
        PitchSong s(MOD_TYPE_IT, hertz ? std::initializer_list<size_t>{kHertzPitch} : std::initializer_list<size_t>{},
                    SongFlag::LinearSlides);
        PlaybackChannel &chn = s.Chn();
        chn.flags |= ChannelFlag::Vibrato;
        chn.vibratoDepth = 64;
        chn.vibratoPhase = 48; // classic sine -127: the pitch goes up
        int32_t period = 100000;
        float factor = 1.0f;
        s.SetTick(1, false);
        s.Song().ApplyVibrato(0, period, factor);
        const double up = Semitones(hertz ? period / 100000.0 : 100000.0 / period);
        EXPECT_NEAR(up, (64 * 127 / 128) / 64.0, 0.01) << hertz;
    }
}

TEST(ChannelPitch, Vibrato669WobblesOnOddPositions)
{
    PitchSong s(MOD_TYPE_669);
    PlaybackChannel &chn = s.Chn();
    chn.flags |= ChannelFlag::Vibrato;
    chn.vibratoDepth = 3;
    float factor = 1.0f;
    const int32_t expected[4] = {1000, 1000 + 3 * 167, 1000, 1000 + 3 * 167};
    for (int i = 0; i < 4; i++)
    {
        int32_t period = 1000;
        s.SetTick(1, false);
        s.Song().ApplyVibrato(0, period, factor);
        EXPECT_EQ(period, expected[i]) << i;
    }
    EXPECT_EQ(chn.vibratoPhase, 4);
}

TEST(ChannelPitch, AutoVibratoSweepsUpToItsDepth)
{
    struct Case
    {
        MODTYPE type;
        std::initializer_list<size_t> flags;
        bool released;
        int32_t depths[3];
    };
    const Case cases[] = {
        {MOD_TYPE_XM, {}, false, {512, 1024, 1024}},     // depth x 256 / sweep per tick, up to depth x 256
        {MOD_TYPE_XM, {}, true, {0, 0, 0}},              // no growth once the key is released
        {MOD_TYPE_IT, {}, false, {4, 8, 12}},            // classic form in IT: twice the sweep
        {MOD_TYPE_IT, {kITWaveforms}, false, {2, 4, 6}}, // IT's own: the sweep
    };
    for (const Case &c : cases)
    {
        PitchSong s(c.type, c.flags);
        Sample &smp = s.Smp();
        smp.m_VibratoDepth = 4;
        smp.m_VibratoSweep = 2;
        smp.m_VibratoRate = 8;
        PlaybackChannel &chn = s.Chn();
        if (c.released)
        {
            chn.flags |= ChannelFlag::KeyOff;
        }
        for (int tick = 0; tick < 3; tick++)
        {
            int32_t period = 1000;
            float factor = 1.0f;
            uint8_t fraction = 0;
            s.Song().ApplyAutoVibrato(chn, period, factor, fraction);
            EXPECT_EQ(chn.autoVibratoDepth, c.depths[tick]) << c.type << " tick " << tick;
        }
        EXPECT_EQ(chn.autoVibratoPhase, 24);
    }
}

TEST(ChannelPitch, AutoVibratoMovesThePitch)
{
    // XM square wave at full depth: + depth periods on the upper half of the cycle.
    PitchSong xm(MOD_TYPE_XM);
    xm.Smp().m_VibratoDepth = 8;
    xm.Smp().m_VibratoRate = 128;
    xm.Smp().m_VibratoType = 1;
    int32_t period = 1000;
    float factor = 1.0f;
    uint8_t fraction = 0;
    xm.Song().ApplyAutoVibrato(xm.Chn(), period, factor, fraction);
    EXPECT_EQ(period, 1008);

    // IT's square at the start of its cycle, depth 16 x 64 / 64 = 16 sixty-fourths of a semitone up.
    PitchSong it(MOD_TYPE_IT, {kITWaveforms});
    it.Smp().m_VibratoDepth = 16;
    it.Smp().m_VibratoRate = 1;
    it.Smp().m_VibratoType = 1;
    it.Chn().autoVibratoDepth = 16 * 256;
    period = 100000;
    it.Song().ApplyAutoVibrato(it.Chn(), period, factor, fraction);
    EXPECT_NEAR(Semitones(100000.0 / (period + fraction / 256.0)), 16 / 64.0, 0.005);
}

TEST(ChannelPitch, PitchEnvelopeBendsPeriodOrFrequency)
{
    for (const bool hertz : {false, true})
    {
        PitchSong s(MOD_TYPE_IT, hertz ? std::initializer_list<size_t>{kHertzPitch} : std::initializer_list<size_t>{},
                    SongFlag::LinearSlides);
        Instrument instrument;
        instrument.m_PitchEnvelope.push_back({0, 48}); // 16 above the centre: 128 of 256, eight semitones
        instrument.m_PitchEnvelope.m_Flags = EnvelopeFlag::On;
        PlaybackChannel &chn = s.Chn();
        chn.instrument = &instrument;
        chn.pitchEnvelope.flags = EnvelopeFlag::On;
        int32_t period = 100000;
        EXPECT_EQ(s.Song().ApplyPitchFilterEnvelope(chn, period), -1);
        EXPECT_NEAR(Semitones(hertz ? period / 100000.0 : 100000.0 / period), 8.0, 0.01) << hertz;

        // Off in the voice: nothing, unless IT's envelope model switches it on from the instrument.
        chn.pitchEnvelope.flags = 0;
        period = 100000;
        s.Song().ApplyPitchFilterEnvelope(chn, period);
        EXPECT_EQ(period, 100000);
    }
}

TEST(ChannelPitch, PitchEnvelopeWithItAdvanceReadsThePreviousTick)
{
    PitchSong s(MOD_TYPE_IT, {kITEnvelopes});
    Instrument instrument;
    instrument.m_PitchEnvelope.push_back({0, 64});
    instrument.m_PitchEnvelope.push_back({1, 32});
    instrument.m_PitchEnvelope.m_Flags = EnvelopeFlag::On;
    PlaybackChannel &chn = s.Chn();
    chn.instrument = &instrument;
    int32_t period = 100000;
    s.Song().ApplyPitchFilterEnvelope(chn, period); // position 0: not started yet
    EXPECT_EQ(period, 100000);
    chn.pitchEnvelope.position = 1; // reads tick 0: the top of the range, held at 255 steps
    s.Song().ApplyPitchFilterEnvelope(chn, period);
    EXPECT_LT(period, 100000 * 0.51);
}

TEST(ChannelPitch, FilterEnvelopeReturnsTheCutoff)
{
    PitchSong s(MOD_TYPE_IT);
    Instrument instrument;
    instrument.m_PitchEnvelope.push_back({0, 32});
    instrument.m_PitchEnvelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Filter;
    PlaybackChannel &chn = s.Chn();
    chn.instrument = &instrument;
    chn.pitchEnvelope.flags = EnvelopeFlag::On | EnvelopeFlag::Filter;
    chn.cutoff = 100;
    int32_t period = 5000;
    EXPECT_GE(s.Song().ApplyPitchFilterEnvelope(chn, period), 0);
    EXPECT_EQ(period, 5000); // the pitch stays
}

TEST(ChannelPitch, TuningPitchEnvelopeBecomesFinetune)
{
    PitchSong s(MOD_TYPE_NATIVE);
    auto tuning = Tuning::Create12TET(u"12TET");
    Instrument instrument;
    instrument.m_Tuning = tuning.get();
    instrument.m_PitchEnvelope.push_back({0, 40});
    instrument.m_PitchEnvelope.m_Flags = EnvelopeFlag::On;
    PlaybackChannel &chn = s.Chn();
    chn.instrument = &instrument;
    chn.pitchEnvelope.flags = EnvelopeFlag::On;
    int32_t period = 5000;
    s.Song().ApplyPitchFilterEnvelope(chn, period);
    EXPECT_EQ(chn.finetune, 40 * 8 - 256);
    EXPECT_TRUE(chn.calculateFrequency);
    EXPECT_EQ(period, 5000);
}

TEST(ChannelPitch, IncrementIsFrequencyOverMixRate)
{
    PitchSong s(MOD_TYPE_IT, {kHertzPitch}, SongFlag::LinearSlides);
    PlaybackChannel &chn = s.Chn();
    ASSERT_EQ(chn.period, 8363); // C-5 in Hertz
    const int64_t expected = (int64_t(133808) << 32) / (48000 * 16);
    EXPECT_EQ(s.Song().ComputeChannelIncrement(chn, 8363, 0).Raw(), expected);
    EXPECT_EQ(s.Increment(0, true), expected);

    // A tempo-locked instrument: at its tempo the sample's own speed, at twice the tempo twice as fast.
    Instrument instrument;
    instrument.m_PitchTempoLock = 1250000;
    chn.instrument = &instrument;
    s.Song().m_PlayState.tempo = 1250000;
    EXPECT_EQ(s.Song().ComputeChannelIncrement(chn, 8363, 0).Raw(), expected);
    s.Song().m_PlayState.tempo = 2500000;
    EXPECT_EQ(s.Song().ComputeChannelIncrement(chn, 8363, 0).Raw(), (int64_t(133808 * 2) << 32) / (48000 * 16));

    // Beyond 0x7FFFFFFF / 16 Hz the frequency is held.
    instrument.m_PitchTempoLock = 1;
    EXPECT_EQ(s.Song().ComputeChannelIncrement(chn, 8363, 0).Raw(), (int64_t(0x7FFFFFFF) << 32) / (48000 * 16));

    // Tuning instruments play the frequency the tuning left in the period field.
    auto tuning = Tuning::Create12TET(u"12TET");
    instrument = Instrument{};
    instrument.m_Tuning = tuning.get();
    chn.instrument = &instrument;
    chn.period = 8363 * 32;
    EXPECT_EQ(s.Song().ComputeChannelIncrement(chn, 1, 0).Raw(), (int64_t(8363 * 32) << 32) / (48000 * 16));
}

TEST(ChannelPitch, PeriodLimits)
{
    // Below the song's lowest period: raised to it, except in S3M; in frequency mode the pitch is no period.
    PitchSong mod(MOD_TYPE_MOD);
    mod.Chn().period = 5;
    EXPECT_EQ(mod.BasePeriod(1, false), 16);
    EXPECT_EQ(mod.Chn().period, 16);
    PitchSong hertz(MOD_TYPE_IT, {kHertzPitch}, SongFlag::LinearSlides);
    hertz.Chn().period = 5;
    EXPECT_EQ(hertz.BasePeriod(1, false), 5);
    PitchSong s3m(MOD_TYPE_S3M);
    s3m.Chn().period = 5;
    EXPECT_EQ(s3m.BasePeriod(1, false), 5);

    // Amiga limits: the finetuned row's bounds, for periods and the tick's pitch alike.
    PitchSong amiga(MOD_TYPE_MOD, {}, SongFlag::AmigaLimits);
    amiga.Chn().period = 100;
    EXPECT_EQ(amiga.BasePeriod(1, false), 453);
    EXPECT_EQ(amiga.Chn().period, 453);
    amiga.Chn().period = 9000;
    EXPECT_EQ(amiga.BasePeriod(1, false), 3424);
    amiga.Chn().finetune = 0x80; // row 8 (-8): 1814 x 2 .. 960 / 2
    amiga.Chn().period = 100;
    EXPECT_EQ(amiga.BasePeriod(1, false), 480);
    PitchSong s3mAmiga(MOD_TYPE_S3M, {}, SongFlag::AmigaLimits);
    s3mAmiga.Chn().period = 100;
    EXPECT_EQ(s3mAmiga.BasePeriod(1, false), 452);
}

TEST(ChannelPitch, TooHighWithZumbrelLimitsStopsTheNote)
{
    for (const bool limits : {false, true})
    {
        PitchSong s(MOD_TYPE_MOD,
                    limits ? std::initializer_list<size_t>{kZumbrelLimits} : std::initializer_list<size_t>{});
        PlaybackChannel &chn = s.Chn();
        chn.period = 20;
        chn.flags |= ChannelFlag::Vibrato;
        chn.vibratoDepth = 64;
        chn.vibratoPhase = 48; // sine -127: far above
        s.Increment(1, false);
        EXPECT_EQ(chn.length, limits ? 0u : 1000u);
        EXPECT_GT(chn.increment, 0);
    }
}

TEST(ChannelPitch, GlissandoPlaysWholeNotes)
{
    PitchSong s(MOD_TYPE_S3M);
    PlaybackChannel &chn = s.Chn();
    const int32_t c5 = static_cast<int32_t>(s.Song().NoteToPeriod(61, 0, 8363));
    const int32_t cSharp5 = static_cast<int32_t>(s.Song().NoteToPeriod(62, 0, 8363));
    chn.period = c5 - 3; // slid a little above C-5: the semitone it has reached is C#5
    chn.flags |= ChannelFlag::Portamento | ChannelFlag::Glissando;
    EXPECT_EQ(s.BasePeriod(1, false), cSharp5);
    EXPECT_EQ(chn.period, c5 - 3); // the slide itself goes on from where it is

    // ProTracker rounds only while its tone portamento runs, after the first tick.
    PitchSong mod(MOD_TYPE_MOD, {}, SongFlag::ProTrackerMode);
    PlaybackChannel &modChn = mod.Chn();
    modChn.period = 850;
    modChn.flags |= ChannelFlag::Portamento | ChannelFlag::Glissando;
    EXPECT_EQ(mod.BasePeriod(1, false), 850);
    modChn.rowCell.command = EffectCommand::TonePortamento;
    EXPECT_EQ(mod.BasePeriod(0, true), 850);
    EXPECT_EQ(mod.BasePeriod(1, false), 808);
}

TEST(ChannelPitch, VolumeColumnVibratoDepth)
{
    // IT: the volume column sets depth and speed and runs a second vibrato beside the effect column's.
    PitchSong it(MOD_TYPE_IT);
    PlaybackChannel &chn = it.Chn();
    chn.rowCell.command = EffectCommand::Vibrato;
    chn.rowCell.volcmd = VolumeCommand::VibratoDepth;
    chn.rowCell.vol = 0x34;
    chn.vibratoPhase = 16;
    it.Increment(1, false);
    EXPECT_EQ(chn.vibratoDepth, 16);
    EXPECT_EQ(chn.vibratoSpeed, 3);
    EXPECT_TRUE(chn.flags & ChannelFlag::Vibrato);
    EXPECT_EQ(chn.vibratoPhase, 16 + 2 * 3);

    // XM: only the position moves on, after the first tick.
    PitchSong xm(MOD_TYPE_XM);
    PlaybackChannel &xmChn = xm.Chn();
    xmChn.rowCell = chn.rowCell;
    xmChn.vibratoSpeed = 5;
    xm.Increment(0, true);
    EXPECT_EQ(xmChn.vibratoPhase, 0);
    xm.Increment(1, false);
    EXPECT_EQ(xmChn.vibratoPhase, 5);
    EXPECT_EQ(xmChn.vibratoDepth, 0);
}

namespace
{
class SilentPlugin final : public TestPluginBase
{
public:
    void Release() override {}
    bool IsInstrument() const override { return true; }
};
} // namespace

TEST(ChannelPitch, PluginArpeggioFollowsTheStepsAsNotes)
{
    PitchSong s(MOD_TYPE_IT);
    SilentPlugin plugin;
    s.Song().m_MixPlugins[0].instance = &plugin;
    Instrument instrument;
    instrument.m_MixPlugin = 1;
    instrument.m_MidiChannel = 1;
    PlaybackChannel &chn = s.Chn();
    chn.instrument = &instrument;
    chn.lastNote = 61;
    chn.rowCell.command = EffectCommand::Arpeggio;
    chn.arpeggioParam = 0x47;
    const uint8_t lastNotes[3] = {61, 65, 68};
    for (uint32_t tick = 0; tick < 3; tick++)
    {
        chn.leftVU = chn.rightVU = 0;
        s.BasePeriod(tick, tick == 0);
        EXPECT_EQ(chn.arpeggioLastNote, lastNotes[tick]) << tick;
        EXPECT_EQ(chn.leftVU, 255) << tick; // a note went out
    }
    chn.leftVU = 0;
    s.BasePeriod(3, false); // back to the base note: sent again
    EXPECT_EQ(chn.arpeggioLastNote, 61);
    EXPECT_EQ(chn.leftVU, 255);

    chn.rowCell.command = EffectCommand::None; // the arpeggio ends: the base note once more, then nothing
    chn.leftVU = 0;
    s.BasePeriod(4, false);
    EXPECT_EQ(chn.arpeggioLastNote, 0);
    EXPECT_EQ(chn.leftVU, 255);

    instrument.m_MidiChannel = 0; // without a MIDI channel nothing is sent
    chn.rowCell.command = EffectCommand::Arpeggio;
    chn.leftVU = 0;
    s.BasePeriod(1, false);
    EXPECT_EQ(chn.leftVU, 0);
    s.Song().m_MixPlugins[0].instance = nullptr;
}

TEST(ChannelPitch, TuningVibratoScalesTheFrequency)
{
    PitchSong s(MOD_TYPE_NATIVE);
    auto tuning = Tuning::Create12TET(u"12TET");
    Instrument instrument;
    instrument.m_Tuning = tuning.get();
    PlaybackChannel &chn = s.Chn();
    chn.instrument = &instrument;
    chn.flags |= ChannelFlag::Vibrato;
    chn.vibratoDepth = 32;
    chn.vibratoPhase = 16; // sine at its top
    s.Song().m_PlayState.speed = 6;
    s.Increment(1, false);
    EXPECT_NEAR(chn.period, 8363 * 16 * (1.0 + 32 * 127 / 153600.0), 2.0);
    EXPECT_FALSE(chn.recalcFrequencyOnFirstTick);
    // On the row's last tick the next row's first tick is marked to come back to the plain frequency.
    s.Increment(5, false);
    EXPECT_TRUE(chn.recalcFrequencyOnFirstTick);
}
