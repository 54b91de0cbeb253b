// Normalising, resampling and the tuner on real sample data.

#include "test_sampleedit_fixture.h"

#include "soundlib/edit/Autotune.h"
#include "soundlib/edit/SampleProcessing.h"
#include "soundlib/edit/SampleResample.h"

#include <cmath>
#include <numbers>

namespace
{

// Adds sine samples and two measures, level and zero crossings, to the common fixture. Both
// measures read the data as 16-bit and index single values, not frames, so a stereo caller doubles
// its range or extracts one side first.
class SampleProcessingTest : public SampleEditTest
{
protected:
    // A sine of `frequency` Hz for `frames` frames at `rate`, at `amplitude` of full scale.
    Sample &MakeSine(uint32_t frames, double frequency, double rate, double amplitude = 0.5, bool stereo = false)
    {
        std::vector<int> values;
        for (uint32_t i = 0; i < frames; i++)
        {
            const int v = int(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
            // The right side is the left one negated, so a mix-up or blend of the channels would
            // show while both keep the same level.
            values.push_back(v);
            if (stereo)
                values.push_back(-v);
        }
        Sample &sample = Make(values, true, stereo);
        sample.m_C5Rate = uint32_t(rate);
        return sample;
    }

    static double Rms(const Sample &sample, uint32_t first, uint32_t end)
    {
        double sum = 0;
        for (uint32_t i = first; i < end; i++)
            sum += double(sample.GetSample16()[i]) * sample.GetSample16()[i];
        // The range must not be empty, as the sum is divided by its size.
        return std::sqrt(sum / (end - first));
    }

    static int UpwardCrossings(const Sample &sample, uint32_t first, uint32_t end)
    {
        int crossings = 0;
        // Starts one value in, since each crossing needs a predecessor. A sine that begins at 0
        // therefore does not have its first value counted as a crossing.
        for (uint32_t i = first + 1; i < end; i++)
            crossings += sample.GetSample16()[i - 1] < 0 && sample.GetSample16()[i] >= 0;
        return crossings;
    }
};

TEST_F(SampleProcessingTest, NormalizeScalesBelowFullScaleAndLeavesAFullPeakAlone)
{
    struct Case
    {
        std::vector<int> values;
        bool sixteenBit;
        std::vector<int> expected;
        bool changed;
    };
    // A peak already at either end of the scale means no change and a false result. The other
    // figures fit a factor of full scale / (peak + 1), truncated: 64 x 128 / 65 = 126.03 gives 126
    // and -10 gives -19, and a 16-bit peak of 16383 is doubled to 32766.
    const Case cases[] = {
        {{100, 32767, -5}, true, {100, 32767, -5}, false},
        {{100, -32768, 7}, true, {100, -32768, 7}, false},
        {{64, -10, 32}, false, {126, -19, 63}, true},
        {{16383, -100}, true, {32766, -200}, true},
    };
    for (const Case &c : cases)
    {
        Sample &sample = Make(c.values, c.sixteenBit);
        EXPECT_EQ(SampleEdit::Normalize(sample, 0, 0, *m_Song), c.changed);
        EXPECT_EQ(Values(sample), c.expected);
    }
}

// Floats are scaled by 32768 or 128, so 1.0 lands one step above the largest integer and must be
// held there, while -1.0 fits exactly. Halves go up: 0.5 becomes 1, and -0.75 becomes -1. In 8
// bits the same tiny inputs vanish to 0.
TEST_F(SampleProcessingTest, FloatConversionsRoundHalfUpAndSaturate)
{
    const float in[] = {1.0f, -1.0f, 2.0f, 0.5f / 32768.0f, -0.75f / 32768.0f};
    int16_t out16[5];
    SampleEdit::FromFloat(in, out16, 5);
    EXPECT_EQ(std::vector<int>(out16, out16 + 5), (std::vector<int>{32767, -32768, 32767, 1, -1}));
    int8_t out8[5];
    SampleEdit::FromFloat(in, out8, 5);
    EXPECT_EQ(std::vector<int>(out8, out8 + 5), (std::vector<int>{127, -128, 127, 0, 0}));
    const int8_t values[] = {-128, 64};
    float back[2];
    SampleEdit::ToFloat(values, back, 2);
    EXPECT_EQ(back[0], -1.0f);
    EXPECT_EQ(back[1], 0.5f);
}

TEST_F(SampleProcessingTest, WholeSampleResampleDoublesLengthLoopsAndRate)
{
    m_Song->InitializeForType(MOD_TYPE_XM);
    m_Song->m_NumSamples = 1;
    Sample &sample = MakeRamp(1000);
    sample.m_C5Rate = 8363;
    sample.m_Flags |= SampleFlag::Loop;
    sample.m_LoopStart = 100;
    sample.m_LoopEnd = 900;
    for (uint8_t mode : {uint8_t(1), SampleEdit::HighQualityResampling})
    {
        // Each mode works on a copy, because ApplyResample changes the length, loops and rate and
        // the second mode needs the original 1000 frames.
        Sample copy = sample;
        auto result = SampleEdit::Resample(copy, 0, 0, 8363, 16726, mode, m_Song->m_Resampler);
        ASSERT_TRUE(result);
        // The range 0..0 stands for the whole sample, which lets the new rate be stored in the
        // sample instead of changing its sound.
        EXPECT_FALSE(result->selection);
        SampleEdit::ApplyResample(copy, std::move(*result), 8363, 16726, *m_Song);
        EXPECT_EQ(copy.m_Length, 2000u);
        EXPECT_EQ(copy.m_LoopStart, 200u);
        EXPECT_EQ(copy.m_LoopEnd, 1800u);
        EXPECT_EQ(copy.m_C5Rate, 16726u);
        // Twice the rate is one octave, so the transpose becomes 12 semitones with no finetune
        // left over.
        EXPECT_EQ(copy.m_Transpose, 12);
        EXPECT_EQ(copy.m_Finetune, 0);
    }
}

TEST_F(SampleProcessingTest, SelectionResampleKeepsRateAndMovesLaterPoints)
{
    Sample &sample = MakeRamp(1000);
    sample.m_C5Rate = 8000;
    sample.m_Flags |= SampleFlag::Loop | SampleFlag::SustainLoop;
    sample.m_LoopStart = 50;  // before the range
    sample.m_LoopEnd = 300;   // inside: scaled
    sample.m_SustainStart = 400;
    sample.m_SustainEnd = 1000; // after: moved
    auto result = SampleEdit::Resample(sample, 100, 500, 8000, 4000, 0, m_Song->m_Resampler);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->selection);
    // The 400 frames from 100 to 500 become 200, so the range now ends at 300 and the sample
    // shrinks to 800.
    EXPECT_EQ(result->newEnd, 300u);
    SampleEdit::ApplyResample(sample, std::move(*result), 8000, 4000, *m_Song);
    EXPECT_EQ(sample.m_Length, 800u);
    // A sample has one rate for all its frames, so resampling a part of it cannot alter that rate;
    // the part simply plays faster.
    EXPECT_EQ(sample.m_C5Rate, 8000u);
    EXPECT_EQ(sample.m_LoopStart, 50u);
    // Points inside the range are scaled from its start: 100 + (300 - 100) / 2 = 200, and the
    // sustain start 100 + 300 / 2 = 250. Points behind it move by the 200 frames lost: 1000
    // becomes 800.
    EXPECT_EQ(sample.m_LoopEnd, 200u);
    EXPECT_EQ(sample.m_SustainStart, 250u);
    EXPECT_EQ(sample.m_SustainEnd, 800u);
    // Frames outside the range are the old ones; without interpolation every second frame of the range stays.
    EXPECT_EQ(sample.GetSample16()[99], 990);
    // New frame 101 is old frame 102, two steps into the range, and the ramp holds ten times the
    // frame number. New frame 300 is old frame 500, the first one behind the range.
    EXPECT_EQ(sample.GetSample16()[101], 1020);
    EXPECT_EQ(sample.GetSample16()[300], 5000);
}

TEST_F(SampleProcessingTest, ModKeepsRateAndRefusalsLeaveTheSample)
{
    m_Song->InitializeForType(MOD_TYPE_MOD);
    m_Song->m_NumSamples = 1;
    Sample &sample = MakeRamp(1000);
    sample.m_C5Rate = 8363;
    auto result = SampleEdit::Resample(sample, 0, 0, 8363, 16726, 2, m_Song->m_Resampler);
    ASSERT_TRUE(result);
    SampleEdit::ApplyResample(sample, std::move(*result), 8363, 16726, *m_Song);
    EXPECT_EQ(sample.m_Length, 2000u);
    // For MOD the data is doubled but the rate stays at 8363, unlike the XM case, where rate and
    // transpose both follow.
    EXPECT_EQ(sample.m_C5Rate, 8363u);

    EXPECT_FALSE(SampleEdit::Resample(sample, 0, 0, 1, 0, 2, m_Song->m_Resampler));
    EXPECT_FALSE(SampleEdit::Resample(sample, 0, 0, 8363, 1, 2, m_Song->m_Resampler)); // one frame left
    // A progress callback that returns false ends the resampling with no result. As Resample hands
    // back its data separately, and ApplyResample is what changes the sample, a refusal leaves the
    // sample as it was.
    const SampleEdit::Progress stop{[](void *, double) { return false; }, nullptr};
    EXPECT_FALSE(SampleEdit::Resample(sample, 0, 0, 8363, 4000, 5, m_Song->m_Resampler, stop));
    EXPECT_EQ(sample.m_Length, 2000u);
}

TEST_F(SampleProcessingTest, HighQualityKeepsFrequencyAndLoudnessWithExactLength)
{
    Sample &sample = MakeSine(44100, 1000.0, 44100.0, 0.5, true);
    auto result = SampleEdit::Resample(sample, 0, 0, 44100, 48000, SampleEdit::HighQualityResampling,
                                       m_Song->m_Resampler);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->length, 48000u);
    // Measured before ApplyResample replaces the data. The range is twice the length because the
    // sample is stereo.
    const double oldRms = Rms(sample, 0, sample.m_Length * 2);
    SampleEdit::ApplyResample(sample, std::move(*result), 44100, 48000, *m_Song);
    EXPECT_NEAR(20 * std::log10(Rms(sample, 0, sample.m_Length * 2) / oldRms), 0.0, 0.1);
    // Mono view of the left channel: 1000 cycles in one second, in phase from the first frame.
    Sample left;
    left.m_Flags = SampleFlag::SixteenBit;
    left.m_Length = sample.m_Length;
    ASSERT_NE(left.AllocateData(), 0u);
    for (uint32_t i = 0; i < left.m_Length; i++)
        left.GetSample16()[i] = sample.GetSample16()[2 * i];
    EXPECT_NEAR(UpwardCrossings(left, 0, left.m_Length), 1000, 1);
    // At 48000 Hz a 1000 Hz cycle takes 48 frames, so frame 12 is a quarter cycle in, at the crest
    // of about 16383. A delay of a few frames in the filter would show here.
    EXPECT_NEAR(left.GetSample16()[12], 0.5 * 32767 * std::sin(2 * std::numbers::pi * 12 / 48), 300);
}

TEST_F(SampleProcessingTest, TunerMovesAQuarterSemitoneSharpCToC)
{
    // A rate at which the pitch's period is 256 frames: every octave of the candidates finds it exactly.
    const double c = 440.0 * std::pow(2.0, -9.0 / 12.0) * std::pow(2.0, 0.25 / 12.0);
    // C is about 261.63 Hz; a quarter semitone sharp it is about 265.43 Hz, and 256 times that
    // gives a rate near 67950 Hz.
    const double rate = std::round(256 * c);
    Sample &sample = MakeSine(uint32_t(rate * 1.5), rate / 256, rate, 0.8);
    Autotune tune(sample, MOD_TYPE_IT, 0, 0);
    ASSERT_TRUE(tune.Apply(0, 440.0));
    // The data is untouched by tuning; the playback rate is lowered by the quarter semitone the
    // pitch was too high.
    EXPECT_NEAR(sample.m_C5Rate, rate / std::pow(2.0, 0.25 / 12.0), 1.0);

    // Every split of the candidates over workers gives the same sums.
    Autotune again(sample, MOD_TYPE_IT, 0, 0);
    // The second argument is the number of workers. Equal histograms from 1 and 8 mean the result
    // does not depend on the machine's core count.
    EXPECT_EQ(again.Histogram(440.0, 1), again.Histogram(440.0, 8));
}

TEST_F(SampleProcessingTest, TunerFollowsTheFormatsPitchFieldsAndRefusesOneFrame)
{
    const double b = 440.0 * std::pow(2.0, 2.0 / 12.0); // B above A: one semitone below C
    for (MODTYPE type : {MOD_TYPE_XM, MOD_TYPE_MOD})
    {
        m_Song->InitializeForType(type);
        m_Song->m_NumSamples = 1;
        // Transpose and finetune 0: the rate the format plays such a sample at.
        Sample probe;
        const uint32_t rate = probe.PlaybackRate(type);
        Sample &sample = MakeSine(rate, b, rate, 0.8);
        sample.m_C5Rate = 8363;
        // For these two formats the playback rate follows transpose and finetune, not m_C5Rate.
        // This guards the assumption that the sine was made for the rate at which the format
        // really plays it.
        ASSERT_EQ(sample.PlaybackRate(type), rate);
        Autotune tune(sample, type, 0, 0);
        ASSERT_TRUE(tune.Apply(0, 440.0));
        EXPECT_NEAR(sample.m_C5Rate, rate * std::pow(2.0, 1.0 / 12.0), 40.0);
        // The expected fields are derived from the tuned rate itself. XM takes both, while for MOD
        // the transpose stays 0 and only the finetune is taken over.
        Sample expected = sample;
        expected.FrequencyToTranspose();
        EXPECT_EQ(sample.m_Transpose, type == MOD_TYPE_MOD ? 0 : expected.m_Transpose);
        EXPECT_EQ(sample.m_Finetune, expected.m_Finetune);
    }
    // One frame holds no period to measure, so tuning fails and must leave the rate alone.
    Sample &single = Make({100});
    single.m_C5Rate = 8000;
    EXPECT_FALSE(Autotune(single, MOD_TYPE_IT, 0, 0).Apply(0, 440.0));
    EXPECT_EQ(single.m_C5Rate, 8000u);
}

// The first argument counts 32 steps to a semitone, 384 to an octave, and the second is the wanted
// note. The result is how many semitones the pitch is too high, wrapped to the nearer side: 352 /
// 32 = 11 above C becomes -1, and 0 - 11 becomes 1. An exact half octave comes out as -6, not 6.
TEST(AutotuneShift, StaysWithinHalfAnOctave)
{
    EXPECT_DOUBLE_EQ(Autotune::ShiftToTarget(8, 0), 0.25);
    EXPECT_DOUBLE_EQ(Autotune::ShiftToTarget(352, 0), -1.0); // B to C: one up
    EXPECT_DOUBLE_EQ(Autotune::ShiftToTarget(192, 0), -6.0); // F sharp to C: raised
    EXPECT_DOUBLE_EQ(Autotune::ShiftToTarget(0, 11), 1.0);    // C to B: one down
}

} // namespace

namespace
{
// A note sounding in the loop while its sample is downsampled goes on in the new loop at the same pitch: the data,
// the scaled loops and the halved rate reach it together.
TEST_F(SampleProcessingTest, AVoiceInTheLoopOfADownsampledSampleKeepsItsPitchAndTakesTheNewLoop)
{
    Sample &sample = MakeRamp(1000);
    sample.m_C5Rate = 8000;
    sample.m_Flags |= SampleFlag::Loop;
    sample.m_LoopStart = 600;
    sample.m_LoopEnd = 1000;
    PlaybackChannel &voice = Play(sample, 0, 700, ChannelFlag::Loop);
    // The voice is given the sample's own loop, rate and a known pitch, so that each value after
    // the edit can be traced back: 600..1000 halves to 300..500.
    voice.loopStart = 600;
    voice.loopEnd = voice.length = 1000;
    voice.c5Rate = 8000;
    // A period doubles to 8000 when the rate halves, while a frequency drops to 2000. Which of the
    // two applies depends on the song's settings, so the check below accepts either.
    voice.period = 4000;
    auto result = SampleEdit::Resample(sample, 0, 0, 8000, 4000, 0, m_Song->m_Resampler);
    ASSERT_TRUE(result);
    SampleEdit::ApplyResample(sample, std::move(*result), 8000, 4000, *m_Song);
    ASSERT_EQ(sample.m_Length, 500u);
    EXPECT_EQ(voice.sampleData, sample.GetData());
    EXPECT_EQ(voice.loopStart, 300u);
    EXPECT_EQ(voice.loopEnd, 500u);
    EXPECT_EQ(voice.length, 500u);
    EXPECT_EQ(voice.c5Rate, 4000);
    // Half the frames per second: the period (or frequency) follows the rate, so the note sounds as before.
    EXPECT_TRUE(voice.period == 8000 || voice.period == 2000) << voice.period;
}
} // namespace
